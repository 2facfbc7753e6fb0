// One GPU virtual address space: which GPU pages (big and small) are backed
// by which device addresses of the device memory manager, which are
// reserved without backing (sparse), and the page kind of every mapped
// range. On top of that record it translates addresses, reads and writes
// safely (flushing or invalidating the renderer's caches), unsafely, or
// cached (invalidation deferred to FlushCaching), and tells the rasterizer
// about every mapping change.
//
// The tables are written by one mapping thread at a time and read by the
// GPU thread without a lock; every entry is read and written atomically.
#pragma once

#include <atomic>
#include <map>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include <boost/container/small_vector.hpp>

#include "common/common_types.h"
#include "common/multi_level_page_table.h"
#include "video_core/cache_types.h"
#include "video_core/host1x/gpu_device_memory_manager.h"
#include "video_core/pte_kind.h"

namespace Core {
class System;
}
namespace ZirerOvod {
class RasterizerInterface;
}

namespace Tegra {

using GPUVAddr = u64;
using DAddr = u64;

class MemoryManager final {
public:
    enum class EntryType : u64 {
        Free = 0,
        Reserved = 1,
        Mapped = 2,
    };

    using RangeList = boost::container::small_vector<std::pair<u64, std::size_t>, 32>;

    MemoryManager(Core::System& system, MaxwellDeviceMemoryManager& memory, u64 address_space_bits = 40,
                  GPUVAddr split_address = 1ULL << 34, u64 big_page_bits = 16, u64 page_bits = 12);
    // On the device memory manager of the system's host1x.
    MemoryManager(Core::System& system, u64 address_space_bits, GPUVAddr split_address, u64 big_page_bits,
                  u64 page_bits);
    ~MemoryManager();
    MemoryManager(const MemoryManager&) = delete;
    MemoryManager& operator=(const MemoryManager&) = delete;

    std::size_t GetID() const { return unique_identifier; }
    void BindRasterizer(ZirerOvod::RasterizerInterface* rasterizer);

    GPUVAddr Map(GPUVAddr gpu_addr, DAddr device_addr, std::size_t size, PTEKind kind = PTEKind::INVALID,
                 bool is_big_pages = true);
    GPUVAddr MapSparse(GPUVAddr gpu_addr, std::size_t size, bool is_big_pages = true);
    void Unmap(GPUVAddr gpu_addr, std::size_t size);

    std::optional<DAddr> GpuToCpuAddress(GPUVAddr gpu_addr) const;
    std::optional<DAddr> GpuToCpuAddress(GPUVAddr gpu_addr, std::size_t size) const;

    u8* GetPointer(GPUVAddr gpu_addr);
    const u8* GetPointer(GPUVAddr gpu_addr) const;
    u8* GetSpan(GPUVAddr gpu_addr, std::size_t size);
    const u8* GetSpan(GPUVAddr gpu_addr, std::size_t size) const;

    template <typename T>
    T Read(GPUVAddr gpu_addr) const;
    template <typename T>
    void Write(GPUVAddr gpu_addr, T data);

    void ReadBlock(GPUVAddr gpu_src_addr, void* dest_buffer, std::size_t size,
                   VideoCommon::CacheType which = VideoCommon::CacheType::All) const;
    void ReadBlockUnsafe(GPUVAddr gpu_src_addr, void* dest_buffer, std::size_t size) const;
    void WriteBlock(GPUVAddr gpu_dest_addr, const void* src_buffer, std::size_t size,
                    VideoCommon::CacheType which = VideoCommon::CacheType::All);
    void WriteBlockUnsafe(GPUVAddr gpu_dest_addr, const void* src_buffer, std::size_t size);
    // An unsafe write whose range the next FlushCaching invalidates.
    void WriteBlockCached(GPUVAddr gpu_dest_addr, const void* src_buffer, std::size_t size);
    void FlushCaching();

    void FlushRegion(GPUVAddr gpu_addr, std::size_t size,
                     VideoCommon::CacheType which = VideoCommon::CacheType::All) const;
    void InvalidateRegion(GPUVAddr gpu_addr, std::size_t size,
                          VideoCommon::CacheType which = VideoCommon::CacheType::All) const;
    bool IsMemoryDirty(GPUVAddr gpu_addr, std::size_t size,
                       VideoCommon::CacheType which = VideoCommon::CacheType::All) const;
    void CopyBlock(GPUVAddr gpu_dest_addr, GPUVAddr gpu_src_addr, std::size_t size,
                   VideoCommon::CacheType which = VideoCommon::CacheType::All);

