// The guest address space's region list: its edits as a table of cases, the
// host side of each edit read back from /proc/self/maps and from the bytes,
// and the fatal stops of ranges outside the window.
#include <cstring>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <vector>

#include "../sanitizer.h"
#include "memory/memory.h"

namespace {

using rt::Region;
using rt::g_mem;

constexpr uint32_t R = rt::kRead;
constexpr uint32_t RW = rt::kRead | rt::kWrite;
constexpr uint64_t P = rt::kPageSize;

// The window, reserved once per process; every test starts with an empty
// address space.
class Regions : public ::testing::Test {
protected:
    // The window outlives each test, so the region list is emptied here rather than rebuilt.
    void SetUp() override {
        SKIP_WITHOUT_WINDOW();
        // The comma expression runs Init when the static is first initialised, so later tests skip
        // it. A second reservation at the same host address would end the process, as
        // SecondWindowIsAFatalStop shows.
        static bool reserved = (g_mem.Init(), true);
        (void)reserved;
        g_mem.UnmapRange(0, rt::kWindowSize);
    }
};

// The parts of a Region that the table compares. The kind is left out, so a case cannot notice a
// changed kind.
struct Brief {
    uint64_t base, size;
    uint32_t permissions;
    std::string name;
    bool operator==(const Brief&) const = default;
};

// gtest finds this operator when a comparison fails and prints regions in hex instead of raw
// bytes.
std::ostream& operator<<(std::ostream& out, const Brief& b) {
    return out << b.name << "@0x" << std::hex << b.base << "+0x" << b.size << " p" << b.permissions;
}

// Copies the list in the order Regions() gives it. The comparison with a case is ordered, so the
// expected regions must be written by ascending base.
std::vector<Brief> List() {
    std::vector<Brief> list;
    for (const Region& r : g_mem.Regions()) {
        list.push_back({r.base, r.size, r.permissions, r.name});
    }
    return list;
}

// Permissions of the host pages at a guest address in /proc/self/maps
// ("rw-p"), "" when nothing is mapped there.
std::string HostPermissions(uint64_t guest) {
    const uint64_t host = rt::kHostWindowBase + guest;
    std::ifstream maps("/proc/self/maps");
    for (std::string line; std::getline(maps, line);) {
        unsigned long lo = 0, hi = 0;
        char permissions[5] = {};
        // The %4s fills the five-byte buffer with four letters and the terminator. The end address
        // is exclusive: 0x12fff belongs to a mapping that ends at 0x13000, and 0x13000 does not.
        if (std::sscanf(line.c_str(), "%lx-%lx %4s", &lo, &hi, permissions) == 3 && host >= lo && host < hi) {
            return permissions;
        }
    }
    return "";
}

// The edit is a plain function pointer, so the lambdas in the table cannot capture anything and
// must work on g_mem directly.
struct Case {
    const char* what;
    void (*edit)();
    std::vector<Brief> expected;
};

// Addresses are written out while sizes use P, so the cases depend on a page of 0x1000 bytes:
// 0x10000 and 0x12000 are two pages apart.
const Case kCases[] = {
    {"merge with both neighbours",
     [] {
         g_mem.MapMerged(0x10000, P, RW, 5, "heap");
         g_mem.MapMerged(0x12000, P, RW, 5, "heap");
         // The middle page comes last so that one call has to join on both sides: 0x10000, 0x11000
         // and 0x12000 become a single region of 0x3000 bytes.
         g_mem.MapMerged(0x11000, P, RW, 5, "heap");
     },
     {{0x10000, 3 * P, RW, "heap"}}},
    {"a different name keeps that side apart",
     [] {
         g_mem.MapMerged(0x10000, P, RW, 5, "heap");
         g_mem.MapMerged(0x12000, P, RW, 5, "other");
         // This page touches "heap" below and "other" above, with equal permissions on both sides,
         // so the name alone decides which side merges.
         g_mem.MapMerged(0x11000, P, RW, 5, "heap");
     },
     {{0x10000, 2 * P, RW, "heap"}, {0x12000, P, RW, "other"}}},
    {"different permissions keep regions apart",
     [] {
         g_mem.MapMerged(0x10000, P, R, 5, "heap");
         g_mem.MapMerged(0x11000, P, RW, 5, "heap");
     },
     {{0x10000, P, R, "heap"}, {0x11000, P, RW, "heap"}}},
    {"protect the middle page splits in three",
     [] {
         g_mem.Map(0x10000, 3 * P, RW, 5, "data");
         EXPECT_TRUE(g_mem.Protect(0x11000, P, R));
     },
     {{0x10000, P, RW, "data"}, {0x11000, P, R, "data"}, {0x12000, P, RW, "data"}}},
    {"protect across two regions keeps both names",
     [] {
         g_mem.Map(0x10000, 2 * P, RW, 5, "a");
         g_mem.Map(0x12000, 2 * P, RW, 5, "b");
         // The range covers the second page of "a" and the first of "b". Both are split, and the
         // two read-only pieces stay separate although they touch.
         EXPECT_TRUE(g_mem.Protect(0x11000, 2 * P, R));
     },
     {{0x10000, P, RW, "a"}, {0x11000, P, R, "a"}, {0x12000, P, R, "b"}, {0x13000, P, RW, "b"}}},
    {"protect across a hole fails and changes nothing",
     [] {
         g_mem.Map(0x10000, P, RW, 5, "a");
         g_mem.Map(0x12000, P, RW, 5, "b");
         // The first range has its hole at 0x11000, the second begins one page before "a". Both
         // start or end on mapped pages, so an edit applied part way would show up as a read-only
         // piece in the list.
         EXPECT_FALSE(g_mem.Protect(0x10000, 3 * P, R));
         EXPECT_FALSE(g_mem.Protect(0x0f000, 2 * P, R));
     },
     {{0x10000, P, RW, "a"}, {0x12000, P, RW, "b"}}},
    {"unmap range of the middle leaves head and tail",
     [] {
         g_mem.Map(0x10000, 4 * P, RW, 5, "data");
         g_mem.UnmapRange(0x11000, 2 * P);
     },
     {{0x10000, P, RW, "data"}, {0x13000, P, RW, "data"}}},
    {"unmap range across regions cuts the outer ones",
     [] {
         g_mem.Map(0x10000, 2 * P, RW, 5, "a");
         g_mem.Map(0x12000, P, RW, 5, "b");
         g_mem.Map(0x13000, 2 * P, RW, 5, "c");
         // The range 0x11000 to 0x14000 takes the last page of "a", all of "b" and the first page
         // of "c".
         g_mem.UnmapRange(0x11000, 3 * P);
     },
     {{0x10000, P, RW, "a"}, {0x14000, P, RW, "c"}}},
    {"unmap by base removes only regions starting there",
     [] {
         g_mem.Map(0x10000, P, RW, 5, "a");
         g_mem.Map(0x11000, P, RW, 5, "b");
         g_mem.Unmap(0x11000);
         // 0x10800 lies inside "a" but is not its base, so the call must leave "a" alone.
         g_mem.Unmap(0x10800);
     },
     {{0x10000, P, RW, "a"}}},
    {"resize the heap",
     [] {
         g_mem.Map(0x10000, 4 * P, RW, 5, "heap");
         g_mem.Map(0x20000, P, RW, 5, "stack");
         g_mem.Resize("heap", 2 * P);
     },
     {{0x10000, 2 * P, RW, "heap"}, {0x20000, P, RW, "stack"}}},
    {"the last page below the window's end",
     [] { g_mem.Map(rt::kWindowSize - P, P, RW, 5, "top"); },
     {{rt::kWindowSize - P, P, RW, "top"}}},
};

TEST_F(Regions, EditsGiveTheExpectedList) {
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        // SetUp runs once for the whole table, so each case has to clear the regions left by the
        // one before.
        g_mem.UnmapRange(0, rt::kWindowSize);
        c.edit();
        EXPECT_EQ(List(), c.expected);
    }
}

