// The texture cache runtime's compute passes that move texture data on the
// GPU: the 3D BCn unswizzle and the copies between sample counts.
#include <algorithm>

#include "common/assert.h"
#include "common/logging/log.h"
#include "host_shaders/block_linear_unswizzle_3d_bcn_comp_spv.h"
#include "host_shaders/convert_msaa_to_non_msaa_comp_spv.h"
#include "host_shaders/convert_non_msaa_to_msaa_comp_spv.h"
#include "video_core/renderer_vulkan/vk_compute_pass.h"
#include "video_core/renderer_vulkan/vk_compute_pass_tables.h"
#include "video_core/renderer_vulkan/vk_scheduler.h"
#include "video_core/renderer_vulkan/vk_shader_util.h"
#include "video_core/renderer_vulkan/vk_staging_buffer_pool.h"
#include "video_core/renderer_vulkan/texture_cache/vk_texture_cache.h"
#include "video_core/renderer_vulkan/vk_update_descriptor.h"
#include "video_core/vulkan_common/vulkan_device.h"

namespace Vulkan {

using namespace ComputePassTables;

namespace {

// Both bindings are storage buffers: binding 0 takes the swizzled input and binding 1 the scratch
// buffer that receives the linear blocks, in the order UnswizzleChunk adds them.
inline constexpr std::array UNSWIZZLE_DESCRIPTOR_SET_BINDINGS{
    ComputeBinding(0, VK_DESCRIPTOR_TYPE_STORAGE_BUFFER),
    ComputeBinding(1, VK_DESCRIPTOR_TYPE_STORAGE_BUFFER),
};

// The second entry reads one DESCRIPTOR_SIZE past the first, so the two AddBuffer calls in
// UnswizzleChunk have to stay in binding order. Swapping them would make the shader read the
// scratch buffer and write the guest data.
inline constexpr std::array UNSWIZZLE_DESCRIPTOR_UPDATE_TEMPLATE{
    TemplateEntry(0, 1, VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, 0),
    TemplateEntry(1, 1, VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, DESCRIPTOR_SIZE),
};

// These counts have to agree with the bindings above, because the base class hands them to the
// descriptor pool when it creates this pass's allocator.
inline constexpr DescriptorBankInfo UNSWIZZLE_BANK_INFO{
    .uniform_buffers = 0,
    .storage_buffers = 2,
    .texture_buffers = 0,
    .image_buffers = 0,
    .textures = 0,
    .images = 0,
    .score = 2,
};

// Binding 0 is the source image and binding 1 the destination, for both copy directions.
inline constexpr std::array MSAA_DESCRIPTOR_SET_BINDINGS{
    ComputeBinding(0, VK_DESCRIPTOR_TYPE_STORAGE_IMAGE),
    ComputeBinding(1, VK_DESCRIPTOR_TYPE_STORAGE_IMAGE),
};

// A single entry with a count of two fills both bindings: Vulkan carries descriptors beyond the
// end of binding 0 on to binding 1, which works because the two have the same type and stage.
inline constexpr std::array MSAA_DESCRIPTOR_UPDATE_TEMPLATE{
    TemplateEntry(0, 2, VK_DESCRIPTOR_TYPE_STORAGE_IMAGE, 0),
};

inline constexpr DescriptorBankInfo MSAA_BANK_INFO{
    .uniform_buffers = 0,
    .storage_buffers = 0,
    .texture_buffers = 0,
    .image_buffers = 0,
    .textures = 0,
    .images = 2,
    .score = 2,
};

// Copied byte for byte into the push constant range, so the order and offsets of the members are
// part of the shader's interface. Each three-element array starts on a 16-byte boundary and the
// scalar after it fills the fourth word: blocks_dim is at 0, bytes_per_block_log2 at 12, origin at
// 16 and slice_size at 28.
struct UnswizzlePushConstants {
    std::array<u32, 3> blocks_dim;
    u32 bytes_per_block_log2;
    std::array<u32, 3> origin;
    u32 slice_size;
    u32 block_size;
    u32 x_shift;
    u32 block_height;
    u32 block_height_mask;
    u32 block_depth;
    u32 block_depth_mask;
    s32 _pad;
    u32 _pad_to_destination; // ivec3 aligns to 16 bytes
    // The two padding words before this member sit at offsets 56 and 60, which brings it to 64, a
    // multiple of 16.
    std::array<s32, 3> destination;
    u32 _pad_end;
};
// Twenty words of four bytes. The size also sets the push constant range in the constructor, and
// it stays below the 128 bytes that Vulkan guarantees on every device.
static_assert(sizeof(UnswizzlePushConstants) == 80);

} // namespace

BlockLinearUnswizzle3DPass::BlockLinearUnswizzle3DPass(
    const Device& device_, Scheduler& scheduler_, DescriptorPool& descriptor_pool,
    StagingBufferPool& staging_buffer_pool_, UpdateDescriptorQueue& compute_pass_descriptor_queue_)
    : ComputePass(device_, scheduler_, descriptor_pool, UNSWIZZLE_DESCRIPTOR_SET_BINDINGS,
                  UNSWIZZLE_DESCRIPTOR_UPDATE_TEMPLATE, UNSWIZZLE_BANK_INFO,
                  COMPUTE_PUSH_CONSTANT_RANGE<sizeof(UnswizzlePushConstants)>,
                  BLOCK_LINEAR_UNSWIZZLE_3D_BCN_COMP_SPV),
      scheduler{scheduler_}, staging_buffer_pool{staging_buffer_pool_},
      compute_pass_descriptor_queue{compute_pass_descriptor_queue_} {}

BlockLinearUnswizzle3DPass::~BlockLinearUnswizzle3DPass() = default;

// Clamps the requested slice range to the image, sizes the scratch buffer for it and hands it to
// UnswizzleChunk, which does the GPU work. Slices are counted in texels of depth, while width and
// height are converted to 4x4 blocks.
void BlockLinearUnswizzle3DPass::Unswizzle(
    Image& image, const StagingBufferRef& map,
    std::span<const VideoCommon::SwizzleParameters> swizzles, u32 z_start, u32 z_count) {
    const u32 depth = image.info.size.depth;
    ASSERT(swizzles.size() == 1);
    // This has to come before the subtraction below: with z_start past the depth, depth - z_start
    // would wrap to a huge count. It also keeps swizzles[0] from being read on an empty span.
    if (swizzles.empty() || z_start >= depth) {
        if (z_start >= depth) {
            LOG_ERROR(Render_Vulkan, "Unswizzle of slice {} of an image of {} slices", z_start,
                      depth);
        }
        return;
    }
    // The texture cache asks for the whole image with a count of 0.
    const u32 available = depth - z_start;
    if (z_count == 0) {
        z_count = available;
    } else if (z_count > available) {
        // The sum is widened to 64 bits so that a large z_count cannot wrap in the message. The
        // count is at least 2 here, since it exceeds an available count of at least 1, so
        // subtracting one is fine too.
        LOG_ERROR(Render_Vulkan, "Unswizzle of slices {}..{} of an image of {} slices", z_start,
                  u64{z_start} + z_count - 1, depth);
        z_count = available;
    }
    // After the clamp, z_count is never above depth, so the batch is the whole range and the loop
    // below makes one pass. With a depth of 32, z_start 8 and z_count 0, available, z_count and
    // batch are all 24.
    const u32 batch = std::min(depth, z_count);
    // Done before any chunk is processed, because UnswizzleChunk binds this buffer by its handle
    // and size and copies out of it.
    image.AllocateComputeUnswizzleBuffer(batch);

    const VideoCommon::SwizzleParameters& swizzle = swizzles[0];
    const auto params = VideoCommon::Accelerated::MakeBlockLinearSwizzle3DParams(swizzle, image.info);
    // Rounds up so that a partial block at the edge is still converted: a width of 130 texels
    // gives 133 / 4 = 33 blocks, the last of them only half covered.
    const u32 blocks_x = (image.info.size.width + 3) / 4;
    const u32 blocks_y = (image.info.size.height + 3) / 4;
    // Dispatches and buffer-to-image copies are not allowed inside a render pass, so any open one
    // has to end before a chunk is recorded.
    scheduler.RequestOutsideRenderPassOperationContext();
    // The end of the range is at most depth, so z_start + z_count cannot overflow. The min keeps a
    // last, shorter chunk inside the range.
    for (u32 z = z_start; z < z_start + z_count; z += batch) {
        UnswizzleChunk(image, map, swizzle, params, blocks_x, blocks_y, z,
                       std::min(batch, z_start + z_count - z));
    }
}

// Converts z_count slices in two GPU steps: a dispatch writes linear blocks from the start of the
// scratch buffer, then a buffer copy moves them into the image at slice z_start. The barriers
// between the steps order the shader write, the copy and later shader reads.
void BlockLinearUnswizzle3DPass::UnswizzleChunk(
    Image& image, const StagingBufferRef& map, const VideoCommon::SwizzleParameters& swizzle,
    const VideoCommon::Accelerated::BlockLinearSwizzle3DParams& params, u32 blocks_x,
    u32 blocks_y, u32 z_start, u32 z_count) {
    // The offset test comes first because the subtraction for the bound range below would give
    // zero or wrap. Acquire then reserves room for the two descriptors added next. On either exit
    // nothing is recorded and the image is not marked as initialized.
    if (swizzle.buffer_offset >= image.guest_size_bytes ||
        !compute_pass_descriptor_queue.Acquire(scheduler, 2)) {
        return;
    }
    // The range begins at the level's offset within the mapped guest data and ends with that data:
    // 4096 guest bytes and an offset of 1024 bind 3072 bytes.
    compute_pass_descriptor_queue.AddBuffer(map.buffer, map.offset + swizzle.buffer_offset,
                                            image.guest_size_bytes - swizzle.buffer_offset);
    compute_pass_descriptor_queue.AddBuffer(image.UnswizzleBuffer(), 0,
                                            image.UnswizzleBufferSize());
    const void* const descriptor_data = compute_pass_descriptor_queue.UpdateData();
    const VkDescriptorSet set = descriptor_allocator.Commit();

    // The z origin is the chunk's first slice and not params.origin[2], so the shader starts
    // reading at z_start, while blocks_dim limits it to z_count slices.
    const UnswizzlePushConstants push{
        .blocks_dim = {blocks_x, blocks_y, z_count},
        .bytes_per_block_log2 = params.bytes_per_block_log2,
        .origin = {params.origin[0], params.origin[1], z_start},
        .slice_size = params.slice_size,
        .block_size = params.block_size,
        .x_shift = params.x_shift,
        .block_height = params.block_height,
        .block_height_mask = params.block_height_mask,
        .block_depth = params.block_depth,
        .block_depth_mask = params.block_depth_mask,
        ._pad = 0,
        ._pad_to_destination = 0,
        .destination = params.destination,
        ._pad_end = 0,
    };
    // Multiplication binds tighter than the shift, so this is the block count times the bytes per
    // block, in 64 bits from the first factor on. For 16 x 16 blocks, 4 slices and a log2 of 4 it
    // is 1024 << 4 = 16384 bytes.
    const VkDeviceSize output_bytes = VkDeviceSize{blocks_x} * blocks_y * z_count
                                      << params.bytes_per_block_log2;
    const VkImage vk_image = image.Handle();
    const VkBuffer unswizzle_buffer = image.UnswizzleBuffer();
    // An aspect mask of zero is not valid in a barrier or a copy, so color stands in when the
    // image reports none.
    const VkImageAspectFlags aspect = image.AspectMask() != 0 ? image.AspectMask()
                                                              : VkImageAspectFlags{VK_IMAGE_ASPECT_COLOR_BIT};
    // In texels and not in blocks, as Vulkan expects for compressed formats. The unrounded size is
    // right here, since a copy may end in a partial block at the image's edge.
    const VkExtent3D extent{image.info.size.width, image.info.size.height, z_count};
    // Only a chunk that starts at slice 0 may drop the old contents of the image. Later slices
    // have to keep what was already copied, which decides the old layout and the source access and
    // stage below.
    const bool first_batch = z_start == 0;
    image.SetInitialized(true);
    // Handles and values are captured by copy, so the lambda needs neither this call's locals nor
    // the image reference. It does reach the template, layout and pipeline through this, so the
    // pass must outlive the recorded work, and descriptor_data must still be readable when it
    // runs.
    scheduler.Record([this, set, descriptor_data, push, output_bytes, vk_image, unswizzle_buffer,
                      aspect, extent, z_start, first_batch](vk::CommandBuffer cmdbuf) {
        if (vk_image == VK_NULL_HANDLE || unswizzle_buffer == VK_NULL_HANDLE) {
            return;
        }
        device.GetLogical().GetDispatch()->vkUpdateDescriptorSetWithTemplate(
            *device.GetLogical(), set, *descriptor_template, descriptor_data);
        // The scratch buffer is reused: the previous batch's copy must have
        // read it before this batch writes it.
        static constexpr VkMemoryBarrier SCRATCH_REUSE_BARRIER{
            .sType = VK_STRUCTURE_TYPE_MEMORY_BARRIER,
            .pNext = nullptr,
            .srcAccessMask = VK_ACCESS_TRANSFER_READ_BIT,
            .dstAccessMask = VK_ACCESS_SHADER_WRITE_BIT,
        };
        cmdbuf.PipelineBarrier(VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT,
                               0, SCRATCH_REUSE_BARRIER, {}, {});
        cmdbuf.BindPipeline(VK_PIPELINE_BIND_POINT_COMPUTE, *pipeline);
        cmdbuf.BindDescriptorSets(VK_PIPELINE_BIND_POINT_COMPUTE, *layout, 0, set, {});
        cmdbuf.PushConstants(*layout, VK_SHADER_STAGE_COMPUTE_BIT, 0,
                             static_cast<u32>(sizeof(push)), &push);
        // One group per 8 x 8 x 4 blocks, rounded up on each axis: 33 x 16 blocks and 6 slices
        // need 5 x 2 x 2 groups.
        cmdbuf.Dispatch((push.blocks_dim[0] + 7) / 8, (push.blocks_dim[1] + 7) / 8,
                        (push.blocks_dim[2] + 3) / 4);
        // Makes the shader's output available to the copy. Only the bytes of this chunk are
        // covered, since the scratch buffer may be larger than the output.
        const VkBufferMemoryBarrier buffer_barrier{
            .sType = VK_STRUCTURE_TYPE_BUFFER_MEMORY_BARRIER,
            .pNext = nullptr,
            .srcAccessMask = VK_ACCESS_SHADER_WRITE_BIT,
            .dstAccessMask = VK_ACCESS_TRANSFER_READ_BIT,
            .srcQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED,
            .dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED,
            .buffer = unswizzle_buffer,
            .offset = 0,
            .size = output_bytes,
        };
        // Coming from an undefined layout lets the driver discard the texels, which is why it is
        // used only for the chunk at slice 0. A later chunk starts from the general layout that
        // to_general leaves behind.
        const VkImageMemoryBarrier to_transfer{
            .sType = VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER,
            .pNext = nullptr,
            .srcAccessMask = first_batch ? VkAccessFlags{0}
                                         : VkAccessFlags{VK_ACCESS_TRANSFER_WRITE_BIT},
            .dstAccessMask = VK_ACCESS_TRANSFER_WRITE_BIT,
            .oldLayout = first_batch ? VK_IMAGE_LAYOUT_UNDEFINED : VK_IMAGE_LAYOUT_GENERAL,
            .newLayout = VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL,
            .srcQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED,
            .dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED,
            .image = vk_image,
            .subresourceRange = {aspect, 0, 1, 0, 1},
        };
        // The compute stage is waited on for the buffer barrier. Later chunks add the transfer
        // stage, which their image barrier needs for its transfer write access mask to be valid.
        cmdbuf.PipelineBarrier(VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT |
                                   (first_batch ? VkPipelineStageFlags{0}
                                                : VkPipelineStageFlags{VK_PIPELINE_STAGE_TRANSFER_BIT}),
                               VK_PIPELINE_STAGE_TRANSFER_BIT, 0, {}, buffer_barrier,
                               to_transfer);
        // A row length and image height of zero mean that the buffer is tightly packed according
        // to the extent, rounded up to whole blocks. This matches output_bytes, which counts no
        // padding between rows or slices.
        const VkBufferImageCopy copy{
            .bufferOffset = 0,
            .bufferRowLength = 0,
            .bufferImageHeight = 0,
            .imageSubresource = {aspect, 0, 0, 1},
            .imageOffset = {0, 0, static_cast<s32>(z_start)},
            .imageExtent = extent,
        };
        cmdbuf.CopyBufferToImage(unswizzle_buffer, vk_image,
                                 VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, copy);
        // Returns the image to the general layout, in which shaders may both sample and store, and
        // which the next chunk names as its old layout.
        const VkImageMemoryBarrier to_general{
            .sType = VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER,
            .pNext = nullptr,
            .srcAccessMask = VK_ACCESS_TRANSFER_WRITE_BIT,
            .dstAccessMask = VK_ACCESS_SHADER_READ_BIT | VK_ACCESS_SHADER_WRITE_BIT,
            .oldLayout = VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL,
            .newLayout = VK_IMAGE_LAYOUT_GENERAL,
            .srcQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED,
            .dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED,
            .image = vk_image,
            .subresourceRange = {aspect, 0, 1, 0, 1},
        };
        cmdbuf.PipelineBarrier(VK_PIPELINE_STAGE_TRANSFER_BIT,
                               VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT |
                                   VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT,
                               0, {}, {}, to_general);
    });
}

// The base class supplies the set layout, pipeline layout and update template. Both directions
// share them, because each shader takes one source and one destination storage image and no push
// constants.
MSAACopyPass::MSAACopyPass(const Device& device_, Scheduler& scheduler_,
                           DescriptorPool& descriptor_pool,
                           StagingBufferPool& staging_buffer_pool_,
                           UpdateDescriptorQueue& compute_pass_descriptor_queue_)
    : ComputePass(device_, scheduler_, descriptor_pool, MSAA_DESCRIPTOR_SET_BINDINGS,
                  MSAA_DESCRIPTOR_UPDATE_TEMPLATE, MSAA_BANK_INFO, {},
                  CONVERT_NON_MSAA_TO_MSAA_COMP_SPV),
      scheduler{scheduler_}, staging_buffer_pool{staging_buffer_pool_},
      compute_pass_descriptor_queue{compute_pass_descriptor_queue_} {
    // The order fixes the meaning of the index: 0 writes a multisampled image and 1 reads one.
    // CopyImage picks its pipeline by the same numbers.
    const std::array<std::span<const u32>, 2> codes{
        std::span<const u32>(CONVERT_NON_MSAA_TO_MSAA_COMP_SPV),
        std::span<const u32>(CONVERT_MSAA_TO_NON_MSAA_COMP_SPV),
    };
    for (std::size_t direction = 0; direction < codes.size(); ++direction) {
        // The module is kept in a member of the pass, and its handle has to be valid when the
        // pipeline is created from it just below.
        modules[direction] = BuildShader(device, codes[direction]);
        pipelines[direction] = device.GetLogical().CreateComputePipeline({
            .sType = VK_STRUCTURE_TYPE_COMPUTE_PIPELINE_CREATE_INFO,
            .pNext = nullptr,
            .flags = 0,
            .stage =
                {
                    .sType = VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO,
                    .pNext = nullptr,
                    .flags = 0,
                    .stage = VK_SHADER_STAGE_COMPUTE_BIT,
                    .module = *modules[direction],
                    .pName = "main",
                    .pSpecializationInfo = nullptr,
                },
            .layout = *layout,
            .basePipelineHandle = VK_NULL_HANDLE,
            .basePipelineIndex = 0,
        });
    }
}

MSAACopyPass::~MSAACopyPass() = default;

// Records one dispatch per copy, with the pipeline chosen once for the whole call. Each copy binds
// storage views of a single mip level, and both images are expected to be in the general layout
// already, since nothing here changes it.
void MSAACopyPass::CopyImage(Image& dst_image, Image& src_image,
                             std::span<const VideoCommon::ImageCopy> copies,
                             bool msaa_to_non_msaa) {
    const VkPipeline msaa_pipeline = *pipelines[msaa_to_non_msaa ? 1 : 0];
    scheduler.RequestOutsideRenderPassOperationContext();
    for (const VideoCommon::ImageCopy& copy : copies) {
        // The views are chosen by mip level alone, so a copy has to name exactly layer 0 on both
        // sides.
        ASSERT(copy.src_subresource.base_layer == 0);
        ASSERT(copy.src_subresource.num_layers == 1);
        ASSERT(copy.dst_subresource.base_layer == 0);
        ASSERT(copy.dst_subresource.num_layers == 1);
        const VkImageView src_view = src_image.StorageImageView(copy.src_subresource.base_level);
        const VkImageView dst_view = dst_image.StorageImageView(copy.dst_subresource.base_level);
        // A level outside either image was refused (and reported) above.
        if (src_view == VK_NULL_HANDLE || dst_view == VK_NULL_HANDLE ||
            !compute_pass_descriptor_queue.Acquire(scheduler, 2)) {
            continue;
        }
        // Source first, then destination, to match bindings 0 and 1.
        compute_pass_descriptor_queue.AddImage(src_view);
        compute_pass_descriptor_queue.AddImage(dst_view);
        const void* const descriptor_data = compute_pass_descriptor_queue.UpdateData();
        const VkImage dst = dst_image.Handle();
        const VideoCommon::Extent3D extent = copy.extent;
        scheduler.Record([this, descriptor_data, msaa_pipeline, dst,
                          extent](vk::CommandBuffer cmdbuf) {
            const VkDescriptorSet set = descriptor_allocator.Commit();
            device.GetLogical().GetDispatch()->vkUpdateDescriptorSetWithTemplate(
                *device.GetLogical(), set, *descriptor_template, descriptor_data);
            cmdbuf.BindPipeline(VK_PIPELINE_BIND_POINT_COMPUTE, msaa_pipeline);
            cmdbuf.BindDescriptorSets(VK_PIPELINE_BIND_POINT_COMPUTE, *layout, 0, set, {});
            // Groups cover 8 x 8 texels of the copy extent, rounded up, with one group per slice:
            // 1280 x 720 gives 160 x 90. A depth of zero is raised to one, because a dispatch with
            // a zero count would do no work.
            cmdbuf.Dispatch((extent.width + 7) / 8, (extent.height + 7) / 8,
                            std::max(extent.depth, 1u));
            // The layout stays the same, so this is purely a memory dependency on the destination.
            // It spans every level and layer, which is more than the one level written but spares
            // working out the exact range.
            const VkImageMemoryBarrier write_barrier{
                .sType = VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER,
                .pNext = nullptr,
                .srcAccessMask = VK_ACCESS_SHADER_WRITE_BIT,
                .dstAccessMask = VK_ACCESS_SHADER_READ_BIT,
                .oldLayout = VK_IMAGE_LAYOUT_GENERAL,
                .newLayout = VK_IMAGE_LAYOUT_GENERAL,
                .srcQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED,
                .dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED,
                .image = dst,
                .subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, VK_REMAINING_MIP_LEVELS, 0,
                                     VK_REMAINING_ARRAY_LAYERS},
            };
            // Compute reads too: a copy back reads what this one wrote.
            cmdbuf.PipelineBarrier(VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT,
                                   VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT |
                                       VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT,
                                   0, {}, {}, write_barrier);
        });
    }
}

} // namespace Vulkan
