// The memory calls on the guest regions: heap, aliases, the query record
// and the physical-memory range with GetInfo's used memory.
#include <cstring>

#include "guest_threads.h"
#include "kernel/svc.h"

namespace rt::test {
namespace {

// SetHeapSize returns this base in x1 for every accepted size below, 0 included, so a guest learns
// the heap's address before any of it is mapped.
constexpr uint64_t kHeap = 0x100000000;
// Guest address handed to QueryMemory for its answer. The query test uses 48 bytes from here: 40
// of record and 8 of guard.
constexpr uint64_t kRecord = kWords + 0x200;

class MemoryCalls : public ::testing::Test {
protected:
    void SetUp() override {
        SKIP_WITHOUT_WINDOW();
        MapGuestMemory();
    }

    // Starts each call from a zeroed register file, so nothing carries over in registers between
    // calls; what does carry over is the state of g_mem. The context comes back by value because
    // the tests need x1 as well as the result in x0.
    static GuestContext CallAndKeep(uint32_t number, const std::vector<uint64_t>& registers) {
        GuestContext context{};
        Call(context, number, registers);
        return context;
    }

    // A mapping can be split into several regions that keep one name, so this returns a list. The
    // entries are copies and do not follow later calls.
    static std::vector<Region> RegionsNamed(const std::string& name) {
        std::vector<Region> found;
        for (const Region& region : g_mem.Regions()) {
            if (region.name == name) found.push_back(region);
        }
        return found;
    }