TEST_F(Regions, LookupsFindContainingAndNextRegions) {
    g_mem.Map(0x10000, 2 * P, RW, 5, "a");
    g_mem.Map(0x20000, P, R, 3, "b");
    // 0x11fff is the last byte of "a" (0x10000 + 0x2000 - 1). The next address, 0x12000, already
    // belongs to no region.
    EXPECT_EQ(g_mem.Find(0x11fff)->name, "a");
    EXPECT_FALSE(g_mem.Find(0x12000).has_value());
    EXPECT_FALSE(g_mem.Find(0x0ffff).has_value());
    EXPECT_EQ(g_mem.Find(0x20000)->kind, 3u);
    EXPECT_EQ(g_mem.NextRegionBase(0), 0x10000u);
    // The search is strictly after the given address, so a region's own base yields the following
    // region. With none left the answer is the window's size.
    EXPECT_EQ(g_mem.NextRegionBase(0x10000), 0x20000u);
    EXPECT_EQ(g_mem.NextRegionBase(0x20000), rt::kWindowSize);
    // OverlapLocked is called with the shared lock already held. It stays held until the test
    // returns.
    std::shared_lock lock(g_mem.Lock());
    // The result is a half-open pair of list indices. The end 0x20001 reaches one byte into "b",
    // giving 0 to 2. The second range fills the gap exactly and gives the empty pair 1, 1, the
    // position between the two regions.
    EXPECT_EQ(g_mem.OverlapLocked(0x11000, 0x20001), std::make_pair(size_t{0}, size_t{2}));
    EXPECT_EQ(g_mem.OverlapLocked(0x12000, 0x20000), std::make_pair(size_t{1}, size_t{1}));
}

