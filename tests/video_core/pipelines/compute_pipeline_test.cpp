// Compute pipelines on lavapipe with the validation layers: a storage
// buffer filled by a dispatch, the push-descriptor limit, the layout's push
// range, the subgroup size required where the compute range allows it, the
// recorded wait for a running build, and failed builds and oversized
// descriptor lists whose dispatches are skipped.
#include <chrono>
#include <future>
#include <string>
#include <thread>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "common/settings.h"
#include "configure_fakes.h"
#include "pipeline_fixture.h"
#include "video_core/renderer_vulkan/pipelines/vk_compute_pipeline.h"
#include "video_core/renderer_vulkan/vk_stall_probe.h"
#include "video_core/vulkan_common/vulkan_device.h"
#include "video_core/vulkan_common/vulkan_memory_allocator.h"

namespace PipelineTests {
namespace {

using Vulkan::ComputePipeline;

// Passed to every pipeline made by Make. The failure test looks for it in the log as 16
// hexadecimal digits.
constexpr u64 PROGRAM_HASH = 0xC0FFEE0012345678ULL;
// Sets the buffer size (64 * 4 = 256 bytes), the group count and the number of words checked. Keep
// it a multiple of 32, since Dispatch divides by that.
constexpr u32 NUM_VALUES = 64;

// One storage buffer binding of `count` elements (the shader uses the
// first).
Shader::Info StorageInfo(u32 count) {
    Shader::Info info{};
    info.storage_descriptors.push_back(
        {.cbuf_index = 0, .cbuf_offset = 0, .count = count, .is_written = true});
    return info;
}

// One binding that is an array of `count` descriptors. It raises NumDescriptors by `count`, which
// lets a test reach a descriptor limit with the same shader module.
Shader::TextureBufferDescriptor TexelBuffers(u32 count) {
    Shader::TextureBufferDescriptor descriptor{};
    descriptor.count = count;
    return descriptor;
}

// Base of the other fixtures here. They call PipelineTest::SetUp directly and not the SetUp below,
// because their overrides have to be in place before MakeRenderer runs.
class ComputePipelineTest : public PipelineTest {
protected:
    void SetUp() override {
        PipelineTest::SetUp();
        // A skip in the base SetUp returns from that function alone, so it has to be looked for
        // here before the renderer is made.
        if (IsSkipped()) {
            return;
        }
        MakeRenderer(validation);
    }

    // Without a worker the build runs inside the constructor and has ended when this returns. With
    // one it is queued, and the pipeline may come back unbuilt.
    std::unique_ptr<ComputePipeline> Make(const Shader::Info& info,
                                          Common::StatefulThreadWorker<void>* worker = nullptr,
                                          ZirerOvod::ShaderNotify* shader_notify = nullptr) {
        return std::make_unique<ComputePipeline>(*device, *scheduler, driver_cache,
                                                 *descriptor_pool, *descriptor_queue, worker,
                                                 nullptr, shader_notify, info,
                                                 Module(StorageFillComp()), PROGRAM_HASH);
    }

    // Placed in Download memory because ExpectFilled reads the result through the mapping. Nothing
    // is written to the buffer here.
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
        // Space is acquired for the full descriptor count before any entry is added. A failed
        // ASSERT leaves this helper and not the calling test, which goes on to its next statement.
        ASSERT_TRUE(descriptor_queue->Acquire(*scheduler, pipeline.NumDescriptors()));
        descriptor_queue->AddBuffer(*values, 0, NUM_VALUES * sizeof(u32));
        // Starts at 1 because the storage buffer is descriptor 0. With StorageInfo(1) alone the
        // count is 1, the loop does not run and the null view is not used; with 32 texel buffers
        // the same view is added 32 times.
        for (u32 index = 1; index < pipeline.NumDescriptors(); ++index) {
            descriptor_queue->AddTexelBuffer(texels);
        }
        // Comes before the dispatch is recorded, so that the pipeline and its descriptors are
        // bound ahead of it in the command stream.
        ASSERT_TRUE(pipeline.ConfigureDispatch({}));
        // 64 / 32 gives 2 groups, and with 32 invocations in a group that is one invocation for
        // each value.
        scheduler->Record(
            [](Vulkan::vk::CommandBuffer cmdbuf) { cmdbuf.Dispatch(NUM_VALUES / 32, 1, 1); });
    }