    // The id goes in through x1 and the value comes back in the same register. The result in x0 is
    // dropped, so a failed call shows only as a wrong number in the comparison.
    static uint64_t Info(uint64_t id) { return CallAndKeep(kGetInfo, {0, id, 0, 0}).x[1]; }
};

TEST_F(MemoryCalls, HeapGrowsShrinksAndGoesAway) {
    GuestContext none = CallAndKeep(kSetHeapSize, {0, 0});
    EXPECT_EQ(none.x[0], 0u);
    EXPECT_EQ(none.x[1], kHeap);
    EXPECT_TRUE(RegionsNamed("heap").empty()) << "size 0 before any heap maps nothing";
    // Each size is the new total, not an increment, and the steps build on each other. The last
    // one leaves 0x600000 mapped, which the write at offset 0x500000 further down needs.
    struct Step {
        uint64_t size;
        size_t regions;
    } steps[] = {{0x200000, 1}, {0x200000000, 1}, {0x400000, 1}, {0, 0}, {0x1000, 1}, {0x600000, 1}};
    for (const Step& step : steps) {
        const GuestContext c = CallAndKeep(kSetHeapSize, {0, step.size});
        EXPECT_EQ(c.x[0], 0u);
        EXPECT_EQ(c.x[1], kHeap);
        const std::vector<Region> heap = RegionsNamed("heap");
        ASSERT_EQ(heap.size(), step.regions) << "size 0x" << std::hex << step.size;
        if (step.regions != 0) {
            EXPECT_EQ(heap[0].base, kHeap);
            EXPECT_EQ(heap[0].size, step.size);
            EXPECT_EQ(heap[0].kind, kind::kNormal);
            EXPECT_EQ(heap[0].permissions, kRead | kWrite);
        }
        EXPECT_EQ(HeapSize(), step.size);
    }
    // Memory the heap gave back reads zero when the heap grows again.
    WordAt(kHeap + 0x500000) = 0xdeadbeef;
    // Shrinking to 0x400000 gives back offsets 0x400000 to 0x600000, which include the marked word
    // at 0x500000. The next call maps them again.
    CallAndKeep(kSetHeapSize, {0, 0x400000});
    CallAndKeep(kSetHeapSize, {0, 0x600000});
    EXPECT_EQ(WordAt(kHeap + 0x500000), 0u);
    // Whole pages only: 0x1000 above (and the region's whole size, a fatal
    // stop past it: the next test).
    EXPECT_EQ(CallAndKeep(kSetHeapSize, {0, 0x1001}).x[0], result::kInvalidSize);
}

TEST_F(MemoryCalls, HeapAboveItsRegionStops) {
    // The size is one page more than the 0x200000000 accepted above. The call ends the process
    // with code 70, so it runs in a child; the parentheses are escaped because the message is
    // matched as a pattern.
    EXPECT_EXIT(CallAndKeep(kSetHeapSize, {0, 0x200001000}), ::testing::ExitedWithCode(70),
                "SetHeapSize\\(0x200001000\\) exceeds the heap region");
}

TEST_F(MemoryCalls, HeapSplitByAnAliasStillResizes) {
    CallAndKeep(kSetHeapSize, {0, 0x400000});
    // The aliased page loses its permissions and so no longer matches its neighbours. The heap is
    // now 0x100000 bytes, then the 0x1000 source page, then 0x2ff000 bytes.
    ASSERT_EQ(CallAndKeep(kMapMemory, {0x4000000000, kHeap + 0x100000, 0x1000}).x[0], 0u);
    CallAndKeep(kSetHeapSize, {0, 0x800000});
    uint64_t covered = 0;
    // Growth has to be measured from the whole heap, not from one piece. If it started at the end
    // of the first piece, the new memory would overlap the others and the sum would pass 0x800000.
    for (const Region& region : RegionsNamed("heap")) covered += region.size;
    EXPECT_EQ(covered, 0x800000u) << "no heap piece overlaps another";
    // The alias outlives the resize, and unmapping it gives the source page its permissions back.
    EXPECT_EQ(CallAndKeep(kUnmapMemory, {0x4000000000, kHeap + 0x100000, 0x1000}).x[0], 0u);
    EXPECT_EQ(g_mem.Find(kHeap + 0x100000)->permissions, kRead | kWrite);
}

TEST_F(MemoryCalls, AliasMovesContentsAndPermissions) {
    constexpr uint64_t kSource = 0x3000000000;
    constexpr uint64_t kReadOnly = 0x3200000000;
    constexpr uint64_t kDestination = kReadOnly - 0x3000; // the alias ends where "read-only" begins
    // Four pages, of which only three are aliased later, so the last page shows that the rest of a
    // region is left alone.
    g_mem.Map(kSource, 0x4000, kRead | kWrite, kind::kNormal, "alias source");
    g_mem.Map(kReadOnly, 0x1000, kRead, kind::kNormal, "read-only");
    std::memset(g_mem.WindowBase() + kSource, 0x5a, 0x3000);
    // All of these run before the accepted map and must leave nothing behind, since that map uses
    // the same destination.
    struct Case {
        uint64_t destination, source, size;
    } refused[] = {
        {kDestination, kSource, 0x2001},        // not whole pages
        {kDestination, kSource, 0},             // nothing
        {kDestination, kReadOnly, 0x1000},      // read-only source
        {kDestination, kSource + 0x3000, 0x2000}, // passes the source's end
        {kSource + 0x1000, kSource, 0x1000},    // destination mapped
        {kDestination, kSource, 0x4000},        // destination free at its base, runs into "read-only"
    };
    for (const Case& c : refused) {
        EXPECT_EQ(CallAndKeep(kMapMemory, {c.destination, c.source, c.size}).x[0], result::kInvalidMemory)
            << std::hex << c.destination << " " << c.source << " " << c.size;
    }
    ASSERT_EQ(CallAndKeep(kMapMemory, {kDestination, kSource, 0x3000}).x[0], 0u);
    const auto alias = g_mem.Find(kDestination);
    ASSERT_TRUE(alias);
    EXPECT_EQ(alias->size, 0x3000u);
    EXPECT_EQ(alias->kind, 11u);
    EXPECT_EQ(alias->name, "mapped memory");
    // Only the three aliased pages lose their permissions; the fourth, in the same region until
    // now, keeps read and write.
    EXPECT_EQ(g_mem.Find(kSource)->permissions, 0u);
    EXPECT_EQ(g_mem.Find(kSource + 0x3000)->permissions, kRead | kWrite);
    EXPECT_EQ(g_mem.WindowBase()[kDestination + 0x2fff], 0x5a);
    // Written through the alias and looked for at the source after the unmap, so contents must
    // travel back as well as forth.
    g_mem.WindowBase()[kDestination + 0x10] = 0x77;
    // Unmapping wants the alias exactly and a source without permissions.
    EXPECT_EQ(CallAndKeep(kUnmapMemory, {kDestination, kSource, 0x2000}).x[0], result::kInvalidMemory);
    // The size is right, but this source starts at the page that was never aliased and still has
    // its permissions.
    EXPECT_EQ(CallAndKeep(kUnmapMemory, {kDestination, kSource + 0x3000, 0x3000}).x[0], result::kInvalidMemory);
    ASSERT_EQ(CallAndKeep(kUnmapMemory, {kDestination, kSource, 0x3000}).x[0], 0u);
    EXPECT_FALSE(g_mem.Find(kDestination));
    EXPECT_EQ(g_mem.Find(kSource)->permissions, kRead | kWrite);
    EXPECT_EQ(g_mem.WindowBase()[kSource + 0x10], 0x77);
    EXPECT_EQ(CallAndKeep(kSetMemoryPermission, {kSource, 0x1000, kRead}).x[0], 0u);
    // One page is left in the source region at this offset, so a two-page change runs past its end
    // and is refused.
    EXPECT_EQ(CallAndKeep(kSetMemoryPermission, {kSource + 0x3000, 0x2000, kRead}).x[0], result::kInvalidMemory);
}

TEST_F(MemoryCalls, AliasSourceCannotBeRead) {
    constexpr uint64_t kSource = 0x3300000000;
    g_mem.Map(kSource, 0x1000, kRead | kWrite, kind::kNormal, "alias source");
    // The alias leaves its source without permissions, and the runtime's own Read must honour that
    // too, not just guest code.
    ASSERT_EQ(CallAndKeep(kMapMemory, {0x3400000000, kSource, 0x1000}).x[0], 0u);
    uint32_t word = 0;
    EXPECT_EXIT(g_mem.Read(kSource, &word, 4), ::testing::ExitedWithCode(70), "violates alias source permissions");
}

TEST_F(MemoryCalls, QueryRecordsByteForByte) {
    g_mem.Map(0x5000000000, 0x2000, kRead | kWrite, kind::kNormal, "low");
    g_mem.Map(0x5000010000, 0x1000, kRead, kind::kCode, "high");
    // A gap is reported whole, whichever address in it is asked for: 0x5000010000 - 0x5000002000 =
    // 0xe000. Past the window, base plus size wraps to 0, so the record reaches the end of the
    // 64-bit address space.
    struct Case {
        uint64_t address;
        uint64_t base, size;
        uint32_t kind, permissions;
    } cases[] = {
        {0x5000004000, 0x5000002000, 0xe000, 0, 0},                        // the gap between the two
        {0x5000010800, 0x5000010000, 0x1000, kind::kCode, kRead},          // inside a region
        {0x8000000000, 0x8000000000, 0xFFFFFF8000000000, 0x10, 0},          // past the window
        {0xFFFFFFFFFFFFFFFF, 0x8000000000, 0xFFFFFF8000000000, 0x10, 0},
    };
    for (const Case& c : cases) {
        // The fill makes unwritten bytes visible: padding and unused fields must be written as
        // zero, and the 8 bytes after the record must stay 0xcc.
        std::memset(g_mem.WindowBase() + kRecord, 0xcc, 48);
        const GuestContext done = CallAndKeep(kQueryMemory, {kRecord, 0, c.address});
        EXPECT_EQ(done.x[0], 0u);
        EXPECT_EQ(done.x[1], 0u);
        uint8_t expected[48];
        std::memset(expected, 0, 40);
        std::memset(expected + 40, 0xcc, 8); // nothing written past the record
        std::memcpy(expected, &c.base, 8);
        std::memcpy(expected + 8, &c.size, 8);
        std::memcpy(expected + 16, &c.kind, 4);
        std::memcpy(expected + 24, &c.permissions, 4);
        EXPECT_EQ(std::memcmp(g_mem.WindowBase() + kRecord, expected, 48), 0) << std::hex << c.address;
    }
    // Nothing mapped above the last region: the gap runs to the window's end.
    const GuestContext top = CallAndKeep(kQueryMemory, {kRecord, 0, 0x7FFFFFF000});
    uint64_t base = 0;
    uint64_t size = 0;
    std::memcpy(&base, g_mem.WindowBase() + kRecord, 8);
    std::memcpy(&size, g_mem.WindowBase() + kRecord + 8, 8);
    EXPECT_EQ(top.x[0], 0u);
    // The gap's base depends on what else is mapped, so only its end is fixed.
    EXPECT_EQ(base + size, 0x8000000000u);
}

TEST_F(MemoryCalls, PhysicalMemoryCountsOnlyWhatItMaps) {
    constexpr uint64_t kA = 0x1000000000;
    // Memory may be in use already, so later checks compare with this start value.
    const uint64_t used = Info(22);
    const uint64_t used_with_base = Info(7);
    EXPECT_EQ(used_with_base, used + 0x5000000);
    // The upper half goes first, so the next map meets a range that is free at its base and taken
    // further on.
    ASSERT_EQ(CallAndKeep(kMapPhysicalMemory, {kA + 0x10000, 0x10000}).x[0], 0u);
    EXPECT_EQ(Info(22), used + 0x10000);
    // Half of this range is mapped already: only the other half counts.
    ASSERT_EQ(CallAndKeep(kMapPhysicalMemory, {kA, 0x20000}).x[0], 0u);
    EXPECT_EQ(Info(22), used + 0x20000);
    EXPECT_EQ(Info(7), used_with_base + 0x20000);
    const auto region = g_mem.Find(kA);
    ASSERT_TRUE(region);
    EXPECT_EQ(region->size, 0x20000u) << "merged with its equal neighbour";
    EXPECT_EQ(region->name, "physical memory");
    // Cuts the middle out, from 0x8000 to 0x18000, and leaves 0x8000 bytes at either end.
    ASSERT_EQ(CallAndKeep(kUnmapPhysicalMemory, {kA + 0x8000, 0x10000}).x[0], 0u);
    EXPECT_EQ(Info(22), used + 0x10000);
    EXPECT_EQ(PhysicalMapped(), 0x10000u);
    // The range now has a hole, and only the 0x10000 bytes still mapped are taken off the count.
    ASSERT_EQ(CallAndKeep(kUnmapPhysicalMemory, {kA, 0x20000}).x[0], 0u);
    EXPECT_EQ(Info(22), used);
    // Each refusal beside the call it refuses at the range's first and
    // last page, which is mapped and unmapped again.
    struct Case {
        uint32_t number;
        // The accepted range runs from 0x1000000000 up to 0x2000000000. In the last row base plus
        // size wraps to 0xFFFFFF000, below the base, so a check of the end alone would let it
        // through.
        uint64_t base, size;
        uint32_t result;
    } cases[] = {
        {kUnmapPhysicalMemory, 0x0FFFFFF000, 0x2000, result::kInvalidMemory},
        {kMapPhysicalMemory, kA, 0x1000, 0},
        {kUnmapPhysicalMemory, kA, 0x1000, 0},
        {kMapPhysicalMemory, kA, 0, result::kInvalidMemory},
        {kMapPhysicalMemory, kA + 0x800, 0x1000, result::kInvalidMemory},
        {kMapPhysicalMemory, kA, 0x1800, result::kInvalidMemory},
        {kMapPhysicalMemory, 0x1FFFFFF000, 0x2000, result::kInvalidMemory},
        {kMapPhysicalMemory, 0x1FFFFFF000, 0x1000, 0},
        {kUnmapPhysicalMemory, 0x1FFFFFF000, 0x2000, result::kInvalidMemory},
        {kUnmapPhysicalMemory, 0x1FFFFFF000, 0x1000, 0},
        {kMapPhysicalMemory, kA, 0xFFFFFFFFFFFFF000, result::kInvalidMemory},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CallAndKeep(c.number, {c.base, c.size}).x[0], c.result) << std::hex << c.base << " " << c.size;
        if (c.number == kMapPhysicalMemory && c.result == 0) {
            EXPECT_EQ(Info(22), used + c.size) << std::hex << c.base;
            // Looks up the last byte, so the mapping must reach the end of the range.
            const auto region = g_mem.Find(c.base + c.size - 1);
            ASSERT_TRUE(region) << std::hex << c.base;
            EXPECT_EQ(region->name, "physical memory");
        }
    }
    // Each accepted map has its unmap in the table, so any difference here comes from a refused
    // call that changed something.
    EXPECT_EQ(Info(22), used);
}

} // namespace
} // namespace rt::test
