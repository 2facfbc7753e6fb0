// The FXAA pass: one full-screen draw of the classic edge filter from the
// frame into the pass's own 16-bit float image of the frame slot.
#pragma once

#include <vector>

#include "video_core/renderer_vulkan/present/anti_alias_pass.h"
#include "video_core/vulkan_common/vulkan_memory_allocator.h"
#include "video_core/vulkan_common/vulkan_resources.h"
#include "video_core/vulkan_common/vulkan_wrapper.h"

namespace Vulkan {

// Owns its output images and keeps references to none of the caller's images between draws. The
// allocator is held by reference and must outlive the pass.
class FXAA final : public AntiAliasPass {
public:
    FXAA(const Device& device, MemoryAllocator& allocator, size_t image_count, VkExtent2D extent);
    ~FXAA() override;

    // On entry the two pointers name the image to filter, and on return they name the slot's
    // filtered image. Its contents are ready once the recorded work has run.
    void Draw(const Device& device, Scheduler& scheduler, size_t image_index, VkImage* inout_image,
              VkImageView* inout_image_view) override;

private:
    struct Image {
        vk::DescriptorSets descriptor_sets;
        vk::Framebuffer framebuffer;
        vk::Image image;
        vk::ImageView image_view;
    };

    void CreateImages(const Device& device);
    void CreateRenderPasses(const Device& device);
    void CreateSampler(const Device& device);
    void CreateShaders(const Device& device);
    void CreateDescriptorPool(const Device& device);
    void CreateDescriptorSetLayouts(const Device& device);
    void CreateDescriptorSets();
    void CreatePipelineLayouts(const Device& device);
    void CreatePipelines(const Device& device);
    void UpdateDescriptorSets(const Device& device, VkImageView image_view, size_t image_index);
    void UploadImages(Scheduler& scheduler);

    MemoryAllocator& allocator;
    const VkExtent2D extent;
    const size_t image_count;

    vk::ShaderModule vertex_shader;
    vk::ShaderModule fragment_shader;
    vk::DescriptorPool descriptor_pool;
    vk::DescriptorSetLayout descriptor_set_layout;
    vk::PipelineLayout pipeline_layout;
    vk::Pipeline pipeline;
    vk::RenderPass renderpass;

    // Declared after the descriptor pool and the render pass, so the sets and framebuffers in it
    // are destroyed before the objects they were made from.
    std::vector<Image> images;
    // Set once the images have been cleared; until then their layout is undefined.
    bool images_ready = false;

    vk::Sampler sampler;
};

} // namespace Vulkan
