// Commands the blit image helper records around its draws: the shader
// read barrier, descriptor writes and the dynamic viewport state.
#pragma once

#include <array>
#include <optional>

#include "common/common_types.h"
#include "video_core/texture_cache/types.h"
#include "video_core/vulkan_common/vulkan_resources.h"

namespace Vulkan {
class Device;
class ImageView;
class Scheduler;
} // namespace Vulkan

namespace Vulkan::BlitImageCommands {

// The destination rectangle, unmirrored; none when the region has no area.
std::optional<VkRect2D> DestinationRect(const VideoCommon::Region2D& region);

// Viewport 0 and scissor 0 over the rectangle.
void BindBlitState(vk::CommandBuffer cmdbuf, const VkRect2D& rect);

// Texel-space scale and offset of a source region (unnormalized sampling;
// a reversed region mirrors).
std::array<f32, 4> TexelPushConstants(const VideoCommon::Region2D& src);

void UpdateOneTextureDescriptorSet(const Device& device, VkDescriptorSet set, VkSampler sampler,
                                   VkImageView image_view);
void UpdateTwoTexturesDescriptorSet(const Device& device, VkDescriptorSet set, VkSampler sampler,
                                    VkImageView image_view_0, VkImageView image_view_1);

// Earlier writes of the view's image made visible to the fragment shader.
void RecordShaderReadBarrier(Scheduler& scheduler, const ImageView& view);

// Binds, sets the viewport to the extent, pushes (width, height, 0, 0) and
// draws the full-screen triangle.
void RecordConvertDraw(vk::CommandBuffer cmdbuf, VkPipeline pipeline, VkPipelineLayout layout,
                       VkDescriptorSet set, VkExtent2D extent);

} // namespace Vulkan::BlitImageCommands
