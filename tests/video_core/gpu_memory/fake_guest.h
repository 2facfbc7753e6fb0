// Fake device memory for the GPU memory tests: a backing block standing in
// for the device backing, and the game's memory (Core::Memory::Memory) as a
// table of guest pages placed on backing pages by the test. Marking calls
// are recorded.
#pragma once

#include <cstdint>
#include <vector>

#include "common/common_types.h"
#include "core/device_memory.h"
#include "core/memory.h"

namespace FakeGuest {

// 64 MiB of backing, zero at start of each test (Reset).
constexpr u64 kBackingPages = 16384;
constexpr u64 kPage = 4096;

struct Mark {
    u64 address;
    u64 size;
    bool cached;
    bool operator==(const Mark&) const = default;
};

u8* Backing();
Core::DeviceMemory& Device();
// Forgets every placement and mark and zeroes the backing.
void Reset();
// Guest page at `guest` is device-visible on backing page `physical`.
void Place(u64 guest, u64 physical);
std::vector<Mark> TakeMarks();

} // namespace FakeGuest
