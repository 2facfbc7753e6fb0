// What the bridge's own files share: the slot map of slots.txt and the
// self-test.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace rt::hle {

// Reads "<slot> <target>" pairs of image offsets; a file that does not open
// leaves the bridge without slot information.
void ReadSlots(const std::string& path);
// Guest addresses of the offset-table slots bound to a lifted function.
std::vector<uint64_t> SlotsBoundTo(uint64_t function);
bool SlotsRead();

// Binding, dispatch, a nested guest call and a float result; a fatal stop
// on the first thing that is wrong.
void SelfTest();

} // namespace rt::hle
