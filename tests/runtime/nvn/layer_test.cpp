// The entry registry, the choice of the graphics path, the bootstrap answer,
// the calls into the game's SDK through the scratch region and the layer's
// two shadows.
#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <thread>
#include <vector>

#include "../sanitizer.h"
#include "bench.h"
#include "hle/hle.h"
#include "hle/load.h"
#include "memory/memory.h"
#include "nvn/nvn.h"
#include "nvn/layer.h"
#include "nvn/services.h"

namespace {

using nvn_test::Call;
using nvn_test::Context;
using nvn_test::InChild;
using nvn_test::InstallLayer;

// The included list supplies the array's elements. Order matters: the entry at index i is expected
// at the first entry's address plus 16 * i.
const char* const kNames[] = {
#include "nvn/names.inc"
};

// The fixture's FAKE_BASE plus 0x600. Guest calls to this address are answered by the layer once
// it is installed, not by fn_600, which would give 0 for nvnDeviceInitialize.
constexpr uint64_t kGameLoader = 0x8000600; // the fake SDK's nvnBootstrapLoader

// For tests that can share one process with an installed layer. Tests that need the layer's
// first-time behaviour use plain TEST and install it inside their own child instead.
class Layer : public ::testing::Test {
protected:
    void SetUp() override {
        SKIP_WITHOUT_WINDOW();
        InstallLayer();
    }
};

// A symbols file of the given lines, for the path choice.
std::string SymbolsFile(const std::string& name, const std::string& lines) {
    const std::string path = ::testing::TempDir() + name;
    // The temporary stream is closed at the end of this statement, so the lines are in the file
    // before the path is handed out.
    std::ofstream(path) << lines;
    return path;
}

TEST(Enabled, FollowsRtGpuAndTheSymbolRuleInFreshProcesses) {
    SKIP_WITHOUT_WINDOW();
    // This style starts the test program anew for each child and runs this test up to the
    // EXPECT_EXIT in question, so the choice made for one case can't carry over into the next.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    struct Case {
        const char* gpu;  // null: unset
        const char* tap;  // null: unset
        std::string symbols; // empty: no symbol list
        int code;         // 10 on, 11 off, 70 fatal
        const char* line;
    };
    // The three lists hold the loader's name once, at two addresses and not at all. Under auto
    // only the first selects the layer, since two candidates are as useless as none.
    const std::string one = SymbolsFile("nvn_one.txt", "600 nvnBootstrapLoader\n");
    const std::string two = SymbolsFile("nvn_two.txt", "600 nvnBootstrapLoader\n700 nvnBootstrapLoader\n");
    const std::string none = SymbolsFile("nvn_none.txt", "0 Foo\n");
    // Under auto, a set RT_NVN_TAP selects the driver even when it is the empty string, while
    // RT_GPU=nvn overrides both the tap and a missing symbol. The value is case-sensitive, and an
    // empty RT_GPU is fatal, unlike an unset one.
    const Case cases[] = {
        {nullptr, nullptr, "", 10, "\\[rt\\] gpu: the NVN layer \\(RT_GPU=auto\\)"},
        {nullptr, nullptr, one, 10, "\\[rt\\] gpu: the NVN layer \\(RT_GPU=auto\\)"},
        {nullptr, nullptr, two, 11, "\\[rt\\] gpu: the driver seam \\(video_core\\) \\(RT_GPU=auto\\)"},
        {nullptr, nullptr, none, 11, "the driver seam"},
        {nullptr, "1", one, 11, "the driver seam"},
        {"auto", "", "", 11, "the driver seam"},
        {"driver", nullptr, one, 11, "the driver seam \\(video_core\\) \\(RT_GPU=driver\\)"},
        {"nvn", "1", none, 10, "the NVN layer \\(RT_GPU=nvn\\)"},
        {"NVN", nullptr, "", 70, "\\[rt\\] FATAL: RT_GPU=NVN: expected auto, driver or nvn"},
        {"", nullptr, "", 70, "\\[rt\\] FATAL: RT_GPU=: expected auto, driver or nvn"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("RT_GPU=") + (c.gpu ? c.gpu : "(unset)") + " symbols " + c.symbols);
        // The environment changes stay in the child. Enabled is asked twice, and a changed answer
        // exits with 1, a code no case expects. _Exit flushes no streams, hence the explicit flush
        // before it.
        EXPECT_EXIT(
            {
                c.gpu ? setenv("RT_GPU", c.gpu, 1) : unsetenv("RT_GPU");
                c.tap ? setenv("RT_NVN_TAP", c.tap, 1) : unsetenv("RT_NVN_TAP");
                if (!c.symbols.empty()) rt::LoadSymbols(c.symbols);
                const bool first = rt::nvn::Enabled();
                std::fflush(stderr);
                std::_Exit(first == rt::nvn::Enabled() ? (first ? 10 : 11) : 1);
            },
            ::testing::ExitedWithCode(c.code), c.line);
    }
}

