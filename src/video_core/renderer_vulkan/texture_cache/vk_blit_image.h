// Image work that transfer commands cannot do, drawn as a full-screen
// triangle into a framebuffer: scaled and filtered colour blits, depth and
// stencil blits, reinterpretations between depth and colour images, and
// colour or depth/stencil clears limited to a rectangle or a mask.
#pragma once

#include <array>
#include <vector>

#include "common/common_types.h"
#include "video_core/engines/fermi_2d.h"
#include "video_core/renderer_vulkan/vk_descriptor_pool.h"
#include "video_core/texture_cache/types.h"
#include "video_core/vulkan_common/vulkan_wrapper.h"

namespace Vulkan {

// Used here only through pointers and references, so declarations are enough and the heavier
// headers stay out of this one.
class Device;
class Framebuffer;
class ImageView;
class Scheduler;
class StateTracker;

// Identifies a blit pipeline. Colour and depth-stencil blits both use this type but keep separate
// caches, so equal keys in the two do not collide.
struct BlitImagePipelineKey {
    // Defaulting this operator also provides the member-wise equality that the cache search relies
    // on. A field added to the struct therefore takes part in the lookup automatically.
    constexpr auto operator<=>(const BlitImagePipelineKey&) const noexcept = default;

    // Compared by handle value and not owned. A pipeline may be used only with a render pass
    // compatible with the one it was built for, which is why the pass is part of the key.
    VkRenderPass renderpass;
    Tegra::Engines::Fermi2D::Operation operation;
};

// A colour clear writes one render target of the framebuffer.
struct ClearColorPipelineKey {
    constexpr auto operator<=>(const ClearColorPipelineKey&) const noexcept = default;

    VkRenderPass renderpass;
    // Index of the colour attachment, which also selects the clear shader and the one blend entry
    // that permits writes.
    u32 render_target;
};

// Holds the settings that are built into a depth-stencil clear pipeline. The depth value is absent
// because it is a push constant: clears to 0.0 and 1.0 with otherwise equal settings share one
// pipeline.
struct BlitDepthStencilPipelineKey {
    constexpr auto operator<=>(const BlitDepthStencilPipelineKey&) const noexcept = default;

    VkRenderPass renderpass;
    bool depth_clear;
    u8 stencil_mask;
    u32 stencil_compare_mask;
    u32 stencil_ref;
};

class BlitImageHelper {
public:
    // Throws vk::Exception when a Vulkan object cannot be made.
    explicit BlitImageHelper(const Device& device, Scheduler& scheduler,
                             StateTracker& state_tracker, DescriptorPool& descriptor_pool);
    ~BlitImageHelper();

    // Not copyable, since it owns Vulkan objects and recorded commands hold a pointer to this very
    // instance.
    BlitImageHelper(const BlitImageHelper&) = delete;
    BlitImageHelper& operator=(const BlitImageHelper&) = delete;

    // Scales src_region onto dst_region. Bilinear selects the linear sampler and any other filter
    // the nearest one. Nothing is recorded if the destination yields no rectangle.
    void BlitColor(const Framebuffer* dst_framebuffer, const ImageView& src_image_view,
                   const VideoCommon::Region2D& dst_region,
                   const VideoCommon::Region2D& src_region,
                   Tegra::Engines::Fermi2D::Filter filter,
                   Tegra::Engines::Fermi2D::Operation operation);

    // The caller's 2D view and sampler (normalized coordinates); the source
    // image stays in the general layout.
    void BlitColor(const Framebuffer* dst_framebuffer, VkImageView src_image_view,
                   VkImage src_image, VkSampler src_sampler,
                   const VideoCommon::Region2D& dst_region,
                   const VideoCommon::Region2D& src_region, const VideoCommon::Extent3D& src_size);

    // Needs shader stencil export; without it nothing is recorded.
    void BlitDepthStencil(const Framebuffer* dst_framebuffer, ImageView& src_image_view,
                          const VideoCommon::Region2D& dst_region,
                          const VideoCommon::Region2D& src_region,
                          Tegra::Engines::Fermi2D::Filter filter,
                          Tegra::Engines::Fermi2D::Operation operation);

