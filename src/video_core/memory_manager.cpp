/*
 * Translates GPU virtual addresses to device addresses through a big-page and a small-page table,
 * and copies, queries and invalidates memory over them. Each table pairs 2-bit entry states with
 * an array of device page numbers, and a mapped big page hides the small pages under it. Block
 * copies and run queries share WalkPieces, which cuts a range at page boundaries and hands each
 * piece to a visitor. A bound rasterizer hears of unmaps, entry changes, flushes and
 * invalidations; without one those steps are skipped. Page kinds live apart, in a sorted map under
 * its own mutex.
 */
#include "video_core/memory_manager.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "common/assert.h"
#include "common/virtual_buffer.h"
#include "core/core.h"
#include "video_core/host1x/host1x.h"
#include "video_core/rasterizer_interface.h"

namespace Tegra {
namespace {

// The tables store device addresses shifted right by these 12 bits, so a 32-bit word reaches
// device addresses below 2^44.
constexpr u64 kDevicePageBits = 12;
constexpr u64 kDevicePageSize = u64{1} << kDevicePageBits;
constexpr u64 kDevicePageMask = kDevicePageSize - 1;

// Table entries are read by the GPU thread while a mapping thread writes
// them.
template <typename T>
T LoadAcquire(const T& value) {
    // Pairs with the release store below: a thread that sees a stored value also sees what the
    // writer stored before it.
    return __atomic_load_n(&value, __ATOMIC_ACQUIRE);
}

template <typename T>
void StoreRelease(T& value, T desired) {
    __atomic_store_n(&value, desired, __ATOMIC_RELEASE);
}

// Entry tables hold 2 bits per page, bit tables 1; at least one word each.
template <typename T>
T* AllocateTable(std::size_t bytes) {
    // The floor of one 64-bit word covers tiny address spaces. The destructor repeats these sizes,
    // so both must change together.
    return static_cast<T*>(Common::AllocateMemoryPages(std::max<std::size_t>(bytes, sizeof(u64))));
}

// The small-page table's first level: one chunk per 2^(38 - page bits)
// bytes of entries, none when the space is smaller.
u64 FirstLevelBits(u64 address_space_bits, u64 page_bits) {
    // The comparison comes before the subtraction so that the unsigned value cannot wrap. A 40-bit
    // space with 12-bit pages gives 52 - 38 = 14 bits.
    return address_space_bits + page_bits > 38 ? address_space_bits + page_bits - 38 : 0;
}

} // namespace

// Each manager takes the next number by atomic increment, so managers built on different threads
// still get different identifiers.
std::atomic<std::size_t> MemoryManager::unique_identifier_generator{};

// Later initialisers use earlier members, such as small_pages for entries, so the declaration
// order in the class must follow the same dependencies. For a 40-bit space with 16-bit big and
// 12-bit small pages there are 2^24 big and 2^28 small pages: 64 MiB of small entries, 4 MiB of
// big entries, 64 MiB of big device page numbers and 2 MiB of continuity bits.
MemoryManager::MemoryManager(Core::System& system_, MaxwellDeviceMemoryManager& memory_, u64 address_space_bits_,
                             GPUVAddr split_address_, u64 big_page_bits_, u64 page_bits_)
    : system{system_}, memory{memory_}, address_space_bits{address_space_bits_}, split_address{split_address_},
      page_bits{page_bits_}, big_page_bits{big_page_bits_}, address_space_size{u64{1} << address_space_bits},
      page_size{u64{1} << page_bits}, page_mask{page_size - 1}, big_page_size{u64{1} << big_page_bits},
      big_page_mask{big_page_size - 1}, page_table_mask{(u64{1} << (address_space_bits - page_bits)) - 1},
      big_page_table_mask{(u64{1} << (address_space_bits - big_page_bits)) - 1},
      small_pages{std::size_t{1} << (address_space_bits - page_bits)},
      big_pages{std::size_t{1} << (address_space_bits - big_page_bits)},
      entries{AllocateTable<u64>(small_pages / 4)}, big_entries{AllocateTable<u64>(big_pages / 4)},
      big_page_table_dev{AllocateTable<u32>(big_pages * sizeof(u32))},
      big_page_continuous{AllocateTable<u64>(big_pages / 8)},
      // The small-page table always has storage, also when small and big
      // pages are the same size: small-page maps write to it.
      page_table{address_space_bits, FirstLevelBits(address_space_bits, page_bits), page_bits},
      unique_identifier{unique_identifier_generator.fetch_add(1, std::memory_order_acq_rel)} {
    // This lowest possible key gives each lookup a predecessor, so std::prev(upper_bound(...)) is
    // valid for any address. SetKind clamps its start to 0 and therefore does not erase it.
    kind_map.emplace(std::numeric_limits<s64>::min(), PTEKind::INVALID);
}

MemoryManager::MemoryManager(Core::System& system_, u64 address_space_bits_, GPUVAddr split_address_,
                             u64 big_page_bits_, u64 page_bits_)
    : MemoryManager(system_, system_.Host1x().MemoryManager(), address_space_bits_, split_address_, big_page_bits_,
                    page_bits_) {}

// The tables are raw page allocations owned by this object. Each size must equal the one used in
// the constructor, including the 8-byte floor.
MemoryManager::~MemoryManager() {
    Common::FreeMemoryPages(big_page_continuous, std::max<std::size_t>(big_pages / 8, sizeof(u64)));
    Common::FreeMemoryPages(big_page_table_dev, std::max<std::size_t>(big_pages * sizeof(u32), sizeof(u64)));
    Common::FreeMemoryPages(big_entries, std::max<std::size_t>(big_pages / 4, sizeof(u64)));
    Common::FreeMemoryPages(entries, std::max<std::size_t>(small_pages / 4, sizeof(u64)));
}

// The pointer is kept without ownership, so the rasterizer must stay alive while this manager may
// call it.
void MemoryManager::BindRasterizer(ZirerOvod::RasterizerInterface* rasterizer_) { rasterizer = rasterizer_; }

// ---- Tables ----

MemoryManager::EntryType MemoryManager::GetEntry(bool big, std::size_t page) const {
    // One word holds 32 entries of 2 bits. Page 37 is in word 1 at shift 10. The index is not
    // checked here, so callers must keep it inside the address space.
    const u64* const table = big ? big_entries : entries;
    const std::size_t word_index = page >> 5;
    const unsigned shift = static_cast<unsigned>(page & 31) * 2;
    return static_cast<EntryType>((LoadAcquire(table[word_index]) >> shift) & 3);
}

MemoryManager::EntryType MemoryManager::SetEntry(bool big, std::size_t page, EntryType type) {
    u64* const table = big ? big_entries : entries;
    u64& word = table[page >> 5];
    const unsigned shift = static_cast<unsigned>(page & 31) * 2;
    // Load and store are separate steps, so neighbouring entries in the word survive only if one
    // thread writes at a time. Readers may run alongside. The old type is returned so that the
    // caller can tell whether anything changed.
    const u64 old = LoadAcquire(word);
    StoreRelease(word, (old & ~(u64{3} << shift)) | (static_cast<u64>(type) << shift));
    return static_cast<EntryType>((old >> shift) & 3);
}

u32 MemoryManager::BigDevicePage(std::size_t page) const {
    // The mask wraps the index into the table. The number has a meaning only while the entry is
    // mapped, since freeing a page leaves it in place.
    return LoadAcquire(big_page_table_dev[page & big_page_table_mask]);
}

u32 MemoryManager::SmallDevicePage(std::size_t page) const {
    return LoadAcquire(page_table.data()[page & page_table_mask]);
}

bool MemoryManager::BigContinuous(std::size_t page) const {
    // Like the device page number, this bit is written when a big page is mapped and is not
    // cleared when the page is freed, so test the entry first.
    return ((LoadAcquire(big_page_continuous[page / 64]) >> (page % 64)) & 1) != 0;
}

void MemoryManager::SetBigContinuous(std::size_t page, bool value) {
    u64& word = big_page_continuous[page / 64];
    const u64 bit = u64{1} << (page % 64);
    const u64 old = LoadAcquire(word);
    StoreRelease(word, value ? (old | bit) : (old & ~bit));
}

// ---- Mapping ----

GPUVAddr MemoryManager::Map(GPUVAddr gpu_addr, DAddr device_addr, std::size_t size, PTEKind kind,
                            bool is_big_pages) {
    // Just the chosen table is changed. A small-page map under a mapped big page stays hidden from
    // translation until the big entry is freed.
    if (is_big_pages) {
        BigPageTableOp(EntryType::Mapped, gpu_addr, device_addr, size, kind);
    } else {
        PageTableOp(EntryType::Mapped, gpu_addr, device_addr, size, kind);
    }
    return gpu_addr;
}

GPUVAddr MemoryManager::MapSparse(GPUVAddr gpu_addr, std::size_t size, bool is_big_pages) {
    // Reserving changes the entry state and resets the kind; the device address 0 is not stored.
    // Block reads of a reserved page give zeros and block writes to it are dropped.
    if (is_big_pages) {
        BigPageTableOp(EntryType::Reserved, gpu_addr, 0, size, PTEKind::INVALID);
    } else {
        PageTableOp(EntryType::Reserved, gpu_addr, 0, size, PTEKind::INVALID);
    }
    return gpu_addr;
}

void MemoryManager::Unmap(GPUVAddr gpu_addr, std::size_t size) {
    if (size == 0) {
        return;
    }
    // The device runs must be collected and reported while the entries are still mapped, because
    // after the table updates below they can no longer be found.
    page_stash = SubmappedRuns<true>(gpu_addr, size);
    if (rasterizer != nullptr) {
        for (const auto& [device_addr, run_size] : page_stash) {
            rasterizer->UnmapMemory(device_addr, run_size);
        }
    }
    page_stash.clear();
    // The range may have been mapped through either table, or partly through each, so both are
    // freed.
    BigPageTableOp(EntryType::Free, gpu_addr, 0, size, PTEKind::INVALID);
    PageTableOp(EntryType::Free, gpu_addr, 0, size, PTEKind::INVALID);
}

void MemoryManager::NotifyModified(GPUVAddr gpu_addr, std::size_t size) {
    if (rasterizer != nullptr) {
        // The identifier tells the rasterizer which address space the range belongs to.
        rasterizer->ModifyGPUMemory(unique_identifier, gpu_addr, size);
    }
}

// The device side is written before the entry, so a reader that sees the
// entry mapped sees where it points.
void MemoryManager::BigPageTableOp(EntryType type, GPUVAddr gpu_addr, DAddr device_addr, std::size_t size,
                                   PTEKind kind) {
    for (u64 offset = 0; offset < size; offset += big_page_size) {
        const GPUVAddr address = gpu_addr + offset;
        const std::size_t page = address >> big_page_bits;
        // Pages past the end of the address space are dropped, which keeps the unchecked table
        // writes below within bounds.
        if (page >= big_pages) {
            break;
        }
        if (type == EntryType::Mapped) {
            const DAddr device = device_addr + offset;
            StoreRelease(big_page_table_dev[page & big_page_table_mask], static_cast<u32>(device >> kDevicePageBits));
            SetBigContinuous(page, BigPageIsOneHostRun(device));
        }
        // A notice goes out only where the entry type changes. Unmap runs over both tables, and
        // thanks to this test the table that held nothing stays silent.
        if (SetEntry(true, page, type) != type) {
            NotifyModified(address, big_page_size);
        }
    }
    SetKind(gpu_addr, gpu_addr + size, type == EntryType::Mapped ? kind : PTEKind::INVALID);
}

void MemoryManager::PageTableOp(EntryType type, GPUVAddr gpu_addr, DAddr device_addr, std::size_t size,
                                PTEKind kind) {
    if (type == EntryType::Mapped) {
        // The range needs storage in the table before the loop writes through data(). Reserving
        // and freeing write no device page numbers and do without it.
        page_table.ReserveRange(gpu_addr, size);
    }
    for (u64 offset = 0; offset < size; offset += page_size) {
        const GPUVAddr address = gpu_addr + offset;
        const std::size_t page = address >> page_bits;
        if (page >= small_pages) {
            break;
        }
        if (type == EntryType::Mapped) {
            // As with big pages, the device page number is stored before the entry turns mapped.
            StoreRelease(page_table.data()[page & page_table_mask],
                         static_cast<u32>((device_addr + offset) >> kDevicePageBits));
        }
        if (SetEntry(false, page, type) != type) {
            NotifyModified(address, page_size);
        }
    }
    SetKind(gpu_addr, gpu_addr + size, type == EntryType::Mapped ? kind : PTEKind::INVALID);
}

// Compares the host address of each device page with the one before it; a 64 KiB page takes 15
// comparisons. A device page without host memory makes the answer false. The answer is stored at
// map time, so block copies need not repeat the test.
bool MemoryManager::BigPageIsOneHostRun(DAddr device_addr) const {
    const u8* previous = memory.GetPointer<u8>(device_addr);
    if (previous == nullptr) {
        return false;
    }
    for (DAddr next = device_addr + kDevicePageSize; next < device_addr + big_page_size; next += kDevicePageSize) {
        const u8* const host = memory.GetPointer<u8>(next);
        if (host == nullptr || host != previous + kDevicePageSize) {
            return false;
        }
        previous = host;
    }
    return true;
}

// ---- Kinds ----

void MemoryManager::SetKind(GPUVAddr start_addr, GPUVAddr end_addr, PTEKind kind) {
    // A key starts a run of one kind that lasts until the next key, and neighbouring runs differ
    // in kind. If 0x1000 to 0x3000 already has a kind, giving 0x3000 to 0x4000 the same one
    // removes the key at 0x3000 and adds one at 0x4000, leaving a single run from 0x1000 to
    // 0x4000.
    const s64 start = std::max<s64>(static_cast<s64>(start_addr), 0);
    const s64 end = std::max<s64>(static_cast<s64>(end_addr), 0);
    std::scoped_lock lock{kind_mutex};
    const auto at_start = kind_map.lower_bound(start);
    // The kind just before the range decides whether a new key is needed at its start. With no key
    // at or after the start, the range lies in the final run, which is INVALID.
    PTEKind first = PTEKind::INVALID;
    if (at_start != kind_map.end()) {
        first = at_start == kind_map.begin() ? at_start->second : std::prev(at_start)->second;
    }
    // A key exactly at the end is erased too. Its kind is remembered first and put back below
    // unless it equals the new kind, in which case the runs merge.
    const auto past_end = kind_map.upper_bound(end);
    const PTEKind last = past_end == kind_map.end() ? PTEKind::INVALID : std::prev(past_end)->second;
    kind_map.erase(at_start, past_end);
    if (first != kind) {
        kind_map.emplace(start, kind);
    }
    if (last != kind) {
        kind_map.emplace(end, last);
    }
}

PTEKind MemoryManager::GetPageKind(GPUVAddr gpu_addr) const {
    std::scoped_lock lock{kind_mutex};
    // The greatest key not above the address starts the run that contains it.
    return std::prev(kind_map.upper_bound(static_cast<s64>(gpu_addr)))->second;
}

std::size_t MemoryManager::GetMemoryLayoutSize(GPUVAddr gpu_addr, std::size_t) const {
    std::scoped_lock lock{kind_mutex};
    const auto next = kind_map.upper_bound(static_cast<s64>(gpu_addr));
    // Equal neighbours are merged, so the distance to the next key is what remains of the run. If
    // one kind covers 0x1000 to 0x4000, address 0x1800 gives 0x2800. An INVALID kind gives 0, and
    // the size argument is not used.
    if (std::prev(next)->second == PTEKind::INVALID) {
        return 0;
    }
    if (next == kind_map.end()) {
        return static_cast<std::size_t>(std::numeric_limits<s64>::max()) - gpu_addr;
    }
    return static_cast<std::size_t>(next->first) - gpu_addr;
}

// ---- Translation ----

std::optional<DAddr> MemoryManager::GpuToCpuAddress(GPUVAddr gpu_addr) const {
    // Neither table lookup checks its index, so addresses outside the space must be turned away
    // first.
    if (gpu_addr >= address_space_size) {
        return std::nullopt;
    }
    const std::size_t big_page = gpu_addr >> big_page_bits;
    if (GetEntry(true, big_page) == EntryType::Mapped) {
        // With 64 KiB big pages and device page number 0x80 for big page 2, address 0x21234
        // becomes 0x80000 + 0x1234 = 0x81234.
        return (static_cast<DAddr>(BigDevicePage(big_page)) << kDevicePageBits) + (gpu_addr & big_page_mask);
    }
    const std::size_t page = gpu_addr >> page_bits;
    if (GetEntry(false, page) == EntryType::Mapped) {
        return (static_cast<DAddr>(SmallDevicePage(page)) << kDevicePageBits) + (gpu_addr & page_mask);
    }
    return std::nullopt;
}

std::optional<DAddr> MemoryManager::GpuToCpuAddress(GPUVAddr gpu_addr, std::size_t size) const {
    // Looks for the first small page in the range that translates and returns the device address
    // of that page's start. The offset of gpu_addr within its page is not added, and unmapped
    // leading pages are passed over. With 4 KiB pages, 0x1800 with size 0x1000 tries pages 1 and
    // 2.
    const u64 end_page = (gpu_addr + size + page_size - 1) >> page_bits;
    for (u64 page = gpu_addr >> page_bits; page < end_page; ++page) {
        if (const auto address = GpuToCpuAddress(page << page_bits)) {
            return address;
        }
    }
    return std::nullopt;
}

u8* MemoryManager::GetPointer(GPUVAddr gpu_addr) {
    const auto address = GpuToCpuAddress(gpu_addr);
    // Null means either that the address does not translate or that the device page has no host
    // memory. The pointer says nothing about the bytes beyond its device page.
    return address ? memory.GetPointer<u8>(*address) : nullptr;
}

const u8* MemoryManager::GetPointer(GPUVAddr gpu_addr) const {
    return const_cast<MemoryManager*>(this)->GetPointer(gpu_addr);
}

u8* MemoryManager::GetSpan(GPUVAddr gpu_addr, std::size_t size) {
    // Continuity in device space comes first; whether the host memory also forms one span is left
    // to the device memory manager.
    if (!IsContinuousRange(gpu_addr, size)) {
        return nullptr;
    }
    const auto address = GpuToCpuAddress(gpu_addr);
    return address ? memory.GetSpan(*address, size) : nullptr;
}

const u8* MemoryManager::GetSpan(GPUVAddr gpu_addr, std::size_t size) const {
    return const_cast<MemoryManager*>(this)->GetSpan(gpu_addr, size);
}

// ---- Piece walk ----

template <typename Visit>
void MemoryManager::WalkPieces(GPUVAddr gpu_addr, std::size_t size, Visit&& visit) const {
    // Pieces arrive in ascending GPU order without gaps, and together cover the whole range unless
    // the visitor returns false, which ends the walk. An empty range visits nothing, so callers'
    // starting values are their answers for size 0.
    GPUVAddr address = gpu_addr;
    std::size_t remaining = size;
    while (remaining != 0) {
        if (address >= address_space_size) {
            // Everything past the end of the address space is reported as one unmapped piece, so a
            // block read still fills its whole buffer.
            visit(Piece{PieceKind::Unmapped, address, 0, remaining, false});
            return;
        }
        // The first piece stops at the page boundary: with 64 KiB pages, 0x1F000 with size 0x3000
        // gives 0x1000 bytes and then 0x2000.
        const std::size_t big_length = std::min<u64>(remaining, big_page_size - (address & big_page_mask));
        const std::size_t big_page = address >> big_page_bits;
        const EntryType big_entry = GetEntry(true, big_page);
        if (big_entry == EntryType::Mapped) {
            const DAddr device =
                (static_cast<DAddr>(BigDevicePage(big_page)) << kDevicePageBits) + (address & big_page_mask);
            if (!visit(Piece{PieceKind::MappedBig, address, device, big_length, BigContinuous(big_page)})) {
                return;
            }
        } else if (big_entry == EntryType::Reserved) {
            // A reserved big page is reported as such without looking at the small pages under it.
            if (!visit(Piece{PieceKind::Reserved, address, 0, big_length, false})) {
                return;
            }
        } else if (!WalkSmallPieces(address, big_length, visit)) {
            return;
        }
        address += big_length;
        remaining -= big_length;
    }
}

bool MemoryManager::SmallPagesFree(std::size_t first, std::size_t count) const {
    while (count != 0) {
        // Handles as many entries as the current word holds. For first = 30 and count = 4, it
        // tests the top two entries of word 0 and then the low two of word 1.
        const std::size_t in_word = std::min<std::size_t>(count, 32 - (first & 31));
        const unsigned shift = static_cast<unsigned>(first & 31) * 2;
        // A full word is a separate case because shifting a 64-bit value by 64 is undefined. An
        // entry counts as free when both its bits are zero.
        const u64 mask = in_word == 32 ? ~u64{0} : ((u64{1} << (in_word * 2)) - 1) << shift;
        if ((LoadAcquire(entries[first >> 5]) & mask) != 0) {
            return false;
        }
        first += in_word;
        count -= in_word;
    }
    return true;
}

// The small pages under a free big page.
template <typename Visit>
bool MemoryManager::WalkSmallPieces(GPUVAddr address, std::size_t size, Visit& visit) const {
    const GPUVAddr end = address + size;
    // Unmapped stretches are one piece: a walk over gigabytes of nothing
    // reads the table a word at a time instead of visiting every page.
    const std::size_t first = address >> page_bits;
    // The last page is taken from end - 1, so a range that ends on a page boundary does not count
    // the next page. This needs a size above 0, which WalkPieces ensures.
    if (SmallPagesFree(first, ((end - 1) >> page_bits) - first + 1)) {
        return visit(Piece{PieceKind::Unmapped, address, 0, size, false});
    }
    for (GPUVAddr small = address; small < end;) {
        const std::size_t length = std::min<u64>(end - small, page_size - (small & page_mask));
        const std::size_t small_page = small >> page_bits;
        const EntryType entry = GetEntry(false, small_page);
        Piece piece{PieceKind::Unmapped, small, 0, length, false};
        if (entry == EntryType::Mapped) {
            piece.kind = PieceKind::MappedSmall;
            piece.device_addr =
                (static_cast<DAddr>(SmallDevicePage(small_page)) << kDevicePageBits) + (small & page_mask);
        } else if (entry == EntryType::Reserved) {
            // This kind is kept apart from a reserved big page because IsFullyMappedRange accepts
            // it and not the other.
            piece.kind = PieceKind::SmallReserved;
        }
        if (!visit(piece)) {
            // The false travels through WalkPieces, so the visitor stops the outer walk as well.
            return false;
        }
        small += length;
    }
    return true;
}

namespace {
// Both reserved kinds count as not mapped here.
bool IsMapped(auto kind) {
    using Kind = decltype(kind);
    return kind == Kind::MappedBig || kind == Kind::MappedSmall;
}
} // namespace

template <bool device_runs>
MemoryManager::RangeList MemoryManager::SubmappedRuns(GPUVAddr gpu_addr, std::size_t size) const {
    // Joins pieces whose device addresses follow on; a gap in the GPU range ends a run even if the
    // device addresses would continue after it. If 4 KiB pages at 0x1000, 0x2000 and 0x3000 map to
    // 0x8000, 0x9000 and 0x4000, the device runs are 0x8000 with 0x2000 bytes and 0x4000 with
    // 0x1000. The GPU runs have the same lengths but start at 0x1000 and 0x3000.
    RangeList result;
    bool in_run = false;
    DAddr device_end = 0;
    WalkPieces(gpu_addr, size, [&](const Piece& piece) {
        if (!IsMapped(piece.kind)) {
            in_run = false;
            return true;
        }
        if (in_run && piece.device_addr == device_end) {
            result.back().second += piece.length;
        } else {
            result.emplace_back(device_runs ? piece.device_addr : piece.gpu_addr, piece.length);
            in_run = true;
        }
        device_end = piece.device_addr + piece.length;
        return true;
    });
    return result;
}

MemoryManager::RangeList MemoryManager::GetSubmappedRange(GPUVAddr gpu_addr, std::size_t size) const {
    return SubmappedRuns<false>(gpu_addr, size);
}

bool MemoryManager::IsContinuousRange(GPUVAddr gpu_addr, std::size_t size) const {
    bool continuous = true;
    bool started = false;
    DAddr device_end = 0;
    WalkPieces(gpu_addr, size, [&](const Piece& piece) {
        // The started flag exempts the first piece, which has no predecessor to follow on from. An
        // empty range counts as continuous.
        if (!IsMapped(piece.kind) || (started && piece.device_addr != device_end)) {
            continuous = false;
            return false;
        }
        started = true;
        device_end = piece.device_addr + piece.length;
        return true;
    });
    return continuous;
}

std::size_t MemoryManager::MaxContinuousRange(GPUVAddr gpu_addr, std::size_t size) const {
    std::size_t total = 0;
    bool started = false;
    DAddr device_end = 0;
    WalkPieces(gpu_addr, size, [&](const Piece& piece) {
        // Stops at the first gap or device jump, so the total is the length of the leading run,
        // and 0 when the range starts unmapped.
        if (!IsMapped(piece.kind) || (started && piece.device_addr != device_end)) {
            return false;
        }
        started = true;
        device_end = piece.device_addr + piece.length;
        total += piece.length;
        return true;
    });
    return total;
}

bool MemoryManager::IsFullyMappedRange(GPUVAddr gpu_addr, std::size_t size) const {
    bool mapped = true;
    WalkPieces(gpu_addr, size, [&](const Piece& piece) {
        // Overwriting the flag for each piece is enough, because the walk ends at the first piece
        // that fails.
        mapped = IsMapped(piece.kind) || piece.kind == PieceKind::SmallReserved;
        return mapped;
    });
    return mapped;
}

bool MemoryManager::IsGranularRange(GPUVAddr gpu_addr, std::size_t size) const {
    if (gpu_addr >= address_space_size) {
        return false;
    }
    const std::size_t big_page = gpu_addr >> big_page_bits;
    if (GetEntry(true, big_page) == EntryType::Mapped) {
        // A continuous big page may be used up to its own end. Otherwise the range must stay
        // within one 4 KiB device page, since the next one may lie elsewhere in host memory:
        // offset 0xF00 allows 0x100 bytes and no more.
        if (BigContinuous(big_page)) {
            return (gpu_addr & big_page_mask) + size <= big_page_size;
        }
        return (gpu_addr & kDevicePageMask) + size <= kDevicePageSize;
    }
    if (GetEntry(false, gpu_addr >> page_bits) == EntryType::Mapped) {
        return (gpu_addr & kDevicePageMask) + size <= kDevicePageSize;
    }
    return false;
}

// ---- Typed access ----

template <typename T>
T MemoryManager::Read(GPUVAddr gpu_addr) const {
    // The value starts zeroed and is returned that way when the address has no host memory. Typed
    // access does not flush or invalidate the rasterizer's caches on either path.
    T value{};
    const auto address = GpuToCpuAddress(gpu_addr);
    const u8* const host = address ? memory.GetPointer<u8>(*address) : nullptr;
    if (host == nullptr) {
        ASSERT(false);
        return value;
    }
    // A value across a device page is gathered page by page: the next page
    // need not follow in host memory.
    if ((*address & kDevicePageMask) + sizeof(T) > kDevicePageSize) {
        ReadBlockUnsafe(gpu_addr, &value, sizeof(T));
    } else {
        std::memcpy(&value, host, sizeof(T));
    }
    return value;
}

template <typename T>
void MemoryManager::Write(GPUVAddr gpu_addr, T data) {
    // Only the first byte's address is checked here; without host memory for it the write is
    // dropped.
    const auto address = GpuToCpuAddress(gpu_addr);
    u8* const host = address ? memory.GetPointer<u8>(*address) : nullptr;
    if (host == nullptr) {
        ASSERT(false);
        return;
    }
    // A value across a device page is split like in Read. A u32 at page offset 0xFFD ends at
    // 0x1001 and takes this path.
    if ((*address & kDevicePageMask) + sizeof(T) > kDevicePageSize) {
        WriteBlockUnsafe(gpu_addr, &data, sizeof(T));
    } else {
        std::memcpy(host, &data, sizeof(T));
    }
}

// The template bodies are in this source file, so other files can link only to the widths
// instantiated here. A new width needs its own pair of lines.
template u8 MemoryManager::Read<u8>(GPUVAddr) const;
template u16 MemoryManager::Read<u16>(GPUVAddr) const;
template u32 MemoryManager::Read<u32>(GPUVAddr) const;
template u64 MemoryManager::Read<u64>(GPUVAddr) const;
template void MemoryManager::Write<u8>(GPUVAddr, u8);
template void MemoryManager::Write<u16>(GPUVAddr, u16);
template void MemoryManager::Write<u32>(GPUVAddr, u32);
template void MemoryManager::Write<u64>(GPUVAddr, u64);

// ---- Block access ----

// A mapped piece is copied in one piece when its host memory is known to be
// one run; otherwise, and when the device page lost its backing, the device
// memory manager copies page by page (zeros for what is not there).
template <bool safe>
void MemoryManager::ReadBlockImpl(GPUVAddr gpu_src_addr, void* dest_buffer, std::size_t size,
                                  VideoCommon::CacheType which) const {
    u8* dest = static_cast<u8*>(dest_buffer);
    WalkPieces(gpu_src_addr, size, [&](const Piece& piece) {
        if (IsMapped(piece.kind)) {
            if constexpr (safe) {
                if (rasterizer != nullptr) {
                    // The flush has to come before the copy, so that data the rasterizer holds for
                    // this piece reaches memory before it is read.
                    rasterizer->FlushRegion(piece.device_addr, piece.length, which);
                }
            }
            const bool one_run = piece.kind == PieceKind::MappedSmall || piece.contiguous;
            const u8* const host = one_run ? memory.GetPointer<u8>(piece.device_addr) : nullptr;
            if (host != nullptr) {
                std::memcpy(dest, host, piece.length);
            } else {
                memory.ReadBlockUnsafe(piece.device_addr, dest, piece.length);
            }
        } else {
            // Unmapped and reserved pieces read as zero, so the caller's buffer is fully written
            // whatever the range holds.
            std::memset(dest, 0, piece.length);
        }
        // The cursor moves for each kind of piece, which keeps later bytes at their offset in the
        // buffer.
        dest += piece.length;
        return true;
    });
}

template <bool safe>
void MemoryManager::WriteBlockImpl(GPUVAddr gpu_dest_addr, const void* src_buffer, std::size_t size,
                                   VideoCommon::CacheType which) {
    const u8* source = static_cast<const u8*>(src_buffer);
    WalkPieces(gpu_dest_addr, size, [&](const Piece& piece) {
        if (IsMapped(piece.kind)) {
            if constexpr (safe) {
                if (rasterizer != nullptr) {
                    // Tells the caches to drop their copy of this piece, since its memory is about
                    // to change.
                    rasterizer->InvalidateRegion(piece.device_addr, piece.length, which);
                }
            }
            const bool one_run = piece.kind == PieceKind::MappedSmall || piece.contiguous;
            u8* const host = one_run ? memory.GetPointer<u8>(piece.device_addr) : nullptr;
            if (host != nullptr) {
                std::memcpy(host, source, piece.length);
            } else {
                memory.WriteBlockUnsafe(piece.device_addr, source, piece.length);
            }
        }
        // Source bytes that fall on unmapped pieces are skipped, not shifted to the next mapped
        // piece.
        source += piece.length;
        return true;
    });
}

void MemoryManager::ReadBlock(GPUVAddr gpu_src_addr, void* dest_buffer, std::size_t size,
                              VideoCommon::CacheType which) const {
    ReadBlockImpl<true>(gpu_src_addr, dest_buffer, size, which);
}

void MemoryManager::ReadBlockUnsafe(GPUVAddr gpu_src_addr, void* dest_buffer, std::size_t size) const {
    // The cache type is a filler: the version without cache upkeep does not look at it.
    ReadBlockImpl<false>(gpu_src_addr, dest_buffer, size, VideoCommon::CacheType::None);
}

void MemoryManager::WriteBlock(GPUVAddr gpu_dest_addr, const void* src_buffer, std::size_t size,
                               VideoCommon::CacheType which) {
    WriteBlockImpl<true>(gpu_dest_addr, src_buffer, size, which);
}

void MemoryManager::WriteBlockUnsafe(GPUVAddr gpu_dest_addr, const void* src_buffer, std::size_t size) {
    WriteBlockImpl<false>(gpu_dest_addr, src_buffer, size, VideoCommon::CacheType::None);
}

// Writes are widened to whole 32-byte lines and consecutive lines merge into
// one range, so the caches see one invalidation per range.
void MemoryManager::WriteBlockCached(GPUVAddr gpu_dest_addr, const void* src_buffer, std::size_t size) {
    // The bytes reach memory at once; just the invalidation waits until FlushCaching. A sequence
    // of these calls therefore has to end with FlushCaching.
    WriteBlockUnsafe(gpu_dest_addr, src_buffer, size);
    const GPUVAddr end = gpu_dest_addr + size;
    // A write inside the open range is already covered by its pending invalidation.
    if (current_cached_start <= gpu_dest_addr && end <= current_cached_start + current_cached_size) {
        return;
    }
    constexpr u64 line = 32;
    // Rounds the start down and the end up: 0x1010 with size 0x20 becomes 0x1000 with length 0x40.
    const GPUVAddr start = gpu_dest_addr & ~(line - 1);
    const std::size_t length = ((end + line - 1) & ~(line - 1)) - start;
    // A start of 0 marks that no range is open.
    if (current_cached_start == 0) {
        current_cached_start = start;
        current_cached_size = length;
    } else if (current_cached_start + current_cached_size == start) {
        // The new lines begin exactly where the open range ends, so it grows. After 0x1000 with
        // length 0x40, a 4-byte write at 0x1040 makes the length 0x60.
        current_cached_size += length;
    } else {
        // Any other position closes the open range and starts a new one; closed ranges wait in the
        // list for FlushCaching.
        finished_cached_ranges.emplace_back(current_cached_start, current_cached_size);
        current_cached_start = start;
        current_cached_size = length;
    }
}

void MemoryManager::FlushCaching() {
    if (current_cached_start == 0) {
        return;
    }
    // The range still open is closed like the others, so that one loop handles them all.
    finished_cached_ranges.emplace_back(current_cached_start, current_cached_size);
    for (const auto& [start, size] : finished_cached_ranges) {
        // Translation happens now and not at the time of the write, so parts unmapped in between
        // yield no runs.
        const RangeList runs = SubmappedRuns<true>(start, size);
        page_stash2.insert(page_stash2.end(), runs.begin(), runs.end());
    }
    finished_cached_ranges.clear();
    current_cached_start = 0;
    current_cached_size = 0;
    if (rasterizer != nullptr) {
        rasterizer->InnerInvalidation(std::span<const std::pair<DAddr, std::size_t>>(page_stash2.data(), page_stash2.size()));
    }
    // The runs are dropped even without a rasterizer, so they cannot leak into the next flush.
    page_stash2.clear();
}

void MemoryManager::FlushRegion(GPUVAddr gpu_addr, std::size_t size, VideoCommon::CacheType which) const {
    if (rasterizer == nullptr) {
        return;
    }
    WalkPieces(gpu_addr, size, [&](const Piece& piece) {
        if (IsMapped(piece.kind)) {
            // Unmapped pieces have no device address and are passed over; each mapped piece is its
            // own call.
            rasterizer->FlushRegion(piece.device_addr, piece.length, which);
        }
        return true;
    });
}

void MemoryManager::InvalidateRegion(GPUVAddr gpu_addr, std::size_t size, VideoCommon::CacheType which) const {
    if (rasterizer == nullptr) {
        return;
    }
    WalkPieces(gpu_addr, size, [&](const Piece& piece) {
        if (IsMapped(piece.kind)) {
            rasterizer->InvalidateRegion(piece.device_addr, piece.length, which);
        }
        return true;
    });
}

bool MemoryManager::IsMemoryDirty(GPUVAddr gpu_addr, std::size_t size, VideoCommon::CacheType which) const {
    bool dirty = false;
    if (rasterizer == nullptr) {
        return false;
    }
    WalkPieces(gpu_addr, size, [&](const Piece& piece) {
        // The assignment may overwrite earlier answers because the walk stops at the first dirty
        // piece. Unmapped pieces count as not dirty.
        dirty = IsMapped(piece.kind) && rasterizer->MustFlushRegion(piece.device_addr, piece.length, which);
        return !dirty;
    });
    return dirty;
}

bool MemoryManager::OverlapsHost(GPUVAddr gpu_addr, std::size_t size, const u8* host, std::size_t host_size) const {
    // Compares host addresses and not GPU addresses, since two separate GPU ranges can be mapped
    // to the same memory.
    bool overlaps = false;
    WalkPieces(gpu_addr, size, [&](const Piece& piece) {
        if (IsMapped(piece.kind)) {
            // Page by page: the piece's host memory need not be one run.
            for (u64 done = 0; done < piece.length && !overlaps;) {
                const DAddr device = piece.device_addr + done;
                const u64 length = std::min<u64>(piece.length - done, kDevicePageSize - (device & kDevicePageMask));
                const u8* const page = memory.GetPointer<u8>(device);
                // Both ranges exclude their end, so blocks that merely touch do not overlap. A
                // device page without host memory cannot overlap anything.
                overlaps = page != nullptr && page < host + host_size && host < page + length;
                done += length;
            }
        }
        return !overlaps;
    });
    return overlaps;
}

std::vector<MemoryManager::HostRun> MemoryManager::HostRuns(GPUVAddr gpu_addr, std::size_t size) const {
    std::vector<HostRun> runs;
    WalkPieces(gpu_addr, size, [&](const Piece& piece) {
        if (!IsMapped(piece.kind)) {
            return true;
        }
        for (u64 done = 0; done < piece.length;) {
            const DAddr device = piece.device_addr + done;
            // The first step may start inside a device page and is cut at its end, so one pointer
            // is valid for the whole length.
            const u64 length = std::min<u64>(piece.length - done, kDevicePageSize - (device & kDevicePageMask));
            const u8* const page = memory.GetPointer<u8>(device);
            const GPUVAddr address = piece.gpu_addr + done;
            // A run grows only when both the GPU address and the host address follow on. Unmapped
            // pieces and pages without host memory add nothing, and the jump in GPU address after
            // them starts a new run.
            if (page != nullptr && !runs.empty() && runs.back().gpu_addr + runs.back().length == address &&
                runs.back().host + runs.back().length == page) {
                runs.back().length += length;
            } else if (page != nullptr) {
                runs.push_back({address, page, static_cast<std::size_t>(length)});
            }
            done += length;
        }
        return true;
    });
    return runs;
}

bool MemoryManager::IsAnyMapped(GPUVAddr gpu_addr, std::size_t size) const {
    bool mapped = false;
    WalkPieces(gpu_addr, size, [&](const Piece& piece) {
        // Ends at the first mapped piece, so a long range is walked in full only when nothing in
        // it is mapped.
        mapped = IsMapped(piece.kind);
        return !mapped;
    });
    return mapped;
}

// Copies longer than this move in pieces of this many bytes: a guest size up
// to 4 GiB never sizes a host buffer.
constexpr std::size_t kCopyPiece = std::size_t{1} << 20;

// The source is read in place when it is one host span that the
// destination does not overlap, else through a copy, so an overlapping
// destination receives the source as it was before the copy.
void MemoryManager::CopyBlock(GPUVAddr gpu_dest_addr, GPUVAddr gpu_src_addr, std::size_t size,
                              VideoCommon::CacheType which) {
    std::vector<u8> copy;
    const u8* source = nullptr;
    if (size != 0) {
        // Reading in place needs device addresses that follow on and also one host span behind
        // them; the overlap test then rules out writing over bytes still to be read.
        const auto device = IsContinuousRange(gpu_src_addr, size) ? GpuToCpuAddress(gpu_src_addr) : std::nullopt;
        const u8* const span = device ? memory.GetSpan(*device, size) : nullptr;
        if (span != nullptr && !OverlapsHost(gpu_dest_addr, size, span, size)) {
            // Reading through the span bypasses ReadBlock, so the flush that ReadBlock would do is
            // done here.
            FlushRegion(gpu_src_addr, size, VideoCommon::CacheType::All);
            source = span;
        } else if (size > kCopyPiece) {
            // CopyMapped does its own flushing and writing, hence the return right after it.
            CopyMapped(gpu_dest_addr, gpu_src_addr, size, which, false);
            return;
        } else {
            copy.resize(size);
            ReadBlock(gpu_src_addr, copy.data(), size, VideoCommon::CacheType::All);
            source = copy.data();
        }
    }
    // By now the source has been flushed or copied. The destination is flushed ahead of the write
    // because both end up in the same memory.
    FlushRegion(gpu_dest_addr, size, which);
    if (size != 0) {
        WriteBlock(gpu_dest_addr, source, size, VideoCommon::CacheType::All);
    }
}

// The bytes a copy through one buffer of the whole source gives: the source
// is read before anything is written (unmapped bytes read as zero) and
// unmapped destination bytes are not written. Only the source's mapped runs
// are kept, and the destination is written piece by piece, passing over
// pieces with nothing mapped.
void MemoryManager::CopyMapped(GPUVAddr gpu_dest_addr, GPUVAddr gpu_src_addr, std::size_t size,
                               VideoCommon::CacheType which, bool cached_write) {
    // One mapped stretch of the source, with its offset from the start of the copy so that it can
    // be matched to destination pieces.
    struct Run {
        std::size_t offset;
        std::vector<u8> bytes;
    };
    std::vector<Run> runs;
    for (const auto& [gpu_addr, length] : GetSubmappedRange(gpu_src_addr, size)) {
        Run& run = runs.emplace_back(Run{gpu_addr - gpu_src_addr, std::vector<u8>(length)});
        // All runs are read before the first write, which is what makes overlapping ranges work.
        // Host memory grows with the mapped source bytes, not with the requested size.
        ReadBlock(gpu_addr, run.bytes.data(), length, VideoCommon::CacheType::All);
    }
    if (!cached_write) {
        // Cached writes leave cache upkeep to FlushCaching, which the caller must run afterwards.
        FlushRegion(gpu_dest_addr, size, which);
    }
    std::vector<u8> piece;
    for (std::size_t offset = 0; offset < size; offset += kCopyPiece) {
        const std::size_t length = std::min(kCopyPiece, size - offset);
        if (!IsAnyMapped(gpu_dest_addr + offset, length)) {
            continue;
        }
        // Cleared for each piece, so gaps in the source copy as zeros and no bytes of the previous
        // piece remain.
        piece.assign(length, 0);
        for (const Run& run : runs) {
            // Intersects the run with this piece, both as offsets in the copy. For the piece at
            // 0x100000 and a run at 0x180000 of 0x200000 bytes, the overlap is 0x180000 to
            // 0x200000: 0x80000 bytes from the run's start go to offset 0x80000 in the piece.
            const std::size_t begin = std::max(run.offset, offset);
            const std::size_t end = std::min(run.offset + run.bytes.size(), offset + length);
            if (begin < end) {
                std::memcpy(piece.data() + (begin - offset), run.bytes.data() + (begin - run.offset), end - begin);
            }
        }
        if (cached_write) {
            WriteBlockCached(gpu_dest_addr + offset, piece.data(), length);
        } else {
            WriteBlock(gpu_dest_addr + offset, piece.data(), length, VideoCommon::CacheType::All);
        }
    }
}

} // namespace Tegra
