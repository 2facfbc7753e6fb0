/*
 * Walks the resource lists of each shader stage once and grows two parallel arrays, so that a
 * binding and its update-template entry agree on number, type and count. The Vulkan objects are
 * then made from the accumulated arrays, so all stages have to be added first. The set layout
 * comes before the pipeline layout, and the template comes last because it takes both handles. The
 * set layout and the template must be given the same push-descriptor choice.
 */
#include "video_core/renderer_vulkan/vk_descriptor_layout_builder.h"
#include "video_core/vulkan_common/vulkan_device.h"

namespace Vulkan {

void DescriptorLayoutBuilder::Add(const Shader::Info& info, VkShaderStageFlags stage) {
    // Sticky across calls: one stage with the compute bit makes the template's bind point and the
    // push-constant range those of compute.
    is_compute |= (stage & VK_SHADER_STAGE_COMPUTE_BIT) != 0;
    // The order of these six calls fixes binding numbers and data offsets, so whatever fills the
    // flat array has to write its entries in the same order.
    Add(VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER, stage, info.cbuf_descriptors);
    Add(VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, stage, info.storage_descriptors);
    Add(VK_DESCRIPTOR_TYPE_UNIFORM_TEXEL_BUFFER, stage, info.texture_buffer_descriptors);
    Add(VK_DESCRIPTOR_TYPE_STORAGE_TEXEL_BUFFER, stage, info.image_buffer_descriptors);
    Add(VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, stage, info.texture_descriptors);
    Add(VK_DESCRIPTOR_TYPE_STORAGE_IMAGE, stage, info.image_descriptors);
}

template <typename Descriptors>
void DescriptorLayoutBuilder::Add(VkDescriptorType type, VkShaderStageFlags stage,
                                  const Descriptors& descriptors) {
    for (const auto& descriptor : descriptors) {
        // An array takes one binding number but `count` slots of data. Starting from zero,
        // descriptors with counts 1 and 3 get bindings 0 and 1 at offsets 0 and 24, and leave the
        // next offset at 96 with four descriptors counted.
        const u32 count = descriptor.count;
        bindings.push_back({
            .binding = binding,
            .descriptorType = type,
            .descriptorCount = count,
            .stageFlags = stage,
            .pImmutableSamplers = nullptr,
        });
        entries.push_back({
            .dstBinding = binding,
            .dstArrayElement = 0,
            .descriptorCount = count,
            .descriptorType = type,
            .offset = offset,
            .stride = ENTRY_STRIDE,
        });
        ++binding;
        num_descriptors += count;
        offset += ENTRY_STRIDE * count;
    }
}

vk::DescriptorSetLayout DescriptorLayoutBuilder::CreateDescriptorSetLayout(
    bool use_push_descriptor) const {
    return device->GetLogical().CreateDescriptorSetLayout({
        .sType = VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_CREATE_INFO,
        .pNext = nullptr,
        .flags = use_push_descriptor
                     ? VkDescriptorSetLayoutCreateFlags{
                           VK_DESCRIPTOR_SET_LAYOUT_CREATE_PUSH_DESCRIPTOR_BIT_KHR}
                     : VkDescriptorSetLayoutCreateFlags{0},
        .bindingCount = static_cast<u32>(bindings.size()),
        .pBindings = bindings.data(),
    });
}

vk::DescriptorUpdateTemplate DescriptorLayoutBuilder::CreateTemplate(
    VkDescriptorSetLayout descriptor_set_layout, VkPipelineLayout pipeline_layout,
    bool use_push_descriptor) const {
    // Vulkan does not accept a template without entries, so shaders without resources get a null
    // handle that callers must not update through.
    if (entries.empty()) {
        return {};
    }
    // Vulkan reads the set layout only for the descriptor-set type, and the bind point, pipeline
    // layout and set number only for push descriptors; filling them all serves both cases.
    const VkDescriptorUpdateTemplateType type =
        use_push_descriptor ? VK_DESCRIPTOR_UPDATE_TEMPLATE_TYPE_PUSH_DESCRIPTORS_KHR
                            : VK_DESCRIPTOR_UPDATE_TEMPLATE_TYPE_DESCRIPTOR_SET;
    return device->GetLogical().CreateDescriptorUpdateTemplate({
        .sType = VK_STRUCTURE_TYPE_DESCRIPTOR_UPDATE_TEMPLATE_CREATE_INFO,
        .pNext = nullptr,
        .flags = 0,
        .descriptorUpdateEntryCount = static_cast<u32>(entries.size()),
        .pDescriptorUpdateEntries = entries.data(),
        .templateType = type,
        .descriptorSetLayout = descriptor_set_layout,
        .pipelineBindPoint =
            is_compute ? VK_PIPELINE_BIND_POINT_COMPUTE : VK_PIPELINE_BIND_POINT_GRAPHICS,
        .pipelineLayout = pipeline_layout,
        .set = 0,
    });
}

// A null set layout gives a pipeline layout with no sets but still with the push-constant range.
// Otherwise the layout becomes set 0, the number the template uses.
vk::PipelineLayout DescriptorLayoutBuilder::CreatePipelineLayout(
    VkDescriptorSetLayout descriptor_set_layout) const {
    // Compute: the rescaling words; graphics: those, the down-scaling factor
    // and the render area sharing the first words.
    const VkPushConstantRange push_constants{
        .stageFlags = is_compute ? VkShaderStageFlags{VK_SHADER_STAGE_COMPUTE_BIT}
                                 : VkShaderStageFlags{VK_SHADER_STAGE_ALL_GRAPHICS},
        .offset = 0,
        .size = is_compute ? COMPUTE_PUSH_CONSTANT_SIZE : GRAPHICS_PUSH_CONSTANT_SIZE,
    };
    return device->GetLogical().CreatePipelineLayout({
        .sType = VK_STRUCTURE_TYPE_PIPELINE_LAYOUT_CREATE_INFO,
        .pNext = nullptr,
        .flags = 0,
        .setLayoutCount = descriptor_set_layout ? 1u : 0u,
        .pSetLayouts = descriptor_set_layout ? &descriptor_set_layout : nullptr,
        .pushConstantRangeCount = 1,
        .pPushConstantRanges = &push_constants,
    });
}

} // namespace Vulkan
