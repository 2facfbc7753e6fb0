// The GPU object, its thread and the channel scheduler against a recording
// renderer and recording command-list pushers.
#include <dirent.h>
#include <algorithm>
#include <atomic>
#include <fstream>
#include <future>
#include <thread>

#include <gtest/gtest.h>

#include "common/settings.h"
#include "core/hle/service/nvdrv/nvdata.h"
#include "gpu_fixture.h"
#include "video_core/dma_pusher.h"
#include "video_core/engines/kepler_compute.h"
#include "video_core/engines/maxwell_3d.h"
#include "log_capture.h"
#include "video_core/control/scheduler.h"
#include "video_core/gpu_thread.h"
#include "video_core/shader_notify.h"

namespace {

using namespace GpuFixture;
using namespace std::chrono_literals;

// Reads the name of each thread of this process from procfs. Names can repeat: the ".." entry
// resolves to /proc/self/comm, which names the main thread a second time. The "." entry has no
// comm file, and a thread that ends during the scan may have none either; a failed getline skips
// both.
std::vector<std::string> ThreadNames() {
    std::vector<std::string> names;
    DIR* const tasks = opendir("/proc/self/task");
    while (const dirent* entry = readdir(tasks)) {
        std::ifstream comm(std::string("/proc/self/task/") + entry->d_name + "/comm");
        std::string name;
        if (std::getline(comm, name)) names.push_back(name);
    }
    closedir(tasks);
    return names;
}

// Start is not called, so the three requests stay queued and the reached fence stays at 0 until
// TickWork runs them on this thread and moves it to 3.
TEST(Gpu, SyncFencesCountFromOneAndFenceZeroIsReached) {
    World world(true);
    EXPECT_EQ(world.gpu->RequestFlush(0x1000, 4), 1u);
    EXPECT_EQ(world.gpu->RequestFlush(0x2000, 4), 2u);
    EXPECT_EQ(world.gpu->RequestFlush(0x3000, 4), 3u);
    // This has to return at once: no other thread is working through the requests, so a real wait
    // here would hang the test.
    world.gpu->WaitForSyncOperation(0);
    EXPECT_EQ(world.gpu->CurrentSyncRequestFence(), 0u);
    world.gpu->TickWork();
    EXPECT_EQ(world.gpu->CurrentSyncRequestFence(), 3u);
    EXPECT_EQ(world.renderer->rasterizer.Take(),
              (std::vector<std::string>{"FlushRegion 0x1000 0x4 15", "FlushRegion 0x2000 0x4 15",
                                        "FlushRegion 0x3000 0x4 15"}));
}

TEST(Gpu, TheWorkerIsNamedGpuAndACompositeWithoutFencesRunsOnIt) {
    World world(true);
    world.gpu->Start();
    world.gpu->RequestComposite({Tegra::FramebufferConfig{}}, {});
    // The worker has run the request, so it has named itself.
    const auto names = ThreadNames();
    EXPECT_NE(std::find(names.begin(), names.end(), "GPU"), names.end());
    const auto compositions = world.renderer->Compositions();
    // ASSERT rather than EXPECT, because the lines below index the first element.
    ASSERT_EQ(compositions.size(), 1u);
    EXPECT_EQ(compositions[0].layers, 1u);
    EXPECT_EQ(compositions[0].thread, "GPU");
    EXPECT_EQ(world.gpu->GetAppletCaptureBuffer(), (std::vector<u8>{1, 2, 3}));
}

TEST(Gpu, ACompositeWaitsForItsLastFenceAndRunsOnceOnItsThread) {
    World world(true);
    world.gpu->Start();
    auto& syncpoints = world.host1x.GetSyncpointManager();
    world.gpu->RequestComposite({Tegra::FramebufferConfig{}, Tegra::FramebufferConfig{}},
                                {Service::Nvidia::NvFence{3, 1}, Service::Nvidia::NvFence{4, 1}});
    EXPECT_TRUE(world.renderer->Compositions().empty());
    std::thread([&] {
        // The name is what Composite records, so it later shows which incrementing thread ran the
        // composition.
        pthread_setname_np(pthread_self(), "second-fence");
        // Syncpoint 4 is raised first although its fence is listed second, which shows that
        // arrival order need not follow list order. Joining the thread before the check ensures
        // that any callback it ran has finished.
        syncpoints.IncrementGuest(4);
    }).join();
    EXPECT_TRUE(world.renderer->Compositions().empty()) << "the first fence is not reached yet";
    std::thread([&] {
        pthread_setname_np(pthread_self(), "first-fence");
        syncpoints.IncrementGuest(3);
    }).join();
    auto compositions = world.renderer->Compositions();
    ASSERT_EQ(compositions.size(), 1u);
    // The composition runs inside the increment that satisfies the last outstanding fence, here
    // the one on syncpoint 3, and not on the GPU thread.
    EXPECT_EQ(compositions[0].thread, "first-fence");
    EXPECT_EQ(compositions[0].layers, 2u);

    // Fences already reached composite during registration, on the GPU thread.
    world.gpu->RequestComposite({Tegra::FramebufferConfig{}}, {Service::Nvidia::NvFence{3, 1}});
    compositions = world.renderer->Compositions();
    ASSERT_EQ(compositions.size(), 2u);
    EXPECT_EQ(compositions[1].thread, "GPU");
    // Both syncpoints now go from 1 to 2. A callback left registered after its first run could
    // fire here and add a third composition.
    syncpoints.IncrementGuest(3);
    syncpoints.IncrementGuest(4);
    EXPECT_EQ(world.renderer->Compositions().size(), 2u) << "each request composites once";
}

// Fence ids past the 192 syncpoints are not waited for (nor do they index
// the syncpoint arrays); the last syncpoint is.
TEST(Gpu, ACompositeWaitsOnlyForFencesThatNameASyncpoint) {
    World world(true);
    world.gpu->Start();
    auto& syncpoints = world.host1x.GetSyncpointManager();
    // The ids are the last syncpoint, the first one past it, a very large one and a negative one.
    // Only 191 may hold the composition back.
    world.gpu->RequestComposite({Tegra::FramebufferConfig{}},
                                {Service::Nvidia::NvFence{191, 1}, Service::Nvidia::NvFence{192, 1},
                                 Service::Nvidia::NvFence{0x7FFFFFFF, 1}, Service::Nvidia::NvFence{-2, 1}});
    EXPECT_TRUE(world.renderer->Compositions().empty()) << "syncpoint 191 is not reached yet";
    syncpoints.IncrementGuest(191);
    EXPECT_EQ(world.renderer->Compositions().size(), 1u);
    // No one ever raises syncpoint 192, let alone to 5, so the composition can appear only if this
    // fence is skipped.
    world.gpu->RequestComposite({Tegra::FramebufferConfig{}}, {Service::Nvidia::NvFence{192, 5}});
    EXPECT_EQ(world.renderer->Compositions().size(), 2u) << "nothing left to wait for";
}

TEST(Gpu, ACpuReadFlushesItsAreaOnTheGpuThread) {
    World world(true);
    world.gpu->Start();
    // Discards whatever starting the GPU recorded, so that the comparison below sees only the
    // calls caused by the read.
    world.renderer->rasterizer.Take();
    const ZirerOvod::FlushArea area = world.gpu->OnCPURead(0x4000, 0x40);
    EXPECT_TRUE(area.preemtive);
    EXPECT_EQ(area.start_address, 0x4000u);
    // The end address is exclusive: 0x4000 + 0x40 = 0x4040.
    EXPECT_EQ(area.end_address, 0x4040u);
    EXPECT_EQ(world.renderer->rasterizer.Take(), std::vector<std::string>{"FlushRegion 0x4000 0x40 15"});
}

TEST(Gpu, TicksAreSlowedByTheOverclockSetting) {
    World world(true);
    FakeSystem::SetGpuTicks(157286400);
    // Normal leaves the count alone, Medium divides it by 256 (157286400 / 256 = 614400) and High
    // by 512 (157286400 / 512 = 307200).
    const struct {
        Settings::GpuOverclock setting;
        u64 ticks;
    } cases[] = {{Settings::GpuOverclock::Normal, 157286400},
                 {Settings::GpuOverclock::Medium, 614400},
                 {Settings::GpuOverclock::High, 307200}};
    for (const auto& c : cases) {
        Settings::values.fast_gpu_time.SetValue(c.setting);
        EXPECT_EQ(world.gpu->GetTicks(), c.ticks);
    }
    // Settings are global to the process, so the loop's last value, High, would otherwise carry
    // over into later tests.
    Settings::values.fast_gpu_time.SetValue(Settings::GpuOverclock::Medium);
}

TEST(Gpu, TheQueueHolds4096CommandsAndTheNextWaitsForASlot) {
    World world(true);
    auto channel = world.Channel();
    // With the worker not started nothing leaves the queue, so these 4096 pushes fill it exactly.
    // They must not block, or the test would hang here.
    for (u32 i = 0; i < 4096; ++i) {
        world.gpu->PushGPUEntries(channel->bind_id, List(i));
    }
    // The 4097th push needs a thread of its own because it blocks until a slot is free. The
    // timeout below shows it waiting; Start then lets the worker free slots.
    auto last = std::async(std::launch::async, [&] { world.gpu->PushGPUEntries(channel->bind_id, List(4096)); });
    EXPECT_EQ(last.wait_for(200ms), std::future_status::timeout);
    world.gpu->Start();
    // Waits until the last list is queued before shutting down; a push that came after shutdown
    // would be dropped and the count would be 4096.
    last.get();
    world.gpu->ShutdownThread();
    const auto runs = world.lists.Runs();
    ASSERT_EQ(runs.size(), 4097u) << "the drain ran every list";
    // Words start at 0, so the 4097th list carries 4096. Finding it at the back shows that the
    // blocked push kept its place in the order.
    EXPECT_EQ(runs.back(), std::to_string(channel->bind_id) + ":4096");
}

TEST(Gpu, ASynchronousSubmissionReturnsAfterItsListRan) {
    World world(false);
    auto channel = world.Channel();
    world.gpu->Start();
    // The closed gate holds the worker inside DispatchCalls, so a synchronous push cannot return
    // until the gate opens. Without it the list could finish too quickly to tell waiting from not
    // waiting.
    world.lists.gate_closed = true;
    auto submit = std::async(std::launch::async, [&] { world.gpu->PushGPUEntries(channel->bind_id, List(7)); });
    EXPECT_EQ(submit.wait_for(100ms), std::future_status::timeout);
    world.lists.gate_closed = false;
    submit.get();
    // The first channel of a World has bind id 1, hence "1:7".
    EXPECT_EQ(world.lists.Runs(), std::vector<std::string>{"1:7"});
}

TEST(Gpu, AfterShutdownSubmissionsAreDropped) {
    World world(false);
    auto channel = world.Channel();
    world.gpu->Start();
    world.gpu->PushGPUEntries(channel->bind_id, List(1));
    world.gpu->ShutdownThread();
    // In synchronous mode a push waits for its list to run, and after shutdown no worker is left
    // to run it.
    world.gpu->PushGPUEntries(channel->bind_id, List(2)); // would block forever if queued
    EXPECT_EQ(world.lists.Runs(), std::vector<std::string>{"1:1"});
}

TEST(Gpu, AStuckDrainIsAbandonedAfterFiveSeconds) {
    World world(true);
    auto channel = world.Channel();
    world.gpu->Start();
    world.lists.gate_closed = true;
    world.gpu->PushGPUEntries(channel->bind_id, List(1));
    // Clears earlier log lines so that the search below can match only a warning from this
    // shutdown.
    LogCapture::Take();
    // The gate opens at 6 s, after the 5 s limit, so the shutdown has to give up while the worker
    // is still stuck. The opener must already be running when ShutdownThread is called, because it
    // is what finally releases the worker.
    std::thread opener([&] {
        std::this_thread::sleep_for(6s);
        world.lists.gate_closed = false;
    });
    world.gpu->ShutdownThread();
    // The opener writes to the World's log, so it has to finish before the World is destroyed.
    opener.join();
    const auto lines = LogCapture::Take();
    EXPECT_NE(std::find(lines.begin(), lines.end(), "Warning: GPU thread did not drain within 5 s; stopping it anyway"),
              lines.end());
}

TEST(Gpu, AGpuNeverStartedShutsDownSilently) {
    LogCapture::Take();
    {
        World world(true);
        world.gpu->ShutdownThread();
    }
    EXPECT_TRUE(LogCapture::Take().empty());
}

// The GPU's shader-build counters, marked by a builder thread whose builds
// each end before the next starts, read meanwhile from another thread: no
// reading wraps below zero (as one that took the started count before the
// completed one would once a build ended between the two reads).
TEST(Gpu, ShaderBuildsRunningNeverWrapWhileBuildsEnd) {
    World world(true);
    ZirerOvod::ShaderNotify& notify = world.gpu->ShaderNotify();
    // Repeated calls must give the same object, or marks and readings would go to different
    // counters.
    EXPECT_EQ(&notify, &world.gpu->ShaderNotify());
    EXPECT_EQ(notify.ShadersBuilding(), 0u);
    constexpr u64 kBuilds = 200'000;
    std::atomic<bool> done{false};
    std::thread builder([&] {
        for (u64 build = 0; build < kBuilds; ++build) {
            notify.MarkShaderBuilding();
            notify.MarkShaderComplete();
        }
        done = true;
    });
    u64 most = 0;
    // Polls for as long as the builder runs and keeps the largest reading. One wrapped value would
    // be close to 2^64 and would dominate the maximum.
    while (!done.load()) {
        most = std::max(most, notify.ShadersBuilding());
    }
    builder.join();
    // The bound is kBuilds and not 1, although at most one build runs at a time. A reading takes
    // the two counters separately, and many builds can start and end between the two loads.
    EXPECT_LE(most, kBuilds);
    // Exact values can be checked only after the join, when no more marks can arrive.
    EXPECT_EQ(notify.BuildsStarted(), kBuilds);
    EXPECT_EQ(notify.BuildsCompleted(), kBuilds);
    EXPECT_EQ(notify.ShadersBuilding(), 0u);
}

TEST(GpuThread, FencesAdvanceForEveryCommandAndUnknownTagsAssert) {
    World world(true);
    world.gpu->Start();
    // This manager is separate from the one inside the World's GPU, so its fences start again from
    // 1 and its shutdown leaves the other alone.
    Tegra::Control::Scheduler scheduler;
    // The queue's slots hold whole command lists: too large for the stack.
    auto owned = std::make_unique<VideoCommon::GPUThread::ThreadManager>(world.system);
    auto& manager = *owned;
    manager.StartThread(*world.renderer, world.renderer->Context(), scheduler);
    LogCapture::Take();
    // A command the worker has no handling for still takes a fence. Each of these two pushes
    // raises one soft assertion, giving fences 1 and 2 and a count of 2.
    EXPECT_EQ(manager.PushCommand(std::monostate{}, true, true), 1u);
    EXPECT_EQ(manager.PushCommand(VideoCommon::GPUThread::FlushAndInvalidateRegionCommand{0x1000, 4}, true, true), 2u);
    EXPECT_EQ(LogCapture::SoftAssertCount(), 2);
    EXPECT_EQ(manager.PushCommand(VideoCommon::GPUThread::FlushRegionCommand{0x1000, 4}, true, true), 3u);
    manager.FlushRegion(0x2000, 4, true); // asynchronous: nothing
    manager.InvalidateRegion(0x3000, 8);   // on this thread
    manager.ShutdownThread();
    // After shutdown nothing is queued and no new fence is handed out: the result is 3, the fence
    // of the FlushRegionCommand.
    EXPECT_EQ(manager.PushCommand(VideoCommon::GPUThread::GPUTickCommand{}, true, false), 3u) << "the last fence";
    // The flush of 0x2000 is absent because the asynchronous FlushRegion call did nothing.
    EXPECT_EQ(world.renderer->rasterizer.Take(),
              (std::vector<std::string>{"FlushRegion 0x1000 0x4 15", "OnCacheInvalidation 0x3000 0x8"}));
}

TEST(GpuThread, FlushAndInvalidateFlushesOnTheGpuThreadOnlyAtHighAccuracy) {
    for (const bool async : {false, true}) {
        // Adds the mode to any failure message, since both modes run the same checks.
        SCOPED_TRACE(async);
        World world(async);
        world.gpu->Start();
        world.renderer->rasterizer.Take();
        Settings::values.gpu_accuracy.SetValue(Settings::GpuAccuracy::Low);
        Settings::UpdateGPUAccuracy();
        world.gpu->FlushAndInvalidateRegion(0x1000, 4);
        // At low accuracy only the invalidation reaches the rasterizer, in both modes.
        EXPECT_EQ(world.renderer->rasterizer.Take(), std::vector<std::string>{"OnCacheInvalidation 0x1000 0x4"});
        Settings::values.gpu_accuracy.SetValue(Settings::GpuAccuracy::High);
        Settings::UpdateGPUAccuracy();
        world.gpu->FlushAndInvalidateRegion(0x2000, 8);
        // At high accuracy the flush comes before the invalidation, so the order of the two
        // entries matters as well as their presence.
        EXPECT_EQ(world.renderer->rasterizer.Take(),
                  (std::vector<std::string>{"FlushRegion 0x2000 0x8 15", "OnCacheInvalidation 0x2000 0x8"}));
        world.gpu->FlushRegion(0x3000, 4);
        const auto calls = world.renderer->rasterizer.Take();
        EXPECT_EQ(calls.size(), async ? 0u : 1u) << "an asynchronous flush is not queued";
    }
}

TEST(Channels, ListsBindTheirChannelOnlyWhenItChanges) {
    World world(true);
    auto one = world.Channel();
    auto two = world.Channel();
    EXPECT_EQ(one->bind_id, 1);
    EXPECT_EQ(two->bind_id, 2);
    world.gpu->Start();
    world.renderer->rasterizer.Take();
    // The channels run 1, 1, 2, 1, 2, so five lists need four binds: only the second list finds
    // its channel already bound.
    for (const auto& [channel, word] : std::vector<std::pair<s32, u32>>{{1, 10}, {1, 11}, {2, 20}, {1, 12}, {2, 21}}) {
        world.gpu->PushGPUEntries(channel, List(word));
    }
    // Shutdown drains the queue, so the lists and the bind calls are complete before they are
    // compared.
    world.gpu->ShutdownThread();
    EXPECT_EQ(world.lists.Runs(), (std::vector<std::string>{"1:10", "1:11", "2:20", "1:12", "2:21"}));
    auto calls = world.renderer->rasterizer.Take();
    // Matching at position 0 keeps only the calls whose text begins with BindChannel and drops the
    // rest of the rasterizer's log.
    std::erase_if(calls, [](const std::string& call) { return call.rfind("BindChannel", 0) != 0; });
    EXPECT_EQ(calls, (std::vector<std::string>{"BindChannel 1", "BindChannel 2", "BindChannel 1", "BindChannel 2"}));
}

TEST(Channels, ASecondDeclarationKeepsTheFirstState) {
    World world(true);
    auto first = world.Channel();
    // Shares the first channel's bind id but never goes through InitChannel, so it has not been
    // given a recording pusher.
    auto impostor = std::make_shared<Tegra::Control::ChannelState>(first->bind_id);
    Tegra::Control::Scheduler scheduler;
    scheduler.DeclareChannel(first);
    scheduler.DeclareChannel(impostor);
    // Pushing straight to the scheduler runs the list on this thread, so the log can be read at
    // once with no worker started.
    scheduler.Push(*world.gpu, first->bind_id, List(5));
    EXPECT_EQ(world.lists.Runs(), std::vector<std::string>{"1:5"}) << "the first state's pusher ran it";
    LogCapture::Take();
    scheduler.Push(*world.gpu, 99, List(6));
    EXPECT_EQ(LogCapture::SoftAssertCount(), 1) << "an undeclared id";
    // The count is still 1, so the list for the undeclared id 99 was dropped and not run on the
    // last bound channel.
    EXPECT_EQ(world.lists.Runs().size(), 1u);
}

// The accessors hand out the bound channel's own engines and DMA pusher.
TEST(Channels, TheAccessorsReachTheBoundChannelsEnginesAndPusher) {
    World world(false);
    auto one = world.Channel();
    auto two = world.Channel();
    world.gpu->BindChannel(1);
    // Addresses are compared, so an equal but separate engine would not pass.
    EXPECT_EQ(&world.gpu->Maxwell3D(), one->payload->maxwell_3d);
    EXPECT_EQ(&world.gpu->KeplerCompute(), one->payload->kepler_compute);
    world.gpu->BindChannel(2);
    EXPECT_EQ(&world.gpu->Maxwell3D(), two->payload->maxwell_3d);
    EXPECT_EQ(&world.gpu->KeplerCompute(), two->payload->kepler_compute);
    // A channel with the DMA pusher (no recording stand-in).
    Tegra::Control::SetPusherFactory({});
    auto three = world.Channel();
    world.gpu->BindChannel(3);
    EXPECT_EQ(&world.gpu->DmaPusher(), dynamic_cast<Tegra::DmaPusher*>(three->payload->pusher.get()));
    // Rules out the case where the comparison above held only because both pointers were null.
    EXPECT_NE(dynamic_cast<Tegra::DmaPusher*>(three->payload->pusher.get()), nullptr);
}

TEST(Channels, TheAccessorsStopWithoutABoundChannel) {
    // The statement runs in a child process, so the expected abort does not end the test program.
    // The World is built inside it, which keeps its threads and global hooks out of the parent.
    EXPECT_DEATH(
        {
            World world(false);
            (void)world.gpu->Maxwell3D();
        },
        "");
    // Here a channel is bound, but its pusher is a RecordingPusher, so asking for it as a
    // DmaPusher has to stop the process.
    EXPECT_DEATH(
        {
            World world(false);
            world.Channel();
            world.gpu->BindChannel(1);
            (void)world.gpu->DmaPusher(); // the recording stand-in
        },
        "");
}

} // namespace