    // Unlike the blits, the conversions take no regions, filter or operation. Each has a pipeline
    // member of its own further down.
    void ConvertD32ToR32(const Framebuffer* dst_framebuffer, const ImageView& src_image_view);
    void ConvertR32ToD32(const Framebuffer* dst_framebuffer, const ImageView& src_image_view);
    void ConvertD16ToR16(const Framebuffer* dst_framebuffer, const ImageView& src_image_view);
    void ConvertR16ToD16(const Framebuffer* dst_framebuffer, const ImageView& src_image_view);
    void ConvertABGR8ToD24S8(const Framebuffer* dst_framebuffer, const ImageView& src_image_view);
    void ConvertABGR8ToD32F(const Framebuffer* dst_framebuffer, const ImageView& src_image_view);
    void ConvertD32FToABGR8(const Framebuffer* dst_framebuffer, ImageView& src_image_view);
    void ConvertD24S8ToABGR8(const Framebuffer* dst_framebuffer, ImageView& src_image_view);
    void ConvertS8D24ToABGR8(const Framebuffer* dst_framebuffer, ImageView& src_image_view);

    // Clears the channels of `color_mask` (bit 0 red ... bit 3 alpha) of
    // render target `render_target` inside the region; other targets and
    // the depth-stencil attachment are left as they are.
    void ClearColor(const Framebuffer* dst_framebuffer, u32 render_target, u8 color_mask,
                    const std::array<f32, 4>& clear_color,
                    const VideoCommon::Region2D& dst_region);

    // Clears depth, stencil or both inside the region and leaves the colour attachments alone.
    // clear_depth matters only when depth_clear is set. Every distinct mix of the stencil
    // arguments and depth_clear creates and keeps another pipeline.
    void ClearDepthStencil(const Framebuffer* dst_framebuffer, bool depth_clear, f32 clear_depth,
                           u8 stencil_mask, u32 stencil_ref, u32 stencil_compare_mask,
                           const VideoCommon::Region2D& dst_region);

private:
    void Convert(VkPipeline pipeline, const Framebuffer* dst_framebuffer,
                 const ImageView& src_image_view);
    void ConvertDepthStencil(VkPipeline pipeline, const Framebuffer* dst_framebuffer,
                             ImageView& src_image_view);

    // The FindOrEmplace methods return a raw handle that the helper continues to own, so it must
    // not be destroyed by the caller and is valid only while the helper lives. The count must be
    // that of the key's render pass, as it is not compared in the lookup.
    [[nodiscard]] VkPipeline FindOrEmplaceColorPipeline(const BlitImagePipelineKey& key,
                                                        u32 num_color_attachments);
    [[nodiscard]] VkPipeline FindOrEmplaceDepthStencilPipeline(const BlitImagePipelineKey& key,
                                                               u32 num_color_attachments);
    // The key's target must be smaller than the attachment count and than the size of
    // clear_color_frags, since it is used as an index without a check.
    [[nodiscard]] VkPipeline FindOrEmplaceClearColorPipeline(const ClearColorPipelineKey& key,
                                                             u32 num_color_attachments);
    [[nodiscard]] VkPipeline FindOrEmplaceClearStencilPipeline(
        const BlitDepthStencilPipelineKey& key, u32 num_color_attachments);

    void ConvertPipeline(vk::Pipeline& pipeline, const Framebuffer* framebuffer,
                         bool is_target_depth);
    void ConvertDepthToColorPipeline(vk::Pipeline& pipeline, const Framebuffer* framebuffer);
    void ConvertColorToDepthPipeline(vk::Pipeline& pipeline, const Framebuffer* framebuffer);
    void ConvertPipelineEx(vk::Pipeline& pipeline, const Framebuffer* framebuffer,
                           vk::ShaderModule& module, bool single_texture, bool is_target_depth);
    void ConvertPipelineColorTargetEx(vk::Pipeline& pipeline, const Framebuffer* framebuffer,
                                      vk::ShaderModule& module);
    void ConvertPipelineDepthTargetEx(vk::Pipeline& pipeline, const Framebuffer* framebuffer,
                                      vk::ShaderModule& module);

