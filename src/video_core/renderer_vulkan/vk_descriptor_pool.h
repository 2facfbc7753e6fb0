// Descriptor sets of the renderer: banks of Vulkan descriptor pools shared
// by layouts of similar size, and one allocator per descriptor set layout
// whose sets are handed out again once the GPU has finished the submission
// that used them. Pools are never reset or freed while the renderer lives.
#pragma once

#include <memory>
#include <shared_mutex>
#include <span>
#include <vector>

#include "common/common_types.h"
#include "shader_compiler/shader_info.h"
#include "video_core/renderer_vulkan/vk_resource_pool.h"
#include "video_core/vulkan_common/vulkan_wrapper.h"

namespace Vulkan {

class Device;
class Scheduler;

struct DescriptorBank;

struct DescriptorBankInfo {
    // Each of the six counts is at least the other's.
    [[nodiscard]] bool IsSuperset(const DescriptorBankInfo& subset) const noexcept;

    u32 uniform_buffers{};
    u32 storage_buffers{};
    u32 texture_buffers{};
    u32 image_buffers{};
    u32 textures{};
    u32 images{};
    s32 score{}; // the sum of the six counts
};

// The descriptor counts of a pipeline's stages.
DescriptorBankInfo MakeBankInfo(std::span<const Shader::Info> infos);

class DescriptorAllocator final : public ResourcePool {
    friend class DescriptorPool;

public:
    explicit DescriptorAllocator() = default;
    ~DescriptorAllocator() override = default;

    DescriptorAllocator& operator=(DescriptorAllocator&&) noexcept = default;
    DescriptorAllocator(DescriptorAllocator&&) noexcept = default;

    DescriptorAllocator& operator=(const DescriptorAllocator&) = delete;
    DescriptorAllocator(const DescriptorAllocator&) = delete;

    // A set of the layout the GPU is not using, valid for the submission
    // being recorded.
    VkDescriptorSet Commit();

private:
    explicit DescriptorAllocator(const Device& device, MasterSemaphore& master_semaphore,
                                 DescriptorBank& bank, VkDescriptorSetLayout layout);

    void Allocate(std::size_t begin, std::size_t end) override;

    vk::DescriptorSets AllocateDescriptors(std::size_t count);

    const Device* device{};
    DescriptorBank* bank{};
    VkDescriptorSetLayout layout{};

    std::vector<vk::DescriptorSets> sets;
};

class DescriptorPool {
public:
    explicit DescriptorPool(const Device& device, Scheduler& scheduler);
    ~DescriptorPool();

    DescriptorPool& operator=(const DescriptorPool&) = delete;
    DescriptorPool(const DescriptorPool&) = delete;

    DescriptorAllocator Allocator(VkDescriptorSetLayout layout,
                                  std::span<const Shader::Info> infos);
    DescriptorAllocator Allocator(VkDescriptorSetLayout layout, const Shader::Info& info);
    DescriptorAllocator Allocator(VkDescriptorSetLayout layout, const DescriptorBankInfo& info);

    // The bank that serves `reqs`: the first in creation order whose score
    // is within 2 and whose counts cover the request, or a new one.
    DescriptorBank& Bank(const DescriptorBankInfo& reqs);

    std::size_t NumBanks() const;

private:
    const Device& device;
    MasterSemaphore& master_semaphore;

    mutable std::shared_mutex banks_mutex;
    std::vector<DescriptorBankInfo> bank_infos;
    std::vector<std::unique_ptr<DescriptorBank>> banks;
};

} // namespace Vulkan
