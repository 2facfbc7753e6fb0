// Descriptor and push-constant tables shared by the compute passes.
#pragma once

#include <array>

#include "common/common_types.h"
#include "video_core/renderer_vulkan/vk_descriptor_pool.h"
#include "video_core/vulkan_common/vulkan.h"

namespace Vulkan::ComputePassTables {

// Size of one entry of the compute descriptor queue.
inline constexpr std::size_t DESCRIPTOR_SIZE = 24;

// One range starting at byte 0, sized by the template argument. Vulkan requires that size to be a
// nonzero multiple of 4.
template <std::size_t size>
inline constexpr VkPushConstantRange COMPUTE_PUSH_CONSTANT_RANGE{
    .stageFlags = VK_SHADER_STAGE_COMPUTE_BIT,
    .offset = 0,
    .size = static_cast<u32>(size),
};

constexpr VkDescriptorSetLayoutBinding ComputeBinding(u32 binding, VkDescriptorType type) {
    return {
        .binding = binding,
        .descriptorType = type,
        .descriptorCount = 1,
        .stageFlags = VK_SHADER_STAGE_COMPUTE_BIT,
        .pImmutableSamplers = nullptr,
    };
}

// Describes `count` descriptors that lie DESCRIPTOR_SIZE bytes apart in the queue data, the first
// at `offset`; descriptor i is read from offset + 24 * i.
constexpr VkDescriptorUpdateTemplateEntry TemplateEntry(u32 binding, u32 count,
                                                        VkDescriptorType type,
                                                        std::size_t offset) {
    return {
        .dstBinding = binding,
        .dstArrayElement = 0,
        .descriptorCount = count,
        .descriptorType = type,
        .offset = offset,
        .stride = DESCRIPTOR_SIZE,
    };
}

inline constexpr std::array INPUT_OUTPUT_DESCRIPTOR_SET_BINDINGS{
    ComputeBinding(0, VK_DESCRIPTOR_TYPE_STORAGE_BUFFER),
    ComputeBinding(1, VK_DESCRIPTOR_TYPE_STORAGE_BUFFER),
};

// One entry fills both bindings: each holds a single descriptor, so Vulkan carries the second on
// to binding 1, read from byte 24. This needs both bindings to keep the same type and stage flags.
inline constexpr std::array INPUT_OUTPUT_DESCRIPTOR_UPDATE_TEMPLATE{
    TemplateEntry(0, 2, VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, 0),
};

// The score must stay the sum of the counts, because the bank lookup compares it.
inline constexpr DescriptorBankInfo INPUT_OUTPUT_BANK_INFO{
    .uniform_buffers = 0,
    .storage_buffers = 2,
    .texture_buffers = 0,
    .image_buffers = 0,
    .textures = 0,
    .images = 0,
    .score = 2,
};

} // namespace Vulkan::ComputePassTables
