// Compute pipelines on lavapipe with the validation layers: a storage
// buffer filled by a dispatch, the push-descriptor limit, the recorded
// wait for a running build and a failed build that binds nothing.
#include <chrono>
#include <future>
#include <string>
#include <thread>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "pipeline_fixture.h"
#include "video_core/renderer_vulkan/vk_compute_pipeline.h"
#include "video_core/renderer_vulkan/vk_stall_probe.h"
#include "video_core/vulkan_common/vulkan_device.h"
#include "video_core/vulkan_common/vulkan_memory_allocator.h"

namespace PipelineTests {
namespace {

using Vulkan::ComputePipeline;

constexpr u64 PROGRAM_HASH = 0xC0FFEE0012345678ULL;
constexpr u32 NUM_VALUES = 64;

// One storage buffer binding of `count` elements (the shader uses the
// first).
Shader::Info StorageInfo(u32 count) {
    Shader::Info info{};
    info.storage_descriptors.push_back(
        {.cbuf_index = 0, .cbuf_offset = 0, .count = count, .is_written = true});
    return info;
}

Shader::TextureBufferDescriptor TexelBuffers(u32 count) {
    Shader::TextureBufferDescriptor descriptor{};
    descriptor.count = count;
    return descriptor;
}

class ComputePipelineTest : public PipelineTest {
protected:
    void SetUp() override {
        PipelineTest::SetUp();
        if (IsSkipped()) {
            return;
        }
        MakeRenderer(validation);
    }

    std::unique_ptr<ComputePipeline> Make(const Shader::Info& info,
                                          Common::StatefulThreadWorker<void>* worker = nullptr,
                                          ZirerOvod::ShaderNotify* shader_notify = nullptr) {
        return std::make_unique<ComputePipeline>(*device, *scheduler, driver_cache,
                                                 *descriptor_pool, *descriptor_queue, worker,
                                                 nullptr, shader_notify, info,
                                                 Module(StorageFillComp()), PROGRAM_HASH);
    }

    Vulkan::vk::Buffer MakeValues() {
        return Allocator().CreateBuffer(
            {
                .sType = VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO,
                .pNext = nullptr,
                .flags = 0,
                .size = NUM_VALUES * sizeof(u32),
                .usage = VK_BUFFER_USAGE_STORAGE_BUFFER_BIT,
                .sharingMode = VK_SHARING_MODE_EXCLUSIVE,
                .queueFamilyIndexCount = 0,
                .pQueueFamilyIndices = nullptr,
            },
            Vulkan::MemoryUsage::Download);
    }

    // Writes the storage buffer (`values`) and any texel buffers (`texels`),
    // configures and records one dispatch of NUM_VALUES invocations.
    void Dispatch(ComputePipeline& pipeline, const Vulkan::vk::Buffer& values,
                  VkBufferView texels = VK_NULL_HANDLE) {
        ASSERT_TRUE(descriptor_queue->Acquire(*scheduler, pipeline.NumDescriptors()));
        descriptor_queue->AddBuffer(*values, 0, NUM_VALUES * sizeof(u32));
        for (u32 index = 1; index < pipeline.NumDescriptors(); ++index) {
            descriptor_queue->AddTexelBuffer(texels);
        }
        pipeline.ConfigureDispatch({});
        scheduler->Record(
            [](Vulkan::vk::CommandBuffer cmdbuf) { cmdbuf.Dispatch(NUM_VALUES / 32, 1, 1); });
    }

    void ExpectFilled(const Vulkan::vk::Buffer& values) {
        values.Invalidate();
        const auto* words = reinterpret_cast<const u32*>(values.Mapped().data());
        for (u32 index = 0; index < NUM_VALUES; ++index) {
            ASSERT_EQ(words[index], index * 3 + 1) << index;
        }
    }

