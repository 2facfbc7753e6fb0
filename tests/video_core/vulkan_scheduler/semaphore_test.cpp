// Submission ticks on lavapipe: the timeline path, the fence path (forced
// by reporting a driver without usable timeline semaphores) and the
// command-buffer pools tagged with ticks.
#include <condition_variable>
#include <mutex>
#include <set>
#include <vector>

#include "renderer_fixture.h"
#include "video_core/renderer_vulkan/vk_master_semaphore.h"
#include "video_core/renderer_vulkan/vk_resource_pool.h"
#include "video_core/renderer_vulkan/vk_scheduler.h"
#include "video_core/renderer_vulkan/vk_state_tracker.h"

namespace {

using namespace Vulkan;
using Common::Log::Level;

// The calls that would read or wait on the GPU's progress.
std::uint64_t ProgressQueries(const VkBench::Interposer& interposer) {
    return interposer.Count("vkWaitSemaphores") + interposer.Count("vkGetSemaphoreCounterValue") +
           interposer.Count("vkWaitForFences");
}

using TimelineTicks = VkBench::RendererTest;

TEST_F(TimelineTicks, FreshSemaphoreFlushAndWait) {
    MakeDevice();
    ASSERT_TRUE(device->HasTimelineSemaphore());
    {
        MasterSemaphore semaphore(*device);
        EXPECT_TRUE(semaphore.IsTimeline());
        EXPECT_EQ(semaphore.CurrentTick(), 1u);
        EXPECT_EQ(semaphore.KnownGpuTick(), 0u);
        EXPECT_TRUE(semaphore.IsFree(0));
        EXPECT_FALSE(semaphore.IsFree(1));
    }
    StateTracker state_tracker;
    Scheduler scheduler(*device, state_tracker);
    EXPECT_EQ(scheduler.Flush(), 1u);
    EXPECT_EQ(scheduler.Flush(), 2u);
    EXPECT_TRUE(scheduler.GetMasterSemaphore().Wait(2));
    EXPECT_GE(scheduler.GetMasterSemaphore().KnownGpuTick(), 2u);
    // The worker refreshes the tick when it takes a fresh command buffer
    // after a submission; let it finish before counting.
    scheduler.WaitWorker();

    interposer->ResetCounts();
    EXPECT_TRUE(scheduler.GetMasterSemaphore().Wait(1));
    EXPECT_TRUE(scheduler.GetMasterSemaphore().Wait(2));
    EXPECT_EQ(ProgressQueries(*interposer), 0u);
    // Finish right after the flushes: its tick is the next one.
    EXPECT_TRUE(scheduler.Finish());
    EXPECT_EQ(scheduler.CurrentTick(), 4u);
    EXPECT_TRUE(scheduler.IsFree(3));
}

// vkWaitForFences held at a gate the test opens, so submissions stay in
// flight as long as the test wants.
struct FenceGate {
    std::mutex mutex;
    std::condition_variable cv;
    bool open = false;
    PFN_vkWaitForFences real = nullptr;

