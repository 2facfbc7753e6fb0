// The renderer's SMAA pass: edge detection, blending weights and
// neighbourhood blending over the composed frame, one set of images per
// presentation slot, with the modules and lookup tables of smaa_tables.
#pragma once

#include <array>
#include <vector>

#include "video_core/renderer_vulkan/present/anti_alias_pass.h"
#include "video_core/renderer_vulkan/present/smaa_tables.h"
#include "video_core/vulkan_common/vulkan_memory_allocator.h"
#include "video_core/vulkan_common/vulkan_resources.h"
#include "video_core/vulkan_common/vulkan_wrapper.h"

namespace Vulkan {

// Owns the objects of the pass: one pipeline, layout and render pass per stage, one Images per
// slot. The reference and const members rule out assignment, so another size or slot count takes a
// new instance.
class SMAA final : public AntiAliasPass {
public:
    SMAA(const Device& device, MemoryAllocator& allocator, size_t image_count, VkExtent2D extent);
    ~SMAA() override;

    void Draw(const Device& device, Scheduler& scheduler, size_t image_index, VkImage* inout_image,
              VkImageView* inout_image_view) override;

private:
    // The values index the per-stage arrays and agree with the pass numbers of SmaaVertexShader.
    // The last one is the array size, 3, so a new stage goes before it.
    enum Stage { EdgeDetection, BlendingWeightCalculation, NeighborhoodBlending, MaxSMAAStage };
    // Not in stage order: EdgeDetection is 0 but Edges is 1. The framebuffers array is sized by
    // this enum, so a stage is no index into it.
    enum Image { Blend, Edges, Output, MaxSMAAImage };

    // Members are destroyed in reverse order, so framebuffers go before the views they name, and
    // views before their images.
    struct Images {
        vk::DescriptorSets descriptor_sets;
        std::array<vk::Image, MaxSMAAImage> images;
        std::array<vk::ImageView, MaxSMAAImage> image_views;
        std::array<vk::Framebuffer, MaxSMAAImage> framebuffers;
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
    void UploadImages(const Device& device, Scheduler& scheduler);

    MemoryAllocator& allocator;
    const VkExtent2D extent;
    const size_t image_count;

    vk::DescriptorPool descriptor_pool;
    std::array<vk::DescriptorSetLayout, MaxSMAAStage> descriptor_set_layouts;
    std::array<vk::PipelineLayout, MaxSMAAStage> pipeline_layouts;
    std::array<vk::ShaderModule, MaxSMAAStage> vertex_shaders;
    std::array<vk::ShaderModule, MaxSMAAStage> fragment_shaders;
    std::array<vk::Pipeline, MaxSMAAStage> pipelines;
    std::array<vk::RenderPass, MaxSMAAStage> renderpasses;

    vk::Image area_tex;
    vk::ImageView area_tex_view;
    vk::Image search_tex;
    vk::ImageView search_tex_view;
    // Declared after descriptor_pool and therefore destroyed before it, while the pool of its
    // descriptor sets still exists.
    std::vector<Images> dynamic_images;
    // The constructor gets no Scheduler, which UploadImages needs, so the upload has to wait for a
    // call that brings one, as Draw does.
    bool images_ready = false;

    vk::Sampler sampler;
};

} // namespace Vulkan
