/*
 * Hands out pooled items by submission tick and builds the command buffer pool on top. Commit asks
 * CommitResource for an index, which reuses an item whose tick the GPU has reached or else grows
 * the pool through the virtual Allocate. The index then selects a Vulkan pool and a buffer in it.
 */
#include "video_core/renderer_vulkan/vk_master_semaphore.h"
#include "video_core/renderer_vulkan/vk_resource_pool.h"
#include "video_core/vulkan_common/vulkan_device.h"

namespace Vulkan {

namespace {

constexpr std::size_t kCommandBufferPoolSize = 4;

} // Anonymous namespace

ResourcePool::ResourcePool(MasterSemaphore& master_semaphore_, std::size_t grow_step_)
    : master_semaphore{&master_semaphore_}, grow_step{grow_step_} {}

// An item is free once the GPU has reached its tick. New items have tick 0 and so are free at
// once.
std::size_t ResourcePool::FindFree(std::size_t begin, std::size_t end, u64 gpu_tick) const {
    for (std::size_t index = begin; index < end; ++index) {
        if (ticks[index] <= gpu_tick) {
            return index;
        }
    }
    return end;
}

std::size_t ResourcePool::CommitResource() {
    master_semaphore->Refresh();
    const u64 gpu_tick = master_semaphore->KnownGpuTick();
    // Searches from the hint to the end, then from the start up to the hint. On the first call
    // both ranges are empty, so the pool grows and index 0 is returned.
    std::size_t found = FindFree(hint_iterator, ticks.size(), gpu_tick);
    if (found == ticks.size()) {
        found = FindFree(0, hint_iterator, gpu_tick);
        if (found == hint_iterator) {
            found = ManageOverflow();
        }
    }
    ticks[found] = master_semaphore->CurrentTick();
    hint_iterator = (found + 1) % ticks.size();
    return found;
}

std::size_t ResourcePool::ManageOverflow() {
    const std::size_t old_capacity = ticks.size();
    Grow();
    // The first new index, which is free because it was only just created.
    return old_capacity;
}

void ResourcePool::Grow() {
    const std::size_t old_capacity = ticks.size();
    // Items first: a failed creation leaves no tick without its item.
    Allocate(old_capacity, old_capacity + grow_step);
    ticks.resize(old_capacity + grow_step);
}

CommandPool::CommandPool(MasterSemaphore& master_semaphore_, const Device& device_)
    : ResourcePool(master_semaphore_, kCommandBufferPoolSize), device{device_} {}

CommandPool::~CommandPool() = default;

// Ignores the range and adds one pool of four buffers. This fits because the constructor passes
// the same constant as the growth step.
void CommandPool::Allocate(std::size_t, std::size_t) {
    // Buffers of one pool become free at different ticks, so each must be resettable by itself.
    vk::CommandPool handle = device.GetLogical().CreateCommandPool({
        .sType = VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO,
        .pNext = nullptr,
        .flags =
            VK_COMMAND_POOL_CREATE_TRANSIENT_BIT | VK_COMMAND_POOL_CREATE_RESET_COMMAND_BUFFER_BIT,
        .queueFamilyIndex = device.GetGraphicsFamily(),
    });
    std::optional<vk::CommandBuffers> cmdbufs =
        handle.Allocate(kCommandBufferPoolSize, VK_COMMAND_BUFFER_LEVEL_PRIMARY);
    // A fresh pool that cannot hold four buffers leaves nothing to hand
    // out: fail the commit instead of indexing an empty list.
    if (!cmdbufs) {
        throw vk::Exception(VK_ERROR_OUT_OF_POOL_MEMORY);
    }
    pools.push_back({std::move(handle), std::move(*cmdbufs)});
}

VkCommandBuffer CommandPool::Commit() {
    const std::size_t index = CommitResource();
    // Index 6 is buffer 2 of pool 1.
    const std::size_t pool_index = index / kCommandBufferPoolSize;
    const std::size_t sub_index = index % kCommandBufferPoolSize;
    return pools[pool_index].cmdbufs[sub_index];
}

} // namespace Vulkan