TEST_F(Regions, EveryEditAdvancesTheGeneration) {
    uint64_t generation = g_mem.Generation();
    // Stores the generation it has just read, so each check covers only the edits made since the
    // previous check.
    const auto advanced = [&] {
        const uint64_t now = g_mem.Generation();
        const bool moved = now > generation;
        generation = now;
        return moved;
    };
    g_mem.Map(0x10000, P, RW, 5, "a");
    EXPECT_TRUE(advanced());
    EXPECT_TRUE(g_mem.Protect(0x10000, P, R));
    EXPECT_TRUE(advanced());
    g_mem.Unmap(0x50000); // nothing there: still an edit
    EXPECT_TRUE(advanced());
    g_mem.UnmapRange(0x10000, P);
    EXPECT_TRUE(advanced());
    g_mem.Resize("none", P);
    EXPECT_TRUE(advanced());
}

TEST_F(Regions, HostPagesFollowTheEdits) {
    g_mem.Map(0x10000, 3 * P, R, 5, "data"); // host pages are read-write whatever the guest may do
    EXPECT_EQ(HostPermissions(0x10000), "rw-p");
    EXPECT_EQ(HostPermissions(0x12fff), "rw-p");
    // Pages without a region stay part of the reservation with no access, so they still appear in
    // the maps file instead of being absent.
    EXPECT_EQ(HostPermissions(0x13000), "---p");
    g_mem.UnmapRange(0x11000, P);
    EXPECT_EQ(HostPermissions(0x11000), "---p");
    EXPECT_EQ(HostPermissions(0x12000), "rw-p");
}

uint8_t* Host(uint64_t guest) { return g_mem.WindowBase() + guest; }

// Reads the bytes directly, so the range must be mapped; a released page has no access and the
// read would fault.
bool AllZero(uint64_t guest, uint64_t size) {
    for (uint64_t i = 0; i < size; ++i) {
        if (Host(guest)[i] != 0) return false;
    }
    return true;
}

TEST_F(Regions, ReleasedPagesReadZeroWhenMappedAgain) {
    // UnmapRange, a shrinking Resize and Unmap by base all let go of the bytes.
    g_mem.Map(0x10000, 3 * P, RW, 5, "data");
    // The fill makes stale bytes visible: a page that came back without being cleared would read
    // 0x5a.
    std::memset(Host(0x10000), 0x5a, 3 * P);
    g_mem.UnmapRange(0x11000, P);
    g_mem.Map(0x11000, P, RW, 5, "again");
    EXPECT_TRUE(AllZero(0x11000, P));
    EXPECT_EQ(Host(0x10000)[0], 0x5a);

    g_mem.Map(0x40000, 4 * P, RW, 5, "heap");
    std::memset(Host(0x40000), 0x77, 4 * P);
    g_mem.Resize("heap", P);
    EXPECT_EQ(HostPermissions(0x41000), "---p");
    g_mem.Resize("heap", 4 * P);
    // 0x40fff is the last byte of the one page that survived the shrink, so it keeps its value,
    // while the three pages regained by growing must be zero.
    EXPECT_EQ(Host(0x40fff)[0], 0x77);
    EXPECT_TRUE(AllZero(0x41000, 3 * P));

    g_mem.Map(0x60000, 2 * P, RW, 5, "alias");
    std::memset(Host(0x60000), 0x11, 2 * P);
    g_mem.Unmap(0x60000);
    EXPECT_EQ(HostPermissions(0x60000), "---p");
    g_mem.Map(0x60000, 2 * P, RW, 5, "alias");
    EXPECT_TRUE(AllZero(0x60000, 2 * P));
}

