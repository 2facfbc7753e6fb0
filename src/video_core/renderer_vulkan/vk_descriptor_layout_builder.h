// Turns the resource lists of translated shaders into the set-layout
// bindings and the matching update-template entries, stage by stage.
#pragma once

#include <boost/container/small_vector.hpp>

#include "common/common_types.h"
#include "shader_compiler/shader_info.h"
#include "video_core/vulkan_common/vulkan_wrapper.h"

namespace Vulkan {

class Device;

class DescriptorLayoutBuilder {
public:
    // Byte stride of one entry of the template's flat array.
    static constexpr std::size_t ENTRY_STRIDE = 24;
    // Bytes of the pipeline layout's one push-constant range.
    static constexpr u32 COMPUTE_PUSH_CONSTANT_SIZE = 44;
    static constexpr u32 GRAPHICS_PUSH_CONSTANT_SIZE = 48;

    explicit DescriptorLayoutBuilder(const Device& device_) : device{&device_} {}

    // Appends the bindings and template entries of one stage; numbering
    // continues across calls.
    void Add(const Shader::Info& info, VkShaderStageFlags stage);

    bool IsCompute() const noexcept { return is_compute; }
    u32 NumDescriptors() const noexcept { return num_descriptors; }
    const auto& Bindings() const noexcept { return bindings; }
    const auto& Entries() const noexcept { return entries; }

    // Owned by the caller; the pipeline layout uses the given set layout.
    vk::DescriptorSetLayout CreateDescriptorSetLayout(bool use_push_descriptor) const;
    vk::DescriptorUpdateTemplate CreateTemplate(VkDescriptorSetLayout descriptor_set_layout,
                                                VkPipelineLayout pipeline_layout,
                                                bool use_push_descriptor) const;
    vk::PipelineLayout CreatePipelineLayout(VkDescriptorSetLayout descriptor_set_layout) const;

private:
    template <typename Descriptors>
    void Add(VkDescriptorType type, VkShaderStageFlags stage, const Descriptors& descriptors);

    const Device* device;
    bool is_compute = false;
    boost::container::small_vector<VkDescriptorSetLayoutBinding, 32> bindings;
    boost::container::small_vector<VkDescriptorUpdateTemplateEntry, 32> entries;
    u32 binding = 0;
    u32 num_descriptors = 0;
    std::size_t offset = 0;
};

} // namespace Vulkan
