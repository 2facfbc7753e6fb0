/*
 * Builds a compute pipeline, on a worker thread if one is given, and records the commands that
 * bind it for a dispatch. The constructor gathers what needs no Vulkan objects and then queues or
 * runs Build, which creates the layouts, the descriptor path and the pipeline and finally sets
 * is_built, even after a caught failure. ConfigureDispatch may run before that: it records a wait
 * ahead of the bind, so the scheduler's commands find the build finished. A null pipeline after
 * the wait means the build failed, and the bind is skipped.
 */
#include <algorithm>
#include <chrono>
#include <exception>

#include "common/logging/log.h"
#include "common/settings.h"
#include "video_core/gpu_logging/gpu_logging.h"
#include "video_core/renderer_vulkan/pipelines/pipeline_statistics.h"
#include "video_core/renderer_vulkan/pipelines/vk_compute_pipeline.h"
#include "video_core/renderer_vulkan/vk_descriptor_layout_builder.h"
#include "video_core/renderer_vulkan/vk_scheduler.h"
#include "video_core/renderer_vulkan/vk_stall_probe.h"
#include "video_core/renderer_vulkan/vk_update_descriptor.h"
#include "video_core/shader_notify.h"
#include "video_core/vulkan_common/vulkan_device.h"

namespace Vulkan {
namespace ComputePipelineDetail {

// The guest's warp size.
constexpr u32 GUEST_SUBGROUP_SIZE = 32;

// Sums array sizes rather than entries: two descriptors with counts 1 and 4 give 5.
template <typename Descriptors>
u32 CountElements(const Descriptors& descriptors) {
    u32 count = 0;
    for (const auto& descriptor : descriptors) {
        count += descriptor.count;
    }
    return count;
}

// Subgroup size 32 is required only where the device's compute range holds
// it: outside the range the requirement would make the pipeline invalid.
bool RequiresGuestSubgroupSize(const Device& device) {
    if (!device.Extensions().subgroup_size_control) {
        return false;
    }
    const auto& properties = device.Properties().subgroup_size_control;
    return (properties.requiredSubgroupSizeStages & VK_SHADER_STAGE_COMPUTE_BIT) != 0 &&
           properties.minSubgroupSize <= GUEST_SUBGROUP_SIZE &&
           GUEST_SUBGROUP_SIZE <= properties.maxSubgroupSize;
}

} // namespace ComputePipelineDetail

ComputePipeline::ComputePipeline(const Device& device_, Scheduler& scheduler_,
                                 vk::PipelineCache& pipeline_cache_,
                                 DescriptorPool& descriptor_pool,
                                 UpdateDescriptorQueue& guest_descriptor_queue_,
                                 Common::StatefulThreadWorker<void>* thread_worker,
                                 PipelineStatistics* pipeline_statistics,
                                 ZirerOvod::ShaderNotify* shader_notify, const Shader::Info& info_,
                                 vk::ShaderModule spv_module_, u64 hash_)
    : device{device_}, scheduler{scheduler_}, pipeline_cache{pipeline_cache_},
      guest_descriptor_queue{guest_descriptor_queue_}, info{info_}, hash{hash_},
      spv_module{std::move(spv_module_)} {
    using ComputePipelineDetail::CountElements;
    // Set before the job starts, so it does not depend on the build having finished.
    num_descriptors =
        CountElements(info.cbuf_descriptors) + CountElements(info.storage_descriptors) +
        CountElements(info.texture_buffer_descriptors) +
        CountElements(info.image_buffer_descriptors) + CountElements(info.texture_descriptors) +
        CountElements(info.image_descriptors);
    // The length comes from the destination, so the source must hold at least as many entries.
    std::copy_n(info.cbuf_used_sizes.begin(), uniform_buffer_sizes.size(),
                uniform_buffer_sizes.begin());
    // Announced before the job is queued; otherwise a quick worker could report completion before
    // the start was counted.
    if (shader_notify != nullptr) {
        shader_notify->MarkShaderBuilding();
    }
    // The job holds this object's address and a reference to the pool, so both must stay alive and
    // in place until it has run.
    auto job = [this, &descriptor_pool, pipeline_statistics, shader_notify] {
        Build(descriptor_pool, pipeline_statistics, shader_notify);
    };
    if (thread_worker != nullptr) {
        thread_worker->QueueWork(std::move(job));
    } else {
        job();
    }
}

ComputePipeline::~ComputePipeline() = default;

void ComputePipeline::Build(DescriptorPool& descriptor_pool,
                            PipelineStatistics* pipeline_statistics,
                            ZirerOvod::ShaderNotify* shader_notify) {
    // The exception stops here so that FinishBuild still runs. If it escaped, threads in
    // WaitForBuild would sleep forever.
    try {
        CreateObjects(descriptor_pool);
        if (GPU::Logging::IsActive()) {
            GPU::Logging::GPULogger::GetInstance().LogPipelineStateChange(
                "ComputePipeline created");
        }
        if (pipeline_statistics != nullptr) {
            pipeline_statistics->Collect(device, *pipeline);
        }
    } catch (const std::exception& exception) {
        LOG_ERROR(Render_Vulkan, "Failed to build compute pipeline {:016X}: {}", hash,
                  exception.what());
    }
    FinishBuild(shader_notify);
}

// The order follows the dependencies: the push descriptor choice shapes the set layout, the
// pipeline layout needs the set layout, and the update template needs both.
void ComputePipeline::CreateObjects(DescriptorPool& descriptor_pool) {
    DescriptorLayoutBuilder builder{device};
    builder.Add(info, VK_SHADER_STAGE_COMPUTE_BIT);
    // A push set has to fit the device limit in full: with a limit of 32, a shader with 33
    // descriptors falls back to allocated sets.
    uses_push_descriptor =
        device.Extensions().push_descriptor &&
        device.Properties().push_descriptor.maxPushDescriptors >= builder.NumDescriptors();
    // A shader without descriptors leaves this layout null, which ConfigureDispatch later takes as
    // the sign that there is nothing to bind.
    if (!builder.Bindings().empty()) {
        descriptor_set_layout = builder.CreateDescriptorSetLayout(uses_push_descriptor);
    }
    pipeline_layout = builder.CreatePipelineLayout(*descriptor_set_layout);
    descriptor_update_template =
        builder.CreateTemplate(*descriptor_set_layout, *pipeline_layout, uses_push_descriptor);
    if (!uses_push_descriptor) {
        descriptor_allocator = descriptor_pool.Allocator(*descriptor_set_layout, info);
    }
    // Declared outside the create call because pNext may point to it, so it must live until the
    // pipeline has been created.
    const VkPipelineShaderStageRequiredSubgroupSizeCreateInfo subgroup_size{
        .sType = VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_REQUIRED_SUBGROUP_SIZE_CREATE_INFO,
        .pNext = nullptr,
        .requiredSubgroupSize = ComputePipelineDetail::GUEST_SUBGROUP_SIZE,
    };
    // Vulkan lets statistics be queried only from pipelines created with the capture flag, which
    // Collect relies on.
    const bool capture_statistics =
        device.Extensions().pipeline_executable_properties && Settings::values.debug.GetValue();
    pipeline = device.GetLogical().CreateComputePipeline(
        {
            .sType = VK_STRUCTURE_TYPE_COMPUTE_PIPELINE_CREATE_INFO,
            .pNext = nullptr,
            .flags = capture_statistics
                         ? VkPipelineCreateFlags{VK_PIPELINE_CREATE_CAPTURE_STATISTICS_BIT_KHR}
                         : VkPipelineCreateFlags{0},
            .stage =
                {
                    .sType = VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO,
                    .pNext = ComputePipelineDetail::RequiresGuestSubgroupSize(device)
                                 ? &subgroup_size
                                 : nullptr,
                    .flags = 0,
                    .stage = VK_SHADER_STAGE_COMPUTE_BIT,
                    .module = *spv_module,
                    .pName = "main",
                    .pSpecializationInfo = nullptr,
                },
            .layout = *pipeline_layout,
            .basePipelineHandle = VK_NULL_HANDLE,
            .basePipelineIndex = 0,
        },
        *pipeline_cache);
}

void ComputePipeline::FinishBuild(ZirerOvod::ShaderNotify* shader_notify) {
    {
        // The flag changes under the mutex so that a waiter cannot test it, miss the notification
        // and then go to sleep. The release store pairs with the acquire load in
        // ConfigureDispatch, making the objects built before it visible there.
        std::scoped_lock lock{build_mutex};
        is_built.store(true, std::memory_order_release);
    }
    build_condvar.notify_all();
    if (shader_notify != nullptr) {
        shader_notify->MarkShaderComplete();
    }
}

void ComputePipeline::WaitForBuild() {
    const bool probed = StallProbe::Enabled();
    const auto start = std::chrono::steady_clock::now();
    {
        std::unique_lock lock{build_mutex};
        // The predicate returns at once if the build is already over and also covers spurious
        // wakeups. Relaxed order is enough because the mutex already orders the two threads.
        build_condvar.wait(lock, [this] { return is_built.load(std::memory_order_relaxed); });
    }
    if (probed) {
        const auto elapsed = std::chrono::duration_cast<std::chrono::nanoseconds>(
            std::chrono::steady_clock::now() - start);
        StallProbe::build_wait_ns.fetch_add(static_cast<u64>(elapsed.count()));
        StallProbe::build_wait_count.fetch_add(1);
    }
}

bool ComputePipeline::ConfigureDispatch(const RescalingPushConstant& rescaling) {
    // Catches failures already known; a build that fails later is caught by the null check in the
    // recorded command.
    if (HasFailed()) {
        return false;
    }
    // Fetched now, while the queue still describes this dispatch, and captured as a pointer; the
    // data behind it must stay intact until the recorded command has run.
    const void* const descriptor_data = guest_descriptor_queue.UpdateData();
    if (!is_built.load(std::memory_order_acquire)) {
        // The worker, not this thread, waits: the commands after this one
        // must not run before the pipeline exists.
        scheduler.Record([this](vk::CommandBuffer) { WaitForBuild(); });
    }
    if (GPU::Logging::LogsVulkanCalls()) {
        GPU::Logging::GPULogger::GetInstance().LogPipelineBind(true, "compute pipeline");
    }
    const bool has_images = !info.texture_descriptors.empty() || !info.image_descriptors.empty();
    // The rescaling values are copied into the command, since it may run after the caller's object
    // is gone.
    scheduler.Record([this, descriptor_data, has_images,
                      rescaling_data = rescaling.Data()](vk::CommandBuffer cmdbuf) {
        if (!pipeline) {
            return;
        }
        cmdbuf.BindPipeline(VK_PIPELINE_BIND_POINT_COMPUTE, *pipeline);
        // Leaving before the push constants loses nothing: they are sent only for shaders with
        // textures or images, and those have descriptors and so a set layout.
        if (!descriptor_set_layout) {
            return;
        }
        if (has_images) {
            cmdbuf.PushConstants(*pipeline_layout, VK_SHADER_STAGE_COMPUTE_BIT, 0,
                                 sizeof(rescaling_data), rescaling_data.data());
        }
        if (uses_push_descriptor) {
            cmdbuf.PushDescriptorSetWithTemplateKHR(*descriptor_update_template, *pipeline_layout,
                                                    0, descriptor_data);
            return;
        }
        // The set is written before it is bound, because updating an ordinary set after binding it
        // would invalidate the command buffer.
        const VkDescriptorSet descriptor_set = descriptor_allocator.Commit();
        device.GetLogical().GetDispatch()->vkUpdateDescriptorSetWithTemplate(
            *device.GetLogical(), descriptor_set, *descriptor_update_template, descriptor_data);
        cmdbuf.BindDescriptorSets(VK_PIPELINE_BIND_POINT_COMPUTE, *pipeline_layout, 0,
                                  descriptor_set, {});
    });
    // True means the commands were recorded, not that the pipeline exists: a build still pending
    // here can yet fail.
    return true;
}

} // namespace Vulkan
