// The FSR 1.0 upscaler: edge-adaptive upsampling (EASU) of the frame into
// an image of the output size, then contrast-adaptive sharpening (RCAS)
// into a second one, per frame slot.
#pragma once

#include <array>
#include <vector>

#include "common/common_types.h"
#include "common/math_util.h"
#include "video_core/vulkan_common/vulkan_memory_allocator.h"
#include "video_core/vulkan_common/vulkan_resources.h"
#include "video_core/vulkan_common/vulkan_wrapper.h"

namespace Vulkan {

class Device;
class Scheduler;

class FSR {
public:
    FSR(const Device& device, MemoryAllocator& allocator, size_t image_count, VkExtent2D extent);
    ~FSR();

    // Upscales the crop (normalised left, top, right, bottom) of the source
    // (`input_image_extent` texels, in GENERAL) and returns the view of the
    // slot's sharpened image, valid once the recorded work has run.
    VkImageView Draw(const Device& device, Scheduler& scheduler, size_t image_index, VkImage source_image,
                     VkImageView source_image_view, VkExtent2D input_image_extent,
                     const Common::Rectangle<float>& crop_rect);

    // Whether the 16-bit float modules were built.
    bool UsesFloat16() const { return float16; }

private:
    enum Stage { Easu, Rcas, MaxFsrStage };

    struct Images {
        std::array<VkDescriptorSet, MaxFsrStage> descriptor_sets{};
        vk::DescriptorSets set_storage;
        std::array<vk::Image, MaxFsrStage> images;
        std::array<vk::ImageView, MaxFsrStage> image_views;
        std::array<vk::Framebuffer, MaxFsrStage> framebuffers;
    };

    void CreateImages(const Device& device);
    void CreateRenderPasses(const Device& device);
    void CreateSampler(const Device& device);
    void CreateShaders(const Device& device);
    void CreateDescriptorPool(const Device& device);
    void CreateDescriptorSetLayout(const Device& device);
    void CreateDescriptorSets();
    void CreatePipelineLayouts(const Device& device);
    void CreatePipelines(const Device& device);
    void UpdateDescriptorSets(const Device& device, VkImageView image_view, size_t image_index);
    void UploadImages(Scheduler& scheduler);

    MemoryAllocator& allocator;
    const size_t image_count;
    const VkExtent2D extent;
    bool float16 = false;

    vk::DescriptorPool descriptor_pool;
    vk::DescriptorSetLayout descriptor_set_layout;
    vk::PipelineLayout pipeline_layout;
    vk::ShaderModule vert_shader;
    vk::ShaderModule easu_shader;
    vk::ShaderModule rcas_shader;
    std::array<vk::Pipeline, MaxFsrStage> pipelines;
    vk::RenderPass renderpass;
    vk::Sampler sampler;

    std::vector<Images> images;
    bool images_ready = false;
};

} // namespace Vulkan
