// The fence manager: where and when fence operations run, which fences
// submit, how the release thread ends, and how long released fences live.
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include <gtest/gtest.h>

#include "common/settings.h"
#include "fence_fixture.h"
#include "log_capture.h"

namespace VkBench {
namespace FenceFixture {

using namespace std::chrono_literals;

constexpr const char* RELEASE_THREAD = "GPUFencingThrea"; // cut to 15 characters

// Holds a fence behaviour and accuracy for one scope. The destructor sets Default and High rather
// than the values it found, so nested scopes would not restore the outer one.
struct AccuracySetting {
    AccuracySetting(Settings::GpuFenceBehavior behavior, Settings::GpuAccuracy accuracy) {
        Settings::values.gpu_fence_behavior.SetValue(behavior);
        Settings::values.current_gpu_accuracy = accuracy;
    }
    ~AccuracySetting() {
        Settings::values.gpu_fence_behavior.SetValue(Settings::GpuFenceBehavior::Default);
        Settings::values.current_gpu_accuracy = Settings::GpuAccuracy::High;
    }
};

// Adds both entry points, so the count holds whichever one the scheduler submits through.
u64 Submits(const Interposer& interposer) {
    return interposer.Count("vkQueueSubmit") + interposer.Count("vkQueueSubmit2");
}

TEST_F(FenceManagerTest, SyncpointRisesOnTheThreadTheAccuracyChooses) {
    struct Case {
        Settings::GpuFenceBehavior behavior;
        Settings::GpuAccuracy accuracy;
        bool on_release_thread;
    };
    const Case cases[]{
        {Settings::GpuFenceBehavior::Default, Settings::GpuAccuracy::Low, false},
        {Settings::GpuFenceBehavior::Default, Settings::GpuAccuracy::High, true},
        {Settings::GpuFenceBehavior::Balanced, Settings::GpuAccuracy::Low, true},
    };
    Make();
    // The cases share one manager and syncpoint 5 keeps its value, so the expected value runs 1,
    // 2, 3.
    u32 expected = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.behavior) * 10 + static_cast<int>(c.accuracy));
        AccuracySetting setting(c.behavior, c.accuracy);
        std::mutex mutex;
        std::string raised_on;
        ++expected;
        // Registered before the signal, for the exact value about to be reached. The callback
        // records the thread that raises the host value, and the mutex guards the string because
        // that may be the release thread.
        Syncpoints().RegisterHostAction(5, expected, [&] {
            std::scoped_lock lock{mutex};
            raised_on = GpuFixture::ThreadName();
        });
        texture_cache.uncommitted = true; // the fence waits for the GPU
        manager->SignalSyncPoint(5);
        EXPECT_EQ(Syncpoints().GetGuestSyncpointValue(5), expected);
        // With the release thread in charge, the host value may or may not have risen by now, so
        // it is checked here just for the immediate case.
        if (!c.on_release_thread) {
            EXPECT_EQ(Syncpoints().GetHostSyncpointValue(5), expected);
        }
        // Also keeps the callback's captured locals valid: the syncpoint has been raised before
        // they leave scope.
        manager->WaitPendingFences(true);
        EXPECT_EQ(Syncpoints().GetHostSyncpointValue(5), expected);
        std::scoped_lock lock{mutex};
        EXPECT_EQ(raised_on, c.on_release_thread ? RELEASE_THREAD : GpuFixture::ThreadName());
    }
    texture_cache.uncommitted = false;
}

TEST_F(FenceManagerTest, SyncpointOutsideTheGpuIsRefused) {
    Make();
    // The boundary from both sides: 191 is the last id accepted and 192 the first refused, with
    // one log line.
    manager->SignalSyncPoint(191);
    manager->WaitPendingFences(true);
    EXPECT_EQ(Syncpoints().GetHostSyncpointValue(191), 1u);
    manager->SignalSyncPoint(192);
    const std::vector<LogLine> lines = LinesContaining("Syncpoint 192 is out of range");
    ASSERT_EQ(lines.size(), 1u);
    ClearCapturedLines();
}

