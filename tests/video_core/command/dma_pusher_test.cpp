// The DMA pusher over hand-made command lists: submission modes, counts
// across GPFIFO entries, memory-operation syncs, long lists, in-place and
// copied segments, deferred methods and unbound subchannels.
#include <future>
#include <thread>

#include <gtest/gtest.h>

#include "command_fixture.h"
#include "common/settings.h"
#include "log_capture.h"

namespace {

using namespace CommandFixture;
using Strings = std::vector<std::string>;

// A world whose subchannel 1 is bound to a recording engine (as the 3D
// engine's class).
struct EngineWorld : World {
    // Feeds the pusher small lists and compares the text of the calls that reach a recording
    // engine. The constructor puts that engine into the payload first and binds subchannel 1
    // afterwards, so the binding finds the recorder; it then empties the rasterizer's log. The
    // payload owns the engine and the engine pointer just watches it. Tests build a new world for
    // a clean state, since bindings, masks and half-finished counts live in the channel. The
    // closing test takes another way and runs a shared ordering check in both GPU modes.
    EngineWorld() {
        auto owned = std::make_unique<RecordingEngine>();
        engine = owned.get();
        Payload().engine_3d = std::move(owned);
        Run(Words{}.Inc(1, 0x0, {0xB197}));
        rasterizer->Take();
    }
    RecordingEngine* engine;
};

// One list with the exact calls it must cause, in order; name labels a failure.
struct ModeCase {
    const char* name;
    Words words;
    Strings calls;
};

// "last" marks the call after which no data of the header is left, so of three increasing words
// the third alone carries it. In the increment-once case 0x200 has no "last", because two words
// are still to come, and those arrive as one run on 0x201.
TEST(DmaPusher, SubmissionModesCallTheirMethods) {
    const std::vector<ModeCase> cases{
        {"increasing", Words{}.Inc(1, 0x100, {1, 2, 3}), {"0x100=0x1", "0x101=0x2", "0x102=0x3 last"}},
        // The first word goes to the method, the rest to the next one.
        {"increment once", Words{}.Method(IncrementOnce, 1, 0x200, {1, 2, 3}), {"0x200=0x1", "run 0x201 [0x2 0x3]"}},
        {"non-increasing", Words{}.NonInc(1, 0x300, {4, 5}), {"run 0x300 [0x4 0x5]"}},
        // A count of 0: the next word is a header again.
        {"count 0", Words{}.Raw({Header(Increasing, 1, 0x400, 0)}).Inc(1, 0x500, {6}), {"0x500=0x6 last"}},
        // Old and undefined modes are skipped word by word.
        {"skipped modes",
         Words{}.Raw({Header(0, 1, 0x600, 1), Header(2, 1, 0x600, 1), Header(6, 1, 0x600, 1), Header(7, 1, 0x600, 1)})
             .Inc(1, 0x700, {7}),
         {"0x700=0x7 last"}},
        // An immediate word takes no data word: the next word is a header.
        {"immediate", Words{}.Imm(1, 0x800, 9).Inc(1, 0x801, {10}), {"0x800=0x9 last", "0x801=0xa last"}},
    };
    for (const auto& test : cases) {
        // A new world per case, so a header one case leaves unfinished cannot swallow the words of
        // the next.
        EngineWorld world;
        world.Run(test.words);
        EXPECT_EQ(world.engine->Take(), test.calls) << test.name;
    }
}

// Had the pusher taken a data word, the register would hold the next header, 0x20012100, and the 1
// after it would be read as a header, so the engine would see no call.
TEST(DmaPusher, AnImmediatePullerMethodTakesNoDataWord) {
    EngineWorld world;
    world.Run(Words{}.Imm(0, 0x1C, 7).Inc(1, 0x100, {1}));
    EXPECT_EQ(world.Puller().Reg(0x1C), 7u);
    EXPECT_EQ(world.engine->Take(), (Strings{"0x100=0x1 last"}));
}

TEST(DmaPusher, ANonIncreasingRunContinuesInTheNextEntry) {
    EngineWorld world;
    // Promises five words while the first entry holds two. The method and the remaining count of
    // three must outlive the change of segment; the word after the fifth is a header again.
    const u32 header = Header(NonIncreasing, 1, 0x300, 5);
    world.Run({world.Next(Words{}.Raw({header, 1, 2})), world.Next(Words{}.Raw({3, 4, 5}).Inc(1, 0x100, {6}))});
    EXPECT_EQ(world.engine->Take(), (Strings{"run 0x300 [0x1 0x2]", "run 0x300 [0x3 0x4 0x5]", "0x100=0x6 last"}));
}

TEST(DmaPusher, AnEntryOfSizeZeroIsSkipped) {
    EngineWorld world;
    // The entry has a mapped address but no words, so nothing at that address may be taken for a
    // header.
    world.Run({Entry(kGpuBase + 0x10000, 0), world.Next(Words{}.Inc(1, 0x100, {1}))});
    EXPECT_EQ(world.engine->Take(), (Strings{"0x100=0x1 last"}));
}

TEST(DmaPusher, SixHundredEntriesAllRun) {
    EngineWorld world;
    std::vector<Tegra::CommandListHeader> entries;
    for (u32 i = 0; i < 600; ++i) {
        // One-word segments 8 bytes apart, 4800 bytes in all, inside the contiguous half. The
        // index is the immediate value, so the last call carries 599 = 0x257.
        entries.push_back(world.Segment(kGpuBase + 0x20000 + i * 8, Words{}.Imm(1, 0x100, i)));
    }
    world.Run(entries);
    const Strings calls = world.engine->Take();
    ASSERT_EQ(calls.size(), 600u);
    EXPECT_EQ(calls.back(), "0x100=0x257 last");
}

TEST(DmaPusher, ContiguousSegmentsRunInPlaceAndScatteredOnesAreCopiedIntoOneBuffer) {
    EngineWorld world;
    const Words words = Words{}.NonInc(1, 0x300, std::vector<u32>(2000, 1));
    // Across the boundary between two scattered backing pages.
    const u64 scattered = kScattered + kPage - 64;
    world.Run({world.Segment(kGpuBase, words), world.Segment(scattered, words),
               world.Segment(scattered + 2 * kPage, words)});
    ASSERT_EQ(world.engine->run_sources.size(), 3u);
    // The run starts one word after the header, hence the 4 bytes.
    EXPECT_EQ(reinterpret_cast<const u8*>(world.engine->run_sources[0]), world.gmmu->GetPointer(kGpuBase + 4));
    // A null span confirms that this range has no single host pointer, so it cannot run in place.
    EXPECT_EQ(world.gmmu->GetSpan(scattered, 8004), nullptr);
    EXPECT_NE(reinterpret_cast<const u8*>(world.engine->run_sources[1]), world.gmmu->GetPointer(scattered + 4));
    // The copy buffer is reused.
    EXPECT_EQ(world.engine->run_sources[1], world.engine->run_sources[2]);
    EXPECT_EQ(world.engine->Take(), Strings(3, "run 0x300 [" + [] {
                                               std::string ones = "0x1";
                                               for (int i = 1; i < 2000; ++i) ones += " 0x1";
                                               return ones;
                                           }() + "]"));
}

TEST(DmaPusher, MethodsOnAnUnboundSubchannelAreDropped) {
    EngineWorld world;
    LogCapture::Take();
    // The data of dropped methods must still be consumed: if 2 and 3 were read as headers, the
    // list would lose its place. The call on 0x102 shows that it did not.
    world.Run(Words{}.Inc(2, 0x100, {1}).NonInc(2, 0x101, {2, 3}).Inc(1, 0x102, {4}));
    EXPECT_EQ(world.engine->Take(), (Strings{"0x102=0x4 last"}));
    const Strings log = LogCapture::Take();
    EXPECT_EQ(std::count(log.begin(), log.end(), "Warning: Method 0x100 on subchannel 2 without an engine dropped"),
              1);
}

// The sink outlives the end of a list: the writes wait between the two Runs and are replayed in
// order before 0x102. Replayed calls each carry "last", even 0x100, which was the first of two
// words.
TEST(DmaPusher, MaskedMethodsWaitInTheSinkUntilTheNextExecutedMethod) {
    EngineWorld world;
    world.engine->execution_mask.reset(0x100);
    world.engine->execution_mask.reset(0x101);
    world.Run(Words{}.Inc(1, 0x100, {1, 2}));
    EXPECT_TRUE(world.engine->Take().empty());
    EXPECT_EQ(world.engine->method_sink.size(), 2u);
    world.Run(Words{}.Inc(1, 0x102, {3}));
    EXPECT_EQ(world.engine->Take(), (Strings{"0x100=0x1 last", "0x101=0x2 last", "0x102=0x3 last"}));
    EXPECT_TRUE(world.engine->method_sink.empty());
}

TEST(DmaPusher, EnginesSeeTheAddressOfTheWordTheyRun) {
    EngineWorld world;
    struct Segments : RecordingEngine {
        void CallMethod(Core::System& system, u32 method, u32 argument, bool last) override {
            segments.push_back(current_dma_segment);
            RecordingEngine::CallMethod(system, method, argument, last);
        }
        std::vector<u64> segments;
    };
    auto owned = std::make_unique<Segments>();
    Segments* const engine = owned.get();
    // Replacing the engine destroys the one world.engine points to, so that pointer must not be
    // used from here on. The list below binds subchannel 1 again before calling the new engine.
    world.Payload().engine_3d = std::move(owned);
    const auto entry = world.Next(Words{}.Inc(1, 0x0, {0xB197}).Inc(1, 0x100, {1, 2}).Imm(1, 0x200, 3));
    world.Run({entry});
    // Words 3 and 4 of the segment; an immediate argument has segment 0.
    EXPECT_EQ(engine->segments, (std::vector<u64>{entry.Address() + 12, entry.Address() + 16, 0}));
}

TEST(DmaPusher, ASyncMarkedEntryWaitsForTheFenceSignalledAfterThePreviousOne) {
    Settings::values.sync_memory_operations.SetValue(true);
    EngineWorld world;
    world.rasterizer->hold_fences = true;
    const auto first = world.Next(Words{}.Inc(1, 0x100, {1}));
    const auto second = world.Next(Words{}.Inc(1, 0x101, {2}), true);
    // Runs on another thread because DispatchCalls blocks at the second entry until the fence is
    // signalled by this one. Both segments were written beforehand.
    auto done = std::async(std::launch::async, [&] { world.Run({first, second}); });
    // The fence is asked for after the first entry and held: the second
    // entry waits for it.
    std::vector<std::function<void()>> fences;
    while ((fences = world.rasterizer->TakeFences()).empty()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // Still running after 50 ms means that it waits. The engine's list can be read here because
    // the other thread is held at the fence.
    EXPECT_EQ(done.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
    EXPECT_EQ(world.engine->calls, (Strings{"0x100=0x1 last"}));
    ASSERT_EQ(fences.size(), 1u);
    fences[0]();
    done.get();
    EXPECT_EQ(world.engine->Take(), (Strings{"0x100=0x1 last", "0x101=0x2 last"}));
    Settings::values.sync_memory_operations.SetValue(false);
}

TEST(DmaPusher, SyncBitsAreIgnoredWithoutTheSetting) {
    Settings::values.sync_memory_operations.SetValue(false);
    EngineWorld world;
    world.rasterizer->hold_fences = true;
    // With fences held, honouring the mark would block this thread for good, so returning at all
    // is part of the check.
    world.Run({world.Next(Words{}.Inc(1, 0x100, {1})), world.Next(Words{}.Inc(1, 0x101, {2}), true)});
    EXPECT_EQ(world.engine->Take(), (Strings{"0x100=0x1 last", "0x101=0x2 last"}));
    EXPECT_TRUE(world.rasterizer->TakeFences().empty());
}

TEST(DmaPusher, PrefetchedWordsRunWithoutReadingMemory) {
    EngineWorld world;
    // The binding made by the constructor applies to prefetched words too, so no new one is
    // needed.
    world.RunPrefetched(Words{}.Inc(1, 0x100, {5}));
    EXPECT_EQ(world.engine->Take(), (Strings{"0x100=0x5 last"}));
}

} // namespace

#include "submission_order.h"

namespace {

// The check returns nullopt when the order held; the asynchronous GPU is tried first, then the
// synchronous one.
TEST(CommandLists, UploadsReleasesAndSyncpointsLandInSubmissionOrder) {
    for (const bool async : {true, false}) {
        EXPECT_EQ(CommandFixture::CheckSubmissionOrder(async), std::nullopt) << (async ? "asynchronous" : "synchronous");
    }
}

} // namespace
