// The guarded access path of guest memory with its per-thread region cache.
#include <cstring>
#include <mutex>

#include "memory/gpu_bridge.h"
#include "memory/memory.h"
#include "rt.h"
#include "memory/write_track.h"

namespace rt {
namespace {

constexpr uint64_t kAddressMask = 0xffffffffffff; // the upper 16 bits are dropped

// The last region that passed the slow path on this thread.
struct CachedRegion {
    // The zero defaults cannot hit: with a size of 0, Inside rejects every address, whatever
    // generation_ holds.
    uint64_t generation = 0;
    uint64_t base = 0;
    uint64_t size = 0;
    uint32_t permissions = 0;
};
thread_local CachedRegion t_cached;

const char* ModeWord(uint32_t mode) { return (mode & kWrite) != 0 ? "write" : "read"; }

// An address below base wraps to a huge offset, so the first comparison rejects both sides. The
// second compares size with the room left instead of adding it to the address, which could
// overflow. With base 0x10000, region size 0x4000 and address 0x13ff8 the room is 8 bytes: a size
// of 8 passes, 16 does not.
bool Inside(uint64_t address, uint64_t size, uint64_t base, uint64_t region_size) {
    const uint64_t offset = address - base;
    return offset < region_size && size <= region_size - offset;
}

} // namespace

// Takes lock_ itself, so call it only without the lock. The slow path of CheckedRange already
// holds it and therefore reports on its own.
void Memory::Violation(uint64_t address, uint64_t size, uint32_t mode) const {
    std::shared_lock guard(lock_);
    const Region* region = FindLocked(address);
    Fatal("%s of %llu bytes at 0x%llx violates %s permissions", ModeWord(mode), static_cast<unsigned long long>(size),
          static_cast<unsigned long long>(address), region != nullptr ? region->name.c_str() : "?");
}

void Memory::CheckedRange(uint64_t address, uint64_t size, uint32_t mode) {
    // Read before the lookup: if an edit raises generation_ in between, the cache entry keeps the
    // older number and the next access looks the region up again.
    const uint64_t generation = generation_.load();
    if (t_cached.generation == generation && Inside(address, size, t_cached.base, t_cached.size)) {
        if ((t_cached.permissions & mode) != mode) {
            Violation(address, size, mode);
        }
        return;
    }
    std::shared_lock guard(lock_);
    const Region* region = FindLocked(address);
    // The whole range must lie in one region; a span over two adjacent regions ends here too.
    if (region == nullptr || !Inside(address, size, region->base, region->size)) {
        Fatal("%s of %llu bytes at unmapped 0x%llx", ModeWord(mode), static_cast<unsigned long long>(size),
              static_cast<unsigned long long>(address));
    }
    if ((region->permissions & mode) != mode) {
        Fatal("%s of %llu bytes at 0x%llx violates %s permissions", ModeWord(mode),
              static_cast<unsigned long long>(size), static_cast<unsigned long long>(address), region->name.c_str());
    }
    // Reached only after both checks passed. The full permission set is kept, so a later access in
    // another mode can be judged without the lock.
    t_cached = {generation, region->base, region->size, region->permissions};
}

uint8_t* Memory::Access(uint64_t address, uint64_t size, uint32_t mode) {
    address &= kAddressMask;
    // Only addresses inside a mapped region pass, and every region lies in
    // the window: the sum below stays inside the window.
    CheckedRange(address, size, mode);
    // Announced before the pointer is handed out, so that watched pages are writable and stamped
    // when the caller stores.
    if ((mode & kWrite) != 0) {
        writetrack::HostWrite(address, size);
    }
    // One past the last page touched. With 4 KiB pages, 8 bytes at 0x1ffc give pages 1 and 2, so
    // last is 3.
    const uint64_t last = (address + size + kPageSize - 1) / kPageSize;
    for (uint64_t page = address / kPageSize; page < last;) {
        if (page / kGpuGroupPages >= kGpuGroups) {
            break;
        }
        // A group without counters has no GPU-cached page, so the walk jumps to the next group.
        if (gpu_counts_[page / kGpuGroupPages].load(std::memory_order_acquire) == nullptr) {
            page = (page / kGpuGroupPages + 1) * kGpuGroupPages;
            continue;
        }
        if (GpuCount(page) != 0) {
            if ((mode & kWrite) != 0) {
                gpu::OnCpuWrite(address, size);
            } else {
                gpu::OnCpuRead(address, size);
            }
            // The callback got the whole range, so one cached page is enough. A mode with both
            // bits counts as a write.
            break;
        }
        ++page;
    }
    return window_ + address;
}

void Memory::Read(uint64_t address, void* destination, uint64_t size) {
    // Without this test an empty copy at an unmapped address would be fatal in Access.
    if (size != 0) {
        std::memcpy(destination, Access(address, size, kRead), size);
    }
}

void Memory::Write(uint64_t address, const void* source, uint64_t size) {
    if (size != 0) {
        std::memcpy(Access(address, size, kWrite), source, size);
    }
}

// Checks byte by byte, so a string may cross regions or end right before unmapped memory. A text
// without a terminator is cut at max bytes, with no sign of it to the caller.
std::string Memory::ReadString(uint64_t address, uint64_t max) {
    std::string text;
    for (uint64_t i = 0; i < max; ++i) {
        const char byte = static_cast<char>(*Access(address + i, 1, kRead));
        if (byte == '\0') {
            break;
        }
        text.push_back(byte);
    }
    return text;
}

} // namespace rt
