// Pools whose items are handed out once per submission and reused only
// after the GPU has finished that submission; and the command pool of the
// scheduler's primary command buffers.
#pragma once

#include <vector>

#include "common/common_types.h"
#include "video_core/vulkan_common/vulkan_wrapper.h"

namespace Vulkan {

class Device;
class MasterSemaphore;

class ResourcePool {
public:
    explicit ResourcePool() = default;
    explicit ResourcePool(MasterSemaphore& master_semaphore, std::size_t grow_step);
    virtual ~ResourcePool() = default;

    ResourcePool& operator=(ResourcePool&&) noexcept = default;
    ResourcePool(ResourcePool&&) noexcept = default;
    ResourcePool& operator=(const ResourcePool&) = default;
    ResourcePool(const ResourcePool&) = default;

protected:
    // The index of an item free now, tagged with the next submission's tick.
    std::size_t CommitResource();
    // Grows by one step; returns the first new index.
    std::size_t ManageOverflow();
    void Grow();

    // Creates the items [begin, end).
    virtual void Allocate(std::size_t begin, std::size_t end) = 0;

private:
    // First free item in [begin, end), or `end`.
    std::size_t FindFree(std::size_t begin, std::size_t end, u64 gpu_tick) const;

    MasterSemaphore* master_semaphore = nullptr;
    std::size_t grow_step = 0;
    std::size_t hint_iterator = 0;
    std::vector<u64> ticks;
};

class CommandPool final : public ResourcePool {
public:
    explicit CommandPool(MasterSemaphore& master_semaphore, const Device& device);
    ~CommandPool() override;

    void Allocate(std::size_t begin, std::size_t end) override;

    // A free primary command buffer, to be begun by the caller.
    VkCommandBuffer Commit();

    std::size_t NumPools() const noexcept { return pools.size(); }

private:
    struct Pool {
        vk::CommandPool handle;
        vk::CommandBuffers cmdbufs;
    };

    const Device& device;
    std::vector<Pool> pools;
};

} // namespace Vulkan