    void Open() {
        {
            std::scoped_lock lock{mutex};
            open = true;
        }
        cv.notify_all();
    }
};
FenceGate g_gate;

VKAPI_ATTR VkResult VKAPI_CALL GatedWaitForFences(VkDevice device, uint32_t count,
                                                  const VkFence* fences, VkBool32 wait_all,
                                                  uint64_t timeout) {
    {
        std::unique_lock lock{g_gate.mutex};
        g_gate.cv.wait(lock, [] { return g_gate.open; });
    }
    return g_gate.real(device, count, fences, wait_all, timeout);
}

using FenceTicks = VkBench::RendererTest;

TEST_F(FenceTicks, NinthSubmissionInFlightMakesOneFenceAndAllAreRecycled) {
    interposer->ReportDriver(VK_DRIVER_ID_MESA_TURNIP, "turnip");
    interposer->Override("vkWaitForFences", &GatedWaitForFences);
    g_gate.open = false;
    MakeDevice();
    g_gate.real =
        reinterpret_cast<PFN_vkWaitForFences>(interposer->Real(*instance, "vkWaitForFences"));
    ASSERT_FALSE(device->HasTimelineSemaphore());

    StateTracker state_tracker;
    Scheduler scheduler(*device, state_tracker);
    MasterSemaphore& semaphore = scheduler.GetMasterSemaphore();
    EXPECT_FALSE(semaphore.IsTimeline());
    EXPECT_EQ(semaphore.NumFreeFences(), 8u);
    interposer->ResetCounts();
    for (u64 tick = 1; tick <= 9; ++tick) {
        EXPECT_EQ(scheduler.Flush(), tick);
    }
    scheduler.WaitWorker();
    // Eight fences from the reserve and one made for the ninth.
    EXPECT_EQ(interposer->Count("vkCreateFence"), 1u);
    EXPECT_EQ(semaphore.NumFreeFences(), 0u);
    EXPECT_FALSE(semaphore.IsFree(1));

    g_gate.Open();
    EXPECT_TRUE(semaphore.Wait(9));
    EXPECT_EQ(semaphore.KnownGpuTick(), 9u);
    EXPECT_EQ(semaphore.NumFreeFences(), 9u);
    EXPECT_EQ(interposer->Count("vkResetFences"), 9u);

    // The next submissions reuse them.
    EXPECT_TRUE(scheduler.Finish());
    EXPECT_TRUE(scheduler.Finish());
    EXPECT_EQ(interposer->Count("vkCreateFence"), 1u);
}

// A pool of plain indices, to see which item each commit hands out.
class IndexPool final : public ResourcePool {
public:
    IndexPool(MasterSemaphore& semaphore, std::size_t step) : ResourcePool(semaphore, step) {}
    using ResourcePool::CommitResource;
    void Allocate(std::size_t begin, std::size_t end) override { growths.emplace_back(begin, end); }
    std::vector<std::pair<std::size_t, std::size_t>> growths;
};

using TickedPools = VkBench::RendererTest;

TEST_F(TickedPools, BusyItemsGrowThePoolAndCompletedOnesAreReused) {
    MakeDevice();
    StateTracker state_tracker;
    Scheduler scheduler(*device, state_tracker);
    IndexPool pool(scheduler.GetMasterSemaphore(), 4);
    // Tick 1 is not submitted yet: nothing committed for it is free.
    for (std::size_t index = 0; index < 4; ++index) {
        EXPECT_EQ(pool.CommitResource(), index);
    }
    EXPECT_EQ(pool.CommitResource(), 4u);
    for (std::size_t index = 5; index < 8; ++index) {
        EXPECT_EQ(pool.CommitResource(), index);
    }
    EXPECT_EQ(pool.CommitResource(), 8u);
    const std::vector<std::pair<std::size_t, std::size_t>> growths{{0, 4}, {4, 8}, {8, 12}};
    EXPECT_EQ(pool.growths, growths);

    ASSERT_TRUE(scheduler.Finish());
    // The never-used items after the hint first, then the scan wraps to
    // the items of the completed tick.
    EXPECT_EQ(pool.CommitResource(), 9u);
    EXPECT_EQ(pool.CommitResource(), 10u);
    EXPECT_EQ(pool.CommitResource(), 11u);
    EXPECT_EQ(pool.CommitResource(), 0u);
    EXPECT_EQ(pool.growths.size(), 3u);
}

TEST_F(TickedPools, FifthCommandBufferInFlightComesFromASecondPool) {
    MakeDevice();
    MasterSemaphore semaphore(*device);
    CommandPool pool(semaphore, *device);
    std::set<VkCommandBuffer> buffers;
    for (int i = 0; i < 4; ++i) {
        buffers.insert(pool.Commit());
    }
    EXPECT_EQ(buffers.size(), 4u);
    EXPECT_EQ(pool.NumPools(), 1u);
    EXPECT_TRUE(buffers.insert(pool.Commit()).second);
    EXPECT_EQ(pool.NumPools(), 2u);
}

} // namespace