TEST_F(Regions, RangesOutsideTheWindowAreFatal) {
    // EXPECT_EXIT runs the statement in a child process, so the stop ends the child and the test
    // goes on. This range ends at 0x8000001000, one page past the window.
    EXPECT_EXIT(g_mem.Map(0x7ffffff000, 0x2000, RW, 5, "late"), ::testing::ExitedWithCode(70),
                "\\[rt\\] FATAL: mapping late at 0x7ffffff000\\+0x2000 is outside the guest window");
    // The sum of base and size wraps round to 0xfff, which would look like an end inside the
    // window if it were compared without regard to overflow.
    EXPECT_EXIT(g_mem.Map(0x1000, ~0ULL, RW, 5, "wrap"), ::testing::ExitedWithCode(70),
                "mapping wrap at 0x1000\\+0xffffffffffffffff is outside the guest window");
    EXPECT_EXIT(g_mem.UnmapRange(0x7fffff0000, 0x20000), ::testing::ExitedWithCode(70),
                "unmapping 0x7fffff0000\\+0x20000 is outside the guest window");
    // Mapped outside the death test, so the child starts with the region in place. Growing it to
    // 0x200000 bytes would end at 0x8000100000.
    g_mem.Map(0x7ffff00000, P, RW, 5, "heap");
    EXPECT_EXIT(g_mem.Resize("heap", 0x200000), ::testing::ExitedWithCode(70),
                "resizing heap at 0x7ffff00000 to 0x200000 bytes passes the guest window's end");
    // Protect reports a range past the window's end by returning false, unlike the edits above,
    // which stop the process.
    EXPECT_FALSE(g_mem.Protect(0x7ffffff000, 0x2000, R));
}

// SetUp has already reserved the fixed host address for g_mem, so Init on another object finds it
// taken.
TEST_F(Regions, SecondWindowIsAFatalStop) {
    rt::Memory other;
    EXPECT_EXIT(other.Init(), ::testing::ExitedWithCode(70),
                "cannot reserve 0x8000000000 bytes of guest address space at host address 0x400000000000 \\(in "
                "use\\?\\)");
}

// Statistics are read once per process: each case runs in a fresh one, with
// the variable set before guest memory is first touched.
TEST(MemoryStatistics, LogEvery500MergedMapsAndRangeUnmaps) {
    SKIP_WITHOUT_WINDOW();
    // In this style the child starts the test binary afresh and runs up to the death test, so it
    // reads the variable set below instead of inheriting memory already set up.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    setenv("RT_MEM_STATS", "1", 1);
    const auto run = [](bool unmap) {
        g_mem.Init();
        for (uint64_t i = 0; i < 500; ++i) {
            // The stride of two pages leaves a hole after each page, so nothing merges and the log
            // line counts 500 regions.
            g_mem.MapMerged(0x100000 + i * 2 * P, P, RW, 5, "scratch");
        }
        for (uint64_t i = 0; unmap && i < 500; ++i) {
            // Each call covers a page and the hole after it: 500 * 2 * 4096 is 4096000 bytes, the
            // 3.9 MB in the expected line.
            g_mem.UnmapRange(0x100000 + i * 2 * P, 2 * P);
        }
        std::fflush(stderr);
        // Leaves without running exit handlers or destructors, so nothing they print can follow
        // the line that the pattern ties to the end of the output.
        std::_Exit(0);
    };
    EXPECT_EXIT(run(false), ::testing::ExitedWithCode(0),
                "\\[rt\\] map: 500 merged maps; last 500: lock [0-9.]+ ms, insert [0-9.]+ ms, commit [0-9.]+ ms, "
                "pages [0-9.]+ ms, merge [0-9.]+ ms; 500 regions\n$");
    EXPECT_EXIT(run(true), ::testing::ExitedWithCode(0),
                "\\[rt\\] unmap: 500 unmaps; last 500 \\(3.9 MB\\): lock [0-9.]+ ms, regions [0-9.]+ ms, pages "
                "[0-9.]+ ms, device [0-9.]+ ms, zero [0-9.]+ ms; 0 regions\n$");
}

} // namespace
