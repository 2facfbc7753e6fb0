/*
 * Filters a frame's edges by drawing one full-screen triangle that samples the source image and
 * writes to an image owned by the pass. The constructor builds one image, framebuffer and
 * descriptor set per frame slot, while the pipeline, render pass and sampler are shared by the
 * slots. Draw clears the images on its first call, points the slot's set at the incoming view,
 * records the draw and hands its own image back through the in-out handles. The caller must have
 * waited for the slot's previous frame, because the descriptor set is rewritten at once and not
 * through the scheduler.
 */
#include "video_core/renderer_vulkan/present/fxaa.h"

#include <array>

#include "host_shaders/fxaa_frag_spv.h"
#include "host_shaders/fxaa_vert_spv.h"
#include "video_core/renderer_vulkan/present/util.h"
#include "video_core/renderer_vulkan/vk_scheduler.h"
#include "video_core/vulkan_common/vulkan_device.h"

namespace Vulkan {

FXAA::FXAA(const Device& device, MemoryAllocator& allocator_, size_t image_count_, VkExtent2D extent_)
    : allocator{allocator_}, extent{extent_}, image_count{image_count_} {
    // The order follows the dependencies: framebuffers need the image views and the render pass,
    // sets need the pool and the layout, and the pipeline needs the render pass, the pipeline
    // layout and both shaders.
    CreateImages(device);
    CreateRenderPasses(device);
    CreateSampler(device);
    CreateShaders(device);
    CreateDescriptorPool(device);
    CreateDescriptorSetLayouts(device);
    CreateDescriptorSets();
    CreatePipelineLayouts(device);
    CreatePipelines(device);
}

FXAA::~FXAA() = default;

void FXAA::CreateImages(const Device& device) {
    images.resize(image_count);
    for (Image& image : images) {
        image.image = CreateWrappedImage(allocator, extent, VK_FORMAT_R16G16B16A16_SFLOAT);
        image.image_view = CreateWrappedImageView(device, image.image, VK_FORMAT_R16G16B16A16_SFLOAT);
    }
}

void FXAA::CreateRenderPasses(const Device& device) {
    renderpass = CreateWrappedRenderPass(device, VK_FORMAT_R16G16B16A16_SFLOAT, VK_IMAGE_LAYOUT_GENERAL);
    for (Image& image : images) {
        image.framebuffer = CreateWrappedFramebuffer(device, renderpass, image.image_view, extent);
    }
}

void FXAA::CreateSampler(const Device& device) {
    sampler = CreateWrappedSampler(device, VK_FILTER_LINEAR);
}

void FXAA::CreateShaders(const Device& device) {
    vertex_shader = CreateWrappedShaderModule(device, FXAA_VERT_SPV);
    fragment_shader = CreateWrappedShaderModule(device, FXAA_FRAG_SPV);
}

void FXAA::CreateDescriptorPool(const Device& device) {
    // Each slot takes one set with two sampler descriptors, so three slots need 6 descriptors and
    // 3 sets.
    descriptor_pool = CreateWrappedDescriptorPool(device, 2 * image_count, image_count,
                                                  {VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER});
}

void FXAA::CreateDescriptorSetLayouts(const Device& device) {
    descriptor_set_layout = CreateWrappedDescriptorSetLayout(
        device, {VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER});
}

void FXAA::CreateDescriptorSets() {
    const std::array<VkDescriptorSetLayout, 1> layouts{*descriptor_set_layout};
    for (Image& image : images) {
        image.descriptor_sets = CreateWrappedDescriptorSets(descriptor_pool, layouts);
    }
}

void FXAA::CreatePipelineLayouts(const Device& device) {
    pipeline_layout = CreateWrappedPipelineLayout(device, descriptor_set_layout);
}

void FXAA::CreatePipelines(const Device& device) {
    pipeline = CreateWrappedPipeline(device, renderpass, pipeline_layout, {vertex_shader, fragment_shader});
}

void FXAA::UpdateDescriptorSets(const Device& device, VkImageView image_view, size_t image_index) {
    Image& image = images[image_index];
    std::vector<VkDescriptorImageInfo> image_infos;
    // The writes point at elements of this vector, so it must not reallocate between the two
    // calls. Both bindings receive the same view and sampler.
    image_infos.reserve(2);
    const std::array<VkWriteDescriptorSet, 2> updates{
        CreateWriteDescriptorSet(image_infos, *sampler, image_view, image.descriptor_sets[0], 0),
        CreateWriteDescriptorSet(image_infos, *sampler, image_view, image.descriptor_sets[0], 1),
    };
    device.GetLogical().UpdateDescriptorSets(updates, {});
}

// Brings the new images into a defined state in the GENERAL layout that the render pass and the
// barriers in Draw expect. The slots are cleared together, so the blocking Finish is paid on the
// first Draw and later calls return at once.
void FXAA::UploadImages(Scheduler& scheduler) {
    if (images_ready) {
        return;
    }
    std::vector<VkImage> targets;
    for (const Image& image : images) {
        targets.push_back(*image.image);
    }
    scheduler.Record([targets](vk::CommandBuffer cmdbuf) {
        for (const VkImage target : targets) {
            ClearColorImage(cmdbuf, target);
        }
    });
    scheduler.Finish();
    images_ready = true;
}

void FXAA::Draw(const Device& device, Scheduler& scheduler, size_t image_index, VkImage* inout_image,
                VkImageView* inout_image_view) {
    // A bad index throws here, before any work is recorded.
    const Image& image = images.at(image_index);
    UploadImages(scheduler);
    UpdateDescriptorSets(device, *inout_image_view, image_index);
    scheduler.RequestOutsideRenderPassOperationContext();
    // The lambda runs later, so it captures plain handles by value. The source handle in
    // particular must be read now, since the caller's variable is overwritten below.
    scheduler.Record([source = *inout_image, output = *image.image, pass = *renderpass,
                      framebuffer = *image.framebuffer, extent = extent, pipe = *pipeline,
                      layout = *pipeline_layout, set = image.descriptor_sets[0]](vk::CommandBuffer cmdbuf) {
        // Old and new layout are both GENERAL, so these barriers order memory accesses and leave
        // the layout alone.
        TransitionImageLayout(cmdbuf, source, VK_IMAGE_LAYOUT_GENERAL, VK_IMAGE_LAYOUT_GENERAL);
        TransitionImageLayout(cmdbuf, output, VK_IMAGE_LAYOUT_GENERAL, VK_IMAGE_LAYOUT_GENERAL);
        BeginRenderPass(cmdbuf, pass, framebuffer, extent);
        cmdbuf.BindPipeline(VK_PIPELINE_BIND_POINT_GRAPHICS, pipe);
        cmdbuf.BindDescriptorSets(VK_PIPELINE_BIND_POINT_GRAPHICS, layout, 0, set, {});
        // No vertex buffer is bound, so the vertex shader has to derive the three corners from the
        // vertex index.
        cmdbuf.Draw(3, 1, 0, 0);
        cmdbuf.EndRenderPass();
        TransitionImageLayout(cmdbuf, output, VK_IMAGE_LAYOUT_GENERAL, VK_IMAGE_LAYOUT_GENERAL);
    });
    *inout_image = *image.image;
    *inout_image_view = *image.image_view;
}

} // namespace Vulkan