TEST_F(Layer, EveryNameHasAnAddressInTableOrderAndTheRestIsListed) {
    ASSERT_EQ(std::size(kNames), 527u);
    // Equal neighbours would pass this check, but not the address check below, because one name
    // can't have two addresses.
    EXPECT_TRUE(std::is_sorted(std::begin(kNames), std::end(kNames),
                               [](const char* a, const char* b) { return std::strcmp(a, b) < 0; }));
    const uint64_t first = rt::nvn::Lookup(kNames[0]);
    ASSERT_NE(first, 0u);
    for (size_t i = 0; i < std::size(kNames); ++i) {
        EXPECT_EQ(rt::nvn::Lookup(kNames[i]), first + 16 * i) << kNames[i];
        EXPECT_EQ(rt::hle::HostFunctionName(first + 16 * i), kNames[i]);
    }
    const std::vector<std::string>& lines = InstallLayer();
    // The counts belong together: 422 implemented and the 105 names listed below make 527.
    // Implementing an entry point moves one from the second to the first, so both numbers must be
    // changed.
    const auto on = std::find(lines.begin(), lines.end(),
                              "[rt] nvn: NVN layer on (RT_GPU=nvn): 422 of 527 functions implemented");
    ASSERT_NE(on, lines.end());
    ASSERT_NE(on + 1, lines.end());
    const std::string& missing = *(on + 1);
    ASSERT_EQ(missing.rfind("[rt] nvn: not implemented: nvnCommandBufferBeginTransformFeedback", 0), 0u) << missing;
    // The text before the names has three blanks ahead of the one that precedes the first name, so
    // 105 names give 108.
    EXPECT_EQ(std::count(missing.begin(), missing.end(), ' '), 3 + 105) << "one blank before each name";
    EXPECT_EQ(missing.find("nvnDeviceInitialize"), std::string::npos);
    // The blanks on both sides make this match the whole name, not the start of a longer one.
    EXPECT_NE(missing.find(" nvnCommandBufferDrawTexture "), std::string::npos);
}

TEST_F(Layer, OtherNamesAnswerZeroWithOneLineEach) {
    const auto lines = nvn_test::LogOf([] {
        EXPECT_EQ(rt::nvn::Lookup("nvnFoo"), 0u);
        EXPECT_EQ(rt::nvn::Lookup("nvnFoo"), 0u);
        EXPECT_EQ(rt::nvn::Lookup("nvnBar"), 0u);
    });
    // Three lookups give two lines, as the repeated nvnFoo is not reported again. Use names here
    // that no other test in the process looks up.
    EXPECT_EQ(lines, (std::vector<std::string>{"[rt] nvn: no function nvnFoo (answered 0, as the driver does)",
                                               "[rt] nvn: no function nvnBar (answered 0, as the driver does)"}));
}

