// Device-visible guest memory: mapped guest pages aliased onto one shared
// 4 GiB backing, so the emulated GPU (through the backing) and the CPU
// (through the window, at unchanged host addresses) see the same bytes.
#include <algorithm>
#include <cstring>
#include <mutex>

#include "memory/memory.h"
#include "platform/posix.h"
#include "rt.h"
#include "memory/write_track.h"

namespace rt {
namespace {

constexpr uint64_t kBackingSize = 0x100000000;

} // namespace

// The lock is taken and released in here, so a caller must not already hold lock_, which is not
// recursive. The backing is created once and its address then stays the same.
uint8_t* Memory::DeviceBacking() {
    std::unique_lock guard(lock_);
    if (device_backing_ == nullptr) {
        device_backing_ = static_cast<uint8_t*>(platform::CreateDeviceBacking(kBackingSize));
        if (device_backing_ == nullptr) {
            Fatal("cannot create the device memory backing");
        }
    }
    return device_backing_;
}

void Memory::MakeDeviceVisible(uint64_t address, uint64_t size) {
    DeviceBacking();
    std::unique_lock guard(lock_);
    // The range is widened to whole pages: address 0x1234 with size 0x1000 gives start 0x1000 and
    // end 0x3000, so two pages.
    const uint64_t start = address & ~(kPageSize - 1);
    const uint64_t end = std::min<uint64_t>((address + size + kPageSize - 1) & ~(kPageSize - 1), kWindowSize);
    // The walk alternates between extents that already exist, which it skips, and the gaps before
    // the next extent, which it aliases. A repeated call over the same range therefore keeps the
    // offsets given out earlier.
    for (uint64_t at = start; at < end;) {
        const auto next = device_extents_.upper_bound(at);
        if (next != device_extents_.begin()) {
            const auto previous = std::prev(next);
            if (at - previous->first < previous->second.size) {
                at = previous->first + previous->second.size; // already aliased: step over
                continue;
            }
        }
        const uint64_t gap_end = next != device_extents_.end() ? std::min(end, next->first) : end;
        AliasGapLocked(at, gap_end);
        at = gap_end;
    }
}

// Aliases the mapped parts of [lo, hi), which no extent covers.
void Memory::AliasGapLocked(uint64_t lo, uint64_t hi) {
    const auto [first, last] = OverlapLocked(lo, hi);
    // Each mapped piece becomes its own extent and takes the next free offset, so unmapped holes
    // use up no backing.
    for (size_t i = first; i < last; ++i) {
        const uint64_t g = std::max(lo, regions_[i].base);
        const uint64_t e = std::min(hi, regions_[i].end());
        if (e <= g) {
            continue;
        }
        const uint64_t length = e - g;
        const uint64_t offset = backing_next_;
        if (offset + length > kBackingSize) {
            Fatal("device memory backing exhausted");
        }
        backing_next_ += length;
        writetrack::Exclude(g, length, true);
        // The bytes are copied before the view is mapped, because the mapping puts the backing's
        // pages in place of the window's and the old contents would be lost.
        std::memcpy(device_backing_ + offset, window_ + g, length);
        if (!platform::MapDeviceView(window_ + g, length, offset)) {
            Fatal("cannot alias 0x%llx+0x%llx onto the device backing", static_cast<unsigned long long>(g),
                  static_cast<unsigned long long>(length));
        }
        device_extents_[g] = {length, offset};
    }
}

uintptr_t Memory::DevicePointer(uint64_t address) const {
    std::shared_lock guard(lock_);
    auto it = device_extents_.upper_bound(address);
    if (it == device_extents_.begin()) {
        return 0;
    }
    --it;
    // An extent at 0x10000 with size 0x4000 and offset 0x2000 puts guest 0x11000 at backing +
    // 0x3000. The result is contiguous only up to that extent's end.
    const uint64_t into = address - it->first;
    if (into >= it->second.size) {
        return 0;
    }
    return reinterpret_cast<uintptr_t>(device_backing_) + it->second.offset + into;
}

void Memory::ReleaseDeviceVisibleLocked(uint64_t address, uint64_t size) {
    if (device_extents_.empty() || size == 0) {
        return;
    }
    const uint64_t end = address + size;
    auto it = device_extents_.upper_bound(address);
    if (it != device_extents_.begin()) {
        --it;
    }
    while (it != device_extents_.end() && it->first < end) {
        const uint64_t key = it->first;
        const DeviceExtent extent = it->second;
        const uint64_t extent_end = key + extent.size;
        // The step back above may land on an extent that ends before the range begins.
        if (extent_end <= address) {
            ++it;
            continue;
        }
        it = device_extents_.erase(it);
        const uint64_t lo = std::max(key, address);
        const uint64_t hi = std::min(extent_end, end);
        // What sticks out on either side stays aliased at its old offset. Releasing [0x2000,
        // 0x3000) from an extent at 0x1000 with size 0x4000 and offset 0 leaves 0x1000+0x1000 at
        // offset 0 and 0x3000+0x2000 at offset 0x2000.
        if (key < address) {
            device_extents_[key] = {address - key, extent.offset};
        }
        if (extent_end > end) {
            // The iterator now points at the tail, whose key equals end, so the loop stops there.
            it = device_extents_.emplace(end, DeviceExtent{extent_end - end, extent.offset + (end - key)}).first;
        }
        platform::UnmapDeviceView(window_ + lo, hi - lo);
        // Ends the exclusion AliasGapLocked began for these pages.
        writetrack::Exclude(lo, hi - lo, false);
    }
}

} // namespace rt