    bool validation = true;
};

TEST_F(ComputePipelineTest, DispatchFillsTheStorageBuffer) {
    const auto pipeline = Make(StorageInfo(1));
    ASSERT_TRUE(pipeline->IsBuilt());
    ASSERT_NE(pipeline->Handle(), VK_NULL_HANDLE);
    const auto values = MakeValues();
    Dispatch(*pipeline, values);
    ASSERT_TRUE(scheduler->Finish());
    ExpectFilled(values);
}

// One more descriptor than the device can push (the storage buffer and an
// array of texel buffers): allocated sets, same result.
TEST_F(ComputePipelineTest, BeyondThePushLimitUsesAllocatedSets) {
    const u32 push_limit = device->Properties().push_descriptor.maxPushDescriptors;
    if (!device->Extensions().push_descriptor ||
        push_limit > device->GetLimits().maxPerStageDescriptorSampledImages) {
        GTEST_SKIP() << "no push descriptors, or a limit this test does not reach";
    }
    Shader::Info within_info = StorageInfo(1);
    within_info.texture_buffer_descriptors.push_back(TexelBuffers(push_limit - 1));
    const auto within = Make(within_info);
    EXPECT_TRUE(within->UsesPushDescriptor());
    Shader::Info beyond_info = StorageInfo(1);
    beyond_info.texture_buffer_descriptors.push_back(TexelBuffers(push_limit));
    const auto beyond = Make(beyond_info);
    EXPECT_EQ(beyond->NumDescriptors(), push_limit + 1);
    EXPECT_FALSE(beyond->UsesPushDescriptor());

    const Vulkan::vk::Buffer texel_buffer = Allocator().CreateBuffer(
        {
            .sType = VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO,
            .pNext = nullptr,
            .flags = 0,
            .size = 256,
            .usage = VK_BUFFER_USAGE_UNIFORM_TEXEL_BUFFER_BIT,
            .sharingMode = VK_SHARING_MODE_EXCLUSIVE,
            .queueFamilyIndexCount = 0,
            .pQueueFamilyIndices = nullptr,
        },
        Vulkan::MemoryUsage::DeviceLocal);
    const Vulkan::vk::BufferView texels = device->GetLogical().CreateBufferView({
        .sType = VK_STRUCTURE_TYPE_BUFFER_VIEW_CREATE_INFO,
        .pNext = nullptr,
        .flags = 0,
        .buffer = *texel_buffer,
        .format = VK_FORMAT_R32_UINT,
        .offset = 0,
        .range = VK_WHOLE_SIZE,
    });
    const auto values = MakeValues();
    interposer->ResetCounts();
    Dispatch(*beyond, values, *texels);
    ASSERT_TRUE(scheduler->Finish());
    EXPECT_EQ(interposer->Count("vkCmdBindDescriptorSets"), 1u);
    EXPECT_EQ(interposer->Count("vkCmdPushDescriptorSetWithTemplateKHR"), 0u);
    ExpectFilled(values);
}

// A dispatch configured while the build waits behind a blocked job records
// a wait that the worker honours; one configured after it records none
// (counted by the stall probe when it is switched on).
TEST_F(ComputePipelineTest, BuildWaitIsRecorded) {
    Common::StatefulThreadWorker<void> worker(1, "VkPipelineBuilder");
    std::promise<void> gate;
    std::shared_future<void> opened = gate.get_future().share();
    worker.QueueWork([opened] { opened.wait(); });
    const auto pipeline = Make(StorageInfo(1), &worker);
    EXPECT_FALSE(pipeline->IsBuilt());
    const auto values = MakeValues();
    const u64 waits_before = Vulkan::StallProbe::build_wait_count.load();
    Dispatch(*pipeline, values);
    scheduler->DispatchWork();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    gate.set_value();
    ASSERT_TRUE(scheduler->Finish());
    ExpectFilled(values);
    const u64 expected = Vulkan::StallProbe::Enabled() ? 1 : 0;
    EXPECT_EQ(Vulkan::StallProbe::build_wait_count.load() - waits_before, expected);
    Dispatch(*pipeline, values);
    ASSERT_TRUE(scheduler->Finish());
    EXPECT_EQ(Vulkan::StallProbe::build_wait_count.load() - waits_before, expected);
}

// The shader notify counts a build queued behind a blocked job until the job
// has run, and an inline build not at all once the constructor returns.
TEST_F(ComputePipelineTest, ShaderNotifyCountsABuildUntilItEnds) {
    ZirerOvod::ShaderNotify notify;
    Common::StatefulThreadWorker<void> worker(1, "VkPipelineBuilder");
    std::promise<void> gate;
    std::shared_future<void> opened = gate.get_future().share();
    worker.QueueWork([opened] { opened.wait(); });
    const auto queued = Make(StorageInfo(1), &worker, &notify);
    EXPECT_EQ(notify.ShadersBuilding(), 1u);
    const auto built = Make(StorageInfo(1), nullptr, &notify);
    EXPECT_TRUE(built->IsBuilt());
    EXPECT_EQ(notify.BuildsStarted(), 2u);
    EXPECT_EQ(notify.ShadersBuilding(), 1u);
    gate.set_value();
    worker.WaitForRequests();
    EXPECT_TRUE(queued->IsBuilt());
    EXPECT_NE(queued->Handle(), VK_NULL_HANDLE);
    EXPECT_EQ(notify.BuildsCompleted(), 2u);
    EXPECT_EQ(notify.ShadersBuilding(), 0u);
}

VKAPI_ATTR VkResult VKAPI_CALL FailingCreateComputePipelines(VkDevice, VkPipelineCache, u32 count,
                                                             const VkComputePipelineCreateInfo*,
                                                             const VkAllocationCallbacks*,
                                                             VkPipeline* pipelines) {
    for (u32 index = 0; index < count; ++index) {
        pipelines[index] = VK_NULL_HANDLE;
    }
    return VK_ERROR_OUT_OF_HOST_MEMORY;
}

class ComputePipelineFailureTest : public ComputePipelineTest {
protected:
    void SetUp() override {
        PipelineTest::SetUp();
        if (IsSkipped()) {
            return;
        }
        interposer->Override("vkCreateComputePipelines", &FailingCreateComputePipelines);
        MakeRenderer(false);
    }
};

TEST_F(ComputePipelineFailureTest, FailedBuildLogsOnceAndBindsNothing) {
    ZirerOvod::ShaderNotify notify;
    const auto pipeline = Make(StorageInfo(1), nullptr, &notify);
    EXPECT_TRUE(pipeline->IsBuilt());
    // The failed build has ended for the shader notify.
    EXPECT_EQ(notify.BuildsStarted(), 1u);
    EXPECT_EQ(notify.ShadersBuilding(), 0u);
    EXPECT_EQ(pipeline->Handle(), VK_NULL_HANDLE);
    EXPECT_EQ(VkBench::LinesContaining(fmt::format("Failed to build compute pipeline {:016X}: "
                                                   "VK_ERROR_OUT_OF_HOST_MEMORY",
                                                   PROGRAM_HASH))
                  .size(),
              1u);
    VkBench::ClearCapturedLines();
    const auto values = MakeValues();
    interposer->ResetCounts();
    for (int dispatch = 0; dispatch < 2; ++dispatch) {
        ASSERT_TRUE(descriptor_queue->Acquire(*scheduler, pipeline->NumDescriptors()));
        descriptor_queue->AddBuffer(*values, 0, NUM_VALUES * sizeof(u32));
        pipeline->ConfigureDispatch({});
    }
    ASSERT_TRUE(scheduler->Finish());
    EXPECT_EQ(interposer->Count("vkCmdBindPipeline"), 0u);
    EXPECT_EQ(VkBench::CountAtLeast(Common::Log::Level::Warning), 0u);
}

} // namespace
} // namespace PipelineTests