TEST_F(Layer, AnUnimplementedEntryPointStopsNamingItselfAndItsCaller) {
    // Runs in a child because the call ends the process with code 70. The entry point must be one
    // that is still unimplemented; once it is written, this test needs another name.
    const auto run = InChild([] { Call("nvnCommandBufferDrawTexture", {0x1234}); });
    EXPECT_EQ(run.code, 70);
    EXPECT_EQ(run.CountStartingWith("[rt] FATAL: nvn: nvnCommandBufferDrawTexture is not implemented yet (NVN layer, "
                                    "RT_GPU=nvn), called from 0xf1000000"),
              1u)
        << run.Text();
}

TEST_F(Layer, TheRegistryRefusesANameTwice) {
    // The null handler is enough here, because the run stops over the name, which the layer has
    // registered already.
    const auto run = InChild([] { rt::nvn::RegisterProc("nvnDeviceInitialize", nullptr); });
    EXPECT_EQ(run.code, 70);
    EXPECT_TRUE(run.Has("[rt] FATAL: nvn: nvnDeviceInitialize registered twice")) << run.Text();
}

// A fresh process: the first-call counter starts at 0 there.
TEST(LayerFresh, FirstCallsAreCountedOnceEachFromEightThreads) {
    SKIP_WITHOUT_WINDOW();
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            InstallLayer();
            const uint64_t builder = nvn_test::Alloc(64);
            std::atomic<bool> go{false};
            std::vector<std::thread> threads;
            for (int t = 0; t < 8; ++t) {
                // Each thread works on its own copy of the guest context, since calls change its
                // registers.
                threads.emplace_back([&, t] {
                    GuestContext context = *Context();
                    // Register 31 is the stack pointer. Each thread gets 0x4000 bytes of its own
                    // and starts 0x100 below the top, as guest stacks grow downwards.
                    context.x[31] = nvn_test::Alloc(0x4000) + 0x4000 - 0x100; // allocated before go
                    while (!go.load()) std::this_thread::yield();
                    // Eight threads times 50 rounds times two functions make 800 calls, yet just
                    // two lines may appear. The pattern takes the names in either order, and its
                    // closing $ rejects further output after line #2.
                    for (int i = 0; i < 50; ++i) {
                        rt::hle::CallGuest(&context, rt::nvn::Lookup("nvnDeviceBuilderGetFlags"), {builder});
                        rt::hle::CallGuest(&context, rt::nvn::Lookup("nvnBufferBuilderGetSize"), {builder});
                    }
                    (void)t;
                });
            }
            go = true;
            for (std::thread& thread : threads) thread.join();
            std::fflush(stderr);
            std::_Exit(0);
        },
        ::testing::ExitedWithCode(0),
        "\\[rt\\] nvn: first call #1 nvn(DeviceBuilderGetFlags|BufferBuilderGetSize)\n"
        "\\[rt\\] nvn: first call #2 nvn(DeviceBuilderGetFlags|BufferBuilderGetSize)\n$");
}

TEST_F(Layer, BootstrapAnswersLookupAndANullNameGivesZero) {
    GuestContext* context = Context();
    const uint64_t name = nvn_test::Alloc(64);
    // 20 bytes are the 19 characters and the terminating zero, which the layer needs to find the
    // name's end in guest memory.
    rt::g_mem.Write(name, "nvnDeviceInitialize", 20);
    const auto lines = nvn_test::LogOf([&] {
        EXPECT_EQ(rt::hle::CallGuest(context, kGameLoader, {name}), rt::nvn::Lookup("nvnDeviceInitialize"));
        // A null name pointer is not read as a string: it is logged as an empty name and answered
        // with 0.
        EXPECT_EQ(rt::hle::CallGuest(context, kGameLoader, {0}), 0u);
    });
    char expected[160];
    std::snprintf(expected, sizeof expected,
                  "[rt] nvn: nvnBootstrapLoader(\"nvnDeviceInitialize\") -> 0x%llx (host:nvnDeviceInitialize)",
                  static_cast<unsigned long long>(rt::nvn::Lookup("nvnDeviceInitialize")));
    EXPECT_NE(std::find(lines.begin(), lines.end(), expected), lines.end());
    EXPECT_NE(std::find(lines.begin(), lines.end(), "[rt] nvn: nvnBootstrapLoader(\"\") -> 0x0"), lines.end());
}