    // Call it after Finish; before that the dispatch may not have run yet.
    void ExpectFilled(const Vulkan::vk::Buffer& values) {
        // Makes the device's writes visible to the host where the memory is not coherent; without
        // it the loop could read stale words.
        values.Invalidate();
        const auto* words = reinterpret_cast<const u32*>(values.Mapped().data());
        for (u32 index = 0; index < NUM_VALUES; ++index) {
            // Word 0 must hold 1, word 1 must hold 4 and word 63 must hold 190. None of the
            // expected values is 0, so an untouched zeroed buffer fails at the first word.
            ASSERT_EQ(words[index], index * 3 + 1) << index;
        }
    }

    // Handed to MakeRenderer by this fixture and the spy fixture; the two failure fixtures pass
    // false instead.
    bool validation = true;
};

TEST_F(ComputePipelineTest, DispatchFillsTheStorageBuffer) {
    const auto pipeline = Make(StorageInfo(1));
    ASSERT_TRUE(pipeline->IsBuilt());
    // IsBuilt is also true after a failed build, so the handle is what shows that this one
    // succeeded.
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
    // The larger pipeline puts push_limit texel buffers in one stage, and Vulkan counts those
    // against the sampled image limit. A push limit equal to that limit still passes; one above it
    // would make the layout invalid.
    if (!device->Extensions().push_descriptor ||
        push_limit > device->GetLimits().maxPerStageDescriptorSampledImages) {
        GTEST_SKIP() << "no push descriptors, or a limit this test does not reach";
    }
    Shader::Info within_info = StorageInfo(1);
    // Together with the storage buffer this lands exactly on the limit. If the device can push 32,
    // 31 + 1 = 32 is still pushed, while the 32 + 1 = 33 below is not.
    within_info.texture_buffer_descriptors.push_back(TexelBuffers(push_limit - 1));
    const auto within = Make(within_info);
    EXPECT_TRUE(within->UsesPushDescriptor());
    Shader::Info beyond_info = StorageInfo(1);
    beyond_info.texture_buffer_descriptors.push_back(TexelBuffers(push_limit));
    const auto beyond = Make(beyond_info);
    EXPECT_EQ(beyond->NumDescriptors(), push_limit + 1);
    EXPECT_FALSE(beyond->UsesPushDescriptor());

    // Nothing fills this buffer. It exists so that the texel descriptors refer to a valid view,
    // and the result checked is the storage buffer alone.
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
    // Declared after the buffer it looks into, so it is destroyed first.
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
    // Calls made while the two pipelines were created are forgotten, so the counts below belong to
    // the one dispatch. They are read after Finish, once the recorded commands have run.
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
    // With a single thread, the job waiting on the gate keeps the build behind it from starting.
    // That makes the IsBuilt check below certain and not a matter of timing.
    Common::StatefulThreadWorker<void> worker(1, "VkPipelineBuilder");
    std::promise<void> gate;
    std::shared_future<void> opened = gate.get_future().share();
    worker.QueueWork([opened] { opened.wait(); });
    const auto pipeline = Make(StorageInfo(1), &worker);
    EXPECT_FALSE(pipeline->IsBuilt());
    const auto values = MakeValues();
    // The counter is global and other tests may have raised it, so differences from this value are
    // compared and not totals.
    const u64 waits_before = Vulkan::StallProbe::build_wait_count.load();
    Dispatch(*pipeline, values);
    scheduler->DispatchWork();
    // Gives the recorded commands time to reach the wait while the gate is still closed; opened at
    // once, the build could end before anything waited for it.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // Has to come before Finish: the recorded wait needs the build, and the build needs the gate,
    // so finishing first would hang.
    gate.set_value();
    ASSERT_TRUE(scheduler->Finish());
    ExpectFilled(values);
    const u64 expected = Vulkan::StallProbe::Enabled() ? 1 : 0;
    EXPECT_EQ(Vulkan::StallProbe::build_wait_count.load() - waits_before, expected);
    // The build has ended by now, so this dispatch must leave the difference where it was, at 1
    // with the probe on or 0 with it off.
    Dispatch(*pipeline, values);
    ASSERT_TRUE(scheduler->Finish());
    EXPECT_EQ(Vulkan::StallProbe::build_wait_count.load() - waits_before, expected);
}

// Each dispatch logs its bind in the GPU log, none with the Vulkan calls
// switched off.
TEST_F(ComputePipelineTest, BindsGoToTheGpuLog) {
    const auto pipeline = Make(StorageInfo(1));
    const auto values = MakeValues();
    ScopedGpuLog log;
    Dispatch(*pipeline, values);
    Dispatch(*pipeline, values);
    // The switch goes back on before Finish. A bind line written as late as the execution of the
    // commands could therefore appear as a third one, so this also checks that the setting counts
    // when the dispatch is configured.
    Settings::values.gpu_log_vulkan_calls.SetValue(false);
    Dispatch(*pipeline, values);
    Settings::values.gpu_log_vulkan_calls.SetValue(true);
    ASSERT_TRUE(scheduler->Finish());
    const std::string bind = "[Pipeline] Bind Compute pipeline: compute pipeline";
    EXPECT_EQ(log.Lines("[Pipeline] Bind"), (std::vector<std::string>{bind, bind}));
}

// The shader notify counts a build queued behind a blocked job until the job
// has run, and an inline build not at all once the constructor returns.
TEST_F(ComputePipelineTest, ShaderNotifyCountsABuildUntilItEnds) {
    // Declared before the worker and the pipelines, so it outlives the builds that report to it
    // through a pointer.
    ZirerOvod::ShaderNotify notify;
    Common::StatefulThreadWorker<void> worker(1, "VkPipelineBuilder");
    std::promise<void> gate;
    std::shared_future<void> opened = gate.get_future().share();
    worker.QueueWork([opened] { opened.wait(); });
    const auto queued = Make(StorageInfo(1), &worker, &notify);
    EXPECT_EQ(notify.ShadersBuilding(), 1u);
    // Built inline while the queued build is still held. The started count goes from 1 to 2, but
    // the number building is back at 1 when the constructor returns.
    const auto built = Make(StorageInfo(1), nullptr, &notify);
    EXPECT_TRUE(built->IsBuilt());
    EXPECT_EQ(notify.BuildsStarted(), 2u);
    EXPECT_EQ(notify.ShadersBuilding(), 1u);
    gate.set_value();
    // Waits for the queued build to end; after it both builds are completed and none is left
    // building, 2 - 2 = 0.
    worker.WaitForRequests();
    EXPECT_TRUE(queued->IsBuilt());
    EXPECT_NE(queued->Handle(), VK_NULL_HANDLE);
    EXPECT_EQ(notify.BuildsCompleted(), 2u);
    EXPECT_EQ(notify.ShadersBuilding(), 0u);
}

// Spies on pipeline creation: the push-constant ranges of each pipeline
// layout and the subgroup size each compute stage requires (0 for none).
// The requirement is taken off before the driver sees it, since lavapipe's
// own range (8 only) does not hold 32; the device is told a range that
// does, for the stages the test names.
std::vector<VkPushConstantRange> g_push_ranges;
// Globals, because a Vulkan entry point is a plain function with no place for user data. There is
// no lock: the spy tests build without a worker, on the test's own thread.
std::vector<u32> g_required_subgroup_sizes;
// Read by ReportSubgroupSizes whenever properties are queried, so it has to be set before the
// renderer is made.
VkShaderStageFlags g_required_size_stages = 0;

// Finds the entry point behind an override, so that a spy can pass its call on. The cast checks
// nothing: PFN must be the type that belongs to `name`.
template <typename PFN>
PFN RealEntry(const char* name) {
    VkBench::Interposer& interposer = VkBench::Interposer::Current();
    return reinterpret_cast<PFN>(interposer.Real(interposer.LastInstance(), name));
}

VKAPI_ATTR void VKAPI_CALL ReportSubgroupSizes(VkPhysicalDevice physical,
                                               VkPhysicalDeviceProperties2* properties) {
    // The driver fills the chain first; changed before this call, the values would be overwritten.
    RealEntry<PFN_vkGetPhysicalDeviceProperties2>("vkGetPhysicalDeviceProperties2")(physical,
                                                                                    properties);
    for (auto* s = static_cast<VkBaseOutStructure*>(properties->pNext); s; s = s->pNext) {
        if (s->sType == VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_SUBGROUP_SIZE_CONTROL_PROPERTIES) {
            auto* sizes = reinterpret_cast<VkPhysicalDeviceSubgroupSizeControlProperties*>(s);
            // The driver's minimum is left alone, so a range of 8 to 8 becomes 8 to 32 and now
            // holds 32. If the query does not chain this structure, nothing is altered.
            sizes->maxSubgroupSize = 32;
            sizes->requiredSubgroupSizeStages = g_required_size_stages;
        }
    }
}

VKAPI_ATTR VkResult VKAPI_CALL SpyCreatePipelineLayout(VkDevice device,
                                                       const VkPipelineLayoutCreateInfo* info,
                                                       const VkAllocationCallbacks* allocator,
                                                       VkPipelineLayout* layout) {
    // Appends, so the list covers all layouts created since SetUp cleared it, and a size of 1
    // means one range in total. A layout without ranges adds nothing.
    g_push_ranges.insert(g_push_ranges.end(), info->pPushConstantRanges,
                         info->pPushConstantRanges + info->pushConstantRangeCount);
    return RealEntry<PFN_vkCreatePipelineLayout>("vkCreatePipelineLayout")(device, info,
                                                                           allocator, layout);
}

VKAPI_ATTR VkResult VKAPI_CALL SpyCreateComputePipelines(VkDevice device, VkPipelineCache cache,
                                                         u32 count,
                                                         const VkComputePipelineCreateInfo* infos,
                                                         const VkAllocationCallbacks* allocator,
                                                         VkPipeline* pipelines) {
    // The caller's structures are const, so the change is made in copies. They are shallow:
    // everything they point to still belongs to the caller and is left as it was.
    std::vector<VkComputePipelineCreateInfo> passed(infos, infos + count);
    for (VkComputePipelineCreateInfo& info : passed) {
        // Stays 0 when the chain holds no requirement, so a pipeline without one still leaves an
        // entry in the list.
        u32 required = 0;
        const auto* chained = static_cast<const VkBaseInStructure*>(info.stage.pNext);
        for (; chained != nullptr; chained = chained->pNext) {
            if (chained->sType ==
                VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_REQUIRED_SUBGROUP_SIZE_CREATE_INFO) {
                required = reinterpret_cast<
                               const VkPipelineShaderStageRequiredSubgroupSizeCreateInfo*>(chained)
                               ->requiredSubgroupSize;
            }
        }
        g_required_subgroup_sizes.push_back(required);
        // Cuts off the stage's whole chain, not just the size requirement; a test that needs
        // another structure there to reach the driver would have to keep it.
        info.stage.pNext = nullptr;
    }
    return RealEntry<PFN_vkCreateComputePipelines>("vkCreateComputePipelines")(
        device, cache, count, passed.data(), allocator, pipelines);
}

// SetUp installs the spies but makes no renderer. Each test has to call MakeRenderer or
// MakeReporting before it uses the device or Make.
class ComputePipelineSpyTest : public ComputePipelineTest {
protected:
    void SetUp() override {
        PipelineTest::SetUp();
        if (IsSkipped()) {
            return;
        }
        // Globals keep their contents from one test to the next, so they are emptied here for the
        // exact comparisons in the tests.
        g_push_ranges.clear();
        g_required_subgroup_sizes.clear();
        interposer->Override("vkCreatePipelineLayout", &SpyCreatePipelineLayout);
        interposer->Override("vkCreateComputePipelines", &SpyCreateComputePipelines);
    }
    // Both the stage mask and the override must be in place before MakeRenderer, since the device
    // is to see the altered properties when it is created.
    void MakeReporting(VkShaderStageFlags required_size_stages) {
        g_required_size_stages = required_size_stages;
        interposer->Override("vkGetPhysicalDeviceProperties2", &ReportSubgroupSizes);
        MakeRenderer(validation);
    }
};

// The layout has one push range for the compute stage: 44 bytes at 0.
TEST_F(ComputePipelineSpyTest, TheLayoutHasA44BytePushRange) {
    MakeRenderer(validation);
    const auto pipeline = Make(StorageInfo(1));
    ASSERT_NE(pipeline->Handle(), VK_NULL_HANDLE);
    // Asserted and not merely expected, because the lines below index element 0.
    ASSERT_EQ(g_push_ranges.size(), 1u);
    EXPECT_EQ(g_push_ranges[0].stageFlags, VkShaderStageFlags{VK_SHADER_STAGE_COMPUTE_BIT});
    EXPECT_EQ(g_push_ranges[0].offset, 0u);
    EXPECT_EQ(g_push_ranges[0].size, 44u);
    // Lavapipe's own range does not hold the guest's 32.
    EXPECT_EQ(g_required_subgroup_sizes, std::vector<u32>{0});
}

// A device whose compute range holds 32 gets the requirement chained to the
// stage; one that cannot require sizes for compute does not.
TEST_F(ComputePipelineSpyTest, SubgroupSize32IsRequiredWhereTheComputeRangeHoldsIt) {
    MakeReporting(VK_SHADER_STAGE_COMPUTE_BIT | VK_SHADER_STAGE_FRAGMENT_BIT);
    // Without the extension no size would be required whatever the range says, so the test first
    // makes sure it is on.
    ASSERT_TRUE(device->Extensions().subgroup_size_control);
    const auto pipeline = Make(StorageInfo(1));
    ASSERT_NE(pipeline->Handle(), VK_NULL_HANDLE);
    // The braces make a list of one element with the value 32: one pipeline was created, and it
    // asked for 32.
    EXPECT_EQ(g_required_subgroup_sizes, std::vector<u32>{32});
}

TEST_F(ComputePipelineSpyTest, NoSubgroupSizeIsRequiredWhereComputeCannotRequireOne) {
    // The reported maximum is 32 here as well. The compute bit missing from the mask is the one
    // difference from the test above, so it alone must hold the requirement back.
    MakeReporting(VK_SHADER_STAGE_FRAGMENT_BIT);
    ASSERT_TRUE(device->Extensions().subgroup_size_control);
    const auto pipeline = Make(StorageInfo(1));
    ASSERT_NE(pipeline->Handle(), VK_NULL_HANDLE);
    EXPECT_EQ(g_required_subgroup_sizes, std::vector<u32>{0});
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
        // Installed before the renderer is made; from then on every compute pipeline creation in
        // the test fails.
        interposer->Override("vkCreateComputePipelines", &FailingCreateComputePipelines);
        MakeRenderer(false);
    }
};

