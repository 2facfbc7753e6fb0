// The renderer's own small compute programs: a common base owning the
// layouts, template, descriptor allocator and pipeline of one program, and
// the passes built on it that rewrite index buffers, resolve queries and
// move texture data on the GPU.
#pragma once

#include <array>
#include <optional>
#include <span>
#include <utility>

#include "common/common_types.h"
#include "video_core/engines/maxwell_3d.h"
#include "video_core/renderer_vulkan/vk_descriptor_pool.h"
#include "video_core/texture_cache/accelerated_swizzle.h"
#include "video_core/texture_cache/image_base.h"
#include "video_core/texture_cache/image_swizzle.h"
#include "video_core/vulkan_common/vulkan_wrapper.h"

namespace Vulkan {

class Device;
class Image;
class MemoryAllocator;
class Scheduler;
class StagingBufferPool;
class UpdateDescriptorQueue;
struct StagingBufferRef;

class ComputePass {
public:
    // Throws vk::Exception when a Vulkan object cannot be made; what was
    // made is released. Empty `code` makes no module and no pipeline.
    explicit ComputePass(const Device& device, Scheduler& scheduler,
                         DescriptorPool& descriptor_pool,
                         vk::Span<VkDescriptorSetLayoutBinding> bindings,
                         vk::Span<VkDescriptorUpdateTemplateEntry> templates,
                         const DescriptorBankInfo& bank_info,
                         vk::Span<VkPushConstantRange> push_constants, std::span<const u32> code,
                         std::optional<u32> optional_subgroup_size = std::nullopt);
    ~ComputePass();

    ComputePass(const ComputePass&) = delete;
    ComputePass& operator=(const ComputePass&) = delete;

protected:
    const Device& device;
    vk::DescriptorUpdateTemplate descriptor_template;
    vk::PipelineLayout layout;
    vk::Pipeline pipeline;
    vk::DescriptorSetLayout descriptor_set_layout;
    DescriptorAllocator descriptor_allocator;
    vk::ShaderModule module;
};

// Widens 8-bit indices to 16-bit ones for devices without 8-bit index
// buffers.
class Uint8Pass final : public ComputePass {
public:
    explicit Uint8Pass(const Device& device, Scheduler& scheduler,
                       DescriptorPool& descriptor_pool, StagingBufferPool& staging_buffer_pool,
                       UpdateDescriptorQueue& compute_pass_descriptor_queue);
    ~Uint8Pass();

    // The buffer and offset of `num_vertices` 16-bit indices, written on
    // the GPU before the next vertex input.
    std::pair<VkBuffer, VkDeviceSize> Assemble(u32 num_vertices, VkBuffer src_buffer,
                                               u32 src_offset);

private:
    Scheduler& scheduler;
    StagingBufferPool& staging_buffer_pool;
    UpdateDescriptorQueue& compute_pass_descriptor_queue;
};

// Expands indexed quads and quad strips into triangle lists of 32-bit
// indices with the base vertex applied.
class QuadIndexedPass final : public ComputePass {
public:
    explicit QuadIndexedPass(const Device& device, Scheduler& scheduler,
                             DescriptorPool& descriptor_pool,
                             StagingBufferPool& staging_buffer_pool,
                             UpdateDescriptorQueue& compute_pass_descriptor_queue);
    ~QuadIndexedPass();

    // The number of triangle-list indices `num_vertices` source indices
    // give: six per whole quad; a strip shorter than one quad gives none.
    static u32 OutputIndexCount(u32 num_vertices, bool is_strip);

    std::pair<VkBuffer, VkDeviceSize> Assemble(
        Tegra::Engines::Maxwell3D::Regs::IndexFormat index_format, u32 num_vertices,
        u32 base_vertex, VkBuffer src_buffer, u32 src_offset, bool is_strip);

private:
    Scheduler& scheduler;
    StagingBufferPool& staging_buffer_pool;
    UpdateDescriptorQueue& compute_pass_descriptor_queue;
};

// Turns one or two guest query values into the 32-bit predicate host
// conditional rendering reads.
class ConditionalRenderingResolvePass final : public ComputePass {
public:
    explicit ConditionalRenderingResolvePass(const Device& device, Scheduler& scheduler,
                                             DescriptorPool& descriptor_pool,
                                             UpdateDescriptorQueue& compute_pass_descriptor_queue);
    ~ConditionalRenderingResolvePass();

