// The puller's methods: engine binding, semaphores, syncpoint operations,
// the methods it only logs, and the semaphore acquire that waits for the
// guest.
#include <atomic>
#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "command_fixture.h"
#include "log_capture.h"
#include "video_core/engines/puller.h"

namespace {

using namespace CommandFixture;
using Strings = std::vector<std::string>;

// Sends methods to the puller and checks the outcome in its registers, in the rasterizer's
// recorded calls and in the captured log. A semaphore test first sets the address through
// SemaphoreAddress, then the sequence, and last the operation that acts on both, since registers
// keep their values between methods. Most lists run on the test thread; the two acquires that
// really wait need a second thread, one to write the word and one to be stopped. The address,
// 0x430000, lies in the contiguous half, well past the short lists placed by Next.
constexpr u64 kSemaphore = kGpuBase + 0x30000;

// The high half goes to method 0x04 and the low half to 0x05, through one increasing header:
// 0x7000000000 becomes 0x70 and 0. The builder is copied out, so callers can chain further methods
// on the result.
Words SemaphoreAddress(u64 address) {
    return Words{}.Inc(0, 0x04, {static_cast<u32>(address >> 32), static_cast<u32>(address)});
}

TEST(Puller, BindingAnEngineRoutesTheSubchannelsLaterMethodsToIt) {
    World world;
    auto owned = std::make_unique<RecordingEngine>();
    RecordingEngine* const engine = owned.get();
    // Swapped in before the list binds the subchannel, so the binding picks up the recorder.
    world.Payload().engine_3d = std::move(owned);
    LogCapture::Take();
    world.Run(Words{}.Inc(3, 0x0, {0xB197}).Inc(3, 0x100, {1}));
    EXPECT_EQ(engine->Take(), (Strings{"0x100=0x1 last"}));
    EXPECT_EQ(world.Puller().BoundEngineId(3), 0xB197u);

    // An unknown class is reported; the subchannel keeps its engine.
    world.Run(Words{}.Inc(3, 0x0, {0x1234}).Inc(3, 0x100, {2}));
    EXPECT_EQ(engine->Take(), (Strings{"0x100=0x2 last"}));
    const Strings log = LogCapture::Take();
    EXPECT_EQ(LogCapture::SoftAssertCount(), 0);
    ASSERT_FALSE(log.empty());
    EXPECT_NE(log.back().find(": assert Unimplemented engine 1234"), std::string::npos) << log.back();
    // The id is the class last written, even one that was refused, so it can differ from the
    // engine that receives the calls.
    EXPECT_EQ(world.Puller().BoundEngineId(3), 0x1234u);
}

TEST(Puller, BindingTheInlineEngineOrTheTimerReachesTheChannelsOwn) {
    World world;
    // Writes to 0x60 are deferred, and the write to 0x6C makes them take effect, so the register
    // can be read afterwards.
    world.Run(Words{}.Inc(0, 0x0, {0xA140}).Inc(0, 0x60, {5}).Imm(0, 0x6C, 0));
    EXPECT_EQ(world.Payload().engine_inline.Reg(0x60), 5u);
    LogCapture::Take();
    world.Run(Words{}.Inc(2, 0x0, {0x0004}).Inc(2, 0x100, {7}).NonInc(2, 0x101, {1, 2}));
    const Strings log = LogCapture::Take();
    ASSERT_EQ(log.size(), 3u);
    EXPECT_EQ(log[1], "Debug: method=256, argument=7, is_last_call=true");
    EXPECT_TRUE(log[2].starts_with("Debug: method=257, base_start=0x")) << log[2];
    EXPECT_TRUE(log[2].ends_with(", amount=2, pending=2")) << log[2];
    // An empty sink shows that the timer's methods ran at once instead of being deferred.
    EXPECT_TRUE(world.Payload().engine_timer.method_sink.empty());
}

TEST(Puller, ASemaphoreWriteIsAReportWithTimeoutAndReadsNoMemory) {
    World world;
    // An unmapped semaphore address: a read would be reported.
    world.Run(SemaphoreAddress(0x7000000000).Inc(0, 0x06, {0x55}).Inc(0, 0x07, {2}));
    // Payload 85 is the 0x55 stored by 0x06; operation 2 passes it on with flags 1.
    EXPECT_EQ(world.rasterizer->Take(), (Strings{"Query 0x7000000000 flags 1 payload 85"}));
    EXPECT_EQ(LogCapture::SoftAssertCount(), 0);
}

// word is what memory holds and sequence what the list asks for; releases says whether the acquire
// counts as unsatisfied.
struct TriggerCase {
    u32 operation;
    u32 word;
    u32 sequence;
    bool releases;
};

// Operation 4 accepts words 5 and 6 for sequence 5 but not word 5 for 6. Operation 1 accepts 5 for
// 5 and refuses 5 for 6. With operation 8, of the rows here just word 1 with sequence 0 is
// refused. Nobody changes the word, so Run returning shows that a failed trigger releases fences
// and goes on without waiting.
TEST(Puller, TriggerAcquiresReleaseFencesOnceWhenNotSatisfied) {
    const std::vector<TriggerCase> cases{
        {4, 5, 5, false}, {4, 5, 6, true}, {4, 6, 5, false}, {1, 5, 5, false},
        {1, 5, 6, true},  {8, 1, 0, true}, {8, 0, 0, false}, {8, 1, 1, false},
    };
    for (const auto& test : cases) {
        World world;
        world.gmmu->Write<u32>(kSemaphore, test.word);
        world.Run(SemaphoreAddress(kSemaphore).Inc(0, 0x06, {test.sequence}).Inc(0, 0x07, {test.operation}));
        EXPECT_EQ(world.rasterizer->Take(), test.releases ? Strings{"ReleaseFences"} : Strings{})
            << "operation " << test.operation << " word " << test.word << " sequence " << test.sequence;
        // Source and value are stored for satisfied and unsatisfied acquires alike.
        EXPECT_EQ(world.Puller().Reg(Tegra::Engines::Puller::AcquireSource), 1u);
        EXPECT_EQ(world.Puller().Reg(Tegra::Engines::Puller::AcquireValue), test.sequence);
    }
}

TEST(Puller, AnInvalidSemaphoreOperationIsLogged) {
    World world;
    LogCapture::Take();
    // The operations 1, 2, 4 and 8 are used by the other tests; 3 is none of them.
    world.Run(SemaphoreAddress(kSemaphore).Inc(0, 0x07, {3}));
    EXPECT_EQ(LogCapture::Take().back(), "Error: Invalid semaphore operation");
}

TEST(Puller, SyncpointOperationsIncrementOrReleaseFences) {
    World world;
    // The syncpoint id sits above bit 8 and the low bit asks for an increment: (12 << 8) | 1 is
    // 0xC01. With the low bit clear the id plays no part in the result and fences are released by
    // force.
    world.Run(Words{}.Inc(0, 0x1D, {(12 << 8) | 1}));
    EXPECT_EQ(world.rasterizer->Take(), (Strings{"SignalSyncPoint 12"}));
    world.Run(Words{}.Inc(0, 0x1D, {12 << 8}));
    EXPECT_EQ(world.rasterizer->Take(), (Strings{"ReleaseFences"}));
    // The last syncpoint, and one past the last: dropped with a log line.
    world.Run(Words{}.Inc(0, 0x1D, {(191 << 8) | 1}));
    EXPECT_EQ(world.rasterizer->Take(), (Strings{"SignalSyncPoint 191"}));
    LogCapture::Take();
    // Both words go to the same method. Their ids are 192 and 0xFFFFFF, each past the last valid
    // id, 191, so neither reaches the rasterizer.
    world.Run(Words{}.NonInc(0, 0x1D, {(192 << 8) | 1, 0xFFFFFF01}));
    EXPECT_TRUE(world.rasterizer->Take().empty());
    EXPECT_EQ(LogCapture::Take().front(), "Error: Syncpoint increment of syncpoint 192 ignored: there are 192");
}

TEST(Puller, MethodsWithoutAnActionLogOrOnlyStore) {
    World world;
    LogCapture::Take();
    world.Run(Words{}.Inc(0, 0x08, {1}).Inc(0, 0x21, {2}).Inc(0, 0x0A, {3}).Inc(0, 0x0C, {4}).Inc(0, 0x20, {5}));
    EXPECT_EQ(LogCapture::Take(), (Strings{"Error: Special puller engine method NonStallInterrupt not implemented",
                                           "Error: Special puller engine method 21 not implemented",
                                           "Error: Memory Operation A", "Error: Memory Operation C,D",
                                           "Error: Special puller engine method Yield not implemented"}));
    // 0x1C stores its value without a log line, while 0x21 above is logged and stored as well.
    world.Run(Words{}.Inc(0, 0x1C, {9}));
    EXPECT_TRUE(LogCapture::Take().empty());
    EXPECT_TRUE(world.rasterizer->Take().empty());
    EXPECT_EQ(world.Puller().Reg(0x1C), 9u);
    EXPECT_EQ(world.Puller().Reg(0x21), 2u);
}

TEST(Puller, RasterizerMethods) {
    World world;
    // Here the written value, 77, is itself the payload, unlike 0x07, which takes it from 0x06.
    // The recorded calls must come in list order.
    world.Run(SemaphoreAddress(kSemaphore).Inc(0, 0x1B, {77}).Inc(0, 0x0B, {0}).Inc(0, 0x14, {1}).Inc(0, 0x1E, {0}));
    EXPECT_EQ(world.rasterizer->Take(), (Strings{fmt::format("Query {:#x} flags 2 payload 77", kSemaphore),
                                                 "InvalidateGPUCache", "SignalReference", "WaitForIdle"}));
}

TEST(Puller, ARunOfWordsLeavesTheLastInTheRegister) {
    World world;
    // An increasing header would have put 2 into 0x07 and 3 into 0x08; this mode writes 0x06 three
    // times.
    world.Run(Words{}.NonInc(0, 0x06, {1, 2, 3}));
    EXPECT_EQ(world.Puller().Reg(0x06), 3u);
}

TEST(Puller, AnAcquireWaitsForTheGuestsWrite) {
    World world;
    world.gmmu->Write<u32>(kSemaphore, 1);
    // Host address of the semaphore word, looked up before the thread starts. The thread is joined
    // before the world, and with it the mapping, goes away.
    u32* const word = reinterpret_cast<u32*>(world.gmmu->GetPointer(kSemaphore));
    std::atomic<bool> written{false};
    std::thread writer([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        // An atomic store, because the acquire on the test thread reads the same word at that
        // moment.
        std::atomic_ref<u32>(*word).store(2);
        written = true;
    });
    // The word holds 1 and the acquire wants 2, so this call blocks until the writer has stored
    // it. The 0x1C write behind it shows that the list was resumed.
    world.Run(SemaphoreAddress(kSemaphore).Inc(0, 0x1A, {2}).Inc(0, 0x1C, {1}));
    EXPECT_TRUE(written.load());
    writer.join();
    EXPECT_EQ(world.Puller().Reg(0x1C), 1u) << "the list goes on after the acquire";
    EXPECT_EQ(world.Puller().Reg(Tegra::Engines::Puller::AcquireActive), 1u);
}

TEST(Puller, AnUnsatisfiedAcquireLetsTheGpuThreadStop) {
    // Held by pointer so that the test can destroy it midway and look at the log afterwards. The
    // GPU is asynchronous, so the wait blocks its own thread and not this one.
    auto world = std::make_unique<World>(Renderer::Null, true);
    world->gpu->Start();
    Tegra::CommandList list;
    list.command_lists.push_back(world->Next(SemaphoreAddress(kSemaphore).Inc(0, 0x1A, {1}).Inc(0, 0x1C, {1})));
    // Goes through the GPU's queue to its thread instead of World::Run, which would dispatch here
    // and never return.
    world->gpu->PushGPUEntries(world->channel->bind_id, std::move(list));
    LogCapture::Take();
    // The shutdown waits its drain time, then stops the thread.
    world.reset();
    const Strings log = LogCapture::Take();
    // Searches the whole log, since the shutdown may write other lines around this one.
    EXPECT_NE(std::find(log.begin(), log.end(),
                        fmt::format("Warning: Semaphore acquire of 1 at {:#x} abandoned: the GPU thread is stopping",
                                    kSemaphore)),
              log.end());
}

} // namespace