TEST_F(ComputePipelineFailureTest, FailedBuildLogsOnceAndBindsNothing) {
    ZirerOvod::ShaderNotify notify;
    const auto pipeline = Make(StorageInfo(1), nullptr, &notify);
    // Built means that the build has ended, not that it worked; the null handle below tells the
    // two apart.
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
    // Drops the build's own error, so that the count of 0 at the end speaks for the two dispatches
    // alone: they must not log the failure again.
    VkBench::ClearCapturedLines();
    const auto values = MakeValues();
    interposer->ResetCounts();
    for (int dispatch = 0; dispatch < 2; ++dispatch) {
        // Written out instead of calling Dispatch, which asserts that the configuration succeeds
        // and then records a dispatch.
        ASSERT_TRUE(descriptor_queue->Acquire(*scheduler, pipeline->NumDescriptors()));
        descriptor_queue->AddBuffer(*values, 0, NUM_VALUES * sizeof(u32));
        EXPECT_FALSE(pipeline->ConfigureDispatch({})) << "the dispatch is to be skipped";
    }
    EXPECT_TRUE(pipeline->HasFailed());
    ASSERT_TRUE(scheduler->Finish());
    EXPECT_EQ(interposer->Count("vkCmdBindPipeline"), 0u);
    EXPECT_EQ(VkBench::CountAtLeast(Common::Log::Level::Warning), 0u);
}

