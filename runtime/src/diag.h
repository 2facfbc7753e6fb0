// How diagnostic lines name guest code: the call chain of a guest thread,
// walked along its frame records.
#pragma once

#include <cstdint>
#include <vector>

namespace rt::diag {

// Up to count return addresses, innermost first, from the frame records
// (caller's frame pointer, return address) starting at frame_pointer. The
// walk stops at an unmapped record and at a link that does not point to a
// higher address. Safe from any thread: every read is checked first.
std::vector<uint64_t> GuestCallChain(uint64_t frame_pointer, int count);

} // namespace rt::diag
