// The guest address space's window and region list.
#include "memory/memory.h"

#include <algorithm>
#include <mutex>

#include "memory/memory_stats.h"
#include "platform/posix.h"
#include "rt.h"
#include "memory/write_track.h"

namespace rt {

// Construction sets up only the GPU counter groups; window_ stays null until Init, which must run
// before anything is mapped.
Memory g_mem;
bool g_direct_mem = false;

namespace {

bool SameAttributes(const Region& a, const Region& b) {
    return a.permissions == b.permissions && a.kind == b.kind && a.name == b.name;
}

// [base, base + size) lies inside the guest window (no wrap-around).
bool InWindow(uint64_t base, uint64_t size) { return size <= kWindowSize && base <= kWindowSize - size; }

} // namespace

// The groups start out null, and the destructor relies on that: delete[] on a null group does
// nothing.
Memory::Memory() : gpu_counts_(new std::atomic<GpuCounter*>[kGpuGroups]) {
    for (size_t i = 0; i < kGpuGroups; ++i) {
        gpu_counts_[i].store(nullptr);
    }
}

Memory::~Memory() {
    for (size_t i = 0; i < kGpuGroups; ++i) {
        delete[] gpu_counts_[i].load();
    }
    delete[] gpu_counts_;
}

void Memory::Init() {
    void* window = platform::ReserveWindow(kWindowSize, kHostWindowBase);
    if (window == nullptr) {
        Fatal("cannot reserve 0x%llx bytes of guest address space at host address 0x%llx (in use?)",
              static_cast<unsigned long long>(kWindowSize), static_cast<unsigned long long>(kHostWindowBase));
    }
    window_ = static_cast<uint8_t*>(window);
}

// Keeps regions_ sorted by base, which the binary searches below depend on. Overlaps are not
// looked for here: regions must be disjoint, since FindLocked tests a single candidate and Protect
// adds up sizes.
void Memory::InsertLocked(Region region) {
    const auto at = std::upper_bound(regions_.begin(), regions_.end(), region.base,
                                     [](uint64_t base, const Region& r) { return base < r.base; });
    regions_.insert(at, std::move(region));
}

// The pieces go in as one block without sorting, so they must be in address order and lie within
// the space of the regions they replace. Empty pieces are dropped, which lets callers push a head
// or tail without testing its size.
void Memory::ReplaceLocked(size_t first, size_t last, std::vector<Region> pieces) {
    regions_.erase(regions_.begin() + static_cast<std::ptrdiff_t>(first),
                   regions_.begin() + static_cast<std::ptrdiff_t>(last));
    std::erase_if(pieces, [](const Region& piece) { return piece.size == 0; });
    regions_.insert(regions_.begin() + static_cast<std::ptrdiff_t>(first), std::make_move_iterator(pieces.begin()),
                    std::make_move_iterator(pieces.end()));
}

void Memory::Map(uint64_t base, uint64_t size, uint32_t permissions, uint32_t kind, const std::string& name) {
    if (!InWindow(base, size)) {
        Fatal("mapping %s at 0x%llx+0x%llx is outside the guest window", name.c_str(),
              static_cast<unsigned long long>(base), static_cast<unsigned long long>(size));
    }
    int64_t t = memstats::Now();
    std::unique_lock guard(lock_);
    int64_t next = memstats::Now();
    memstats::AddMap(memstats::kMapLock, next - t);
    t = next;
    InsertLocked({base, size, permissions, kind, name});
    next = memstats::Now();
    memstats::AddMap(memstats::kMapInsert, next - t);
    t = next;
    // The pages are committed before RefreshPagesLocked rebuilds the table entries, so new entries
    // appear only once there is memory behind them.
    platform::CommitWindow(window_ + base, size);
    writetrack::Forget(base, size);
    next = memstats::Now();
    memstats::AddMap(memstats::kMapCommit, next - t);
    t = next;
    RefreshPagesLocked(base, base + size);
    // Raised while the lock is still held, after the region list and the page entries agree again.
    generation_.fetch_add(1);
    memstats::AddMap(memstats::kMapPages, memstats::Now() - t);
}

void Memory::MapMerged(uint64_t base, uint64_t size, uint32_t permissions, uint32_t kind, const std::string& name) {
    Map(base, size, permissions, kind, name);
    const int64_t t = memstats::Now();
    // Map has released the lock by now, so another thread may have changed the list; the new
    // region is looked up again by its base and the merge is skipped if it is gone.
    std::unique_lock guard(lock_);
    auto it = std::lower_bound(regions_.begin(), regions_.end(), base,
                               [](const Region& r, uint64_t b) { return r.base < b; });
    if (it != regions_.end() && it->base == base) {
        auto next = it + 1;
        // Merging joins list entries only: every address keeps its permissions and bytes, so no
        // page is refreshed. With 0x1000+0x1000 and 0x3000+0x1000 present, mapping an equal
        // 0x2000+0x1000 first grows to 0x2000+0x2000, then joins the lower one as 0x1000+0x3000.
        if (next != regions_.end() && next->base == it->end() && SameAttributes(*next, *it)) {
            it->size += next->size;
            // erase returns the place after the removed region, so one step back is the region
            // that just grew.
            it = regions_.erase(next) - 1;
        }
        if (it != regions_.begin()) {
            auto previous = it - 1;
            if (previous->end() == it->base && SameAttributes(*previous, *it)) {
                previous->size += it->size;
                regions_.erase(it);
            }
        }
    }
    if (memstats::On()) {
        memstats::AddMap(memstats::kMapMerge, memstats::Now() - t);
        memstats::CountMergedMap(regions_.size());
    }
}

bool Memory::Protect(uint64_t base, uint64_t size, uint32_t permissions) {
    if (!InWindow(base, size)) {
        return false;
    }
    if (size == 0) {
        return true;
    }
    std::unique_lock guard(lock_);
    const uint64_t end = base + size;
    const auto [first, last] = OverlapLocked(base, end);
    // As regions do not overlap, the overlaps add up to size only when the range has no hole. The
    // test comes before any change, so a false return leaves the list as it was.
    uint64_t covered = 0;
    for (size_t i = first; i < last; ++i) {
        covered += std::min(end, regions_[i].end()) - std::max(base, regions_[i].base);
    }
    if (covered != size) {
        return false;
    }
    // Each region is cut into the part below the range, the part inside and the part above, and
    // only the middle gets the new permissions. For a region 0x1000+0x4000, protecting
    // 0x2000+0x1000 gives 0x1000+0x1000, 0x2000+0x1000 and 0x3000+0x2000. A region wholly inside
    // the range yields an empty head and tail, which ReplaceLocked drops.
    std::vector<Region> pieces;
    for (size_t i = first; i < last; ++i) {
        const Region& r = regions_[i];
        const uint64_t lo = std::max(base, r.base);
        const uint64_t hi = std::min(end, r.end());
        pieces.push_back({r.base, lo - r.base, r.permissions, r.kind, r.name});
        pieces.push_back({lo, hi - lo, permissions, r.kind, r.name});
        pieces.push_back({hi, r.end() - hi, r.permissions, r.kind, r.name});
    }
    ReplaceLocked(first, last, std::move(pieces));
    RefreshPagesLocked(base, end);
    generation_.fetch_add(1);
    return true;
}

void Memory::Unmap(uint64_t base) {
    std::unique_lock guard(lock_);
    // If no region starts at base, end stays equal to base and the steps below work on an empty
    // range.
    uint64_t end = base;
    for (const Region& r : regions_) {
        if (r.base == base) {
            end = std::max(end, r.end());
        }
    }
    std::erase_if(regions_, [base](const Region& r) { return r.base == base; });
    // The pages go as UnmapRange's do: a later map there reads zeros, not
    // what the last owner left behind.
    ReleaseDeviceVisibleLocked(base, end - base);
    writetrack::Forget(base, end - base);
    platform::ZeroWindow(window_ + base, end - base);
    RefreshPagesLocked(base, end);
    generation_.fetch_add(1);
}

void Memory::UnmapRange(uint64_t base, uint64_t size) {
    if (!InWindow(base, size)) {
        Fatal("unmapping 0x%llx+0x%llx is outside the guest window", static_cast<unsigned long long>(base),
              static_cast<unsigned long long>(size));
    }
    int64_t t = memstats::Now();
    std::unique_lock guard(lock_);
    int64_t next = memstats::Now();
    memstats::AddUnmap(memstats::kUnmapLock, next - t);
    t = next;
    const uint64_t end = base + size;
    const auto [first, last] = OverlapLocked(base, end);
    // Only the first and last overlapping regions can stick out of the range; those between vanish
    // whole. One region can supply both pieces: unmapping 0x2000+0x2000 from 0x1000+0x5000 leaves
    // 0x1000+0x1000 and 0x4000+0x2000. The pieces are copied out before ReplaceLocked erases their
    // source.
    std::vector<Region> pieces;
    if (first < last && regions_[first].base < base) {
        const Region& head = regions_[first];
        pieces.push_back({head.base, base - head.base, head.permissions, head.kind, head.name});
    }
    if (first < last && regions_[last - 1].end() > end) {
        const Region& tail = regions_[last - 1];
        pieces.push_back({end, tail.end() - end, tail.permissions, tail.kind, tail.name});
    }
    ReplaceLocked(first, last, std::move(pieces));
    next = memstats::Now();
    memstats::AddUnmap(memstats::kUnmapRegions, next - t);
    t = next;
    RefreshPagesLocked(base, end);
    generation_.fetch_add(1);
    next = memstats::Now();
    memstats::AddUnmap(memstats::kUnmapPages, next - t);
    t = next;
    ReleaseDeviceVisibleLocked(base, size);
    next = memstats::Now();
    memstats::AddUnmap(memstats::kUnmapDevice, next - t);
    t = next;
    writetrack::Forget(base, size);
    platform::ZeroWindow(window_ + base, size);
    if (memstats::On()) {
        memstats::AddUnmap(memstats::kUnmapZero, memstats::Now() - t);
        memstats::CountUnmap(size, regions_.size());
    }
}

void Memory::Resize(const std::string& name, uint64_t size) {
    std::unique_lock guard(lock_);
    for (Region& r : regions_) {
        if (r.name != name) {
            continue;
        }
        if (!InWindow(r.base, size)) {
            Fatal("resizing %s at 0x%llx to 0x%llx bytes passes the guest window's end", name.c_str(),
                  static_cast<unsigned long long>(r.base), static_cast<unsigned long long>(size));
        }
        const uint64_t old = r.size;
        r.size = size;
        // Only the difference is touched: growing from 0x4000 to 0x6000 commits 0x2000 bytes at
        // base + 0x4000, and shrinking back zeroes those same bytes. The region keeps its base, so
        // the space above it must be free before it grows.
        if (size > old) {
            platform::CommitWindow(window_ + r.base + old, size - old);
            writetrack::Forget(r.base + old, size - old);
        } else if (size < old) {
            writetrack::Forget(r.base + size, old - size);
            platform::ZeroWindow(window_ + r.base + size, old - size);
        }
        // The larger of the two sizes covers both added and dropped pages.
        RefreshPagesLocked(r.base, r.base + std::max(old, size));
    }
    generation_.fetch_add(1);
}

// The only candidate is the last region starting at or below the address. The subtraction cannot
// wrap, because base is not above address here. The pointer leads into regions_, so it holds only
// while the lock is held and the list is unchanged.
const Region* Memory::FindLocked(uint64_t address) const {
    auto it = std::upper_bound(regions_.begin(), regions_.end(), address,
                               [](uint64_t a, const Region& r) { return a < r.base; });
    if (it == regions_.begin()) {
        return nullptr;
    }
    --it;
    return address - it->base < it->size ? &*it : nullptr;
}

std::optional<Region> Memory::Find(uint64_t address) const {
    std::shared_lock guard(lock_);
    const Region* region = FindLocked(address);
    // The region is copied so that the result outlives the lock.
    return region != nullptr ? std::optional<Region>(*region) : std::nullopt;
}

// With regions at 0x1000, 0x3000 and 0x5000, each 0x1000 long, the range [0x1800, 0x5000) gives
// {0, 2}: the first contains lo, and the third starts at hi, which is excluded. The range [0x2000,
// 0x3000) lies in a hole and gives the empty {1, 1}.
std::pair<size_t, size_t> Memory::OverlapLocked(uint64_t lo, uint64_t hi) const {
    const auto above = [](uint64_t a, const Region& r) { return a < r.base; };
    const auto below = [](const Region& r, uint64_t a) { return r.base < a; };
    const Region* containing = FindLocked(lo);
    const size_t first = containing != nullptr
                             ? static_cast<size_t>(containing - regions_.data())
                             : static_cast<size_t>(std::upper_bound(regions_.begin(), regions_.end(), lo, above) -
                                                   regions_.begin());
    const size_t last =
        static_cast<size_t>(std::lower_bound(regions_.begin(), regions_.end(), hi, below) - regions_.begin());
    // For an empty range last can fall below first; the max keeps the result a valid, empty span.
    return {first, std::max(first, last)};
}

// Strictly above: an address at or inside a region yields the base of the following one.
uint64_t Memory::NextRegionBase(uint64_t address) const {
    std::shared_lock guard(lock_);
    auto it = std::upper_bound(regions_.begin(), regions_.end(), address,
                               [](uint64_t a, const Region& r) { return a < r.base; });
    return it != regions_.end() ? it->base : kWindowSize;
}

std::vector<Region> Memory::Regions() const {
    std::shared_lock guard(lock_);
    return regions_;
}

} // namespace rt