TEST_F(FenceManagerTest, OnlyAFenceWithFlushesSubmits) {
    Make();
    // Flushes out work left from setup, then the logs and counters are cleared, so the counts
    // below belong to the fences signalled here.
    scheduler->Finish();
    log.Take();
    world->renderer->rasterizer.Take();
    interposer->ResetCounts();
    manager->SignalReference();
    manager->WaitPendingFences(true);
    EXPECT_EQ(Submits(*interposer), 0u);
    EXPECT_EQ(world->renderer->rasterizer.Take(), std::vector<std::string>{});
    // A stubbed fence still pops every cache's flushes on the release thread.
    const std::vector<std::string> calls = log.Take();
    const std::string pop = std::string("texture.Pop@") + RELEASE_THREAD;
    // Two fences: the one from SignalReference and the one WaitPendingFences(true) adds.
    EXPECT_EQ(std::count(calls.begin(), calls.end(), pop), 2) << "one per fence";

    buffer_cache.uncommitted = true;
    manager->SignalReference();
    // Cleared before the wait so that the wait's own fence is stubbed; otherwise there would be
    // two submissions instead of one.
    buffer_cache.uncommitted = false;
    manager->WaitPendingFences(true);
    EXPECT_EQ(Submits(*interposer), 1u);
    EXPECT_EQ(world->renderer->rasterizer.Take(), std::vector<std::string>{"FlushCommands"});
}

TEST_F(FenceManagerTest, CommitsOnTheCallerAndPopsOnTheReleaseThreadInOrder) {
    Make();
    const std::string gpu = GpuFixture::ThreadName();
    manager->SignalReference();
    manager->WaitPendingFences(false); // nothing more
    ASSERT_TRUE(WaitFor([&] { return log.Size() >= 6; }, 10s));
    // The sixth call has arrived; the pause gives an unwanted seventh time to show up in the log.
    std::this_thread::sleep_for(20ms);
    const std::string rel = RELEASE_THREAD;
    EXPECT_EQ(log.Take(), (std::vector<std::string>{
                              "texture.Commit@" + gpu, "buffer.CommitHigh@" + gpu,
                              "query.Commit@" + gpu, "texture.Pop@" + rel, "buffer.Pop@" + rel,
                              "query.Pop@" + rel}))
        << "six calls, not seven: WaitPendingFences(false) signals nothing";
}

TEST_F(FenceManagerTest, SyncOperationRunsOnTheReleaseThreadAfterTheNextFence) {
    Make();
    std::mutex mutex;
    std::string ran_on;
    std::atomic<bool> popped_first{false};
    manager->SyncOperation([&] {
        std::scoped_lock lock{mutex};
        ran_on = GpuFixture::ThreadName();
        popped_first = log.Size() != 0;
    });
    std::this_thread::sleep_for(20ms);
    {
        // The inner scope matters: the operation takes this mutex on the release thread, so
        // holding it across WaitPendingFences below would deadlock.
        std::scoped_lock lock{mutex};
        EXPECT_TRUE(ran_on.empty()) << "waits for a fence";
    }
    manager->SignalReference();
    manager->WaitPendingFences(true);
    std::scoped_lock lock{mutex};
    EXPECT_EQ(ran_on, RELEASE_THREAD);
    EXPECT_TRUE(popped_first.load());
}

TEST_F(FenceManagerTest, WaitPendingFencesReturnsAfterEveryEarlierFence) {
    Make();
    // At Low accuracy a fence's own operation runs at once; the wait still
    // goes through the release thread.
    for (const auto accuracy : {Settings::GpuAccuracy::High, Settings::GpuAccuracy::Low}) {
        SCOPED_TRACE(static_cast<int>(accuracy));
        AccuracySetting setting(Settings::GpuFenceBehavior::Default, accuracy);
        std::atomic<int> released{0};
        // Slow enough that a wait returning early would see a count below 6: three rounds, each
        // with one SyncOperation and one SignalFence.
        const auto slow = [&] {
            std::this_thread::sleep_for(10ms);
            ++released;
        };
        texture_cache.uncommitted = true;
        for (int i = 0; i < 3; ++i) {
            manager->SyncOperation(slow);
            manager->SignalFence(slow);
        }
        // The three fences above wait for the GPU, while the one the wait adds is stubbed.
        texture_cache.uncommitted = false;
        manager->WaitPendingFences(true);
        EXPECT_EQ(released.load(), 6);
        // By now last_fence is the fence the wait itself queued, the last in line.
        EXPECT_TRUE(manager->last_fence->IsSignaled());
    }
}

