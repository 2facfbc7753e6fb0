/*
 * Builds the Vulkan objects of the presentation passes from fixed create infos and records the
 * commands around them. The pieces fit by convention: images have one level, layer and sample,
 * render passes and descriptor writes name the GENERAL layout, and pipelines leave viewport and
 * scissor to BeginRenderPass. The pipeline makers differ in blend state alone and share one
 * builder. No state is kept between calls, but views, framebuffers and descriptor writes hold raw
 * handles, so their source objects must outlive them. Among the command helpers UploadImage alone
 * waits for the GPU; the others append to the caller's command buffer.
 */
#include "video_core/renderer_vulkan/present/util.h"

#include <array>
#include <cstring>
#include <stdexcept>

#include "common/logging/log.h"
#include "video_core/renderer_vulkan/vk_scheduler.h"
#include "video_core/vulkan_common/vulkan_device.h"

namespace Vulkan {
namespace {

// Base level 0, one level, base layer 0, one layer: the whole of an image from CreateWrappedImage.
// In a larger image the other levels and layers would keep their old layout.
constexpr VkImageSubresourceRange kColorLevel0{VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
// The passes' shader reads and attachment writes, and the transfers (table
// uploads, clears) that the helpers' barriers sit next to: without them a
// layout transition could race the clear or copy recorded right after it.
constexpr VkAccessFlags kPassAccess = VK_ACCESS_SHADER_READ_BIT | VK_ACCESS_COLOR_ATTACHMENT_READ_BIT |
                                      VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT | VK_ACCESS_TRANSFER_READ_BIT |
                                      VK_ACCESS_TRANSFER_WRITE_BIT;
// Vulkan wants each access flag backed by a stage in the mask: the graphics and compute stages
// carry the shader reads, graphics the attachment accesses, transfer the copies and clears. An
// access added above may need its stage added here.
constexpr VkPipelineStageFlags kPassStages =
    VK_PIPELINE_STAGE_ALL_GRAPHICS_BIT | VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT | VK_PIPELINE_STAGE_TRANSFER_BIT;

// Uses the same broad masks on both sides, so callers need not say which kind of pass came before
// or comes next. Equal layouts are allowed and make it a plain memory barrier. An old layout of
// UNDEFINED lets the driver drop the contents.
void RecordStandardBarrier(vk::CommandBuffer& cmd, VkImage image, VkImageLayout old_layout,
                           VkImageLayout new_layout) {
    const VkImageMemoryBarrier barrier{
        .sType = VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER,
        .pNext = nullptr,
        .srcAccessMask = kPassAccess,
        .dstAccessMask = kPassAccess,
        .oldLayout = old_layout,
        .newLayout = new_layout,
        .srcQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED,
        .dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED,
        .image = image,
        .subresourceRange = kColorLevel0,
    };
    cmd.PipelineBarrier(kPassStages, kPassStages, 0, {}, {}, barrier);
}

// Shared base of the samplers below. Both LOD limits are 0, so level 0 is read whatever the mipmap
// mode, and magnification and minification use one filter, so scaling either way looks alike. The
// border colour counts only with a clamp-to-border address mode.
VkSamplerCreateInfo SamplerInfo(VkFilter filter, VkSamplerMipmapMode mipmap_mode, VkSamplerAddressMode address) {
    return VkSamplerCreateInfo{
        .sType = VK_STRUCTURE_TYPE_SAMPLER_CREATE_INFO,
        .pNext = nullptr,
        .flags = 0,
        .magFilter = filter,
        .minFilter = filter,
        .mipmapMode = mipmap_mode,
        .addressModeU = address,
        .addressModeV = address,
        .addressModeW = address,
        .mipLodBias = 0.0f,
        .anisotropyEnable = VK_FALSE,
        .maxAnisotropy = 0.0f,
        .compareEnable = VK_FALSE,
        .compareOp = VK_COMPARE_OP_NEVER,
        .minLod = 0.0f,
        .maxLod = 0.0f,
        .borderColor = VK_BORDER_COLOR_FLOAT_OPAQUE_BLACK,
        .unnormalizedCoordinates = VK_FALSE,
    };
}

constexpr VkColorComponentFlags kAllChannels =
    VK_COLOR_COMPONENT_R_BIT | VK_COLOR_COMPONENT_G_BIT | VK_COLOR_COMPONENT_B_BIT | VK_COLOR_COMPONENT_A_BIT;

// Blending on with the given colour factors; alpha becomes the source's.
constexpr VkPipelineColorBlendAttachmentState BlendOver(VkBlendFactor src_color) {
    // Worked on one channel over a target of 0.8 with source alpha 0.5: a premultiplied 0.3 with
    // factor ONE gives 0.3 + 0.8 * 0.5 = 0.7, and a straight 0.6 with SRC_ALPHA gives 0.6 * 0.5 +
    // 0.8 * 0.5 = 0.7. The stored alpha is 0.5 in both cases, even where the target was opaque.
    return VkPipelineColorBlendAttachmentState{
        .blendEnable = VK_TRUE,
        .srcColorBlendFactor = src_color,
        .dstColorBlendFactor = VK_BLEND_FACTOR_ONE_MINUS_SRC_ALPHA,
        .colorBlendOp = VK_BLEND_OP_ADD,
        .srcAlphaBlendFactor = VK_BLEND_FACTOR_ONE,
        .dstAlphaBlendFactor = VK_BLEND_FACTOR_ZERO,
        .alphaBlendOp = VK_BLEND_OP_ADD,
        .colorWriteMask = kAllChannels,
    };
}

// Declared ahead because the public pipeline makers call it before its definition further down.
vk::Pipeline CreateWrappedPipelineImpl(const Device& device, vk::RenderPass& render_pass,
                                       vk::PipelineLayout& layout,
                                       std::pair<vk::ShaderModule&, vk::ShaderModule&> shaders,
                                       const VkPipelineColorBlendAttachmentState& attachment);

} // namespace

// Serves copies only: the usage flags allow no uniform, vertex or storage binding. The size must
// be above zero, as Vulkan requires.
vk::Buffer CreateWrappedBuffer(MemoryAllocator& allocator, u64 size, MemoryUsage usage) {
    const VkBufferCreateInfo ci{
        .sType = VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO,
        .pNext = nullptr,
        .flags = 0,
        .size = size,
        .usage = VK_BUFFER_USAGE_TRANSFER_SRC_BIT | VK_BUFFER_USAGE_TRANSFER_DST_BIT,
        .sharingMode = VK_SHARING_MODE_EXCLUSIVE,
        .queueFamilyIndexCount = 0,
        .pQueueFamilyIndices = nullptr,
    };
    return allocator.CreateBuffer(ci, usage);
}

// The format has to support sampling, storage and colour attachment use with optimal tiling, since
// all are requested for each image. The image starts in UNDEFINED, so its first use must be a
// transition, such as ClearColorImage, UploadImage or a render pass that starts from UNDEFINED.
vk::Image CreateWrappedImage(MemoryAllocator& allocator, VkExtent2D extent, VkFormat format) {
    const VkImageCreateInfo ci{
        .sType = VK_STRUCTURE_TYPE_IMAGE_CREATE_INFO,
        .pNext = nullptr,
        .flags = 0,
        .imageType = VK_IMAGE_TYPE_2D,
        .format = format,
        .extent = {extent.width, extent.height, 1},
        .mipLevels = 1,
        .arrayLayers = 1,
        .samples = VK_SAMPLE_COUNT_1_BIT,
        .tiling = VK_IMAGE_TILING_OPTIMAL,
        // Transfer source too: the renderer reads captures and headless
        // frames back from these images.
        .usage = VK_IMAGE_USAGE_TRANSFER_SRC_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT | VK_IMAGE_USAGE_SAMPLED_BIT |
                 VK_IMAGE_USAGE_STORAGE_BIT | VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT,
        .sharingMode = VK_SHARING_MODE_EXCLUSIVE,
        .queueFamilyIndexCount = 0,
        .pQueueFamilyIndices = nullptr,
        .initialLayout = VK_IMAGE_LAYOUT_UNDEFINED,
    };
    return allocator.CreateImage(ci);
}

// For an image from CreateWrappedImage, pass the format it was created with: its flags are 0, so
// it lacks the mutable-format flag that a view in another format would need.
vk::ImageView CreateWrappedImageView(const Device& device, vk::Image& image, VkFormat format) {
    const VkImageViewCreateInfo ci{
        .sType = VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO,
        .pNext = nullptr,
        .flags = 0,
        .image = *image,
        .viewType = VK_IMAGE_VIEW_TYPE_2D,
        .format = format,
        .components = {VK_COMPONENT_SWIZZLE_IDENTITY, VK_COMPONENT_SWIZZLE_IDENTITY, VK_COMPONENT_SWIZZLE_IDENTITY,
                       VK_COMPONENT_SWIZZLE_IDENTITY},
        .subresourceRange = kColorLevel0,
    };
    return device.GetLogical().CreateImageView(ci);
}

// Staying in GENERAL from subpass to end lets a later pass sample the result in the layout that
// CreateWriteDescriptorSet names, with no layout change between. A barrier is still needed to make
// the writes visible to that pass.
vk::RenderPass CreateWrappedRenderPass(const Device& device, VkFormat format, VkImageLayout initial_layout) {
    // An initial layout of GENERAL gives LOAD, so drawing lands on top of the old picture;
    // UNDEFINED gives DONT_CARE, which suits a pass that covers every pixel. The stencil
    // operations have no effect on a colour format.
    const VkAttachmentDescription attachment{
        .flags = VK_ATTACHMENT_DESCRIPTION_MAY_ALIAS_BIT,
        .format = format,
        .samples = VK_SAMPLE_COUNT_1_BIT,
        .loadOp = initial_layout == VK_IMAGE_LAYOUT_UNDEFINED ? VK_ATTACHMENT_LOAD_OP_DONT_CARE
                                                               : VK_ATTACHMENT_LOAD_OP_LOAD,
        .storeOp = VK_ATTACHMENT_STORE_OP_STORE,
        .stencilLoadOp = VK_ATTACHMENT_LOAD_OP_LOAD,
        .stencilStoreOp = VK_ATTACHMENT_STORE_OP_STORE,
        .initialLayout = initial_layout,
        .finalLayout = VK_IMAGE_LAYOUT_GENERAL,
    };
    const VkAttachmentReference color{0, VK_IMAGE_LAYOUT_GENERAL};
    const VkSubpassDescription subpass{
        .flags = 0,
        .pipelineBindPoint = VK_PIPELINE_BIND_POINT_GRAPHICS,
        .inputAttachmentCount = 0,
        .pInputAttachments = nullptr,
        .colorAttachmentCount = 1,
        .pColorAttachments = &color,
        .pResolveAttachments = nullptr,
        .pDepthStencilAttachment = nullptr,
        .preserveAttachmentCount = 0,
        .pPreserveAttachments = nullptr,
    };
    // Makes the pass wait for earlier colour output. The source access mask is 0, so it makes no
    // earlier write available; contents that are to be loaded need a barrier such as
    // TransitionImageLayout beforehand.
    const VkSubpassDependency dependency{
        .srcSubpass = VK_SUBPASS_EXTERNAL,
        .dstSubpass = 0,
        .srcStageMask = VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT,
        .dstStageMask = VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT,
        .srcAccessMask = 0,
        .dstAccessMask = VK_ACCESS_COLOR_ATTACHMENT_READ_BIT | VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT,
        .dependencyFlags = 0,
    };
    const VkRenderPassCreateInfo ci{
        .sType = VK_STRUCTURE_TYPE_RENDER_PASS_CREATE_INFO,
        .pNext = nullptr,
        .flags = 0,
        .attachmentCount = 1,
        .pAttachments = &attachment,
        .subpassCount = 1,
        .pSubpasses = &subpass,
        .dependencyCount = 1,
        .pDependencies = &dependency,
    };
    return device.GetLogical().CreateRenderPass(ci);
}

// The single attachment matches the single one of CreateWrappedRenderPass. The extent must not
// exceed the size of the image behind the view.
vk::Framebuffer CreateWrappedFramebuffer(const Device& device, vk::RenderPass& render_pass, vk::ImageView& view,
                                         VkExtent2D extent) {
    const VkImageView attachment = *view;
    const VkFramebufferCreateInfo ci{
        .sType = VK_STRUCTURE_TYPE_FRAMEBUFFER_CREATE_INFO,
        .pNext = nullptr,
        .flags = 0,
        .renderPass = *render_pass,
        .attachmentCount = 1,
        .pAttachments = &attachment,
        .width = extent.width,
        .height = extent.height,
        .layers = 1,
    };
    return device.GetLogical().CreateFramebuffer(ci);
}

// Clamping to the edge repeats the outermost texel, so filtering at the rim mixes in no border
// colour, unlike the samplers below.
vk::Sampler CreateWrappedSampler(const Device& device, VkFilter filter) {
    return device.GetLogical().CreateSampler(
        SamplerInfo(filter, VK_SAMPLER_MIPMAP_MODE_LINEAR, VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE));
}

// At the rim the filter mixes in the black border: a sample at u = 0 lies halfway between the
// border and the first texel, so a channel of 0.8 there reads 0.4. The clamp-to-edge sampler would
// return 0.8.
vk::Sampler CreateBilinearSampler(const Device& device) {
    return device.GetLogical().CreateSampler(
        SamplerInfo(VK_FILTER_LINEAR, VK_SAMPLER_MIPMAP_MODE_NEAREST, VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_BORDER));
}

vk::Sampler CreateNearestNeighborSampler(const Device& device) {
    return device.GetLogical().CreateSampler(
        SamplerInfo(VK_FILTER_NEAREST, VK_SAMPLER_MIPMAP_MODE_NEAREST, VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_BORDER));
}

vk::Sampler CreateCubicSampler(const Device& device, VkCubicFilterWeightsQCOM weights) {
    // The cubic filter enum is valid only with its extension enabled, hence the check before it
    // goes into the create info.
    const VkFilter filter = device.Extensions().filter_cubic ? VK_FILTER_CUBIC_EXT : VK_FILTER_LINEAR;
    VkSamplerCreateInfo ci =
        SamplerInfo(filter, VK_SAMPLER_MIPMAP_MODE_NEAREST, VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_BORDER);
    // Lives outside the condition below because the create info keeps a pointer to it until
    // CreateSampler has run.
    const VkSamplerCubicWeightsCreateInfoQCOM cubic_weights{
        .sType = VK_STRUCTURE_TYPE_SAMPLER_CUBIC_WEIGHTS_CREATE_INFO_QCOM,
        .pNext = nullptr,
        .cubicWeights = weights,
    };
    // Catmull-Rom is what a cubic filter does without the structure.
    if (weights != VK_CUBIC_FILTER_WEIGHTS_CATMULL_ROM_QCOM) {
        ci.pNext = &cubic_weights;
    }
    return device.GetLogical().CreateSampler(ci);
}

// Vulkan takes the size in bytes but the code as 32-bit words, so a span of 100 words is passed as
// 400. The span is needed only during the call.
vk::ShaderModule CreateWrappedShaderModule(const Device& device, std::span<const u32> code) {
    const VkShaderModuleCreateInfo ci{
        .sType = VK_STRUCTURE_TYPE_SHADER_MODULE_CREATE_INFO,
        .pNext = nullptr,
        .flags = 0,
        .codeSize = code.size_bytes(),
        .pCode = code.data(),
    };
    return device.GetLogical().CreateShaderModule(ci);
}

// Both limits cover the whole pool, not one set: three sets with two combined image samplers each
// need max_sets 3 and max_descriptors 6. Values are narrowed to 32 bits, so they must fit.
vk::DescriptorPool CreateWrappedDescriptorPool(const Device& device, u64 max_descriptors, u64 max_sets,
                                               std::initializer_list<VkDescriptorType> types) {
    std::vector<VkDescriptorPoolSize> sizes;
    sizes.reserve(types.size());
    for (const VkDescriptorType type : types) {
        // A type listed twice yields two entries, which Vulkan adds together.
        sizes.push_back({type, static_cast<u32>(max_descriptors)});
    }
    const VkDescriptorPoolCreateInfo ci{
        .sType = VK_STRUCTURE_TYPE_DESCRIPTOR_POOL_CREATE_INFO,
        .pNext = nullptr,
        .flags = 0,
        .maxSets = static_cast<u32>(max_sets),
        .poolSizeCount = static_cast<u32>(sizes.size()),
        .pPoolSizes = sizes.data(),
    };
    return device.GetLogical().CreateDescriptorPool(ci);
}

// The position in the list is the binding number, so reordering the types changes what the shaders
// see. A set that is filled through CreateWriteDescriptorSet needs the combined-image-sampler type
// at that binding.
vk::DescriptorSetLayout CreateWrappedDescriptorSetLayout(const Device& device,
                                                         std::initializer_list<VkDescriptorType> types) {
    std::vector<VkDescriptorSetLayoutBinding> bindings;
    bindings.reserve(types.size());
    for (const VkDescriptorType type : types) {
        // The size is read before the element is added, so the first type gets binding 0 and the
        // second binding 1.
        bindings.push_back({
            .binding = static_cast<u32>(bindings.size()),
            .descriptorType = type,
            .descriptorCount = 1,
            .stageFlags = VK_SHADER_STAGE_VERTEX_BIT | VK_SHADER_STAGE_FRAGMENT_BIT,
            .pImmutableSamplers = nullptr,
        });
    }
    const VkDescriptorSetLayoutCreateInfo ci{
        .sType = VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_CREATE_INFO,
        .pNext = nullptr,
        .flags = 0,
        .bindingCount = static_cast<u32>(bindings.size()),
        .pBindings = bindings.data(),
    };
    return device.GetLogical().CreateDescriptorSetLayout(ci);
}

// Allocates all sets in one request, and set i has the layout layouts[i]. The same layout may be
// repeated to get several equal sets.
vk::DescriptorSets CreateWrappedDescriptorSets(vk::DescriptorPool& pool,
                                               std::span<const VkDescriptorSetLayout> layouts) {
    const VkDescriptorSetAllocateInfo ai{
        .sType = VK_STRUCTURE_TYPE_DESCRIPTOR_SET_ALLOCATE_INFO,
        .pNext = nullptr,
        .descriptorPool = *pool,
        .descriptorSetCount = static_cast<u32>(layouts.size()),
        .pSetLayouts = layouts.data(),
    };
    std::optional<vk::DescriptorSets> sets = pool.Allocate(ai);
    // An empty optional is turned into an exception here, so callers never receive missing sets.
    if (!sets) throw vk::Exception(VK_ERROR_OUT_OF_POOL_MEMORY);
    // The explicit move is needed because the expression refers into the optional, and a return
    // moves by itself only from a plain local.
    return std::move(*sets);
}

// Shaders get all their resources through set 0: there is one set layout and no push constant
// range. The local copy gives the create info a raw handle to point at.
vk::PipelineLayout CreateWrappedPipelineLayout(const Device& device, vk::DescriptorSetLayout& layout) {
    const VkDescriptorSetLayout set_layout = *layout;
    const VkPipelineLayoutCreateInfo ci{
        .sType = VK_STRUCTURE_TYPE_PIPELINE_LAYOUT_CREATE_INFO,
        .pNext = nullptr,
        .flags = 0,
        .setLayoutCount = 1,
        .pSetLayouts = &set_layout,
        .pushConstantRangeCount = 0,
        .pPushConstantRanges = nullptr,
    };
    return device.GetLogical().CreatePipelineLayout(ci);
}

// With blending off the factors are ignored and the shader's output replaces the target's pixel,
// alpha included.
vk::Pipeline CreateWrappedPipeline(const Device& device, vk::RenderPass& render_pass, vk::PipelineLayout& layout,
                                   std::pair<vk::ShaderModule&, vk::ShaderModule&> shaders) {
    const VkPipelineColorBlendAttachmentState no_blending{
        .blendEnable = VK_FALSE,
        .srcColorBlendFactor = VK_BLEND_FACTOR_ZERO,
        .dstColorBlendFactor = VK_BLEND_FACTOR_ZERO,
        .colorBlendOp = VK_BLEND_OP_ADD,
        .srcAlphaBlendFactor = VK_BLEND_FACTOR_ZERO,
        .dstAlphaBlendFactor = VK_BLEND_FACTOR_ZERO,
        .alphaBlendOp = VK_BLEND_OP_ADD,
        .colorWriteMask = kAllChannels,
    };
    return CreateWrappedPipelineImpl(device, render_pass, layout, shaders, no_blending);
}

vk::Pipeline CreateWrappedPremultipliedBlendingPipeline(const Device& device, vk::RenderPass& render_pass,
                                                        vk::PipelineLayout& layout,
                                                        std::pair<vk::ShaderModule&, vk::ShaderModule&> shaders) {
    // The blend state is a temporary that lives until the end of this full expression, which
    // covers the pipeline creation that points at it.
    return CreateWrappedPipelineImpl(device, render_pass, layout, shaders, BlendOver(VK_BLEND_FACTOR_ONE));
}

vk::Pipeline CreateWrappedCoverageBlendingPipeline(const Device& device, vk::RenderPass& render_pass,
                                                   vk::PipelineLayout& layout,
                                                   std::pair<vk::ShaderModule&, vk::ShaderModule&> shaders) {
    return CreateWrappedPipelineImpl(device, render_pass, layout, shaders, BlendOver(VK_BLEND_FACTOR_SRC_ALPHA));
}

namespace {

// Fills in the state common to all present pipelines. The attachment is passed by reference and
// its address goes into the create info, so it must stay alive for the call. The resulting
// pipeline can be used with any compatible render pass, that is one with the same attachment
// format and sample count; load operation and layouts may differ.
vk::Pipeline CreateWrappedPipelineImpl(const Device& device, vk::RenderPass& render_pass,
                                       vk::PipelineLayout& layout,
                                       std::pair<vk::ShaderModule&, vk::ShaderModule&> shaders,
                                       const VkPipelineColorBlendAttachmentState& attachment) {
    // Both modules must have an entry point named main. They are read only while the pipeline is
    // created.
    const std::array<VkPipelineShaderStageCreateInfo, 2> stages{{
        {VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO, nullptr, 0, VK_SHADER_STAGE_VERTEX_BIT,
         *shaders.first, "main", nullptr},
        {VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO, nullptr, 0, VK_SHADER_STAGE_FRAGMENT_BIT,
         *shaders.second, "main", nullptr},
    }};
    // There are no bindings or attributes, so the vertex shader must work out its positions
    // without vertex buffers.
    const VkPipelineVertexInputStateCreateInfo vertex_input{
        VK_STRUCTURE_TYPE_PIPELINE_VERTEX_INPUT_STATE_CREATE_INFO, nullptr, 0, 0, nullptr, 0, nullptr};
    // A full-screen triangle needs no restart; the driver that asks for it
    // enabled on strips gets it.
    const VkBool32 restart = device.GetDriverID() == VK_DRIVER_ID_MOLTENVK ? VK_TRUE : VK_FALSE;
    // Restart acts on indexed draws alone, so a non-indexed draw gives the same triangles with
    // either value.
    const VkPipelineInputAssemblyStateCreateInfo input_assembly{
        VK_STRUCTURE_TYPE_PIPELINE_INPUT_ASSEMBLY_STATE_CREATE_INFO, nullptr, 0,
        VK_PRIMITIVE_TOPOLOGY_TRIANGLE_STRIP, restart};
    // The counts are fixed at one viewport and one scissor, while the null pointers are allowed
    // because both are dynamic state.
    const VkPipelineViewportStateCreateInfo viewport{
        VK_STRUCTURE_TYPE_PIPELINE_VIEWPORT_STATE_CREATE_INFO, nullptr, 0, 1, nullptr, 1, nullptr};
    // Culling is off, so the winding of the shader's triangles does not matter.
    const VkPipelineRasterizationStateCreateInfo rasterization{
        .sType = VK_STRUCTURE_TYPE_PIPELINE_RASTERIZATION_STATE_CREATE_INFO,
        .pNext = nullptr,
        .flags = 0,
        .depthClampEnable = VK_FALSE,
        .rasterizerDiscardEnable = VK_FALSE,
        .polygonMode = VK_POLYGON_MODE_FILL,
        .cullMode = VK_CULL_MODE_NONE,
        .frontFace = VK_FRONT_FACE_CLOCKWISE,
        .depthBiasEnable = VK_FALSE,
        .depthBiasConstantFactor = 0.0f,
        .depthBiasClamp = 0.0f,
        .depthBiasSlopeFactor = 0.0f,
        .lineWidth = 1.0f,
    };
    // One sample, to agree with the attachment in CreateWrappedRenderPass and the images of
    // CreateWrappedImage.
    const VkPipelineMultisampleStateCreateInfo multisample{
        VK_STRUCTURE_TYPE_PIPELINE_MULTISAMPLE_STATE_CREATE_INFO, nullptr, 0, VK_SAMPLE_COUNT_1_BIT, VK_FALSE, 0.0f,
        nullptr, VK_FALSE, VK_FALSE};
    // The count of one must equal the subpass's number of colour attachments.
    const VkPipelineColorBlendStateCreateInfo color_blend{
        VK_STRUCTURE_TYPE_PIPELINE_COLOR_BLEND_STATE_CREATE_INFO,
        nullptr,
        0,
        VK_FALSE,
        VK_LOGIC_OP_COPY,
        1,
        &attachment,
        {0.0f, 0.0f, 0.0f, 0.0f}};
    // Keeping the size out of the pipeline means it need not be rebuilt for another extent, but
    // each command buffer has to set both before drawing, which BeginRenderPass does.
    const std::array<VkDynamicState, 2> dynamic_states{VK_DYNAMIC_STATE_VIEWPORT, VK_DYNAMIC_STATE_SCISSOR};
    const VkPipelineDynamicStateCreateInfo dynamic{VK_STRUCTURE_TYPE_PIPELINE_DYNAMIC_STATE_CREATE_INFO, nullptr, 0,
                                                   static_cast<u32>(dynamic_states.size()), dynamic_states.data()};
    const VkGraphicsPipelineCreateInfo ci{
        .sType = VK_STRUCTURE_TYPE_GRAPHICS_PIPELINE_CREATE_INFO,
        .pNext = nullptr,
        .flags = 0,
        .stageCount = static_cast<u32>(stages.size()),
        .pStages = stages.data(),
        .pVertexInputState = &vertex_input,
        .pInputAssemblyState = &input_assembly,
        .pTessellationState = nullptr,
        .pViewportState = &viewport,
        .pRasterizationState = &rasterization,
        .pMultisampleState = &multisample,
        .pDepthStencilState = nullptr,
        .pColorBlendState = &color_blend,
        .pDynamicState = &dynamic,
        .layout = *layout,
        .renderPass = *render_pass,
        .subpass = 0,
        .basePipelineHandle = VK_NULL_HANDLE,
        .basePipelineIndex = 0,
    };
    return device.GetLogical().CreateGraphicsPipeline(ci);
}

} // namespace

// The target layout comes before the source, the reverse of RecordStandardBarrier. Both have the
// same type, so the compiler accepts swapped arguments without a word.
void TransitionImageLayout(vk::CommandBuffer& cmd, VkImage image, VkImageLayout target_layout,
                           VkImageLayout source_layout) {
    RecordStandardBarrier(cmd, image, source_layout, target_layout);
}

// Starting from UNDEFINED makes the call valid whatever layout the image is in. It must be
// recorded outside a render pass, and as no barrier follows the clear, a later reader needs its
// own.
void ClearColorImage(vk::CommandBuffer& cmd, VkImage image) {
    RecordStandardBarrier(cmd, image, VK_IMAGE_LAYOUT_UNDEFINED, VK_IMAGE_LAYOUT_GENERAL);
    const VkClearColorValue zero{};
    cmd.ClearColorImage(image, VK_IMAGE_LAYOUT_GENERAL, zero, kColorLevel0);
}

// The caller draws and then ends the pass itself.
void BeginRenderPass(vk::CommandBuffer& cmd, VkRenderPass render_pass, VkFramebuffer framebuffer,
                     VkExtent2D extent) {
    // No clear values are needed, since passes from CreateWrappedRenderPass load or discard and do
    // not clear.
    const VkRenderPassBeginInfo bi{
        .sType = VK_STRUCTURE_TYPE_RENDER_PASS_BEGIN_INFO,
        .pNext = nullptr,
        .renderPass = render_pass,
        .framebuffer = framebuffer,
        .renderArea = {{0, 0}, extent},
        .clearValueCount = 0,
        .pClearValues = nullptr,
    };
    cmd.BeginRenderPass(bi, VK_SUBPASS_CONTENTS_INLINE);
    // Pipelines made here have no viewport or scissor of their own, so a draw without these two
    // settings would be invalid.
    const VkViewport viewport{0.0f, 0.0f, static_cast<float>(extent.width), static_cast<float>(extent.height),
                              0.0f, 1.0f};
    cmd.SetViewport(0, viewport);
    const VkRect2D scissor{{0, 0}, extent};
    cmd.SetScissor(0, scissor);
}

VkWriteDescriptorSet CreateWriteDescriptorSet(std::vector<VkDescriptorImageInfo>& images, VkSampler sampler,
                                              VkImageView view, VkDescriptorSet set, u32 binding) {
    // With capacity 3, the calls at sizes 0, 1 and 2 pass and a fourth finds 3 <= 3 and throws.
    // The vector must also stay alive and unchanged until the writes have been handed to Vulkan.
    if (images.capacity() <= images.size()) {
        // The message states the condition that should have held, not the one that was found.
        LOG_CRITICAL(Render_Vulkan, "images.capacity() > images.size()");
        // Growing the vector would move the infos that earlier writes point at.
        throw std::length_error("CreateWriteDescriptorSet: no room reserved for the image info");
    }
    // The layout is fixed, so the image must be in GENERAL whenever a shader reads it through this
    // descriptor.
    images.push_back({sampler, view, VK_IMAGE_LAYOUT_GENERAL});
    return VkWriteDescriptorSet{
        .sType = VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET,
        .pNext = nullptr,
        .dstSet = set,
        .dstBinding = binding,
        .dstArrayElement = 0,
        .descriptorCount = 1,
        .descriptorType = VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER,
        .pImageInfo = &images.back(),
        .pBufferInfo = nullptr,
        .pTexelBufferView = nullptr,
    };
}

// The data size is not compared with the extent, so it has to cover width * height texels of the
// image's format. An R8G8 image of 160 by 560 takes 179,200 bytes, 320 in each row.
void UploadImage(const Device&, MemoryAllocator& allocator, Scheduler& scheduler, vk::Image& image,
                 VkExtent2D extent, VkFormat, std::span<const u8> data) {
    vk::Buffer staging = CreateWrappedBuffer(allocator, data.size(), MemoryUsage::Upload);
    std::memcpy(staging.Mapped().data(), data.data(), data.size());
    // Memory that is not host-coherent needs a flush before the device can see the copied bytes.
    staging.Flush();
    // Row length and image height are counted in texels, not bytes; equal to the extent, they
    // describe rows without padding.
    const VkBufferImageCopy region{
        .bufferOffset = 0,
        .bufferRowLength = extent.width,
        .bufferImageHeight = extent.height,
        .imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1},
        .imageOffset = {0, 0, 0},
        .imageExtent = {extent.width, extent.height, 1},
    };
    // Copies and these layout changes are not allowed inside a render pass, so any open one has to
    // end before the commands are recorded.
    scheduler.RequestOutsideRenderPassOperationContext();
    // Handles and the region are captured by value: the worker records
    // this after the call has moved on.
    scheduler.Record([buffer = *staging, target = *image, region](vk::CommandBuffer cmdbuf) {
        // Dropping the old contents is fine because the copy below overwrites the full extent.
        TransitionImageLayout(cmdbuf, target, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, VK_IMAGE_LAYOUT_UNDEFINED);
        cmdbuf.CopyBufferToImage(buffer, target, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, region);
        // GENERAL is the layout that CreateWriteDescriptorSet names, so the texture can be sampled
        // without another transition.
        TransitionImageLayout(cmdbuf, target, VK_IMAGE_LAYOUT_GENERAL, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL);
    });
    // The staging buffer is freed on return, so the copy must have completed by then. Each call
    // therefore stalls, which suits rare uploads rather than work done per frame.
    scheduler.Finish();
}

// The buffer must hold the packed texels: 1920 by 1080 at four bytes each is 8,294,400 bytes. The
// commands belong outside a render pass.
void DownloadColorImage(vk::CommandBuffer& cmd, VkImage image, VkBuffer buffer, VkExtent3D extent) {
    // The layout changes cover all levels and layers although only the first is copied, so the
    // image never ends up with mixed layouts.
    constexpr VkImageSubresourceRange all_levels{VK_IMAGE_ASPECT_COLOR_BIT, 0, VK_REMAINING_MIP_LEVELS, 0,
                                                 VK_REMAINING_ARRAY_LAYERS};
    // The image must really be in GENERAL here, since a wrong old layout makes its contents
    // undefined. The generic memory write covers attachment, shader and transfer writes alike.
    const VkImageMemoryBarrier to_source{
        .sType = VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER,
        .pNext = nullptr,
        .srcAccessMask = VK_ACCESS_MEMORY_WRITE_BIT,
        .dstAccessMask = VK_ACCESS_TRANSFER_READ_BIT,
        .oldLayout = VK_IMAGE_LAYOUT_GENERAL,
        .newLayout = VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL,
        .srcQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED,
        .dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED,
        .image = image,
        .subresourceRange = all_levels,
    };
    cmd.PipelineBarrier(VK_PIPELINE_STAGE_ALL_GRAPHICS_BIT | VK_PIPELINE_STAGE_TRANSFER_BIT |
                            VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT,
                        VK_PIPELINE_STAGE_TRANSFER_BIT, 0, {}, {}, to_source);
    // Zero row length and image height mean tightly packed, taken from the extent.
    const VkBufferImageCopy region{
        .bufferOffset = 0,
        .bufferRowLength = 0,
        .bufferImageHeight = 0,
        .imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1},
        .imageOffset = {0, 0, 0},
        .imageExtent = extent,
    };
    cmd.CopyImageToBuffer(image, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, buffer, region);
    // Covers the copy's write to the buffer, which the image barrier below does not.
    const VkMemoryBarrier memory{
        .sType = VK_STRUCTURE_TYPE_MEMORY_BARRIER,
        .pNext = nullptr,
        .srcAccessMask = VK_ACCESS_MEMORY_WRITE_BIT,
        .dstAccessMask = VK_ACCESS_MEMORY_READ_BIT | VK_ACCESS_MEMORY_WRITE_BIT,
    };
    // The source access is 0 because the copy only read the image, so there is no write to make
    // available; the stage order and layout change are enough.
    const VkImageMemoryBarrier to_general{
        .sType = VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER,
        .pNext = nullptr,
        .srcAccessMask = 0,
        .dstAccessMask = VK_ACCESS_MEMORY_WRITE_BIT,
        .oldLayout = VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL,
        .newLayout = VK_IMAGE_LAYOUT_GENERAL,
        .srcQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED,
        .dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED,
        .image = image,
        .subresourceRange = all_levels,
    };
    cmd.PipelineBarrier(VK_PIPELINE_STAGE_TRANSFER_BIT,
                        VK_PIPELINE_STAGE_ALL_GRAPHICS_BIT | VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT, 0, memory, {},
                        to_general);
}

} // namespace Vulkan