// Configured while the build runs, the dispatch cannot know the outcome: the
// configuration records the wait and answers true, and once the build has
// failed the pipeline says so, which the recorded dispatch checks.
TEST_F(ComputePipelineFailureTest, ABuildThatFailsAfterTheConfigurationIsReportedAtExecution) {
    // The gate holds the single worker, so the failing build cannot start before the configuration
    // has been answered.
    Common::StatefulThreadWorker<void> worker(1, "VkPipelineBuilder");
    std::promise<void> gate;
    std::shared_future<void> opened = gate.get_future().share();
    worker.QueueWork([opened] { opened.wait(); });
    const auto pipeline = Make(StorageInfo(1), &worker);
    const auto values = MakeValues();
    ASSERT_TRUE(descriptor_queue->Acquire(*scheduler, pipeline->NumDescriptors()));
    descriptor_queue->AddBuffer(*values, 0, NUM_VALUES * sizeof(u32));
    EXPECT_TRUE(pipeline->ConfigureDispatch({}));
    EXPECT_FALSE(pipeline->HasFailed());
    bool failed_at_execution = false;
    // Takes the place of a recorded dispatch and asks at the moment one would run. The captures by
    // reference hold because Finish runs the command before the locals go away.
    scheduler->Record([&pipeline, &failed_at_execution](Vulkan::vk::CommandBuffer) {
        failed_at_execution = pipeline->HasFailed();
    });
    // Opened after everything is recorded and before Finish, which would otherwise wait for a
    // build that cannot start.
    gate.set_value();
    ASSERT_TRUE(scheduler->Finish());
    EXPECT_TRUE(failed_at_execution);
    EXPECT_EQ(interposer->Count("vkCmdBindPipeline"), 0u);
    VkBench::ClearCapturedLines();
}

