// The game module through the fixture kit: loading and its identity check,
// the function index, symbols and address descriptions, and a fixture
// function that reads guest memory inline through the fast-memory table.
#include <cstdio>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <unistd.h>

#include "../../sanitizer.h"
#include "../../gpu_access_counts.h"
#include "guest_state.h"
#include "hle/load.h"
#include "memory/memory.h"

namespace {

// Checks the loaded module from its descriptor through lookup and naming to running its functions
// on real guest memory. The tests share one process-wide module, symbol table and set of override
// marks, so what one test adds stays for the later ones. Only the last test sets up guest memory,
// because the others need none.
constexpr uint64_t kImage = rt::kImageBase;

// The fixture module with its symbols, loaded once per process.
void LoadFixture() {
    // The initializer of a local static runs once, so every test can call this first without
    // loading the module again.
    static bool loaded = [] {
        rt::LoadSymbols(FIXTURE_SYMBOLS);
        rt::LoadGame(FIXTURE_MODULE, "fixture-1");
        return true;
    }();
    (void)loaded;
}

// host_mem stays null here, so a test whose guest function loads or stores must set it before the
// call.
GuestContext Context() {
    GuestContext context{};
    context.pending_svc = ~0ULL;
    return context;
}

TEST(Module, DescriptorOfTheFixture) {
    LoadFixture();
    ASSERT_TRUE(rt::GameLoaded());
    const RtGame* game = rt::Game();
    EXPECT_EQ(game->func_count, 3u);
    EXPECT_EQ(game->segment_count, 3u);
    EXPECT_EQ(game->image_size, 0x3000u);
    EXPECT_EQ(game->direct_mem_base, 0u);
    EXPECT_STREQ(game->id, "fixture-1");
    ASSERT_NE(game->module_base, nullptr);
    EXPECT_TRUE(rt::BuiltMods().empty());
    EXPECT_EQ(rt::LiftMods().count, 0u);
}

// The refusal ends the process, so it runs in the child that EXPECT_EXIT starts and the module
// loaded in the parent is untouched.
TEST(Module, AnotherIdentityIsRefused) {
    EXPECT_EXIT(rt::LoadGame(FIXTURE_MODULE, "fixture-2"), ::testing::ExitedWithCode(70),
                "\\[rt\\] FATAL: game: the game module was built from something else \\(its id fixture-1, "
                "expected fixture-2\\): build the game again");
}

TEST(Module, FindFuncHitsFunctionStartsOnly) {
    LoadFixture();
    struct Case {
        uint64_t address;
        // Zero cannot mean "no function", since the function at the image base has offset 0.
        uint64_t offset; // ~0: no function
    };
    // Besides exact starts, the cases take an odd address, an aligned one inside a function, and
    // addresses beyond both ends. Below the base, an unsigned address minus kImage wraps to a huge
    // offset, which must also find nothing.
    const Case cases[] = {
        {kImage, 0},          {kImage + 1, ~0ULL},      {kImage + 0x1000, 0x1000}, {kImage + 0x2000, 0x2000},
        {kImage + 0x2004, ~0ULL}, {kImage + 0x3000, ~0ULL}, // the last page, without functions
        {kImage + 0x9000, ~0ULL}, {kImage - 1, ~0ULL},     {0, ~0ULL},
    };
    for (const Case& c : cases) {
        const RtFunc* found = rt::FindFunc(c.address);
        if (c.offset == ~0ULL) {
            EXPECT_EQ(found, nullptr) << std::hex << c.address;
        } else {
            ASSERT_NE(found, nullptr) << std::hex << c.address;
            EXPECT_EQ(found->offset, c.offset);
        }
    }
}

// The mark belongs to one function and is not taken back, so the first check needs a process in
// which SumWords is still unmarked. The generation must rise by exactly one for a mark.
TEST(Module, OverrideMarksAdvanceTheJumpGeneration) {
    LoadFixture();
    const RtFunc* function = rt::FindFunc(kImage + 0x1000);
    ASSERT_NE(function, nullptr);
    EXPECT_FALSE(rt::Overridden(function));
    const uint64_t generation = rt::g_jump_gen.load();
    rt::MarkOverridden(function);
    EXPECT_TRUE(rt::Overridden(function));
    EXPECT_FALSE(rt::Overridden(rt::FindFunc(kImage)));
    EXPECT_EQ(rt::g_jump_gen.load(), generation + 1);
}

TEST(Module, DescribeNamesSymbolsAndHostFunctions) {
    LoadFixture();
    EXPECT_EQ(rt::Describe(0x8000010), "0x8000010 (Foo+0x10)");
    EXPECT_EQ(rt::Describe(0x8001000), "0x8001000 (SumWords+0x0)");
    EXPECT_EQ(rt::Describe(0x7ffffff), "0x7ffffff");
    EXPECT_EQ(rt::Describe(0x8003000), "0x8003000"); // past the image
    EXPECT_EQ(rt::Describe(0xf1000000), "0xf1000000 (host:return to host)");
    // Inside the host function region but with nothing registered there, so the name after "host:"
    // is empty.
    EXPECT_EQ(rt::Describe(0xf1000010), "0xf1000010 (host:)");
}

TEST(Module, SymbolsFileKeepsTheFirstNameOfAnOffset) {
    LoadFixture();
    const std::string path = ::testing::TempDir() + "/symbols." + std::to_string(getpid());
    {
        // The inner scope closes the stream, so the text is on disk before LoadSymbols reads it.
        std::ofstream out(path);
        out << "2800 Late\n2800 Later\n0x2900 Prefixed name\nbad line\n2b00\n\n"
               "2c00 Twice\n2d00 Twice\n";
    }
    rt::LoadSymbols(path);
    // A missing file is no fatal stop and drops nothing: the names from the fixture's file and the
    // one before it are still found below.
    rt::LoadSymbols(path + ".missing");
    EXPECT_TRUE(rt::HaveSymbols());
    EXPECT_EQ(rt::Describe(0x8002805), "0x8002805 (Late+0x5)");
    EXPECT_EQ(rt::Describe(0x8002900), "0x8002900 (Prefixed name+0x0)");
    // Offset 2800 already had the name Late, so Later was dropped and cannot be looked up either.
    // One name at two offsets is kept twice, as Twice shows.
    EXPECT_EQ(rt::FindSymbol("Later"), std::vector<uint64_t>{});
    EXPECT_EQ(rt::FindSymbol("Twice"), (std::vector<uint64_t>{0x8002c00, 0x8002d00}));
    EXPECT_EQ(rt::FindSymbol("Foo"), std::vector<uint64_t>{0x8000000});
    std::remove(path.c_str());
}

TEST(Module, LiftedFunctionRunsAndLeavesItsTrace) {
    LoadFixture();
    GuestContext context = Context();
    context.x[0] = 2;
    context.x[1] = 3;
    context.x[30] = 0x1234;
    rt::FindFunc(kImage)->fn(&context);
    EXPECT_EQ(context.x[0], 5u);
    EXPECT_EQ(context.pc, 0x1234u);
    // The trace slot holds an image offset, 0 for Foo. The description gives it as 0x8000000
    // although context.pc has already moved on to the return address 0x1234.
    EXPECT_EQ(*rt::Game()->trace_pc_slot(), 0u);
    EXPECT_EQ(rt::DescribeGuestState().pc, "0x8000000 (Foo+0x0)");
}

// Counts the bridge's load callbacks, then does what the runtime's does.
uint64_t (*g_real_load)(void*, uint64_t, uint32_t) = nullptr;
int g_loads = 0;
uint64_t CountingLoad(void* user, uint64_t address, uint32_t size) {
    ++g_loads;
    return g_real_load(user, address, size);
}

TEST(Module, InlineLoopReadsWhatWriteStoredThroughTheTable) {
    SKIP_WITHOUT_WINDOW();
    LoadFixture();
    rt::g_mem.Init();
    constexpr uint64_t kData = 0x100000;
    rt::g_mem.Map(kData, 2 * rt::kPageSize, rt::kRead | rt::kWrite, rt::kind::kNormal, "data");
    DudoriHostMem bridge{};
    rt::SetMemoryCallbacks(&bridge);
    rt::g_mem.EnableFastmem(&bridge);
    // Saved before the replacement; afterwards CountingLoad would store itself here and call
    // itself without end.
    g_real_load = bridge.load;
    bridge.load = CountingLoad;
    uint64_t expected = 0;
    for (uint64_t i = 0; i < 1024; ++i) { // both pages
        // The odd multiplier gives every index a different word. The total may overflow, which is
        // harmless because unsigned addition wraps.
        const uint64_t word = i * 0x9e3779b97f4a7c15ULL;
        rt::g_mem.Write(kData + 8 * i, &word, 8);
        expected += word;
    }
    // Each run needs a fresh context, since the loop leaves its result in x0 where the start
    // address was.
    const auto sum = [&] {
        GuestContext context = Context();
        context.host_mem = &bridge;
        context.x[0] = kData;
        context.x[1] = 1024;
        rt::FindFunc(kImage + 0x1000)->fn(&context);
        return context.x[0];
    };
    EXPECT_EQ(sum(), expected);
    EXPECT_EQ(g_loads, 0); // every load inline

    // A GPU-cached page goes through the callbacks, which tell the GPU.
    const runtime_test::GpuAccessCounts gpu_counts;
    rt::g_mem.MarkGpuCached(kData + rt::kPageSize, 1, true);
    const uint64_t reads = gpu_counts.reads();
    EXPECT_EQ(sum(), expected);
    // Only the second page is cached: 4096 bytes / 8 = 512 loads take the callback, while the
    // first page's 512 stay inline.
    EXPECT_EQ(g_loads, 512);
    EXPECT_EQ(gpu_counts.reads(), reads + 512);

    // The fixture's store loop: inline on the plain page, one call to the
    // GPU for the one word written on the cached page.
    const uint64_t writes = gpu_counts.writes();
    GuestContext context = Context();
    context.host_mem = &bridge;
    // Two words across the page border: the first lands at 0x100ff8 on the plain page, the second
    // at 0x101000 on the cached one.
    context.x[0] = kData + rt::kPageSize - 8;
    context.x[1] = 2;
    context.x[2] = 0x77;
    rt::FindFunc(kImage + 0x2000)->fn(&context);
    EXPECT_EQ(gpu_counts.writes(), writes + 1);
    uint64_t word = 0;
    rt::g_mem.Read(kData + rt::kPageSize, &word, 8);
    EXPECT_EQ(word, 0x77u);
}

} // namespace
