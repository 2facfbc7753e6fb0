/*
 * Runs a worker thread that zeroes a 2 MiB buffer and dispatches a compute shader over it, pass
 * after pass, while submissions keep being reported. The constructor creates a private device and
 * starts the thread; RunPasses builds the Vulkan objects once, then records, submits and waits for
 * one command buffer per pass. Between passes it compares the clock with submission_time, which
 * QueueSubmitted refreshes under submission_lock, and sleeps on submission_cv once that time is
 * too old. An exception ends the passes through Run, and the destructor stops and joins the thread
 * before the device is destroyed.
 */
#include "common/logging/log.h"
#include "host_shaders/vulkan_turbo_mode_comp_spv.h"
#include "video_core/renderer_vulkan/vk_device_factory.h"
#include "video_core/renderer_vulkan/vk_shader_util.h"
#include "video_core/renderer_vulkan/vk_turbo_mode.h"

namespace Vulkan {

namespace {

constexpr VkDeviceSize kBufferSize = 2 * 1024 * 1024;
// Workgroup count in X and in Y, with 1 in Z, so a pass runs 64 * 64 = 4,096 workgroups.
constexpr u32 kDispatchSize = 64;

MemoryAllocatorDeviceInfo AllocatorInfo(const Device& device) {
    return {
        .driver_id = device.GetDriverID(),
        .has_debugging_tool_attached = device.HasDebuggingToolAttached(),
    };
}

} // Anonymous namespace

// Members initialise in the order the class declares them, so device is complete when allocator
// and AllocatorInfo use it. The thread starts last, since Run needs the other members ready.
// submission_time is set without the lock because the worker does not exist yet.
TurboMode::TurboMode(const vk::Instance& instance, const vk::InstanceDispatch& dld)
    : device{CreateDevice(instance, dld, VK_NULL_HANDLE)},
      allocator{device.GetLogical(), device.GetAllocator(), AllocatorInfo(device)} {
    submission_time = std::chrono::steady_clock::now();
    thread = std::jthread([this](std::stop_token stop_token) { Run(stop_token); });
}

// The stop request also wakes a sleeping worker, because the wait in RunPasses takes the stop
// token. A worker in the middle of a pass finishes waiting for its fence first, so join can take
// as long as that pass.
TurboMode::~TurboMode() {
    thread.request_stop();
    thread.join();
}

void TurboMode::QueueSubmitted() {
    {
        // Writing the time under the lock keeps the worker from missing it between testing its
        // condition and going to sleep.
        std::scoped_lock lock{submission_lock};
        submission_time = std::chrono::steady_clock::now();
    }
    submission_cv.notify_one();
}

// An error on this thread must not end the process: the worker logs it,
// marks its own device lost and leaves; the renderer goes on without it.
void TurboMode::Run(std::stop_token stop_token) {
    try {
        RunPasses(stop_token);
    } catch (const std::exception& e) {
        LOG_CRITICAL(Render_Vulkan, "Turbo mode stopped: {}", e.what());
        // By now unwinding has destroyed the Vulkan objects RunPasses held as locals, while
        // device, a member, still exists.
        device.MarkLost();
        failed.store(true, std::memory_order_relaxed);
    }
}

// Passes share one set of objects, which is enough because each pass is waited for before the next
// is recorded.
void TurboMode::RunPasses(std::stop_token stop_token) {
    const auto& dld = device.GetDispatchLoader();
    const vk::Device& logical = device.GetLogical();

    // FillBuffer needs the transfer-destination usage, the shader's binding the storage usage.
    vk::Buffer buffer = allocator.CreateBuffer(
        {
            .sType = VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO,
            .pNext = nullptr,
            .flags = 0,
            .size = kBufferSize,
            .usage = VK_BUFFER_USAGE_STORAGE_BUFFER_BIT | VK_BUFFER_USAGE_TRANSFER_DST_BIT,
            .sharingMode = VK_SHARING_MODE_EXCLUSIVE,
            .queueFamilyIndexCount = 0,
            .pQueueFamilyIndices = nullptr,
        },
        MemoryUsage::DeviceLocal);

    const VkDescriptorPoolSize pool_size{
        .type = VK_DESCRIPTOR_TYPE_STORAGE_BUFFER,
        .descriptorCount = 1,
    };
    vk::DescriptorPool descriptor_pool = logical.CreateDescriptorPool({
        .sType = VK_STRUCTURE_TYPE_DESCRIPTOR_POOL_CREATE_INFO,
        .pNext = nullptr,
        .flags = 0,
        .maxSets = 1,
        .poolSizeCount = 1,
        .pPoolSizes = &pool_size,
    });

    const VkDescriptorSetLayoutBinding layout_binding{
        .binding = 0,
        .descriptorType = VK_DESCRIPTOR_TYPE_STORAGE_BUFFER,
        .descriptorCount = 1,
        .stageFlags = VK_SHADER_STAGE_COMPUTE_BIT,
        .pImmutableSamplers = nullptr,
    };
    vk::DescriptorSetLayout descriptor_set_layout = logical.CreateDescriptorSetLayout({
        .sType = VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_CREATE_INFO,
        .pNext = nullptr,
        .flags = 0,
        .bindingCount = 1,
        .pBindings = &layout_binding,
    });

    // Both the descriptor set and the pipeline layout are made from this handle, which keeps the
    // set compatible with the pipeline at set index 0.
    const VkDescriptorSetLayout raw_layout = *descriptor_set_layout;
    std::optional<vk::DescriptorSets> descriptor_sets = descriptor_pool.Allocate({
        .sType = VK_STRUCTURE_TYPE_DESCRIPTOR_SET_ALLOCATE_INFO,
        .pNext = nullptr,
        .descriptorPool = *descriptor_pool,
        .descriptorSetCount = 1,
        .pSetLayouts = &raw_layout,
    });
    // An empty optional must not reach the dereference below, so setup stops here.
    if (!descriptor_sets) {
        throw vk::Exception(VK_ERROR_OUT_OF_POOL_MEMORY);
    }
    const VkDescriptorSet descriptor_set = (*descriptor_sets)[0];

    vk::ShaderModule shader = BuildShader(device, VULKAN_TURBO_MODE_COMP_SPV);

    vk::PipelineLayout pipeline_layout = logical.CreatePipelineLayout({
        .sType = VK_STRUCTURE_TYPE_PIPELINE_LAYOUT_CREATE_INFO,
        .pNext = nullptr,
        .flags = 0,
        .setLayoutCount = 1,
        .pSetLayouts = &raw_layout,
        .pushConstantRangeCount = 0,
        .pPushConstantRanges = nullptr,
    });

    vk::Pipeline pipeline = logical.CreateComputePipeline({
        .sType = VK_STRUCTURE_TYPE_COMPUTE_PIPELINE_CREATE_INFO,
        .pNext = nullptr,
        .flags = 0,
        .stage =
            {
                .sType = VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO,
                .pNext = nullptr,
                .flags = 0,
                .stage = VK_SHADER_STAGE_COMPUTE_BIT,
                .module = *shader,
                .pName = "main",
                .pSpecializationInfo = nullptr,
            },
        .layout = *pipeline_layout,
        .basePipelineHandle = VK_NULL_HANDLE,
        .basePipelineIndex = 0,
    });

    vk::Fence fence = logical.CreateFence({
        .sType = VK_STRUCTURE_TYPE_FENCE_CREATE_INFO,
        .pNext = nullptr,
        .flags = 0,
    });

    // Recording the same command buffer again each pass relies on the reset flag: with it, Begin
    // discards the previous recording. The family has to match the queue used for submission.
    vk::CommandPool command_pool = logical.CreateCommandPool({
        .sType = VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO,
        .pNext = nullptr,
        .flags =
            VK_COMMAND_POOL_CREATE_TRANSIENT_BIT | VK_COMMAND_POOL_CREATE_RESET_COMMAND_BUFFER_BIT,
        .queueFamilyIndex = device.GetGraphicsFamily(),
    });
    std::optional<vk::CommandBuffers> cmdbufs = command_pool.Allocate(1);
    if (!cmdbufs) {
        throw vk::Exception(VK_ERROR_OUT_OF_POOL_MEMORY);
    }
    const VkCommandBuffer raw_cmdbuf = (*cmdbufs)[0];
    const vk::CommandBuffer cmdbuf{raw_cmdbuf, dld};
    const VkFence raw_fence = *fence;
    // Vulkan wants access to a queue synchronised by its users; no lock is needed here, as the
    // queue belongs to this object's private device and only this thread submits to it.
    const VkQueue queue = *device.GetGraphicsQueue();

    while (!stop_token.stop_requested()) {
        // A submission needs an unsignalled fence, and the previous pass left this one signalled.
        // That pass has been waited for, so the reset is allowed.
        vk::Check(dld.vkResetFences(*logical, 1, &raw_fence));

        const VkDescriptorBufferInfo buffer_info{
            .buffer = *buffer,
            .offset = 0,
            .range = VK_WHOLE_SIZE,
        };
        const VkWriteDescriptorSet buffer_write{
            .sType = VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET,
            .pNext = nullptr,
            .dstSet = descriptor_set,
            .dstBinding = 0,
            .dstArrayElement = 0,
            .descriptorCount = 1,
            .descriptorType = VK_DESCRIPTOR_TYPE_STORAGE_BUFFER,
            .pImageInfo = nullptr,
            .pBufferInfo = &buffer_info,
            .pTexelBufferView = nullptr,
        };
        logical.UpdateDescriptorSets(buffer_write, {});

        cmdbuf.Begin({
            .sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO,
            .pNext = nullptr,
            .flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT,
            .pInheritanceInfo = nullptr,
        });
        // Zeroes the whole buffer, so no pass starts from what the previous one left.
        cmdbuf.FillBuffer(*buffer, 0, VK_WHOLE_SIZE, 0);
        // The fill must land before the shader's atomics read the words.
        const VkMemoryBarrier fill_barrier{
            .sType = VK_STRUCTURE_TYPE_MEMORY_BARRIER,
            .pNext = nullptr,
            .srcAccessMask = VK_ACCESS_TRANSFER_WRITE_BIT,
            .dstAccessMask = VK_ACCESS_SHADER_READ_BIT | VK_ACCESS_SHADER_WRITE_BIT,
        };
        cmdbuf.PipelineBarrier(VK_PIPELINE_STAGE_TRANSFER_BIT,
                               VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT, 0, fill_barrier, {}, {});
        cmdbuf.BindDescriptorSets(VK_PIPELINE_BIND_POINT_COMPUTE, *pipeline_layout, 0,
                                  descriptor_set, {});
        cmdbuf.BindPipeline(VK_PIPELINE_BIND_POINT_COMPUTE, *pipeline);
        cmdbuf.Dispatch(kDispatchSize, kDispatchSize, 1);
        cmdbuf.End();

        const VkSubmitInfo submit_info{
            .sType = VK_STRUCTURE_TYPE_SUBMIT_INFO,
            .pNext = nullptr,
            .waitSemaphoreCount = 0,
            .pWaitSemaphores = nullptr,
            .pWaitDstStageMask = nullptr,
            .commandBufferCount = 1,
            .pCommandBuffers = &raw_cmdbuf,
            .signalSemaphoreCount = 0,
            .pSignalSemaphores = nullptr,
        };
        // A refused submission never signals the fence: waiting on it would
        // block this thread for good.
        vk::Check(dld.vkQueueSubmit(queue, 1, &submit_info, raw_fence));
        VkResult wait_result;
        // A timeout only means waiting again; an error such as a lost device leaves the loop and
        // reaches the check below.
        do {
            wait_result = dld.vkWaitForFences(*logical, 1, &raw_fence, VK_TRUE, UINT64_MAX);
        } while (wait_result == VK_TIMEOUT);
        vk::Check(wait_result);
        passes.fetch_add(1, std::memory_order_relaxed);

        // Held only to the end of the loop body, so QueueSubmitted is not blocked during GPU work.
        std::unique_lock lock{submission_lock};
        // With the last submission 30 ms ago the next pass starts at once; with 150 ms the worker
        // sleeps until a notification finds a fresh time. A stop request ends the wait whatever
        // the condition says, and the loop test then exits.
        submission_cv.wait(lock, stop_token, [this] {
            return std::chrono::steady_clock::now() - submission_time <= IDLE_AFTER;
        });
    }
}

} // namespace Vulkan