// The differential test comes first; the bench's fake SDK has none of the
// state-object functions it calls first.
TEST_F(Layer, TheDiffTestWinsOverTheOtherTestModes) {
    struct Case {
        bool diff, shader, seed;
        const char* fatal;
        // Fatal stops exit with 70, so only the last case, which ends normally, gives its own
        // code.
        int code = 70;
    };
    // The seed-only run without a seed folder seeds nothing and ends the run.
    const Case cases[] = {
        {true, true, true, "[rt] FATAL: difftest: nvnBlendStateSetDefaults has no SDK function"},
        {false, true, true, "[rt] FATAL: shadertest: no <hash>.ctrl files in /nonexistent"},
        {false, false, true, "[rt] guest exited with code 0", 0},
    };
    // Each row drops the winner of the row before, which shows the order: difference test, shader
    // test, seed-only run.
    for (const Case& c : cases) {
        const auto run = InChild([&] {
            if (c.diff) setenv("RT_NVN_DIFFTEST", "1", 1);
            if (c.shader) setenv("RT_NVN_SHADERTEST", "/nonexistent", 1);
            if (c.seed) setenv("RT_NVN_SEED_ONLY", "", 1);
            // The bootstrap call itself starts the chosen test mode; its null name plays no part
            // in the outcome.
            rt::hle::CallGuest(Context(), kGameLoader, {0});
        });
        EXPECT_EQ(run.code, c.code);
        EXPECT_EQ(run.CountStartingWith(c.fatal), 1u) << run.Text();
    }
}