    // One graphics pipeline of this helper's fixed states.
    [[nodiscard]] vk::Pipeline MakePipeline(VkRenderPass renderpass, VkPipelineLayout layout,
                                            VkShaderModule vertex, VkShaderModule fragment,
                                            const VkPipelineDepthStencilStateCreateInfo* depth,
                                            std::span<const VkPipelineColorBlendAttachmentState>
                                                blend_attachments) const;

    // Held by reference, so the device and scheduler must outlive the helper. The device comes
    // first because the initialisers of later members use it.
    const Device& device;
    Scheduler& scheduler;
    StateTracker& state_tracker;

    // Must stay declared ahead of the allocators, which are constructed from these layouts;
    // members are initialised in declaration order.
    vk::DescriptorSetLayout one_texture_set_layout;
    vk::DescriptorSetLayout two_textures_set_layout;
    // Sets are taken from these inside recorded lambdas, at the moment the commands are written
    // and not when the blit is requested.
    DescriptorAllocator one_texture_descriptor_allocator;
    DescriptorAllocator two_textures_descriptor_allocator;
    vk::PipelineLayout one_texture_pipeline_layout;
    vk::PipelineLayout two_textures_pipeline_layout;
    // Shared by colour and depth-stencil clears. It has no descriptor sets, only a fragment push
    // constant range, which carries 16 bytes of colour for one and 4 bytes of depth for the other.
    vk::PipelineLayout clear_color_pipeline_layout;
    // Vertex shader of the colour and depth-stencil blits; the clears use clear_color_vert
    // instead.
    vk::ShaderModule full_screen_vert;
    vk::ShaderModule blit_color_to_color_frag;
    // Stays empty on devices without shader stencil export.
    vk::ShaderModule blit_depth_stencil_frag;
    vk::ShaderModule clear_color_vert;
    // One module per render target: the output location is the target.
    std::array<vk::ShaderModule, 8> clear_color_frags;
    vk::ShaderModule clear_stencil_frag;
    vk::ShaderModule convert_depth_to_float_frag;
    vk::ShaderModule convert_float_to_depth_frag;
    // Also empty without shader stencil export, unlike the other conversion modules, which are
    // built unconditionally.
    vk::ShaderModule convert_abgr8_to_d24s8_frag;
    vk::ShaderModule convert_abgr8_to_d32f_frag;
    vk::ShaderModule convert_d32f_to_abgr8_frag;
    vk::ShaderModule convert_d24s8_to_abgr8_frag;
    vk::ShaderModule convert_s8d24_to_abgr8_frag;
    vk::Sampler linear_sampler;
    vk::Sampler nearest_sampler;

    // Each key vector is paired by index with the pipeline vector after it: entry i of one
    // describes entry i of the other. Add to both or to neither. Growing the vectors does not
    // disturb handles already returned, because those are copies of the handle value.
    std::vector<BlitImagePipelineKey> blit_color_keys;
    std::vector<vk::Pipeline> blit_color_pipelines;
    std::vector<BlitImagePipelineKey> blit_depth_stencil_keys;
    std::vector<vk::Pipeline> blit_depth_stencil_pipelines;
    std::vector<ClearColorPipelineKey> clear_color_keys;
    std::vector<vk::Pipeline> clear_color_pipelines;
    std::vector<BlitDepthStencilPipelineKey> clear_stencil_keys;
    std::vector<vk::Pipeline> clear_stencil_pipelines;

    // These have no key vector beside them: there is a single slot for each conversion.
    vk::Pipeline convert_d32_to_r32_pipeline;
    vk::Pipeline convert_r32_to_d32_pipeline;
    vk::Pipeline convert_d16_to_r16_pipeline;
    vk::Pipeline convert_r16_to_d16_pipeline;
    vk::Pipeline convert_abgr8_to_d24s8_pipeline;
    vk::Pipeline convert_abgr8_to_d32f_pipeline;
    vk::Pipeline convert_d32f_to_abgr8_pipeline;
    vk::Pipeline convert_d24s8_to_abgr8_pipeline;
    vk::Pipeline convert_s8d24_to_abgr8_pipeline;
};

} // namespace Vulkan