TEST_F(FenceManagerTest, DestructionEndsTheThreadWithoutRunningQueuedFences) {
    // High accuracy puts the operation on the release thread. Run at once on the caller, the first
    // one would spin on a gate that nobody is left to open.
    AccuracySetting setting(Settings::GpuFenceBehavior::Default, Settings::GpuAccuracy::High);
    Make();
    std::atomic<bool> gate_open{false};
    std::atomic<bool> in_first{false};
    std::atomic<bool> second_ran{false};
    manager->SignalFence([&] {
        in_first = true;
        while (!gate_open) {
            std::this_thread::sleep_for(1ms);
        }
    });
    // The release thread is now held inside the first operation, so the second fence is sure to be
    // still queued when destruction begins.
    ASSERT_TRUE(WaitFor([&] { return in_first.load(); }, 10s));
    manager->SignalFence([&] { second_ran = true; });
    // Destruction has to wait for the blocked release thread, so it runs on a thread of its own
    // while this one opens the gate. Opening the gate before the stop request could let the second
    // operation run.
    std::thread destroyer([&] { manager.reset(); });
    std::this_thread::sleep_for(200ms); // the destructor has asked the thread to stop
    gate_open = true;
    destroyer.join();
    EXPECT_FALSE(second_ran.load());

    // An idle manager goes at once.
    manager = std::make_unique<TestFenceManager>(world->renderer->rasterizer, *world->gpu,
                                                 texture_cache, buffer_cache, query_cache,
                                                 *device, *scheduler);
    const auto start = std::chrono::steady_clock::now();
    manager.reset();
    // A generous bound: it catches an idle release thread that is never woken to stop, not a slow
    // one.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
}

// Looks through the names Linux keeps for this process's threads. getline drops the trailing
// newline, and a thread that exits during the scan leaves an empty name, which does not match.
bool SomeThreadIsNamed(const std::string& wanted) {
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream comm(task.path() / "comm");
        std::string name;
        std::getline(comm, name);
        if (name == wanted) {
            return true;
        }
    }
    return false;
}

TEST_F(FenceManagerTest, TheReleaseThreadIsNamed) {
    Make();
    // The thread names itself once it runs.
    EXPECT_TRUE(WaitFor([] { return SomeThreadIsNamed(RELEASE_THREAD); }, 10s));
}

TEST_F(FenceManagerTest, AReleasedFenceGoesAfterEightFrames) {
    Make();
    // Pending flushes make this a real fence with a nonzero tick to wait for, not a stubbed one.
    texture_cache.uncommitted = true;
    manager->SignalReference();
    texture_cache.uncommitted = false;
    // Copied before the wait, which replaces last_fence with its own fence. This copy is the one
    // reference the test keeps.
    const Vulkan::Fence fence = manager->last_fence;
    EXPECT_FALSE(fence->IsStubbed());
    EXPECT_NE(fence->WaitTick(), 0u);
    manager->WaitPendingFences(true); // released, in the ring
    manager->last_fence.reset();
    // After seven ticks the count is 2, this copy plus the ring's; the eighth tick drops the
    // ring's reference and leaves 1.
    for (int frame = 1; frame <= 7; ++frame) {
        manager->TickFrame();
    }
    EXPECT_EQ(fence.use_count(), 2) << "seven frames: still in the ring";
    manager->TickFrame();
    EXPECT_EQ(fence.use_count(), 1);
}

} // namespace FenceFixture
} // namespace VkBench