// A fresh process: RealProc's cache and the game's proc-address function
// are not known yet there.
TEST(LayerFresh, RealProcAsksTheGameOnceThroughTheScratchRegion) {
    SKIP_WITHOUT_WINDOW();
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The exit codes 2 to 7 tell which check failed, as gtest assertions made in the child would
    // not reach the parent.
    EXPECT_EXIT(
        {
            InstallLayer();
            std::vector<uint8_t> fill(64, 0xaa);
            rt::g_mem.Write(rt::nvn::kScratchName, fill.data(), fill.size());
            nvn_test::ClearSdkCalls();
            for (int i = 0; i < 2; ++i) {
                if (rt::nvn::RealProc(Context(), "nvnDeviceGetInteger") != 0x8000620) std::_Exit(2);
                // A missing function's 0 must be remembered too. The two rounds may log three
                // calls in all: one to the loader for the proc-address function, then one for each
                // name.
                if (rt::nvn::RealProc(Context(), "nvnNoSuchFunction") != 0) std::_Exit(3);
            }
            const auto calls = nvn_test::SdkCalls();
            if (calls.size() != 3) std::_Exit(4);
            const std::vector<uint8_t> name(calls[0].bytes.begin(), calls[0].bytes.begin() + 24);
            const std::vector<uint8_t> after(calls[0].bytes.begin() + 24, calls[0].bytes.end());
            if (calls[0].function != "nvnBootstrapLoader" || calls[0].x0 != rt::nvn::kScratchName ||
                std::memcmp(name.data(), "nvnDeviceGetProcAddress", 24) != 0 || after != std::vector<uint8_t>(8, 0xaa)) {
                // The log holds 32 bytes from the name's address. The first 24 must be the name
                // with its zero, and the last eight still the 0xaa fill, which proves nothing was
                // written past the string.
                std::_Exit(5);
            }
            for (size_t i = 1; i < 3; ++i) {
                // Both names pass through the same scratch address, one after the other. They can
                // still be told apart below because the fake SDK copies the string at the time of
                // each call.
                if (calls[i].function != "nvnDeviceGetProcAddress" || calls[i].x0 != 0 ||
                    calls[i].x1 != rt::nvn::kScratchName) {
                    std::_Exit(6);
                }
            }
            if (calls[1].name != "nvnDeviceGetInteger" || calls[2].name != "nvnNoSuchFunction") std::_Exit(7);
            std::_Exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST_F(Layer, TheGameSdkAnswersOtherDeviceIntegersThroughTheScratchSlots) {
    const uint64_t out = nvn_test::Alloc(8);
    nvn_test::ClearSdkCalls();
    // The fake SDK answers 0x1000 plus the key, so key 7 gives 0x1007.
    Call("nvnDeviceGetInteger", {0, 7, out});
    EXPECT_EQ(nvn_test::Read<uint32_t>(out), 0x1007u);
    const auto calls = nvn_test::SdkCalls();
    ASSERT_FALSE(calls.empty());
    // The last call is the one of interest, as finding the function may log lookups before it.
    const auto& call = calls.back();
    EXPECT_EQ(call.function, "nvnDeviceGetInteger");
    EXPECT_EQ(call.x0, 0xf1101000u);
    EXPECT_EQ(call.x1, 7u);
    // The SDK writes to a scratch slot, not to the caller's pointer, so the value read at out
    // above shows that the layer copied the result over.
    EXPECT_EQ(call.x2, 0xf1109000u);
}

TEST_F(Layer, SdkPureStopsWhenTheGameHasNoSuchFunction) {
    // The fake SDK's table lacks this name, so its proc-address function answers 0.
    const auto run = InChild([] { rt::nvn::SdkPure(Context(), "nvnDeviceGetImageHandle", 1, 0, 0); });
    EXPECT_EQ(run.code, 70);
    EXPECT_TRUE(run.Has("[rt] FATAL: nvn: the game's SDK has no nvnDeviceGetImageHandle")) << run.Text();
}

TEST_F(Layer, TheIntegerShadowReportsEachNewDriverValueAndMarksDifferences) {
    nvn_test::InstallShadowsOnce();
    const uint64_t out = nvn_test::Alloc(8);
    GuestContext before{};
    before.x[2] = out;
    // Plays the driver: the key goes in x1, and the driver's answer is already in memory at x2
    // when the shadow runs. This function changes no register the shadow needs, so one context
    // serves as both before and after.
    auto shadow = [&](uint32_t key, uint32_t driver) {
        before.x[1] = key;
        nvn_test::Write<uint32_t>(out, driver);
        return nvn_test::LogOf([&] { rt::nvn::tap::RunShadows("nvnDeviceGetInteger", before, before); });
    };
    EXPECT_EQ(shadow(24, 0x100), std::vector<std::string>{"[rt] nvn shadow: nvnDeviceGetInteger(24): driver 0x100, layer 0x100"});
    EXPECT_EQ(shadow(24, 0x100), std::vector<std::string>{});
    EXPECT_EQ(shadow(24, 0x200),
              std::vector<std::string>{"[rt] nvn shadow: nvnDeviceGetInteger(24): driver 0x200, layer 0x100  DIFFERENT"});
    // For key 9 the layer's value comes from the fake SDK, 0x1000 + 9, whereas for key 24 the
    // layer has its own answer, 0x100.
    EXPECT_EQ(shadow(9, 0x1009), std::vector<std::string>{"[rt] nvn shadow: nvnDeviceGetInteger(9): driver 0x1009, layer 0x1009"});
    EXPECT_EQ(shadow(9, 5), std::vector<std::string>{"[rt] nvn shadow: nvnDeviceGetInteger(9): driver 0x5, layer 0x1009  DIFFERENT"});
}

TEST_F(Layer, TheQueueShadowSavesOnlyARangeInsideOneMapping) {
    nvn_test::InstallShadowsOnce();
    const uint64_t queue = nvn_test::Alloc(0x2000);
    const uint64_t commands = nvn_test::Alloc(0x3000, 0x1000);
    const auto arena = rt::g_mem.Find(commands);
    ASSERT_TRUE(arena.has_value());
    struct Case {
        uint64_t result, start, end;
        std::string line; // empty: nothing logged
        uint64_t saved;   // bytes in the file
    };
    // The start moves back by up to 1 MiB, not before its mapping's start.
    const uint64_t moved = std::max<uint64_t>(commands + 0x1000 - 0x100000, arena->base);
    // With at least 1 MiB of the arena in front of the start, the saved range is 0x2000 bytes of
    // commands plus 0x100000 before them, 0x102000 in all.
    char saved_line[160];
    std::snprintf(saved_line, sizeof saved_line,
                  "[rt] nvn tap: queue start-up commands: %llu bytes from 0x%llx saved to nvn_queue_init.bin",
                  static_cast<unsigned long long>(commands + 0x3000 - moved), static_cast<unsigned long long>(moved));
    // The literal 16777216 below and the case that is just long enough both rest on this size, so
    // a different arena must stop the test here.
    ASSERT_EQ(arena->size, 0x1000000u) << "the arena is the longest range saved";
    char saved_whole[160];
    std::snprintf(saved_whole, sizeof saved_whole,
                  "[rt] nvn tap: queue start-up commands: 16777216 bytes from 0x%llx saved to nvn_queue_init.bin",
                  static_cast<unsigned long long>(arena->base));
    // The shadow reports the range after moving its start back, so callers pass the moved start,
    // not the one stored in the queue.
    auto unexpected = [](uint64_t start, uint64_t end) {
        char line[128];
        std::snprintf(line, sizeof line, "[rt] nvn tap: queue start-up commands: unexpected range 0x%llx..0x%llx",
                      static_cast<unsigned long long>(start), static_cast<unsigned long long>(end));
        return std::string(line);
    };
    // Without a mapping there is nothing to move back into, so these starts are reported
    // unchanged.
    const uint64_t outside = 0x7000000000; // no mapping there
    // The first result, 0x100, is nonzero but has a zero low byte, and only that byte counts as
    // the boolean. The third case's end equals the moved start, an empty range. The last range is
    // 0x102000 bytes, well under the limit, so it is refused purely for leaving the mapping.
    const Case cases[] = {
        {0x100, commands + 0x1000, commands + 0x3000, "", 0}, // the driver's initialisation failed
        {1, commands + 0x1000, commands + 0x3000, saved_line, commands + 0x3000 - moved},
        {1, commands + 0x1000, moved, unexpected(moved, moved), 0},
        {1, outside + 0x2000000, outside, unexpected(outside + 0x2000000, outside), 0},
        {1, outside, outside + 0x1000001, unexpected(outside, outside + 0x1000001), 0}, // just too long
        {1, arena->base + 0x1000, arena->end(), saved_whole, arena->size},               // just long enough
        // Across the end of the arena's mapping: refused, not read.
        {1, arena->end() - 0x1000, arena->end() + 0x1000, unexpected(arena->end() - 0x101000, arena->end() + 0x1000), 0},
    };
    const std::string folder = ::testing::TempDir() + "nvn_queue_shadow";
    std::filesystem::create_directories(folder);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        // A file left by an earlier case or run would otherwise pass for this one's.
        std::filesystem::remove(folder + "/nvn_queue_init.bin");
        // The shadow takes the end of the command range from 0x16d0 in the queue object and the
        // start from 0x1700.
        nvn_test::Write<uint64_t>(queue + 0x16d0, c.end);
        nvn_test::Write<uint64_t>(queue + 0x1700, c.start);
        GuestContext before{};
        GuestContext after{};
        // The call's result replaces x0, so the queue's address must come from the context before
        // the call and the success flag from the one after.
        before.x[0] = queue;
        after.x[0] = c.result;
        // The shadow saves under a relative name, so the child changes its working directory,
        // leaving the parent's alone.
        const auto run = InChild([&] {
            std::filesystem::current_path(folder);
            rt::nvn::tap::RunShadows("nvnQueueInitialize", before, after);
        });
        EXPECT_EQ(run.code, 0) << run.Text();
        EXPECT_EQ(run.lines, c.line.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.line});
        const bool exists = std::filesystem::exists(folder + "/nvn_queue_init.bin");
        EXPECT_EQ(exists, c.saved != 0);
        if (exists) {
            EXPECT_EQ(std::filesystem::file_size(folder + "/nvn_queue_init.bin"), c.saved);
        }
    }
}

} // namespace
