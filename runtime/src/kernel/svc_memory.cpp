// The memory calls: the heap, permissions and attributes, memory aliases,
// the memory query and the "physical memory" range the game maps and
// unmaps at will. They run under the kernel lock, on the guest regions.
#include <algorithm>
#include <cstring>
#include <mutex>
#include <shared_mutex>

#include "env.h"
#include "memory/memory.h"
#include "rt.h"
#include "kernel/svc.h"
#include "kernel/threads.h"

namespace rt {
namespace {

using ull = unsigned long long;

constexpr uint64_t kHeapBase = 0x100000000;
constexpr uint64_t kHeapMax = 0x200000000;
constexpr uint64_t kPhysicalBase = 0x1000000000;
constexpr uint64_t kPhysicalEnd = 0x2000000000;
constexpr uint32_t kReadWrite = kRead | kWrite;
constexpr uint32_t kAliasKind = 11;     // memory mapped by MapMemory
constexpr uint32_t kBeyondKind = 0x10;  // what lies past the guest window

// Guarded by the kernel lock.
uint64_t g_heap_size = 0;
uint64_t g_physical_mapped = 0;

bool PageAligned(uint64_t value) { return value % kPageSize == 0; }

// The memory information record of QueryMemory (40 bytes).
struct MemoryInfo {
    uint64_t base = 0;
    uint64_t size = 0;
    uint32_t kind = 0;
    uint32_t attributes = 0;
    uint32_t permissions = 0;
    uint32_t ipc_references = 0;
    uint32_t device_references = 0;
    uint32_t padding = 0;
};
static_assert(sizeof(MemoryInfo) == 40);

void SetHeapSize(GuestContext* c) {
    const uint64_t size = c->x[1];
    if (size > kHeapMax) Fatal("SetHeapSize(0x%llx) exceeds the heap region", static_cast<ull>(size));
    if (!PageAligned(size)) {
        SVC_TRACE("svc SetHeapSize(0x%llx) -> invalid size", static_cast<ull>(size));
        c->x[0] = result::kInvalidSize;
        return;
    }
    // The heap grows and shrinks at its end. Its region may have been split
    // by permission changes (MapMemory takes pages out of it), so the pieces
    // stay as they are and only the tail is mapped or removed; at size 0 the
    // heap is gone and the next growth maps it anew.
    if (size > g_heap_size) {
        g_mem.MapMerged(kHeapBase + g_heap_size, size - g_heap_size, kReadWrite, kind::kNormal, "heap");
    } else if (size < g_heap_size) {
        g_mem.UnmapRange(kHeapBase + size, g_heap_size - size);
    }
    g_heap_size = size;
    c->x[0] = result::kSuccess;
    c->x[1] = kHeapBase;
    SVC_TRACE("svc SetHeapSize(0x%llx) -> 0x%llx", static_cast<ull>(size), static_cast<ull>(kHeapBase));
}

void SetMemoryPermission(GuestContext* c) {
    const uint64_t address = c->x[0];
    const bool ok = g_mem.Protect(address, c->x[1], static_cast<uint32_t>(c->x[2]));
    c->x[0] = ok ? result::kSuccess : result::kInvalidMemory;
    SVC_TRACE("svc SetMemoryPermission(0x%llx, 0x%llx, %llu) -> %s", static_cast<ull>(address),
              static_cast<ull>(c->x[1]), static_cast<ull>(c->x[2]), ok ? "ok" : "invalid range");
}

void SetMemoryAttribute(GuestContext* c) {
    SVC_TRACE("svc SetMemoryAttribute(0x%llx, 0x%llx, mask 0x%llx, value 0x%llx) -> ok (ignored)",
              static_cast<ull>(c->x[0]), static_cast<ull>(c->x[1]), static_cast<ull>(c->x[2]),
              static_cast<ull>(c->x[3]));
    c->x[0] = result::kSuccess;
}

// [base, base + size) is page-aligned, not empty and inside the window.
bool ValidRange(uint64_t base, uint64_t size) {
    return size != 0 && PageAligned(base) && PageAligned(size) && size <= kWindowSize && base <= kWindowSize - size;
}

// [base, base + size) lies inside one region whose permissions are exactly
// `permissions`.
bool InsideRegionWith(uint64_t base, uint64_t size, uint32_t permissions) {
    const std::optional<Region> region = g_mem.Find(base);
    return region && region->permissions == permissions && size <= region->end() - base;
}

// No region overlaps [base, base + size).
bool Unmapped(uint64_t base, uint64_t size) {
    return !g_mem.Find(base) && g_mem.NextRegionBase(base) >= base + size;
}

bool MapAlias(uint64_t destination, uint64_t source, uint64_t size) {
    if (!ValidRange(destination, size) || !ValidRange(source, size)) return false;
    if (!InsideRegionWith(source, size, kReadWrite) || !Unmapped(destination, size)) return false;
    g_mem.Map(destination, size, kReadWrite, kAliasKind, "mapped memory");
    uint8_t* window = g_mem.WindowBase();
    std::memcpy(window + destination, window + source, size);
    g_mem.Protect(source, size, 0);
    return true;
}

bool UnmapAlias(uint64_t destination, uint64_t source, uint64_t size) {
    const std::optional<Region> alias = g_mem.Find(destination);
    if (!alias || alias->base != destination || alias->size != size) return false;
    if (!InsideRegionWith(source, size, 0)) return false;
    uint8_t* window = g_mem.WindowBase();
    std::memcpy(window + source, window + destination, size);
    g_mem.Unmap(destination);
    g_mem.Protect(source, size, kReadWrite);
    return true;
}

void AliasCall(GuestContext* c, const char* name, bool (*call)(uint64_t, uint64_t, uint64_t)) {
    const uint64_t destination = c->x[0];
    const uint64_t source = c->x[1];
    const uint64_t size = c->x[2];
    const bool ok = call(destination, source, size);
    c->x[0] = ok ? result::kSuccess : result::kInvalidMemory;
    SVC_TRACE("svc %s(0x%llx, 0x%llx, 0x%llx) -> %s", name, static_cast<ull>(destination), static_cast<ull>(source),
              static_cast<ull>(size), ok ? "ok" : "invalid");
}

MemoryInfo QueryAddress(uint64_t address) {
    MemoryInfo info;
    if (address >= kWindowSize) {
        info.base = kWindowSize;
        info.size = 0 - kWindowSize;
        info.kind = kBeyondKind;
        return info;
    }
    const std::vector<Region> regions = g_mem.Regions();
    const auto above = std::upper_bound(regions.begin(), regions.end(), address,
                                        [](uint64_t a, const Region& r) { return a < r.base; });
    if (above != regions.begin() && address < std::prev(above)->end()) {
        const Region& region = *std::prev(above);
        info.base = region.base;
        info.size = region.size;
        info.kind = region.kind;
        info.permissions = region.permissions;
        return info;
    }
    info.base = above != regions.begin() ? std::prev(above)->end() : 0;
    info.size = (above != regions.end() ? above->base : kWindowSize) - info.base;
    return info;
}

void QueryMemory(GuestContext* c) {
    const MemoryInfo info = QueryAddress(c->x[2]);
    g_mem.Write(c->x[0], &info, sizeof info);
    // Traced every time: games walk their address space with it.
    if (g_trace_svc) {
        Log("svc QueryMemory(0x%llx) -> [0x%llx, +0x%llx) type 0x%x perm %u", static_cast<ull>(c->x[2]),
            static_cast<ull>(info.base), static_cast<ull>(info.size), info.kind, info.permissions);
    }
    c->x[0] = result::kSuccess;
    c->x[1] = 0;
}

bool ValidPhysicalRange(uint64_t base, uint64_t size) {
    return size != 0 && PageAligned(base) && PageAligned(size) && base >= kPhysicalBase && size <= kPhysicalEnd &&
           base <= kPhysicalEnd - size;
}

// Fresh physical memory must read zero (RT_ZERO_CHECK): a fatal stop names
// the first word that does not.
void CheckZero(uint64_t base, uint64_t size) {
    static const bool check = env::On("RT_ZERO_CHECK");
    if (!check) return;
    const uint8_t* bytes = g_mem.WindowBase() + base;
    for (uint64_t offset = 0; offset < size; offset += sizeof(uint64_t)) {
        uint64_t word;
        std::memcpy(&word, bytes + offset, sizeof word);
        if (word != 0) {
            Fatal("RT_ZERO_CHECK: MapPhysicalMemory at 0x%llx reads 0x%llx at +0x%llx", static_cast<ull>(base),
                  static_cast<ull>(word), static_cast<ull>(offset));
        }
    }
}

// Maps the unmapped parts of [base, base + size); mapped parts stay.
void MapPhysical(uint64_t base, uint64_t size) {
    const uint64_t end = base + size;
    for (uint64_t p = base; p < end;) {
        if (const std::optional<Region> region = g_mem.Find(p)) {
            p = region->end();
            continue;
        }
        const uint64_t gap_end = std::min(g_mem.NextRegionBase(p), end);
        g_mem.MapMerged(p, gap_end - p, kReadWrite, kind::kNormal, "physical memory");
        CheckZero(p, gap_end - p);
        g_physical_mapped += gap_end - p;
        p = gap_end;
    }
}

void UnmapPhysical(uint64_t base, uint64_t size) {
    const uint64_t end = base + size;
    {
        std::shared_lock guard(g_mem.Lock());
        const auto [first, last] = g_mem.OverlapLocked(base, end);
        for (size_t i = first; i < last; ++i) {
            const Region& region = g_mem.RegionLocked(i);
            if (region.kind != kind::kNormal) continue;
            const uint64_t overlap = std::min(end, region.end()) - std::max(base, region.base);
            g_physical_mapped -= std::min(overlap, g_physical_mapped);
        }
    }
    g_mem.UnmapRange(base, size);
}

void PhysicalCall(GuestContext* c, const char* name, void (*call)(uint64_t, uint64_t)) {
    const uint64_t base = c->x[0];
    const uint64_t size = c->x[1];
    const bool ok = ValidPhysicalRange(base, size);
    if (ok) call(base, size);
    c->x[0] = ok ? result::kSuccess : result::kInvalidMemory;
    SVC_TRACE("svc %s(0x%llx, 0x%llx) -> %s", name, static_cast<ull>(base), static_cast<ull>(size),
              ok ? "ok" : "invalid");
}

} // namespace

uint64_t HeapSize() { return g_heap_size; }

uint64_t PhysicalMapped() { return g_physical_mapped; }

bool MemorySvc(GuestContext* c, uint32_t number) {
    switch (number) {
    case 0x01: SetHeapSize(c); return true;
    case 0x02: SetMemoryPermission(c); return true;
    case 0x03: SetMemoryAttribute(c); return true;
    case 0x04: AliasCall(c, "MapMemory", MapAlias); return true;
    case 0x05: AliasCall(c, "UnmapMemory", UnmapAlias); return true;
    case 0x06: QueryMemory(c); return true;
    case 0x2C: PhysicalCall(c, "MapPhysicalMemory", MapPhysical); return true;
    case 0x2D: PhysicalCall(c, "UnmapPhysicalMemory", UnmapPhysical); return true;
    default: return false;
    }
}

} // namespace rt