    // Records nothing without VK_EXT_conditional_rendering.
    void Resolve(VkBuffer dst_buffer, VkBuffer src_buffer, u32 src_offset, bool compare_to_zero);

private:
    Scheduler& scheduler;
    UpdateDescriptorQueue& compute_pass_descriptor_queue;
};

// Running sums of a run of 64-bit query values, 2,048 values per dispatch,
// carried between dispatches and runs in an 8-byte accumulation buffer.
class QueriesPrefixScanPass final : public ComputePass {
public:
    static constexpr u32 VALUES_PER_DISPATCH = 2048;
    static constexpr u32 MIN_SUBGROUP_SCAN_LANES = 16;

    // Whether the device runs the subgroup variant of the scan.
    static bool UsesSubgroupScan(const Device& device);

    explicit QueriesPrefixScanPass(const Device& device, Scheduler& scheduler,
                                   DescriptorPool& descriptor_pool,
                                   UpdateDescriptorQueue& compute_pass_descriptor_queue);
    ~QueriesPrefixScanPass();

    void Run(VkBuffer accumulation_buffer, VkBuffer dst_buffer, VkBuffer src_buffer,
             size_t number_of_sums, size_t min_accumulation_limit,
             size_t max_accumulation_limit);
    // The same over entries first_sum .. first_sum + number_of_sums - 1 of
    // both buffers; the limits compare with those entry indices.
    void RunFrom(VkBuffer accumulation_buffer, VkBuffer dst_buffer, VkBuffer src_buffer,
                 size_t first_sum, size_t number_of_sums, size_t min_accumulation_limit,
                 size_t max_accumulation_limit);

private:
    Scheduler& scheduler;
    UpdateDescriptorQueue& compute_pass_descriptor_queue;
};

// Decodes ASTC images on the GPU straight from the guest's block-linear
// layout, every listed level into the image's storage views.
class ASTCDecoderPass final : public ComputePass {
public:
    explicit ASTCDecoderPass(const Device& device, Scheduler& scheduler,
                             DescriptorPool& descriptor_pool,
                             StagingBufferPool& staging_buffer_pool,
                             UpdateDescriptorQueue& compute_pass_descriptor_queue,
                             MemoryAllocator& memory_allocator);
    ~ASTCDecoderPass();

    // Returns after the GPU has finished the decode.
    void Assemble(Image& image, const StagingBufferRef& map,
                  std::span<const VideoCommon::SwizzleParameters> swizzles);

private:
    Scheduler& scheduler;
    StagingBufferPool& staging_buffer_pool;
    UpdateDescriptorQueue& compute_pass_descriptor_queue;
    MemoryAllocator& memory_allocator;
};

// Unswizzles block-linear BCn 3D textures into the image, a batch of depth
// slices at a time, through the image's linear scratch buffer.
class BlockLinearUnswizzle3DPass final : public ComputePass {
public:
    explicit BlockLinearUnswizzle3DPass(const Device& device, Scheduler& scheduler,
                                        DescriptorPool& descriptor_pool,
                                        StagingBufferPool& staging_buffer_pool,
                                        UpdateDescriptorQueue& compute_pass_descriptor_queue);
    ~BlockLinearUnswizzle3DPass();

    // Slices z_start .. z_start + z_count - 1 of level 0; a count of 0
    // means every slice from z_start on.
    void Unswizzle(Image& image, const StagingBufferRef& map,
                   std::span<const VideoCommon::SwizzleParameters> swizzles, u32 z_start,
                   u32 z_count);

    void UnswizzleChunk(Image& image, const StagingBufferRef& map,
                        const VideoCommon::SwizzleParameters& swizzle,
                        const VideoCommon::Accelerated::BlockLinearSwizzle3DParams& params,
                        u32 blocks_x, u32 blocks_y, u32 z_start, u32 z_count);

private:
    Scheduler& scheduler;
    StagingBufferPool& staging_buffer_pool;
    UpdateDescriptorQueue& compute_pass_descriptor_queue;
};

// Copies between a multisampled image and a single-sampled one that holds
// the samples side by side.
class MSAACopyPass final : public ComputePass {
public:
    explicit MSAACopyPass(const Device& device, Scheduler& scheduler,
                          DescriptorPool& descriptor_pool, StagingBufferPool& staging_buffer_pool,
                          UpdateDescriptorQueue& compute_pass_descriptor_queue);
    ~MSAACopyPass();

    void CopyImage(Image& dst_image, Image& src_image,
                   std::span<const VideoCommon::ImageCopy> copies, bool msaa_to_non_msaa);

private:
    Scheduler& scheduler;
    StagingBufferPool& staging_buffer_pool;
    UpdateDescriptorQueue& compute_pass_descriptor_queue;
    // Indexed by direction: 0 single- to multisampled, 1 back.
    std::array<vk::ShaderModule, 2> modules;
    std::array<vk::Pipeline, 2> pipelines;
};

} // namespace Vulkan
