// The capture shadows of the call tap: every shader stage the game sets
// (nvn_shaders/), and with RT_NVN_CAPTURE=<first frame>:<frames> every
// command list it submits in those frames (nvn_submits.bin).
#pragma once

#include <cstdint>
#include <vector>

#include "guest_abi.h"

namespace rt::nvn {

// At most n bytes from the address, no further than the end of the mapped
// region holding it; none when it is not mapped.
std::vector<uint8_t> ReadClamped(uint64_t address, uint64_t n);

// The shadows themselves, for the tap (and tests).
void CaptureShaders(const char* name, const GuestContext& before, const GuestContext& after);
void CaptureSubmit(const char* name, const GuestContext& before, const GuestContext& after);

// Lists longer than this many items, or with more jumps, are ended.
inline constexpr uint64_t kMaxListItems = 100000;
inline constexpr uint64_t kMaxListJumps = 100000;

} // namespace rt::nvn
