// The SGSR 1 upscaler (mobile form): one full-screen pass from the frame
// into the slot's image of the output size, optionally steered by the
// local edge direction.
#pragma once

#include <vector>

#include "common/common_types.h"
#include "common/math_util.h"
#include "video_core/vulkan_common/vulkan_memory_allocator.h"
#include "video_core/vulkan_common/vulkan_resources.h"
#include "video_core/vulkan_common/vulkan_wrapper.h"

namespace Vulkan {

class Device;
class Scheduler;

class SGSR {
public:
    // The 28 bytes both stages read.
    struct PushConstants {
        float scale[2];
        float size[2];
        float resize_factor[2];
        float edge_sharpness;
    };
    static_assert(sizeof(PushConstants) == 28);

    SGSR(const Device& device, MemoryAllocator& allocator, size_t image_count, VkExtent2D extent,
         bool edge_dir);
    ~SGSR();

    // Upscales the crop (normalised; the origin is not used, a negative
    // extent mirrors) of the source (GENERAL) and returns the slot's view.
    VkImageView Draw(const Device& device, Scheduler& scheduler, size_t image_index, VkImage source_image,
                     VkImageView source_image_view, VkExtent2D input_image_extent,
                     const Common::Rectangle<float>& crop_rect);

    // The constants for a crop of an input at the slider's sharpening.
    static PushConstants MakePushConstants(VkExtent2D input_image_extent, const Common::Rectangle<float>& crop_rect,
                                           s32 sharpening_slider);

private:
    struct Images {
        vk::DescriptorSets descriptor_sets;
        vk::Image image;
        vk::ImageView image_view;
        vk::Framebuffer framebuffer;
    };

    void CreateImages(const Device& device);
    void CreateRenderPass(const Device& device);
    void CreateSampler(const Device& device);
    void CreateShaders(const Device& device);
    void CreateDescriptorPool(const Device& device);
    void CreateDescriptorSetLayout(const Device& device);
    void CreateDescriptorSets();
    void CreatePipelineLayout(const Device& device);
    void CreatePipeline(const Device& device);
    void UpdateDescriptorSets(const Device& device, VkImageView image_view, size_t image_index);
    void UploadImages(Scheduler& scheduler);

    MemoryAllocator& allocator;
    const size_t image_count;
    const VkExtent2D extent;
    const bool edge_dir;

    vk::DescriptorPool descriptor_pool;
    vk::DescriptorSetLayout descriptor_set_layout;
    vk::PipelineLayout pipeline_layout;
    vk::ShaderModule vert_shader;
    vk::ShaderModule frag_shader;
    vk::Pipeline pipeline;
    vk::RenderPass renderpass;
    vk::Sampler sampler;

    std::vector<Images> images;
    bool images_ready = false;
};

} // namespace Vulkan