    bool IsGranularRange(GPUVAddr gpu_addr, std::size_t size) const;
    bool IsContinuousRange(GPUVAddr gpu_addr, std::size_t size) const;
    std::size_t MaxContinuousRange(GPUVAddr gpu_addr, std::size_t size) const;
    bool IsFullyMappedRange(GPUVAddr gpu_addr, std::size_t size) const;
    // Runs of device-contiguous mapped memory, as (GPU address, size).
    RangeList GetSubmappedRange(GPUVAddr gpu_addr, std::size_t size) const;
    // Copies as a copy through one buffer of the whole source would, holding
    // only the source's mapped bytes (cached_write: the destination written
    // as WriteBlockCached writes, without a flush of it first).
    void CopyMapped(GPUVAddr gpu_dest_addr, GPUVAddr gpu_src_addr, std::size_t size,
                    VideoCommon::CacheType which, bool cached_write);
    // Whether any byte of the range is mapped.
    bool IsAnyMapped(GPUVAddr gpu_addr, std::size_t size) const;
    // The host memory behind the range's mapped bytes that have backing, in
    // address order, each run contiguous both in GPU addresses and on the
    // host. Two GPU addresses share memory exactly when their host bytes do.
    struct HostRun {
        GPUVAddr gpu_addr;
        const u8* host;
        std::size_t length;
    };
    std::vector<HostRun> HostRuns(GPUVAddr gpu_addr, std::size_t size) const;

    PTEKind GetPageKind(GPUVAddr gpu_addr) const;
    std::size_t GetMemoryLayoutSize(GPUVAddr gpu_addr, std::size_t max_size = ~0ULL) const;

    u64 AddressSpaceBits() const { return address_space_bits; }
    GPUVAddr SplitAddress() const { return split_address; }

private:
    // Reserved: a reserved big page; SmallReserved: a reserved small page
    // under a free big page. Both read as unmapped.
    enum class PieceKind { MappedBig, MappedSmall, Reserved, SmallReserved, Unmapped };
    struct Piece {
        PieceKind kind;
        GPUVAddr gpu_addr;
        DAddr device_addr;
        std::size_t length;
        bool contiguous; // a mapped big page backed by one host run
    };

    // Visits the pieces of the range in address order until `visit`
    // returns false.
    template <typename Visit>
    void WalkPieces(GPUVAddr gpu_addr, std::size_t size, Visit&& visit) const;
    template <typename Visit>
    bool WalkSmallPieces(GPUVAddr address, std::size_t size, Visit& visit) const;
    template <bool safe>
    void ReadBlockImpl(GPUVAddr gpu_src_addr, void* dest_buffer, std::size_t size, VideoCommon::CacheType which) const;
    template <bool safe>
    void WriteBlockImpl(GPUVAddr gpu_dest_addr, const void* src_buffer, std::size_t size,
                        VideoCommon::CacheType which);
    bool OverlapsHost(GPUVAddr gpu_addr, std::size_t size, const u8* host, std::size_t host_size) const;
    template <bool device_runs>
    RangeList SubmappedRuns(GPUVAddr gpu_addr, std::size_t size) const;

    EntryType GetEntry(bool big, std::size_t page) const;
    // Whether the count small pages from first are all free.
    bool SmallPagesFree(std::size_t first, std::size_t count) const;
    // Returns the entry's old type.
    EntryType SetEntry(bool big, std::size_t page, EntryType type);
    u32 BigDevicePage(std::size_t page) const;
    u32 SmallDevicePage(std::size_t page) const;
    bool BigContinuous(std::size_t page) const;
    void SetBigContinuous(std::size_t page, bool value);

    void BigPageTableOp(EntryType type, GPUVAddr gpu_addr, DAddr device_addr, std::size_t size, PTEKind kind);
    void PageTableOp(EntryType type, GPUVAddr gpu_addr, DAddr device_addr, std::size_t size, PTEKind kind);
    bool BigPageIsOneHostRun(DAddr device_addr) const;
    void SetKind(GPUVAddr start, GPUVAddr end, PTEKind kind);
    void NotifyModified(GPUVAddr gpu_addr, std::size_t size);

    [[maybe_unused]] Core::System& system;
    MaxwellDeviceMemoryManager& memory;

    const u64 address_space_bits;
    const GPUVAddr split_address;
    const u64 page_bits;
    const u64 big_page_bits;
    const u64 address_space_size;
    const u64 page_size;
    const u64 page_mask;
    const u64 big_page_size;
    const u64 big_page_mask;
    const u64 page_table_mask;
    const u64 big_page_table_mask;
    const std::size_t small_pages;
    const std::size_t big_pages;

    u64* entries;
    u64* big_entries;
    u32* big_page_table_dev;
    u64* big_page_continuous;
    Common::MultiLevelPageTable<u32> page_table;

    ZirerOvod::RasterizerInterface* rasterizer = nullptr;

    std::map<s64, PTEKind> kind_map;
    mutable std::mutex kind_mutex;

    const std::size_t unique_identifier;
    static std::atomic<std::size_t> unique_identifier_generator;

    RangeList page_stash;
    RangeList page_stash2;
    std::vector<std::pair<GPUVAddr, std::size_t>> finished_cached_ranges;
    GPUVAddr current_cached_start = 0;
    std::size_t current_cached_size = 0;
};

} // namespace Tegra
