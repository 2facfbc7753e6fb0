// One compute pipeline of the emulated GPU: the Vulkan objects made for a
// translated compute program, built once on a builder thread or inline,
// and bound by the dispatches that use it.
#pragma once

#include <atomic>
#include <condition_variable>
#include <mutex>

#include "common/common_types.h"
#include "common/thread_worker.h"
#include "shader_compiler/shader_info.h"
#include "video_core/renderer_vulkan/vk_descriptor_pool.h"
#include "video_core/renderer_vulkan/pipelines/vk_rescaling_push_constant.h"
#include "video_core/vulkan_common/vulkan_wrapper.h"

namespace ZirerOvod {
class ShaderNotify;
}

namespace Vulkan {

class Device;
class PipelineStatistics;
class Scheduler;
class UpdateDescriptorQueue;

class ComputePipeline {
public:
    // Without a worker the build runs before this returns. The descriptor
    // pool, statistics and shader notify (both may be null) must outlive the
    // build.
    explicit ComputePipeline(const Device& device, Scheduler& scheduler,
                             vk::PipelineCache& pipeline_cache, DescriptorPool& descriptor_pool,
                             UpdateDescriptorQueue& guest_descriptor_queue,
                             Common::StatefulThreadWorker<void>* thread_worker,
                             PipelineStatistics* pipeline_statistics,
                             ZirerOvod::ShaderNotify* shader_notify, const Shader::Info& info,
                             vk::ShaderModule spv_module, u64 hash);
    ~ComputePipeline();

    ComputePipeline(const ComputePipeline&) = delete;
    ComputePipeline& operator=(const ComputePipeline&) = delete;

    // Records, for the next dispatch, the wait for a build still running
    // and the bind of the pipeline with its rescaling words and the
    // descriptors this dispatch wrote into the descriptor queue since its
    // Acquire. False, with nothing recorded, once the build has failed: the
    // dispatch must then be skipped.
    [[nodiscard]] bool ConfigureDispatch(const RescalingPushConstant& rescaling);

    // Whether the build has ended without a pipeline. A dispatch recorded
    // while the build was running checks this when it executes (after the
    // recorded wait), so that it never runs on the pipeline bound before.
    bool HasFailed() const noexcept {
        return is_built.load(std::memory_order_acquire) && !pipeline;
    }

    const Shader::Info& Info() const noexcept { return info; }
    const std::array<u32, 8>& UniformBufferSizes() const noexcept { return uniform_buffer_sizes; }
    Scheduler& GetScheduler() const noexcept { return scheduler; }
    UpdateDescriptorQueue& DescriptorQueue() const noexcept { return guest_descriptor_queue; }
    u32 NumDescriptors() const noexcept { return num_descriptors; }
    bool IsBuilt() const noexcept { return is_built.load(std::memory_order_acquire); }
    bool UsesPushDescriptor() const noexcept { return uses_push_descriptor; }
    VkPipeline Handle() const noexcept { return *pipeline; }

private:
    void Build(DescriptorPool& descriptor_pool, PipelineStatistics* pipeline_statistics,
               ZirerOvod::ShaderNotify* shader_notify);
    void CreateObjects(DescriptorPool& descriptor_pool);
    void FinishBuild(ZirerOvod::ShaderNotify* shader_notify);
    void WaitForBuild();

    const Device& device;
    Scheduler& scheduler;
    vk::PipelineCache& pipeline_cache;
    UpdateDescriptorQueue& guest_descriptor_queue;
    Shader::Info info;
    u64 hash;
    u32 num_descriptors = 0;
    std::array<u32, 8> uniform_buffer_sizes{};

    vk::ShaderModule spv_module;
    vk::DescriptorSetLayout descriptor_set_layout;
    bool uses_push_descriptor = false;
    DescriptorAllocator descriptor_allocator;
    vk::PipelineLayout pipeline_layout;
    vk::DescriptorUpdateTemplate descriptor_update_template;
    vk::Pipeline pipeline;

    std::condition_variable build_condvar;
    std::mutex build_mutex;
    std::atomic<bool> is_built{false};
};

} // namespace Vulkan
