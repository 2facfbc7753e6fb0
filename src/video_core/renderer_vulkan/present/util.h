// The small Vulkan objects of the presentation passes, made with fixed
// parameters, and the few command sequences they record. Every present-side
// pass builds its images, views, passes, samplers, pipelines and descriptor
// objects here, so that they all get the same create infos and barriers.
#pragma once

#include <initializer_list>
#include <span>
#include <utility>
#include <vector>

#include "common/common_types.h"
#include "video_core/vulkan_common/vulkan_memory_allocator.h"
#include "video_core/vulkan_common/vulkan_resources.h"
#include "video_core/vulkan_common/vulkan_wrapper.h"

namespace Vulkan {

class Device;
class Scheduler;

// A TRANSFER_SRC | TRANSFER_DST buffer of `size` bytes in memory of `usage`.
vk::Buffer CreateWrappedBuffer(MemoryAllocator& allocator, u64 size, MemoryUsage usage);

// A 2D single-level, single-layer colour image usable as transfer source
// and destination, sampled and storage image and colour attachment.
vk::Image CreateWrappedImage(MemoryAllocator& allocator, VkExtent2D extent, VkFormat format);

// A 2D colour view of level 0, layer 0.
vk::ImageView CreateWrappedImageView(const Device& device, vk::Image& image, VkFormat format);

// One colour attachment that ends in GENERAL: its contents are discarded
// when `initial_layout` is UNDEFINED and loaded otherwise.
vk::RenderPass CreateWrappedRenderPass(const Device& device, VkFormat format, VkImageLayout initial_layout);

vk::Framebuffer CreateWrappedFramebuffer(const Device& device, vk::RenderPass& render_pass,
                                         vk::ImageView& view, VkExtent2D extent);

// Clamp-to-edge sampler with `filter` for magnification and minification.
vk::Sampler CreateWrappedSampler(const Device& device, VkFilter filter);
// Clamp-to-border (opaque black) samplers without mipmapping.
vk::Sampler CreateBilinearSampler(const Device& device);
vk::Sampler CreateNearestNeighborSampler(const Device& device);
// Cubic filtering where the device enabled it, else bilinear; weights other
// than Catmull-Rom (the filter's own) are chained for the caller, which has
// checked that the device takes them.
vk::Sampler CreateCubicSampler(const Device& device, VkCubicFilterWeightsQCOM weights);

vk::ShaderModule CreateWrappedShaderModule(const Device& device, std::span<const u32> code);

// One pool size of `max_descriptors` per listed type, at most `max_sets`
// sets, never freed one by one.
vk::DescriptorPool CreateWrappedDescriptorPool(const Device& device, u64 max_descriptors, u64 max_sets,
                                               std::initializer_list<VkDescriptorType> types);

// Binding i of type types[i], one descriptor each, seen by the vertex and
// fragment stages.
vk::DescriptorSetLayout CreateWrappedDescriptorSetLayout(const Device& device,
                                                         std::initializer_list<VkDescriptorType> types);

// One set per layout; throws VK_ERROR_OUT_OF_POOL_MEMORY when the pool is
// exhausted.
vk::DescriptorSets CreateWrappedDescriptorSets(vk::DescriptorPool& pool,
                                               std::span<const VkDescriptorSetLayout> layouts);

vk::PipelineLayout CreateWrappedPipelineLayout(const Device& device, vk::DescriptorSetLayout& layout);

// A full-screen graphics pipeline without vertex input, dynamic viewport
// and scissor, no blending, every colour channel written.
vk::Pipeline CreateWrappedPipeline(const Device& device, vk::RenderPass& render_pass, vk::PipelineLayout& layout,
                                   std::pair<vk::ShaderModule&, vk::ShaderModule&> shaders);
// The same pipeline blending a premultiplied-alpha layer over the target:
// colour ONE, ONE_MINUS_SRC_ALPHA; alpha written as the source's.
vk::Pipeline CreateWrappedPremultipliedBlendingPipeline(const Device& device, vk::RenderPass& render_pass,
                                                        vk::PipelineLayout& layout,
                                                        std::pair<vk::ShaderModule&, vk::ShaderModule&> shaders);
// The same pipeline blending a straight-alpha (coverage) layer: colour
// SRC_ALPHA, ONE_MINUS_SRC_ALPHA; alpha written as the source's.
vk::Pipeline CreateWrappedCoverageBlendingPipeline(const Device& device, vk::RenderPass& render_pass,
                                                   vk::PipelineLayout& layout,
                                                   std::pair<vk::ShaderModule&, vk::ShaderModule&> shaders);

// The standard present-pass barrier on `image` (colour, level 0, layer 0)
// from `source_layout` to `target_layout`.
void TransitionImageLayout(vk::CommandBuffer& cmd, VkImage image, VkImageLayout target_layout,
                           VkImageLayout source_layout);

// Discards the image's contents and clears it to zero, leaving it in GENERAL.
void ClearColorImage(vk::CommandBuffer& cmd, VkImage image);

// Begins the pass on the whole extent and sets viewport and scissor to it.
void BeginRenderPass(vk::CommandBuffer& cmd, VkRenderPass render_pass, VkFramebuffer framebuffer,
                     VkExtent2D extent);

// A combined-image-sampler write of one descriptor whose image info is
// appended to `images`. The write points into `images`, so the caller
// reserves room for all its writes first; a full vector is refused (logged,
// std::length_error) rather than grown under earlier writes.
VkWriteDescriptorSet CreateWriteDescriptorSet(std::vector<VkDescriptorImageInfo>& images, VkSampler sampler,
                                              VkImageView view, VkDescriptorSet set, u32 binding);

// Uploads tightly packed texels into level 0 of a 2D colour image through
// the scheduler and waits for the GPU; the image ends in GENERAL with its
// previous contents discarded. `device` and `format` are not consulted.
void UploadImage(const Device& device, MemoryAllocator& allocator, Scheduler& scheduler, vk::Image& image,
                 VkExtent2D extent, VkFormat format, std::span<const u8> data);

// Records a tightly packed copy of level 0, layer 0 of a colour image in
// GENERAL into `buffer`, leaving the image in GENERAL. The caller submits
// and waits before reading the buffer.
void DownloadColorImage(vk::CommandBuffer& cmd, VkImage image, VkBuffer buffer, VkExtent3D extent);

} // namespace Vulkan