// Fails at the set layout, ahead of the pipeline itself, and does not look at the bindings it is
// given. This lets a test ask for descriptor counts a driver would not take.
VKAPI_ATTR VkResult VKAPI_CALL FailingCreateSetLayout(VkDevice,
                                                      const VkDescriptorSetLayoutCreateInfo*,
                                                      const VkAllocationCallbacks*,
                                                      VkDescriptorSetLayout* layout) {
    *layout = VK_NULL_HANDLE;
    return VK_ERROR_OUT_OF_HOST_MEMORY;
}

// Builds fail at their first object, so that layouts beyond the device's
// limits never reach the driver.
class ComputePipelineLayoutFailureTest : public ComputePipelineTest {
protected:
    void SetUp() override {
        PipelineTest::SetUp();
        if (IsSkipped()) {
            return;
        }
        interposer->Override("vkCreateDescriptorSetLayout", &FailingCreateSetLayout);
        MakeRenderer(false);
    }
};

// Descriptors that cannot fit a frame's queue bind nothing: the
// configuration answers false before touching the caches.
TEST_F(ComputePipelineLayoutFailureTest, DescriptorsBeyondTheQueueBindNothing) {
    // The texel buffers alone are as many as a frame's whole payload size; the storage buffer
    // makes it one more, which is the too_many + 1 in the expected message.
    const u32 too_many = static_cast<u32>(Vulkan::UpdateDescriptorQueue::FRAME_PAYLOAD_SIZE);
    Shader::Info info = StorageInfo(1);
    info.texture_buffer_descriptors.push_back(TexelBuffers(too_many));
    const auto pipeline = Make(info);
    // The failed build has logged by now; clearing leaves the message of the configuration to be
    // counted.
    VkBench::ClearCapturedLines();
    ConfigureFakes::Guest guest;
    // The fake notes the calls it receives in log.lines, so an empty list shows that the
    // configuration gave up before it reached the buffer cache.
    ConfigureFakes::BufferCache buffers(*descriptor_queue);
    ConfigureFakes::TextureCache textures;
    EXPECT_FALSE(Vulkan::ConfigureCompute(*pipeline, guest, buffers, textures));
    EXPECT_TRUE(buffers.log.lines.empty());
    EXPECT_EQ(VkBench::LinesContaining(fmt::format("Dispatch not bound: {} descriptors do not fit",
                                                   too_many + 1))
                  .size(),
              1u);
    // The bind count is read after this, when anything that had been recorded would have run.
    ASSERT_TRUE(scheduler->Finish());
    EXPECT_EQ(interposer->Count("vkCmdBindPipeline"), 0u);
    VkBench::ClearCapturedLines();
}

} // namespace
} // namespace PipelineTests
