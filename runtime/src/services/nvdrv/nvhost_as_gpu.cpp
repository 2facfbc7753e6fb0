/*
 * Turns the guest's address space ioctls into page table changes. AllocAsEx must come first: it
 * fixes the layout and creates the two page allocators and gmmu_, and the range and buffer calls
 * answer kBadValue until then. A range comes from the allocator for its page size and is recorded
 * in reservations_; a buffer goes either inside such a range (fixed) or into pages it takes for
 * itself, and is recorded in mappings_. Both maps are keyed by GPU address, and freeing uses these
 * records to undo page tables, pins and allocator pages.
 */
#include "services/nvdrv/nvhost_as_gpu.h"

#include <bit>

#include "core/core.h"
#include "core_shims/gpu_bridge.h"
#include "rt.h"
#include "services/nvdrv/nvdrv_service.h"
#include "services/nvdrv/nvhost_gpu.h"
#include "services/nvdrv/nvmap.h"
#include "video_core/gpu.h"
#include "video_core/memory_manager.h"
#include "video_core/pte_kind.h"

namespace rt::nvdrv {

// The guest supplies `address` for a fixed range; otherwise it is filled in with the address
// chosen.
struct NvHostAsGpu::AllocSpaceArgs {
    uint32_t pages;
    uint32_t page_size;
    uint32_t flags;
    uint32_t unused;
    uint64_t address;
};
struct NvHostAsGpu::FreeSpaceArgs {
    uint64_t address;
    uint32_t pages;
    uint32_t page_size;
};
// `address` is input for fixed maps and remaps, and output for first-fit maps. A `size` of 0
// stands for the handle's requested size.
struct NvHostAsGpu::MapBufferArgs {
    uint32_t flags;
    uint32_t kind;
    uint32_t handle;
    uint32_t unused;
    uint64_t buffer_offset;
    uint64_t size;
    uint64_t address;
};
struct NvHostAsGpu::AllocAsExArgs {
    uint32_t unused0;
    int32_t unused1;
    uint32_t big_page_size;
    uint32_t unused2;
    uint64_t va_start;
    uint64_t va_end;
    uint64_t va_split;
};
// Offsets and lengths count big pages. The GPU offset is measured from address 0, not from the
// start of a reservation.
struct NvHostAsGpu::RemapEntry {
    uint16_t unused;
    uint16_t kind;
    uint32_t handle;
    uint32_t buffer_offset_big_pages;
    uint32_t gpu_offset_big_pages;
    uint32_t big_pages;
};
static_assert(sizeof(NvHostAsGpu::AllocSpaceArgs) == 24 && sizeof(NvHostAsGpu::FreeSpaceArgs) == 16);
static_assert(sizeof(NvHostAsGpu::MapBufferArgs) == 40 && sizeof(NvHostAsGpu::AllocAsExArgs) == 40);
static_assert(sizeof(NvHostAsGpu::RemapEntry) == 20);

namespace {

constexpr uint32_t kSmallPageSize = 0x1000;
constexpr uint32_t kSmallPageBits = 12;
constexpr uint32_t kFixed = 1u << 0;
constexpr uint32_t kSparse = 1u << 1;
constexpr uint32_t kRemap = 1u << 8;
// GPU virtual addresses have 40 bits.
constexpr uint64_t kGpuAddressLimit = uint64_t{1} << 40;

// Works only for alignments that are powers of two: 0x21000 aligned to 0x20000 gives 0x40000.
uint64_t AlignUp(uint64_t value, uint64_t alignment) { return (value + alignment - 1) & ~(alignment - 1); }

// The bits needed for the last address below the end: the default end 0x2000000000 is 2^37, so its
// last address needs 37 bits.
uint32_t AddressBits(uint64_t va_end) { return va_end <= 1 ? 0 : static_cast<uint32_t>(std::bit_width(va_end - 1)); }

Tegra::PTEKind Kind(uint32_t kind) { return static_cast<Tegra::PTEKind>(kind & 0xFF); }

} // namespace

// Works on local copies and stores them only once the whole layout is accepted, so a refused
// request leaves the defaults in place and the guest can try again.
NvResult NvHostAsGpu::AllocAsEx(AllocAsExArgs& args) {
    if (initialised_) Fatal("nvdrv as AllocAsEx: address space initialised twice");
    uint32_t big_page_size = big_page_size_;
    uint64_t start = va_start_, end = va_end_, split = va_split_;
    if (args.big_page_size != 0) {
        // A single bit that is also within 0x30000 leaves just two sizes, 0x10000 and 0x20000.
        if (!std::has_single_bit(args.big_page_size) || (args.big_page_size & 0x30000) == 0) return kBadValue;
        big_page_size = args.big_page_size;
        // 0x10000 moves the start to 0x4000000, while 0x20000 gives 0x8000000, the same as the
        // default.
        start = uint64_t{big_page_size} * 1024;
    }
    // An explicit layout replaces all three bounds, including a start just derived from the page
    // size.
    if (args.va_start != 0) {
        start = args.va_start;
        end = args.va_end;
        split = args.va_split;
    }
    // The page tables are sized by the end, and the allocators count pages in
    // 32 bits: refuse layouts out of order or past the GPU's 40-bit range.
    if (end > kGpuAddressLimit || start > split || split > end) return kBadValue;
    big_page_size_ = big_page_size;
    // The size is a power of two, so its trailing zeros are the shift: 0x20000 gives 17.
    big_page_bits_ = static_cast<uint32_t>(std::countr_zero(big_page_size));
    va_start_ = start;
    va_end_ = end;
    va_split_ = split;
    // With the default layout the small allocator gets page numbers 0x8000 and 0x400000, the start
    // and split shifted by 12.
    small_.emplace(static_cast<uint32_t>(va_start_ >> kSmallPageBits), static_cast<uint32_t>(va_split_ >> kSmallPageBits));
    big_.emplace(static_cast<uint32_t>(va_split_ >> big_page_bits_),
                 static_cast<uint32_t>((va_end_ - va_split_) >> big_page_bits_));
    gpu::Init();
    gmmu_ = std::make_shared<Tegra::MemoryManager>(gpu::System(), AddressBits(va_end_), va_split_, big_page_bits_,
                                                   kSmallPageBits);
    Core::System::GetInstance().GPU().InitAddressSpace(*gmmu_);
    initialised_ = true;
    Log("nv   as AllocAsEx big pages 0x%x, va 0x%llx..0x%llx split 0x%llx", big_page_size_,
        static_cast<unsigned long long>(va_start_), static_cast<unsigned long long>(va_end_),
        static_cast<unsigned long long>(va_split_));
    return kSuccess;
}

NvResult NvHostAsGpu::BindChannel(int32_t fd) {
    // The result is null both for a descriptor that is not open and for one that belongs to
    // another kind of device.
    const auto channel = std::dynamic_pointer_cast<NvHostGpu>(DeviceOf(fd));
    if (channel == nullptr) Fatal("nvdrv as BindChannel: fd %d is not a GPU channel", fd);
    channel->BindAddressSpace(gmmu_);
    Log("nv   as BindChannel fd %d", fd);
    return kSuccess;
}

NvResult NvHostAsGpu::AllocSpace(AllocSpaceArgs& args) {
    if (!initialised_) return kBadValue;
    // Any size other than 0x1000 is taken as big and then has to equal this address space's own
    // big page size.
    const bool big = args.page_size != kSmallPageSize;
    if (!big && (args.flags & kSparse) != 0) Fatal("nvdrv as AllocSpace: sparse small pages");
    if (big && args.page_size != big_page_size_) return kBadValue;
    PageAllocator& allocator = big ? *big_ : *small_;
    const uint32_t bits = big ? big_page_bits_ : kSmallPageBits;
    if ((args.flags & kFixed) != 0) {
        allocator.AllocateFixed(static_cast<uint32_t>(args.address >> bits), args.pages);
    } else {
        const std::optional<uint32_t> page = allocator.Allocate(args.pages);
        // Address 0 doubles as the failure mark, so it is never handed out as a first-fit range.
        args.address = page ? uint64_t{*page} << bits : 0;
        if (args.address == 0) return kAlreadyAllocated;
    }
    // Widened before multiplying: 0x100000 pages of 0x1000 bytes make 4 GiB, which no longer fits
    // 32 bits.
    const uint64_t size = uint64_t{args.pages} * args.page_size;
    const bool sparse = (args.flags & kSparse) != 0;
    // Sparse ranges are big-paged here, since sparse small pages were stopped above.
    if (sparse) gmmu_->MapSparse(args.address, size, true);
    // The list of mappings starts empty; MapBufferEx adds the fixed maps placed in this range.
    reservations_[args.address] = Allocation{{}, size, args.page_size, sparse, big};
    Log("nv   as AllocSpace 0x%x pages of 0x%x, flags 0x%x -> gpu 0x%llx", args.pages, args.page_size, args.flags,
        static_cast<unsigned long long>(args.address));
    return kSuccess;
}

// Undoes one mapping. The record is erased last because `mapping` refers into it.
void NvHostAsGpu::FreeMapping(std::map<uint64_t, Mapping>::iterator it) {
    const Mapping& mapping = it->second;
    // A fixed map lies on pages owned by its reservation, so only a first-fit map returns pages to
    // an allocator.
    if (!mapping.fixed) {
        if (mapping.big_pages) {
            // The record keeps the size before rounding, so it is rounded again to match the pages
            // taken: 0x21000 bytes in pages of 0x20000 return 2 pages.
            big_->Free(static_cast<uint32_t>(mapping.gpu_address >> big_page_bits_),
                       static_cast<uint32_t>(AlignUp(mapping.size, big_page_size_) >> big_page_bits_));
        } else {
            small_->Free(static_cast<uint32_t>(mapping.gpu_address >> kSmallPageBits),
                         static_cast<uint32_t>(AlignUp(mapping.size, kSmallPageSize) >> kSmallPageBits));
        }
    }
    // The handle may be gone by now, and the count is kept from dropping below zero.
    if (NvMapHandle* handle = NvMapHandles().Find(mapping.handle); handle != nullptr && handle->pins > 0) {
        --handle->pins;
    }
    if (mapping.sparse) {
        // Inside a sparse reservation the range goes back to sparse instead of unmapped, because
        // the reservation itself still stands.
        gmmu_->MapSparse(mapping.gpu_address, mapping.size, mapping.big_pages);
    } else {
        gmmu_->Unmap(mapping.gpu_address, mapping.size);
    }
    mappings_.erase(it);
}

// Frees a whole reservation only: the address must be its start, and page size and total size must
// match what was reserved.
NvResult NvHostAsGpu::FreeSpace(FreeSpaceArgs& args) {
    if (!initialised_) return kBadValue;
    const auto it = reservations_.find(args.address);
    if (it == reservations_.end()) return kBadValue;
    Allocation& reservation = it->second;
    if (args.page_size != reservation.page_size || uint64_t{args.pages} * args.page_size != reservation.size) {
        return kBadValue;
    }
    // FreeMapping erases from mappings_ but leaves this list alone, so the loop stays valid.
    for (const uint64_t address : reservation.mappings) {
        const auto mapping = mappings_.find(address);
        if (mapping == mappings_.end()) return kBadValue;
        FreeMapping(mapping);
    }
    // Has to follow the loop, since freeing a mapping in a sparse range lays sparse entries down
    // again.
    if (reservation.sparse) gmmu_->Unmap(args.address, reservation.size);
    const uint32_t bits = reservation.big_pages ? big_page_bits_ : kSmallPageBits;
    (reservation.big_pages ? *big_ : *small_)
        .Free(static_cast<uint32_t>(args.address >> bits), static_cast<uint32_t>(reservation.size >> bits));
    reservations_.erase(it);
    return kSuccess;
}

// An address with no mapping starting at it still succeeds and changes nothing.
NvResult NvHostAsGpu::UnmapBuffer(uint64_t& address) {
    if (!initialised_) return kBadValue;
    const auto it = mappings_.find(address);
    if (it != mappings_.end()) FreeMapping(it);
    return kSuccess;
}

// Looks only at start addresses. With reservations at 0x100000 and 0x200000, address 0x180000
// finds the first even if that one ends earlier, so callers must check the length themselves.
std::map<uint64_t, NvHostAsGpu::Allocation>::iterator NvHostAsGpu::ReservationAt(uint64_t address) {
    auto it = reservations_.upper_bound(address);
    if (it == reservations_.begin()) return reservations_.end();
    return std::prev(it);
}

// Has three paths: a remap rewrites entries of an existing mapping, a fixed map fills part of a
// reservation, and any other map takes pages from an allocator.
NvResult NvHostAsGpu::MapBufferEx(MapBufferArgs& args) {
    if (!initialised_) return kBadValue;
    // A remap looks up the mapping by its exact start and reuses its device address and page size.
    // It takes no pin and adds no record, so the original mapping still governs the release.
    if ((args.flags & kRemap) != 0) {
        const auto it = mappings_.find(args.address);
        if (it == mappings_.end() || it->second.size < args.size) return kBadValue;
        gmmu_->Map(args.address + args.buffer_offset, it->second.device_address + args.buffer_offset, args.size,
                   Kind(args.kind), it->second.big_pages);
        return kSuccess;
    }
    NvMapHandle* handle = NvMapHandles().Find(args.handle);
    if (handle == nullptr) return kBadValue;
    const uint64_t size = args.size != 0 ? args.size : handle->requested_size;
    // No mapping is larger than the GPU's address range: a larger size would
    // wrap the end of a fixed map past its reservation's check, or the page
    // count of a first-fit one past 32 bits while the whole size is mapped.
    if (size > kGpuAddressLimit) return kBadValue;
    // The pin taken here is given back by FreeMapping when the mapping goes.
    const uint64_t device_address = PinHandle(*handle) + args.buffer_offset;
    if (handle->alignment % kSmallPageSize != 0) {
        Fatal("nvdrv as MapBufferEx: handle %u alignment 0x%x", args.handle, handle->alignment);
    }
    // Big pages need a buffer aligned to them: with pages of 0x20000, an alignment of 0x40000
    // qualifies and 0x1000 does not.
    const bool may_use_big = handle->alignment % big_page_size_ == 0;
    if ((args.flags & kFixed) != 0) {
        const auto reservation = ReservationAt(args.address);
        if (reservation == reservations_.end()) Fatal("nvdrv as MapBufferEx: fixed map outside any allocation");
        const uint64_t offset = args.address - reservation->first;
        // The size is compared first so that the subtraction cannot wrap. In a reservation of
        // 0x40000 bytes, a map of 0x30000 may start at offset 0x10000 at most.
        if (size > reservation->second.size || offset > reservation->second.size - size) {
            Fatal("nvdrv as MapBufferEx: fixed map past its allocation");
        }
        // A well aligned buffer still uses small pages when its reservation is made of them.
        const bool big = may_use_big && reservation->second.big_pages;
        gmmu_->Map(args.address, device_address, size, Kind(args.kind), big);
        // Lets FreeSpace find and release this map together with the reservation.
        reservation->second.mappings.push_back(args.address);
        mappings_[args.address] = {device_address, args.address, size, args.handle, true, big,
                                   reservation->second.sparse};
    } else {
        const uint32_t page_size = may_use_big ? big_page_size_ : kSmallPageSize;
        const uint32_t bits = may_use_big ? big_page_bits_ : kSmallPageBits;
        const uint64_t aligned = AlignUp(size, page_size);
        // The 40-bit size limit keeps the count within 32 bits: 2^40 bytes are 2^28 small pages.
        const std::optional<uint32_t> page = (may_use_big ? *big_ : *small_).Allocate(static_cast<uint32_t>(aligned >> bits));
        args.address = page ? uint64_t{*page} << bits : 0;
        if (args.address == 0) return kAlreadyAllocated;
        // The page tables cover the rounded size, while the record below keeps the unrounded one.
        gmmu_->Map(args.address, device_address, aligned, Kind(args.kind), may_use_big);
        mappings_[args.address] = {device_address, args.address, size, args.handle, false, may_use_big, false};
    }
    Log("nv   as MapBufferEx handle %u +0x%llx size 0x%llx kind 0x%x flags 0x%x -> gpu 0x%llx", args.handle,
        static_cast<unsigned long long>(args.buffer_offset), static_cast<unsigned long long>(size), args.kind,
        args.flags, static_cast<unsigned long long>(args.address));
    return kSuccess;
}

// Region 0 describes the small pages and region 1 the big ones, each as a byte offset and a page
// count taken from its allocator.
NvResult NvHostAsGpu::GetVaRegions(VaRegions& args) {
    if (!initialised_) return kBadValue;
    args.buffer_size = sizeof(args.regions);
    args.regions[0] = {uint64_t{small_->FirstPage()} << kSmallPageBits, kSmallPageSize, 0,
                       uint64_t{small_->EndPage()} - small_->FirstPage()};
    args.regions[1] = {uint64_t{big_->FirstPage()} << big_page_bits_, big_page_size_, 0,
                       uint64_t{big_->EndPage()} - big_->FirstPage()};
    return kSuccess;
}

// Rewrites parts of sparse reservations from an array of entries, applied in order. Entries before
// a bad one stay applied.
NvResult NvHostAsGpu::Remap(IoctlBufs& bufs) {
    // Division drops a trailing partial entry: 50 bytes hold two entries of 20.
    const size_t count = bufs.input.size() / sizeof(RemapEntry);
    if (count == 0) return initialised_ ? kSuccess : kBadValue;
    if (!initialised_) return kBadValue;
    std::vector<RemapEntry> entries(count);
    std::memcpy(entries.data(), bufs.input.data(), count * sizeof(RemapEntry));
    NvResult result = kSuccess;
    for (const RemapEntry& entry : entries) {
        // Widened before shifting: big page 3 of 0x20000 bytes starts at 0x60000, while larger
        // page numbers pass 32 bits.
        const uint64_t address = uint64_t{entry.gpu_offset_big_pages} << big_page_bits_;
        const uint64_t size = uint64_t{entry.big_pages} << big_page_bits_;
        const auto reservation = ReservationAt(address);
        // The entry's end, measured from the reservation's start, must not pass the reservation's
        // size.
        if (reservation == reservations_.end() || address + size - reservation->first > reservation->second.size ||
            !reservation->second.sparse) {
            result = kBadValue;
            break;
        }
        // Handle 0 takes the buffer away and leaves the range sparse.
        if (entry.handle == 0) {
            gmmu_->MapSparse(address, size, reservation->second.big_pages);
            continue;
        }
        NvMapHandle* handle = NvMapHandles().Find(entry.handle);
        if (handle == nullptr) {
            result = kBadValue;
            break;
        }
        const uint64_t device_address = PinHandle(*handle) + (uint64_t{entry.buffer_offset_big_pages} << big_page_bits_);
        gmmu_->Map(address, device_address, size, Kind(entry.kind), reservation->second.big_pages);
    }
    // The entries go back unchanged, also after a failure.
    WriteBack(bufs.output, entries.data(), entries.size() * sizeof(RemapEntry));
    return result;
}

// Fixed passes each record by reference, so an address chosen by a handler reaches the output.
NvResult NvHostAsGpu::Ioctl1(uint32_t command, IoctlBufs& bufs) {
    switch (command) {
    case 0x4101: return Fixed<int32_t>(bufs, [&](int32_t& fd) { return BindChannel(fd); });
    case 0x4102: return Fixed<AllocSpaceArgs>(bufs, [&](AllocSpaceArgs& args) { return AllocSpace(args); });
    case 0x4103: return Fixed<FreeSpaceArgs>(bufs, [&](FreeSpaceArgs& args) { return FreeSpace(args); });
    case 0x4105: return Fixed<uint64_t>(bufs, [&](uint64_t& address) { return UnmapBuffer(address); });
    case 0x4106: return Fixed<MapBufferArgs>(bufs, [&](MapBufferArgs& args) { return MapBufferEx(args); });
    case 0x4108: return Fixed<VaRegions>(bufs, [&](VaRegions& args) { return GetVaRegions(args); });
    case 0x4109: return Fixed<AllocAsExArgs>(bufs, [&](AllocAsExArgs& args) { return AllocAsEx(args); });
    case 0x4114: return Remap(bufs);
    default: Unknown(1, command);
    }
}

// Only the region query has this variant. The full record goes to the normal output and the
// regions alone to the inline one.
NvResult NvHostAsGpu::Ioctl3(uint32_t command, IoctlBufs& bufs) {
    if (command != 0x4108) Unknown(3, command);
    VaRegions args = ReadRecord<VaRegions>(bufs.input);
    const NvResult result = GetVaRegions(args);
    WriteBack(bufs.output, &args, sizeof args);
    // Copies whole regions, two at most: an inline buffer of 40 bytes receives one region of 24.
    const size_t regions = std::min<size_t>(bufs.inline_output.size() / sizeof(VaRegion), 2);
    WriteBack(bufs.inline_output, args.regions, regions * sizeof(VaRegion));
    return result;
}

} // namespace rt::nvdrv
