// Page state of the whole 16 GiB device address space for the buffer cache:
// 4096 regions of 4 MiB, each a WordManager created on first need from
// blocks of 32. Range operations are cut at region boundaries; ranges are
// clipped at the end of the device address space, so a guest-controlled
// range can never index past the region table. No lock of its own: the
// buffer cache's mutex covers every call.
#pragma once

#include <array>
#include <deque>
#include <limits>

#include <absl/container/flat_hash_set.h>

#include "common/common_types.h"
#include "video_core/buffer_cache/word_manager.h"

namespace VideoCommon {

template <typename DeviceTracker>
class MemoryTrackerBase {
    using Manager = WordManager<DeviceTracker>;
    static constexpr size_t MANAGER_POOL_SIZE = 32;

public:
    explicit MemoryTrackerBase(DeviceTracker& device_memory_) : device_memory{&device_memory_} {}
    MemoryTrackerBase(const MemoryTrackerBase&) = delete;
    MemoryTrackerBase& operator=(const MemoryTrackerBase&) = delete;

    void MarkCpuWritten(u64 address, u64 size) {
        Walk<true>(address, size, [](Manager& manager, u64 piece, u64 piece_size) {
            manager.ChangeRegionState(Type::CpuWritten, true, piece, static_cast<s64>(piece_size));
            return false;
        });
    }
    void MarkGpuWritten(u64 address, u64 size) {
        Walk<true>(address, size, [](Manager& manager, u64 piece, u64 piece_size) {
            manager.ChangeRegionState(Type::GpuWritten, true, piece, static_cast<s64>(piece_size));
            return false;
        });
    }
    void MarkPreflush(u64 address, u64 size) {
        Walk<true>(address, size, [](Manager& manager, u64 piece, u64 piece_size) {
            manager.ChangeRegionState(Type::Preflush, true, piece, static_cast<s64>(piece_size));
            return false;
        });
    }

    // Untouched memory counts as CPU-written (and gets its regions).
    bool AnyCpuWritten(u64 address, u64 size) {
        return Test<true>(Type::CpuWritten, address, size);
    }
    bool AnyGpuWritten(u64 address, u64 size) {
        return Test<false>(Type::GpuWritten, address, size);
    }
    bool AnyPreflush(u64 address, u64 size) {
        return Test<false>(Type::Preflush, address, size);
    }

    // func(address, bytes) for each run of CPU-written pages, cleared.
    template <typename Func>
    void TakeUploadRanges(u64 address, u64 size, Func&& func) {
        Walk<true>(address, size, [&](Manager& manager, u64 piece, u64 piece_size) {
            manager.ForEachModifiedRange(Type::CpuWritten, true, piece, static_cast<s64>(piece_size), func);
            return false;
        });
    }
    // func(address, bytes) for each run of watched GPU-written pages.
    template <typename Func>
    void VisitDownloadRanges(u64 address, u64 size, Func&& func) {
        Walk<false>(address, size, [&](Manager& manager, u64 piece, u64 piece_size) {
            manager.ForEachModifiedRange(Type::GpuWritten, false, piece, static_cast<s64>(piece_size), func);
            return false;
        });
    }
    // The same, clearing the GPU-written bits.
    template <typename Func>
    void TakeDownloadRanges(u64 address, u64 size, Func&& func) {
        Walk<false>(address, size, [&](Manager& manager, u64 piece, u64 piece_size) {
            manager.ForEachModifiedRange(Type::GpuWritten, true, piece, static_cast<s64>(piece_size), func);
            return false;
        });
    }

    void PromoteDeferredWrites() {
        for (const u32 region : deferred_regions) {
            if (Manager* const manager = region_table[region]) {
                manager->PromoteDeferredWrites();
            }
        }
        deferred_regions.clear();
    }

    // The region's manager, created on first use.
    Manager& RegionFor(size_t region) {
        Manager*& slot = region_table[region];
        if (slot == nullptr) {
            if (spare_managers.empty()) {
                AllocateBlock();
            }
            slot = spare_managers.front();
            spare_managers.pop_front();
            slot->Reset(device_memory, static_cast<u64>(region) << REGION_BITS);
        }
        return *slot;
    }

    // The region's manager or null, for tests and diagnostics.
    const Manager* PeekRegion(size_t region) const {
        return region < NUM_REGIONS ? region_table[region] : nullptr;
    }

private:
    template <bool create, typename Func>
    void Walk(u64 address, u64 size, Func&& func) {
        if (address >= DEVICE_ADDRESS_SPACE) {
            return;
        }
        const u64 room = DEVICE_ADDRESS_SPACE - address;
        u64 remaining = size < room ? size : room;
        while (remaining != 0) {
            const size_t region = static_cast<size_t>(address >> REGION_BITS);
            const u64 offset = address & (REGION_SIZE - 1);
            const u64 piece = std::min(REGION_SIZE - offset, remaining);
            Manager* manager = region_table[region];
            if constexpr (create) {
                manager = &RegionFor(region);
            }
            if (manager != nullptr && func(*manager, address, piece)) {
                return;
            }
            address += piece;
            remaining -= piece;
        }
    }

    template <bool create>
    bool Test(Type type, u64 address, u64 size) {
        bool found = false;
        Walk<create>(address, size, [&](Manager& manager, u64 piece, u64 piece_size) {
            found = manager.TestRegion(type, piece, static_cast<s64>(piece_size));
            return found;
        });
        return found;
    }

    void AllocateBlock() {
        auto& block = manager_blocks.emplace_back();
        for (Manager& manager : block) {
            manager.Reset(device_memory, 0);
            spare_managers.push_back(&manager);
        }
    }

    std::array<Manager*, NUM_REGIONS> region_table{};
    std::deque<std::array<Manager, MANAGER_POOL_SIZE>> manager_blocks;
    std::deque<Manager*> spare_managers;
    absl::flat_hash_set<u32> deferred_regions;
    DeviceTracker* device_memory;
};

} // namespace VideoCommon
