/*
 * Upscales a frame in one fragment pass: the constructor builds the shared pipeline objects and,
 * per slot, a target image with its view, framebuffer and descriptor set. Draw turns the crop into
 * push constants, clears the slot images on first use, points the slot's set at the source, then
 * records the pass and returns the slot's view. The set is rewritten at once while the pass runs
 * later, so a slot may be reused only after the GPU has finished its previous frame.
 */
#include "video_core/renderer_vulkan/present/sgsr.h"

#include <array>
#include <cmath>

#include "common/settings.h"
#include "host_shaders/sgsr1_shader_mobile_edge_direction_frag_spv.h"
#include "host_shaders/sgsr1_shader_mobile_frag_spv.h"
#include "host_shaders/sgsr1_shader_vert_spv.h"
#include "video_core/renderer_vulkan/present/util.h"
#include "video_core/renderer_vulkan/vk_scheduler.h"
#include "video_core/renderer_vulkan/vk_shader_util.h"
#include "video_core/vulkan_common/vulkan_device.h"

namespace Vulkan {

// The order matters: framebuffers need the image views and the render pass, the sets need the pool
// and their layout, and the pipeline needs the render pass, shaders and pipeline layout.
SGSR::SGSR(const Device& device, MemoryAllocator& allocator_, size_t image_count_, VkExtent2D extent_,
           bool edge_dir_)
    : allocator{allocator_}, image_count{image_count_}, extent{extent_}, edge_dir{edge_dir_} {
    CreateImages(device);
    CreateRenderPass(device);
    CreateSampler(device);
    CreateShaders(device);
    CreateDescriptorPool(device);
    CreateDescriptorSetLayout(device);
    CreateDescriptorSets();
    CreatePipelineLayout(device);
    CreatePipeline(device);
}

SGSR::~SGSR() = default;

// For a 1280x720 input with crop left 0, right 1, top 1, bottom 0, crop_height is -720: size is
// {1280, 720}, scale {1/1280, 1/720} and resize_factor {1, -1}, so only resize_factor keeps the
// mirroring sign. A slider of 50 gives sharpness 0.5. The crop must have a non-zero width and
// height, since scale divides by both.
SGSR::PushConstants SGSR::MakePushConstants(VkExtent2D input_image_extent,
                                            const Common::Rectangle<float>& crop_rect, s32 sharpening_slider) {
    const float input_width = static_cast<float>(input_image_extent.width);
    const float input_height = static_cast<float>(input_image_extent.height);
    const float crop_width = (crop_rect.right - crop_rect.left) * input_width;
    const float crop_height = (crop_rect.bottom - crop_rect.top) * input_height;
    return PushConstants{
        .scale = {std::abs(1.0f / crop_width), std::abs(1.0f / crop_height)},
        .size = {std::abs(crop_width), std::abs(crop_height)},
        .resize_factor = {crop_width / input_width, crop_height / input_height},
        .edge_sharpness = static_cast<float>(sharpening_slider) / 100.0f,
    };
}

void SGSR::CreateImages(const Device& device) {
    images.resize(image_count);
    for (Images& slot : images) {
        slot.image = CreateWrappedImage(allocator, extent, VK_FORMAT_R16G16B16A16_SFLOAT);
        slot.image_view = CreateWrappedImageView(device, slot.image, VK_FORMAT_R16G16B16A16_SFLOAT);
    }
}

void SGSR::CreateRenderPass(const Device& device) {
    renderpass = CreateWrappedRenderPass(device, VK_FORMAT_R16G16B16A16_SFLOAT, VK_IMAGE_LAYOUT_GENERAL);
    for (Images& slot : images) {
        slot.framebuffer = CreateWrappedFramebuffer(device, renderpass, slot.image_view, extent);
    }
}

void SGSR::CreateSampler(const Device& device) {
    sampler = CreateBilinearSampler(device);
}

void SGSR::CreateShaders(const Device& device) {
    vert_shader = BuildShader(device, SGSR1_SHADER_VERT_SPV);
    frag_shader = edge_dir ? BuildShader(device, SGSR1_SHADER_MOBILE_EDGE_DIRECTION_FRAG_SPV)
                           : BuildShader(device, SGSR1_SHADER_MOBILE_FRAG_SPV);
}

void SGSR::CreateDescriptorPool(const Device& device) {
    // One set with one sampler binding per slot: three slots take 3 descriptors and 3 sets.
    descriptor_pool =
        CreateWrappedDescriptorPool(device, image_count, image_count, {VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER});
}

void SGSR::CreateDescriptorSetLayout(const Device& device) {
    descriptor_set_layout = CreateWrappedDescriptorSetLayout(device, {VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER});
}

void SGSR::CreateDescriptorSets() {
    const std::array<VkDescriptorSetLayout, 1> layouts{*descriptor_set_layout};
    for (Images& slot : images) {
        slot.descriptor_sets = CreateWrappedDescriptorSets(descriptor_pool, layouts);
    }
}

void SGSR::CreatePipelineLayout(const Device& device) {
    // Stages, offset and size must agree with the PushConstants call in Draw; Vulkan wants a push
    // to name every stage whose range it overlaps.
    const VkPushConstantRange range{
        .stageFlags = VK_SHADER_STAGE_VERTEX_BIT | VK_SHADER_STAGE_FRAGMENT_BIT,
        .offset = 0,
        .size = sizeof(PushConstants),
    };
    const VkDescriptorSetLayout set_layout = *descriptor_set_layout;
    pipeline_layout = device.GetLogical().CreatePipelineLayout({
        .sType = VK_STRUCTURE_TYPE_PIPELINE_LAYOUT_CREATE_INFO,
        .pNext = nullptr,
        .flags = 0,
        .setLayoutCount = 1,
        .pSetLayouts = &set_layout,
        .pushConstantRangeCount = 1,
        .pPushConstantRanges = &range,
    });
}

void SGSR::CreatePipeline(const Device& device) {
    pipeline = CreateWrappedPipeline(device, renderpass, pipeline_layout, {vert_shader, frag_shader});
}

void SGSR::UpdateDescriptorSets(const Device& device, VkImageView image_view, size_t image_index) {
    std::vector<VkDescriptorImageInfo> image_infos;
    image_infos.reserve(1);
    const std::array<VkWriteDescriptorSet, 1> updates{
        CreateWriteDescriptorSet(image_infos, *sampler, image_view, images[image_index].descriptor_sets[0], 0),
    };
    device.GetLogical().UpdateDescriptorSets(updates, {});
}

// Does its work once, on the first Draw, and clears the images of all slots, not just the one in
// use. Draw names GENERAL as the output's old layout, so a slot image must have been through this
// clear before its first pass.
void SGSR::UploadImages(Scheduler& scheduler) {
    if (images_ready) {
        return;
    }
    std::vector<VkImage> targets;
    for (const Images& slot : images) {
        targets.push_back(*slot.image);
    }
    scheduler.Record([targets](vk::CommandBuffer cmdbuf) {
        for (const VkImage target : targets) {
            ClearColorImage(cmdbuf, target);
        }
    });
    // Blocks until the GPU is done, so the first Draw stalls here; later ones return early.
    scheduler.Finish();
    images_ready = true;
}

VkImageView SGSR::Draw(const Device& device, Scheduler& scheduler, size_t image_index, VkImage source_image,
                       VkImageView source_image_view, VkExtent2D input_image_extent,
                       const Common::Rectangle<float>& crop_rect) {
    // at() throws on a bad index here, before UpdateDescriptorSets uses the unchecked operator[].
    const Images& slot = images.at(image_index);
    const PushConstants constants =
        MakePushConstants(input_image_extent, crop_rect, Settings::values.fsr_sharpening_slider.GetValue());
    UploadImages(scheduler);
    UpdateDescriptorSets(device, source_image_view, image_index);
    scheduler.RequestOutsideRenderPassOperationContext();
    // The lambda runs later, so it takes handles and constants by value and touches neither the
    // SGSR object nor the caller's arguments.
    scheduler.Record([source_image, output = *slot.image, pass = *renderpass, framebuffer = *slot.framebuffer,
                      extent = extent, pipe = *pipeline, layout = *pipeline_layout,
                      set = slot.descriptor_sets[0], constants](vk::CommandBuffer cmdbuf) {
        // Old and new layout are equal, so these act as barriers alone: earlier writes to the
        // source must land before the shader samples it.
        TransitionImageLayout(cmdbuf, source_image, VK_IMAGE_LAYOUT_GENERAL, VK_IMAGE_LAYOUT_GENERAL);
        TransitionImageLayout(cmdbuf, output, VK_IMAGE_LAYOUT_GENERAL, VK_IMAGE_LAYOUT_GENERAL);
        BeginRenderPass(cmdbuf, pass, framebuffer, extent);
        cmdbuf.BindPipeline(VK_PIPELINE_BIND_POINT_GRAPHICS, pipe);
        cmdbuf.BindDescriptorSets(VK_PIPELINE_BIND_POINT_GRAPHICS, layout, 0, set, {});
        cmdbuf.PushConstants(layout, VK_SHADER_STAGE_VERTEX_BIT | VK_SHADER_STAGE_FRAGMENT_BIT, 0,
                             sizeof(constants), &constants);
        cmdbuf.Draw(3, 1, 0, 0);
        cmdbuf.EndRenderPass();
        TransitionImageLayout(cmdbuf, output, VK_IMAGE_LAYOUT_GENERAL, VK_IMAGE_LAYOUT_GENERAL);
    });
    return *slot.image_view;
}

} // namespace Vulkan
