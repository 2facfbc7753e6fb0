// The rasterizer's core: the flush cadence counted in executed commands and
// submissions, the wait for idle under synchronization validation, the
// channel calls in order (the rasterizer's own base first) and the frame
// tick.
#include <atomic>
#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "rasterizer_fixture.h"

namespace VkBench {
namespace RasterizerCoreTests {

using namespace RasterizerFixture;

// The calls without the mutexes' locks and unlocks.
std::vector<std::string> WithoutLocks(std::vector<std::string> calls) {
    std::erase_if(calls, [](const std::string& call) {
        return call.ends_with(".lock") || call.ends_with(".unlock");
    });
    return calls;
}

class RasterizerCoreTest : public RasterizerTest {
protected:
    // One draw-like operation: the cadence step, then a command that counts
    // its execution on the worker.
    void Operation() {
        rasterizer->FlushWork();
        scheduler->Record([this](Vulkan::vk::CommandBuffer) { ++executed; });
    }
    // Gives a worker that was not handed anything the time to show it.
    int ExecutedAfterAWhile() {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        return executed.load();
    }
    u64 Submissions() const { return interposer->CountWithPrefix("vkQueueSubmit"); }

    std::atomic<int> executed{0};
};

TEST_F(RasterizerCoreTest, EveryEighthOperationDispatchesAndThe4103rdSubmits) {
    Make();
    const u64 submissions = Submissions();
    for (int i = 1; i <= 6; ++i) {
        Operation();
    }
    EXPECT_EQ(ExecutedAfterAWhile(), 0) << "operations 1 to 6 only record";
    Operation();
    EXPECT_TRUE(WaitFor([&] { return executed.load() == 6; }, std::chrono::seconds(30)))
        << "the 7th hands the first six to the worker";
    for (int i = 8; i <= 4102; ++i) {
        Operation();
    }
    EXPECT_TRUE(WaitFor([&] { return executed.load() == 4094; }, std::chrono::seconds(30)))
        << "operation 4095 dispatched the ones before it: " << executed.load();
    EXPECT_EQ(Submissions(), submissions) << "nothing submitted up to 4102";
    Operation();
    EXPECT_TRUE(WaitFor([&] { return Submissions() == submissions + 1; },
                        std::chrono::seconds(30)));
    EXPECT_TRUE(WaitFor([&] { return executed.load() == 4102; }, std::chrono::seconds(30)));
    for (int i = 1; i <= 6; ++i) {
        Operation();
    }
    EXPECT_EQ(ExecutedAfterAWhile(), 4102) << "the counter started again from 0";
    Operation();
    EXPECT_TRUE(WaitFor([&] { return executed.load() == 4109; }, std::chrono::seconds(30)));
}

TEST_F(RasterizerCoreTest, FlushCommandsSubmitsOnlyAfterWorkAndTickFrameResets) {
    Make();
    const u64 submissions = Submissions();
    rasterizer->FlushCommands();
    EXPECT_EQ(Submissions(), submissions) << "a counter of 0 submits nothing";
    Operation();
    rasterizer->FlushCommands();
    EXPECT_TRUE(WaitFor([&] { return Submissions() == submissions + 1; },
                        std::chrono::seconds(30)));
    rasterizer->FlushCommands();
    EXPECT_EQ(Submissions(), submissions + 1);

    for (int i = 1; i <= 5; ++i) {
        Operation();
    }
    const int before_tick = executed.load();
    rasterizer->TickFrame();
    for (int i = 1; i <= 6; ++i) {
        Operation();
    }
    EXPECT_EQ(ExecutedAfterAWhile(), before_tick) << "a frame's first six never dispatch";
    rasterizer->FlushCommands();
    EXPECT_TRUE(WaitFor([&] { return executed.load() == before_tick + 11; },
                        std::chrono::seconds(30)));
}

TEST_F(RasterizerCoreTest, TickFrameTicksInOrderWithOneCacheLockedAtATime) {
    Make();
    rasterizer->TickFrame();
    const std::vector<std::string> expected{
        "guest_queue.TickFrame", "compute_queue.TickFrame", "fence.TickFrame",
        "staging.TickFrame",     "texture.lock",            "texture.TickFrame",
        "texture.unlock",        "buffer.lock",             "buffer.TickFrame",
        "buffer.unlock"};
    EXPECT_EQ(TakeCalls(), expected);
}

// A buffer written by a transfer before the wait and read and written by
// transfers after it: synchronization validation reports a hazard unless the
// wait orders the two and makes the write visible.
class WaitForIdleTest : public RasterizerCoreTest {
protected:
    void WaitBetweenTransfers() {
        const Vulkan::vk::Buffer buffer = Allocator().CreateBuffer(
            {
                .sType = VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO,
                .pNext = nullptr,
                .flags = 0,
                .size = 256,
                .usage = VK_BUFFER_USAGE_TRANSFER_SRC_BIT | VK_BUFFER_USAGE_TRANSFER_DST_BIT,
                .sharingMode = VK_SHARING_MODE_EXCLUSIVE,
                .queueFamilyIndexCount = 0,
                .pQueueFamilyIndices = nullptr,
            },
            Vulkan::MemoryUsage::DeviceLocal);
        const VkBuffer handle = *buffer;
        scheduler->Record([handle](Vulkan::vk::CommandBuffer cmdbuf) {
            cmdbuf.FillBuffer(handle, 0, 128, 0x12345678);
        });
        rasterizer->WaitForIdle();
        scheduler->Record([handle](Vulkan::vk::CommandBuffer cmdbuf) {
            const VkBufferCopy copy{.srcOffset = 0, .dstOffset = 128, .size = 128};
            cmdbuf.CopyBuffer(handle, handle, copy);
        });
        scheduler->Finish();
    }
};

TEST_F(WaitForIdleTest, WaitsForEveryStageIntoAllCommandsWithAMemoryBarrier) {
    Make();
    WaitBetweenTransfers();
    const Recorded recorded = TakeRecorded();
    ASSERT_EQ(recorded.waits.size(), 1u);
    EXPECT_EQ(recorded.waits[0][0], 0x10018FEu) << "lavapipe has transform feedback";
    EXPECT_EQ(recorded.waits[0][1], u32{VK_PIPELINE_STAGE_ALL_COMMANDS_BIT});
    EXPECT_EQ(recorded.waits[0][2], 1u);
    const std::vector<std::string> expected{"query.NotifyWFI", "buffer.lock",
                                            "buffer.AccumulateFlushes", "buffer.unlock"};
    const std::vector<std::string> calls = TakeCalls();
    ASSERT_GE(calls.size(), expected.size());
    EXPECT_EQ(std::vector<std::string>(calls.begin(), calls.begin() + 4), expected)
        << "then the scheduler's own calls of the query cache at the submission";
}

TEST_F(WaitForIdleTest, WithoutTransformFeedbackTheStagesLeaveItOut) {
    Make({.hidden_extensions = {"VK_EXT_transform_feedback"}});
    WaitBetweenTransfers();
    const Recorded recorded = TakeRecorded();
    ASSERT_EQ(recorded.waits.size(), 1u);
    EXPECT_EQ(recorded.waits[0][0], 0x18FEu);
    EXPECT_FALSE(rasterizer->HasDrawTransformFeedback());
}

// The rasterizer with the calls of its own channel base logged where they
// can be: creating and binding are virtual there, erasing is not, so the
// test asks the base whether it still knows a channel.
class ChannelSpyRasterizer final : public LogRasterizer {
public:
    using LogRasterizer::LogRasterizer;
    void CreateChannel(Tegra::Control::ChannelState& channel) override {
        Owned().log.Add("self.CreateChannel(" + std::to_string(channel.bind_id) + ")");
        LogRasterizer::CreateChannel(channel);
    }
    void BindToChannel(s32 id) override {
        Owned().log.Add("self.BindToChannel(" + std::to_string(id) + ")");
        LogRasterizer::BindToChannel(id);
    }
    bool KnowsChannel(s32 id) const {
        std::scoped_lock lock{config_mutex};
        return channel_map.contains(id);
    }
};

TEST_F(RasterizerCoreTest, ChannelCallsGoSelfTextureBufferPipelineQueryThenTheStateTracker) {
    Make();
    Engine().BindRasterizer(nullptr);
    rasterizer.reset();
    rasterizer = std::make_unique<ChannelSpyRasterizer>(*world->gpu, world->host1x.MemoryManager(),
                                                        world->window, *device, Allocator(),
                                                        *state_tracker, *scheduler);
    const auto& spy = static_cast<const ChannelSpyRasterizer&>(*rasterizer);
    rasterizer->InitializeChannel(*channel);
    const auto second = world->Channel();
    second->maxwell_3d_dirty.tables = {};
    TakeCalls();
    rasterizer->InitializeChannel(*second);
    const std::string id = std::to_string(second->bind_id);
    const std::vector<std::string> created{
        "self.CreateChannel(" + id + ")", "texture.CreateChannel(" + id + ")",
        "buffer.CreateChannel(" + id + ")", "pipeline.CreateChannel(" + id + ")",
        "query.CreateChannel(" + id + ")"};
    const std::vector<std::string> calls = TakeCalls();
    EXPECT_EQ(WithoutLocks(calls), created);
    ASSERT_GE(calls.size(), 2u);
    EXPECT_EQ(calls[1], "buffer.lock") << "texture and buffer under both mutexes";
    EXPECT_NE(second->maxwell_3d_dirty.tables, Tegra::Control::DirtyTables{})
        << "the state tracker set up the channel's tables";

    // The tracker changes channel before invalidating: the flags of the
    // channel left behind stay as they were.
    channel->maxwell_3d_dirty.flags.reset();
    second->maxwell_3d_dirty.flags.reset();
    rasterizer->BindChannel(*second);
    const std::vector<std::string> bound{
        "self.BindToChannel(" + id + ")", "texture.BindToChannel(" + id + ")",
        "buffer.BindToChannel(" + id + ")", "pipeline.BindToChannel(" + id + ")",
        "query.BindToChannel(" + id + ")"};
    EXPECT_EQ(WithoutLocks(TakeCalls()), bound);
    EXPECT_TRUE(second->maxwell_3d_dirty.flags.all()) << "all tracked state invalidated";
    EXPECT_TRUE(channel->maxwell_3d_dirty.flags.none()) << "the old channel's state untouched";

    rasterizer->BindChannel(*channel);
    TakeCalls();
    // Holding the buffer cache's mutex stops the release at the caches; by
    // then the rasterizer's own base has forgotten the channel.
    Owned().buffer_cache.access_mutex.lock();
    std::thread release([&] { rasterizer->ReleaseChannel(second->bind_id); });
    const bool forgotten_first =
        WaitFor([&] { return !spy.KnowsChannel(second->bind_id); }, std::chrono::seconds(10));
    const std::vector<std::string> before_caches = WithoutLocks(TakeCalls());
    Owned().buffer_cache.access_mutex.unlock();
    release.join();
    EXPECT_TRUE(forgotten_first);
    EXPECT_TRUE(before_caches.empty());
    const std::vector<std::string> erased{
        "texture.EraseChannel(" + id + ")", "buffer.EraseChannel(" + id + ")",
        "pipeline.EraseChannel(" + id + ")", "query.EraseChannel(" + id + ")"};
    EXPECT_EQ(WithoutLocks(TakeCalls()), erased);
}

// Finishing submits, and a submission resets the z-pass counter (21) on
// the calling thread: a destructor that finished before draining the
// worker would log the reset before the worker ran the slow command.
TEST_F(RasterizerCoreTest, DestructorDrainsTheWorkerBeforeFinishing) {
    Make();
    CallLog outside;
    Owned().log.mirror = &outside;
    scheduler->Record([&outside](Vulkan::vk::CommandBuffer) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        outside.Add("worker ran");
    });
    Engine().BindRasterizer(nullptr);
    rasterizer.reset();
    const std::vector<std::string> calls = outside.Take();
    const auto ran = std::ranges::find(calls, "worker ran");
    // Finishing ends the counting occlusion query: the sample counter is
    // paused (the guest's count kept), after the worker's last command.
    const auto paused = std::ranges::find(calls, "query.CounterEnable(21, false)");
    ASSERT_NE(ran, calls.end());
    ASSERT_NE(paused, calls.end()) << "the destructor finishes the scheduler";
    EXPECT_LT(ran, paused);
}

TEST_F(RasterizerCoreTest, UniformBuffersAndDiskResourcesAreForwarded) {
    Make();
    rasterizer->BindGraphicsUniformBuffer(4, 17, 0x1234000, 0x100);
    rasterizer->DisableGraphicsUniformBuffer(4, 17);
    rasterizer->LoadDiskResources(0x0100000000010000ULL, {}, {});
    const std::vector<std::string> expected{
        "buffer.lock", "buffer.BindGraphicsUniformBuffer(4, 17, 0x1234000, 256)", "buffer.unlock",
        "buffer.lock", "buffer.DisableGraphicsUniformBuffer(4, 17)", "buffer.unlock",
        "pipeline.LoadDiskResources(0x100000000010000)"};
    EXPECT_EQ(TakeCalls(), expected);
}

} // namespace RasterizerCoreTests
} // namespace VkBench
