/*
 * Anti-aliases a frame in three chained passes: edges are found in the source, turned into blend
 * weights with the help of two lookup textures, and the weights then guide the blending of the
 * source into an output image. Pipelines, sampler and lookup textures are shared, while a slot
 * owns its images, framebuffers and descriptor sets. Draw fills the textures on first use,
 * rewrites the slot's sets and records the passes. A slot may be drawn again only once the GPU has
 * finished with it, because its sets are rewritten immediately.
 */
#include "video_core/renderer_vulkan/present/smaa.h"

#include "video_core/renderer_vulkan/present/util.h"
#include "video_core/renderer_vulkan/vk_scheduler.h"
#include "video_core/vulkan_common/vulkan_device.h"

namespace Vulkan {

SMAA::SMAA(const Device& device, MemoryAllocator& allocator_, size_t image_count_, VkExtent2D extent_)
    : allocator{allocator_}, extent{extent_}, image_count{image_count_} {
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

SMAA::~SMAA() = default;

void SMAA::CreateImages(const Device& device) {
    static constexpr VkExtent2D area_extent{kSmaaAreaWidth, kSmaaAreaHeight};
    static constexpr VkExtent2D search_extent{kSmaaSearchWidth, kSmaaSearchHeight};
    // The lookup textures do not depend on the frame or the slot, so one copy serves all slots.
    area_tex = CreateWrappedImage(allocator, area_extent, VK_FORMAT_R8G8_UNORM);
    search_tex = CreateWrappedImage(allocator, search_extent, VK_FORMAT_R8_UNORM);
    area_tex_view = CreateWrappedImageView(device, area_tex, VK_FORMAT_R8G8_UNORM);
    search_tex_view = CreateWrappedImageView(device, search_tex, VK_FORMAT_R8_UNORM);

    dynamic_images.resize(image_count);
    // At 1920x1080 a slot takes 8 + 4 + 8 = 20 bytes per pixel, about 41.5 MB before alignment.
    // Edges needs just two channels, and its format must stay the same here, in the view and in
    // the render pass.
    for (Images& images : dynamic_images) {
        images.images[Blend] = CreateWrappedImage(allocator, extent, VK_FORMAT_R16G16B16A16_SFLOAT);
        images.images[Edges] = CreateWrappedImage(allocator, extent, VK_FORMAT_R16G16_SFLOAT);
        images.images[Output] = CreateWrappedImage(allocator, extent, VK_FORMAT_R16G16B16A16_SFLOAT);
        images.image_views[Blend] =
            CreateWrappedImageView(device, images.images[Blend], VK_FORMAT_R16G16B16A16_SFLOAT);
        images.image_views[Edges] = CreateWrappedImageView(device, images.images[Edges], VK_FORMAT_R16G16_SFLOAT);
        images.image_views[Output] =
            CreateWrappedImageView(device, images.images[Output], VK_FORMAT_R16G16B16A16_SFLOAT);
    }
}

void SMAA::CreateRenderPasses(const Device& device) {
    renderpasses[EdgeDetection] = CreateWrappedRenderPass(device, VK_FORMAT_R16G16_SFLOAT, VK_IMAGE_LAYOUT_GENERAL);
    renderpasses[BlendingWeightCalculation] =
        CreateWrappedRenderPass(device, VK_FORMAT_R16G16B16A16_SFLOAT, VK_IMAGE_LAYOUT_GENERAL);
    renderpasses[NeighborhoodBlending] =
        CreateWrappedRenderPass(device, VK_FORMAT_R16G16B16A16_SFLOAT, VK_IMAGE_LAYOUT_GENERAL);
    // Images and passes are numbered by separate enums: the edge pass renders into Edges, the
    // weight pass into Blend and the last pass into Output.
    for (Images& images : dynamic_images) {
        images.framebuffers[EdgeDetection] =
            CreateWrappedFramebuffer(device, renderpasses[EdgeDetection], images.image_views[Edges], extent);
        images.framebuffers[BlendingWeightCalculation] = CreateWrappedFramebuffer(
            device, renderpasses[BlendingWeightCalculation], images.image_views[Blend], extent);
        images.framebuffers[NeighborhoodBlending] =
            CreateWrappedFramebuffer(device, renderpasses[NeighborhoodBlending], images.image_views[Output], extent);
    }
}

void SMAA::CreateSampler(const Device& device) {
    sampler = CreateWrappedSampler(device, VK_FILTER_LINEAR);
}

void SMAA::CreateShaders(const Device& device) {
    // The stage number picks the shader pair, and the same number indexes layouts, render passes
    // and pipelines, so all of them must follow one stage order.
    for (size_t stage = 0; stage < MaxSMAAStage; ++stage) {
        vertex_shaders[stage] = CreateWrappedShaderModule(device, SmaaVertexShader(stage));
        fragment_shaders[stage] = CreateWrappedShaderModule(device, SmaaFragmentShader(stage));
    }
}

void SMAA::CreateDescriptorPool(const Device& device) {
    // A slot has one set per stage with 1 + 3 + 2 = 6 sampler bindings, so three slots need 18
    // descriptors and 9 sets. A binding added to a layout must be counted here too.
    descriptor_pool = CreateWrappedDescriptorPool(device, 6 * image_count, 3 * image_count,
                                                  {VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER});
}

void SMAA::CreateDescriptorSetLayouts(const Device& device) {
    descriptor_set_layouts[EdgeDetection] =
        CreateWrappedDescriptorSetLayout(device, {VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER});
    descriptor_set_layouts[BlendingWeightCalculation] = CreateWrappedDescriptorSetLayout(
        device, {VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER,
                 VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER});
    descriptor_set_layouts[NeighborhoodBlending] = CreateWrappedDescriptorSetLayout(
        device, {VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER});
}

void SMAA::CreateDescriptorSets() {
    const std::array<VkDescriptorSetLayout, MaxSMAAStage> layouts{*descriptor_set_layouts[EdgeDetection],
                                                                  *descriptor_set_layouts[BlendingWeightCalculation],
                                                                  *descriptor_set_layouts[NeighborhoodBlending]};
    for (Images& images : dynamic_images) {
        images.descriptor_sets = CreateWrappedDescriptorSets(descriptor_pool, layouts);
    }
}

void SMAA::CreatePipelineLayouts(const Device& device) {
    for (size_t stage = 0; stage < MaxSMAAStage; ++stage) {
        pipeline_layouts[stage] = CreateWrappedPipelineLayout(device, descriptor_set_layouts[stage]);
    }
}

void SMAA::CreatePipelines(const Device& device) {
    for (size_t stage = 0; stage < MaxSMAAStage; ++stage) {
        pipelines[stage] = CreateWrappedPipeline(device, renderpasses[stage], pipeline_layouts[stage],
                                                 {vertex_shaders[stage], fragment_shaders[stage]});
    }
}

void SMAA::UpdateDescriptorSets(const Device& device, VkImageView image_view, size_t image_index) {
    Images& images = dynamic_images[image_index];
    std::vector<VkDescriptorImageInfo> image_infos;
    // Each write points into image_infos, so room for six entries is reserved up front; growing
    // the vector midway would move earlier entries and leave their writes with stale pointers.
    image_infos.reserve(6);
    // The source view is bound twice, for the edge search and for the final blend. The weight
    // stage reads this slot's own Edges at binding 0 and the shared textures at 1 and 2.
    const std::array<VkWriteDescriptorSet, 6> updates{
        CreateWriteDescriptorSet(image_infos, *sampler, image_view, images.descriptor_sets[EdgeDetection], 0),
        CreateWriteDescriptorSet(image_infos, *sampler, *images.image_views[Edges],
                                 images.descriptor_sets[BlendingWeightCalculation], 0),
        CreateWriteDescriptorSet(image_infos, *sampler, *area_tex_view,
                                 images.descriptor_sets[BlendingWeightCalculation], 1),
        CreateWriteDescriptorSet(image_infos, *sampler, *search_tex_view,
                                 images.descriptor_sets[BlendingWeightCalculation], 2),
        CreateWriteDescriptorSet(image_infos, *sampler, image_view, images.descriptor_sets[NeighborhoodBlending], 0),
        CreateWriteDescriptorSet(image_infos, *sampler, *images.image_views[Blend],
                                 images.descriptor_sets[NeighborhoodBlending], 1),
    };
    device.GetLogical().UpdateDescriptorSets(updates, {});
}

void SMAA::UploadImages(const Device& device, Scheduler& scheduler) {
    // Later calls stop here: the lookup textures are not written again, and Draw itself clears the
    // two images that must start empty.
    if (images_ready) {
        return;
    }
    UploadImage(device, allocator, scheduler, area_tex, {kSmaaAreaWidth, kSmaaAreaHeight}, VK_FORMAT_R8G8_UNORM,
                areaTexBytes);
    UploadImage(device, allocator, scheduler, search_tex, {kSmaaSearchWidth, kSmaaSearchHeight},
                VK_FORMAT_R8_UNORM, searchTexBytes);
    std::vector<VkImage> slot_images;
    for (const Images& images : dynamic_images) {
        for (const vk::Image& image : images.images) {
            slot_images.push_back(*image);
        }
    }
    // This clear matters most for Output: Draw clears the other two itself, but goes straight to a
    // barrier that names GENERAL as Output's old layout.
    scheduler.Record([slot_images](vk::CommandBuffer cmdbuf) {
        for (const VkImage image : slot_images) {
            ClearColorImage(cmdbuf, image);
        }
    });
    scheduler.Finish();
    images_ready = true;
}

// Takes the source through the two pointers and leaves this slot's output there, so the caller
// carries on with the result. The passes are only recorded by then, so the output may be read only
// by later commands.
void SMAA::Draw(const Device& device, Scheduler& scheduler, size_t image_index, VkImage* inout_image,
                VkImageView* inout_image_view) {
    const Images& images = dynamic_images.at(image_index);
    UploadImages(device, scheduler);
    UpdateDescriptorSets(device, *inout_image_view, image_index);
    scheduler.RequestOutsideRenderPassOperationContext();

    // Copied now because *inout_image is replaced at the end of Draw, perhaps before the lambda
    // runs.
    const VkImage source = *inout_image;
    // The order must match the image enum, since targets is indexed with Blend, Edges and Output.
    const std::array<VkImage, MaxSMAAImage> targets{*images.images[Blend], *images.images[Edges],
                                                    *images.images[Output]};
    const std::array<VkFramebuffer, MaxSMAAStage> framebuffers{*images.framebuffers[EdgeDetection],
                                                               *images.framebuffers[BlendingWeightCalculation],
                                                               *images.framebuffers[NeighborhoodBlending]};
    const std::array<VkDescriptorSet, MaxSMAAStage> sets{images.descriptor_sets[EdgeDetection],
                                                         images.descriptor_sets[BlendingWeightCalculation],
                                                         images.descriptor_sets[NeighborhoodBlending]};
    // Captures this and reads the passes, pipelines, layouts and extent when it runs, so the SMAA
    // object must outlive the recorded work.
    scheduler.Record([this, source, targets, framebuffers, sets](vk::CommandBuffer cmdbuf) {
        // The edge pass writes only pixels on edges: both intermediate
        // images start each frame zeroed, or the edges this slot saw last
        // time would blend the new frame.
        ClearColorImage(cmdbuf, targets[Edges]);
        ClearColorImage(cmdbuf, targets[Blend]);
        // Each stage after the first reads what the one before it wrote. The last one samples the
        // source as well, which already had its barrier in stage 0.
        const std::array<VkImage, MaxSMAAStage> inputs{source, targets[Edges], targets[Blend]};
        const std::array<VkImage, MaxSMAAStage> outputs{targets[Edges], targets[Blend], targets[Output]};
        for (size_t stage = 0; stage < MaxSMAAStage; ++stage) {
            // No layout changes here; the calls order memory, so an input's writes are finished
            // before it is sampled.
            TransitionImageLayout(cmdbuf, inputs[stage], VK_IMAGE_LAYOUT_GENERAL, VK_IMAGE_LAYOUT_GENERAL);
            TransitionImageLayout(cmdbuf, outputs[stage], VK_IMAGE_LAYOUT_GENERAL, VK_IMAGE_LAYOUT_GENERAL);
            BeginRenderPass(cmdbuf, *renderpasses[stage], framebuffers[stage], extent);
            cmdbuf.BindPipeline(VK_PIPELINE_BIND_POINT_GRAPHICS, *pipelines[stage]);
            cmdbuf.BindDescriptorSets(VK_PIPELINE_BIND_POINT_GRAPHICS, *pipeline_layouts[stage], 0, sets[stage], {});
            cmdbuf.Draw(3, 1, 0, 0);
            cmdbuf.EndRenderPass();
            TransitionImageLayout(cmdbuf, outputs[stage], VK_IMAGE_LAYOUT_GENERAL, VK_IMAGE_LAYOUT_GENERAL);
        }
    });
    *inout_image = *images.images[Output];
    *inout_image_view = *images.image_views[Output];
}

} // namespace Vulkan
