// The buffer cache's Vulkan runtime on lavapipe with the validation layers:
// a device (with extensions or features taken away, or another driver id
// reported, where a test needs a device lavapipe is not), the scheduler,
// pools and queues the runtime stands on, and spies that keep the created
// buffers' usages and sizes, the recorded copies with their command
// buffers, the index and vertex binds and the submitted command buffers.
#pragma once

#include <optional>
#include <set>
#include <string>
#include <vector>

#include "../vulkan_scheduler/renderer_fixture.h"
#include "video_core/renderer_vulkan/buffer_cache/vk_buffer_cache.h"
#include "video_core/renderer_vulkan/vk_descriptor_pool.h"
#include "video_core/renderer_vulkan/vk_scheduler.h"
#include "video_core/renderer_vulkan/vk_staging_buffer_pool.h"
#include "video_core/renderer_vulkan/vk_state_tracker.h"
#include "video_core/renderer_vulkan/vk_update_descriptor.h"

namespace BufferRuntimeBench {

struct RuntimeOptions {
    std::set<std::string> hidden_extensions;
    bool no_null_descriptor = false;
    bool no_8bit_storage = false;
    std::optional<VkDriverId> driver;
};

struct SeenBuffer {
    VkDeviceSize size;
    VkBufferUsageFlags usage;
};

struct SeenCopy {
    VkCommandBuffer cmdbuf;
    VkBuffer src;
    VkBuffer dst;
    std::vector<VkBufferCopy> regions;
};

struct SeenIndexBind {
    VkBuffer buffer;
    VkDeviceSize offset;
    VkIndexType type;
};

struct SeenVertexBind {
    u32 first;
    u32 count;
    std::vector<VkBuffer> buffers;
    std::vector<VkDeviceSize> offsets;
};

struct Spies {
    std::vector<SeenBuffer> buffers;
    std::vector<SeenCopy> copies;
    std::vector<SeenIndexBind> index_binds;
    std::vector<SeenVertexBind> vertex_binds;
    // Command buffers of each submission, in submission order.
    std::vector<std::vector<VkCommandBuffer>> submits;
};

class BufferRuntimeTest : public VkBench::RendererTest {
protected:
    void TearDown() override;

    void MakeRuntime(const RuntimeOptions& options = {});
    // Submits what was recorded and waits for the GPU.
    void Finish() {
        runtime->Finish();
    }
    // The bytes of a buffer after the work recorded so far.
    std::vector<u8> ReadBack(VkBuffer buffer, u64 offset, u64 size);
    // Copies the bytes into the buffer through an upload staging buffer.
    void Upload(VkBuffer buffer, u64 offset, std::span<const u8> bytes, bool can_reorder = false);

    static Spies& Seen();

    std::optional<Vulkan::StateTracker> state_tracker;
    std::optional<Vulkan::Scheduler> scheduler;
    std::optional<Vulkan::StagingBufferPool> staging_pool;
    std::optional<Vulkan::DescriptorPool> descriptor_pool;
    std::optional<Vulkan::UpdateDescriptorQueue> guest_queue;
    std::optional<Vulkan::UpdateDescriptorQueue> compute_queue;
    std::optional<Vulkan::BufferCacheRuntime> runtime;
};

} // namespace BufferRuntimeBench
