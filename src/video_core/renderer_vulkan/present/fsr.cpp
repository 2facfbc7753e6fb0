/*
 * Upscales a frame in two passes: Easu samples the source and writes an intermediate image at the
 * output size, then Rcas samples that and writes the image whose view Draw returns. The passes
 * share a render pass, pipeline layout, sampler and vertex shader, while each image index has its
 * own images, framebuffers and descriptor sets. The constructor creates all of these; Draw clears
 * the images on its first call, then rewrites the descriptors of the slot and records both passes.
 */
#include "video_core/renderer_vulkan/present/fsr.h"

#include "common/settings.h"
#include "host_shaders/vulkan_fidelityfx_fsr_easu_fp16_frag_spv.h"
#include "host_shaders/vulkan_fidelityfx_fsr_easu_fp32_frag_spv.h"
#include "host_shaders/vulkan_fidelityfx_fsr_rcas_fp16_frag_spv.h"
#include "host_shaders/vulkan_fidelityfx_fsr_rcas_fp32_frag_spv.h"
#include "host_shaders/vulkan_fidelityfx_fsr_vert_spv.h"
#include "video_core/renderer_vulkan/present/fsr_constants.h"
#include "video_core/renderer_vulkan/present/util.h"
#include "video_core/renderer_vulkan/vk_scheduler.h"
#include "video_core/renderer_vulkan/vk_shader_util.h"
#include "video_core/vulkan_common/vulkan_device.h"

