// "/dev/nvhost-as-gpu": one GPU virtual address space per descriptor. The
// game lays it out, binds channels to it, reserves ranges and maps nvmap
// buffers; every mapping is mirrored into the GPU's page tables.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "services/nvdrv/device.h"
#include "services/nvdrv/page_allocator.h"

namespace Tegra {
class MemoryManager;
}

namespace rt::nvdrv {

// Starts with a default layout that AllocAsEx may replace before it takes effect. From then on the
// layout stays fixed for the life of the descriptor.
class NvHostAsGpu : public Device {
public:
    struct VaRegion {
        uint64_t offset;
        uint32_t page_size;
        uint32_t pad;
        uint64_t pages;
    };
    struct VaRegions {
        uint64_t unused;
        uint32_t buffer_size;
        uint32_t pad;
        VaRegion regions[2];
    };
    static_assert(sizeof(VaRegion) == 24 && sizeof(VaRegions) == 64);
    // Only named here; the layouts are private to the implementation, which checks their sizes.
    struct AllocSpaceArgs;
    struct FreeSpaceArgs;
    struct MapBufferArgs;
    struct AllocAsExArgs;
    struct RemapEntry;

    using Device::Device;
    NvResult Ioctl1(uint32_t command, IoctlBufs& bufs) override;
    NvResult Ioctl3(uint32_t command, IoctlBufs& bufs) override;

    // Null until AllocAsEx has succeeded.
    const std::shared_ptr<Tegra::MemoryManager>& AddressSpace() const { return gmmu_; }

private:
    // One mapped buffer, holding what FreeMapping needs to undo it.
    struct Mapping {
        uint64_t device_address;
        uint64_t gpu_address;
        uint64_t size;
        uint32_t handle;
        // True when the pages belong to a reservation and must not be returned to an allocator on
        // their own.
        bool fixed;
        bool big_pages;
        // Copied from the reservation, so that unmapping restores sparse entries.
        bool sparse;
    };
    struct Allocation {
        // GPU start addresses of the fixed maps placed in this range, used as keys into mappings_.
        std::vector<uint64_t> mappings;
        uint64_t size;
        uint32_t page_size;
        bool sparse;
        bool big_pages;
    };
    NvResult AllocAsEx(AllocAsExArgs& args);
    NvResult BindChannel(int32_t fd);
    NvResult AllocSpace(AllocSpaceArgs& args);
    NvResult FreeSpace(FreeSpaceArgs& args);
    NvResult UnmapBuffer(uint64_t& address);
    NvResult MapBufferEx(MapBufferArgs& args);
    NvResult GetVaRegions(VaRegions& args);
    NvResult Remap(IoctlBufs& bufs);
    void FreeMapping(std::map<uint64_t, Mapping>::iterator mapping);
    // The reservation with the greatest address at or below `address`.
    std::map<uint64_t, Allocation>::iterator ReservationAt(uint64_t address);

    bool initialised_ = false;
    uint32_t big_page_size_ = 0x20000;
    // Must stay the base-2 logarithm of big_page_size_: 1 << 17 is 0x20000.
    uint32_t big_page_bits_ = 17;
    uint64_t va_start_ = 0x8000000;
    // Small pages lie below the split and big pages from it upwards.
    uint64_t va_split_ = 0x400000000;
    uint64_t va_end_ = 0x2000000000;
    // Both allocators stay empty until AllocAsEx has settled the bounds.
    std::optional<PageAllocator> small_;
    std::optional<PageAllocator> big_;
    std::shared_ptr<Tegra::MemoryManager> gmmu_;
    std::map<uint64_t, Mapping> mappings_;
    std::map<uint64_t, Allocation> reservations_;
};

} // namespace rt::nvdrv