namespace Vulkan {
namespace {

using PushConstants = std::array<u32, 4 * 4>;

} // namespace

// The order matters: CreateImages sizes the slots that later steps loop over, framebuffers need
// the image views, descriptor sets need the pool and the layout, and the pipelines need the
// shaders, render pass and pipeline layout.
FSR::FSR(const Device& device, MemoryAllocator& allocator_, size_t image_count_, VkExtent2D extent_)
    : allocator{allocator_}, image_count{image_count_}, extent{extent_} {
    CreateImages(device);
    CreateRenderPasses(device);
    CreateSampler(device);
    CreateShaders(device);
    CreateDescriptorPool(device);
    CreateDescriptorSetLayout(device);
    CreateDescriptorSets();
    CreatePipelineLayouts(device);
    CreatePipelines(device);
}

FSR::~FSR() = default;

// Both stages use the output extent, since the scaling happens in Easu and Rcas keeps the size.
// Three slots make six images.
void FSR::CreateImages(const Device& device) {
    images.resize(image_count);
    for (Images& slot : images) {
        for (size_t stage = 0; stage < MaxFsrStage; ++stage) {
            slot.images[stage] = CreateWrappedImage(allocator, extent, VK_FORMAT_R16G16B16A16_SFLOAT);
            slot.image_views[stage] =
                CreateWrappedImageView(device, slot.images[stage], VK_FORMAT_R16G16B16A16_SFLOAT);
        }
    }
}

void FSR::CreateRenderPasses(const Device& device) {
    renderpass = CreateWrappedRenderPass(device, VK_FORMAT_R16G16B16A16_SFLOAT, VK_IMAGE_LAYOUT_GENERAL);
    for (Images& slot : images) {
        for (size_t stage = 0; stage < MaxFsrStage; ++stage) {
            slot.framebuffers[stage] = CreateWrappedFramebuffer(device, renderpass, slot.image_views[stage], extent);
        }
    }
}

void FSR::CreateSampler(const Device& device) {
    sampler = CreateBilinearSampler(device);
}

void FSR::CreateShaders(const Device& device) {
    // One flag picks both fragment shaders, so the two passes run at the same precision.
    float16 = device.Features().shader_float16_int8.shaderFloat16 != VK_FALSE;
    vert_shader = BuildShader(device, VULKAN_FIDELITYFX_FSR_VERT_SPV);
    if (float16) {
        easu_shader = BuildShader(device, VULKAN_FIDELITYFX_FSR_EASU_FP16_FRAG_SPV);
        rcas_shader = BuildShader(device, VULKAN_FIDELITYFX_FSR_RCAS_FP16_FRAG_SPV);
    } else {
        easu_shader = BuildShader(device, VULKAN_FIDELITYFX_FSR_EASU_FP32_FRAG_SPV);
        rcas_shader = BuildShader(device, VULKAN_FIDELITYFX_FSR_RCAS_FP32_FRAG_SPV);
    }
}

// Each slot takes two sets with one combined image sampler each, so three slots need six sets and
// six descriptors.
void FSR::CreateDescriptorPool(const Device& device) {
    descriptor_pool = CreateWrappedDescriptorPool(device, 2 * image_count, 2 * image_count,
                                                  {VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER});
}

void FSR::CreateDescriptorSetLayout(const Device& device) {
    descriptor_set_layout = CreateWrappedDescriptorSetLayout(device, {VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER});
}

void FSR::CreateDescriptorSets() {
    const std::array<VkDescriptorSetLayout, MaxFsrStage> layouts{*descriptor_set_layout, *descriptor_set_layout};
    for (Images& slot : images) {
        // set_storage keeps the allocation; descriptor_sets holds the bare handles, which Draw can
        // copy into its recorded commands.
        slot.set_storage = CreateWrappedDescriptorSets(descriptor_pool, layouts);
        slot.descriptor_sets = {slot.set_storage[Easu], slot.set_storage[Rcas]};
    }
}

void FSR::CreatePipelineLayouts(const Device& device) {
    // Sixteen 32-bit words are 64 bytes, within the 128 that Vulkan guarantees. Both passes push
    // the whole range.
    const VkPushConstantRange range{
        .stageFlags = VK_SHADER_STAGE_FRAGMENT_BIT,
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

void FSR::CreatePipelines(const Device& device) {
    pipelines[Easu] = CreateWrappedPipeline(device, renderpass, pipeline_layout, {vert_shader, easu_shader});
    pipelines[Rcas] = CreateWrappedPipeline(device, renderpass, pipeline_layout, {vert_shader, rcas_shader});
}

// Easu's set follows the source view, which may differ on each call; Rcas's set reads the slot's
// own Easu image. The update takes effect at once rather than in command order, so earlier
// commands that use this slot's sets must have completed.
void FSR::UpdateDescriptorSets(const Device& device, VkImageView image_view, size_t image_index) {
    Images& slot = images[image_index];
    std::vector<VkDescriptorImageInfo> image_infos;
    // A VkWriteDescriptorSet refers to its image info by pointer, so the vector must not
    // reallocate between the two writes below.
    image_infos.reserve(2);
    const std::array<VkWriteDescriptorSet, 2> updates{
        CreateWriteDescriptorSet(image_infos, *sampler, image_view, slot.descriptor_sets[Easu], 0),
        CreateWriteDescriptorSet(image_infos, *sampler, *slot.image_views[Easu], slot.descriptor_sets[Rcas], 0),
    };
    device.GetLogical().UpdateDescriptorSets(updates, {});
}

// Runs its body once per object. The barriers in Draw name GENERAL as the old layout, which a
// newly created image does not have, so the clears have to come before them.
void FSR::UploadImages(Scheduler& scheduler) {
    if (images_ready) {
        return;
    }
    images_ready = true;
    std::vector<VkImage> targets;
    for (const Images& slot : images) {
        for (const vk::Image& image : slot.images) {
            targets.push_back(*image);
        }
    }
    // The handles are captured by value because the scheduler may run the lambda after this
    // function's locals are gone.
    scheduler.Record([targets](vk::CommandBuffer cmdbuf) {
        for (const VkImage target : targets) {
            ClearColorImage(cmdbuf, target);
        }
    });
    scheduler.Finish();
}

VkImageView FSR::Draw(const Device& device, Scheduler& scheduler, size_t image_index, VkImage source_image,
                      VkImageView source_image_view, VkExtent2D input_image_extent,
                      const Common::Rectangle<float>& crop_rect) {
    // at() throws on an index past the slots, before UpdateDescriptorSets uses the same index
    // unchecked.
    const Images& slot = images.at(image_index);
    const float input_width = static_cast<float>(input_image_extent.width);
    const float input_height = static_cast<float>(input_image_extent.height);
    // crop_rect is in fractions of the input size: with a width of 1280, left 0.25 and right 0.75
    // give a viewport 640 wide starting at x 320.
    const float viewport_width = (crop_rect.right - crop_rect.left) * input_width;
    const float viewport_height = (crop_rect.bottom - crop_rect.top) * input_height;
    const float viewport_x = crop_rect.left * input_width;
    const float viewport_y = crop_rect.top * input_height;

    PushConstants easu_con{};
    PushConstants rcas_con{};
    ::FSR::FsrEasuConOffset(easu_con.data() + 0, easu_con.data() + 4, easu_con.data() + 8, easu_con.data() + 12,
                            viewport_width, viewport_height, input_width, input_height,
                            static_cast<float>(extent.width), static_cast<float>(extent.height), viewport_x,
                            viewport_y);
    // The setting is a percentage, so 25 becomes 0.25.
    const float sharpening = static_cast<float>(Settings::values.fsr_sharpening_slider.GetValue()) / 100.0f;
    ::FSR::FsrRcasCon(rcas_con.data(), sharpening);

    UploadImages(scheduler);
    UpdateDescriptorSets(device, source_image_view, image_index);
    // The barriers and render passes recorded next must start outside a render pass, as Vulkan
    // does not allow one to begin inside another.
    scheduler.RequestOutsideRenderPassOperationContext();
    // The slot's handles and the constants are copied, but the render pass, pipelines, layout and
    // extent are read through this, so the object must outlive the recorded commands.
    scheduler.Record([this, source_image, easu_image = *slot.images[Easu], rcas_image = *slot.images[Rcas],
                      easu_framebuffer = *slot.framebuffers[Easu], rcas_framebuffer = *slot.framebuffers[Rcas],
                      sets = slot.descriptor_sets, easu_con, rcas_con](vk::CommandBuffer cmdbuf) {
        // Old and new layout are equal, so this changes no layout and serves purely as a barrier
        // between earlier and later use of the image.
        TransitionImageLayout(cmdbuf, source_image, VK_IMAGE_LAYOUT_GENERAL, VK_IMAGE_LAYOUT_GENERAL);
        TransitionImageLayout(cmdbuf, easu_image, VK_IMAGE_LAYOUT_GENERAL, VK_IMAGE_LAYOUT_GENERAL);
        BeginRenderPass(cmdbuf, *renderpass, easu_framebuffer, extent);
        cmdbuf.BindPipeline(VK_PIPELINE_BIND_POINT_GRAPHICS, *pipelines[Easu]);
        cmdbuf.BindDescriptorSets(VK_PIPELINE_BIND_POINT_GRAPHICS, *pipeline_layout, 0, sets[Easu], {});
        cmdbuf.PushConstants(*pipeline_layout, VK_SHADER_STAGE_FRAGMENT_BIT, 0, sizeof(easu_con), easu_con.data());
        // No vertex buffer is bound; the vertex shader has to derive the three positions from the
        // vertex index.
        cmdbuf.Draw(3, 1, 0, 0);
        cmdbuf.EndRenderPass();

        // Rcas samples what Easu has just written, so this barrier must stand between the two
        // passes.
        TransitionImageLayout(cmdbuf, easu_image, VK_IMAGE_LAYOUT_GENERAL, VK_IMAGE_LAYOUT_GENERAL);
        TransitionImageLayout(cmdbuf, rcas_image, VK_IMAGE_LAYOUT_GENERAL, VK_IMAGE_LAYOUT_GENERAL);
        BeginRenderPass(cmdbuf, *renderpass, rcas_framebuffer, extent);
        cmdbuf.BindPipeline(VK_PIPELINE_BIND_POINT_GRAPHICS, *pipelines[Rcas]);
        cmdbuf.BindDescriptorSets(VK_PIPELINE_BIND_POINT_GRAPHICS, *pipeline_layout, 0, sets[Rcas], {});
        cmdbuf.PushConstants(*pipeline_layout, VK_SHADER_STAGE_FRAGMENT_BIT, 0, sizeof(rcas_con), rcas_con.data());
        cmdbuf.Draw(3, 1, 0, 0);
        cmdbuf.EndRenderPass();
        TransitionImageLayout(cmdbuf, rcas_image, VK_IMAGE_LAYOUT_GENERAL, VK_IMAGE_LAYOUT_GENERAL);
    });
    // The slot still owns this view, and the next Draw with the same index overwrites its image.
    return *slot.image_views[Rcas];
}

} // namespace Vulkan
