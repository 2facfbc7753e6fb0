// The GPU ASTC decoder of the texture cache runtime: one dispatch per level,
// reading the guest's block-linear data and writing the image's storage
// view, then a wait for the GPU.
#include <array>

#include "common/assert.h"
#include "common/logging/log.h"
#include "host_shaders/astc_decoder_comp_spv.h"
#include "video_core/renderer_vulkan/vk_compute_pass.h"
#include "video_core/renderer_vulkan/vk_compute_pass_tables.h"
#include "video_core/renderer_vulkan/vk_scheduler.h"
#include "video_core/renderer_vulkan/vk_staging_buffer_pool.h"
#include "video_core/renderer_vulkan/texture_cache/vk_texture_cache.h"
#include "video_core/renderer_vulkan/vk_update_descriptor.h"
#include "video_core/surface.h"
#include "video_core/vulkan_common/vulkan_device.h"

namespace Vulkan {

using namespace ComputePassTables;

namespace {

// Binding 0 is the guest data the shader reads and binding 1 the level it writes. Assemble queues
// the buffer first and the image second, which has to match.
inline constexpr std::array ASTC_DESCRIPTOR_SET_BINDINGS{
    ComputeBinding(0, VK_DESCRIPTOR_TYPE_STORAGE_BUFFER),
    ComputeBinding(1, VK_DESCRIPTOR_TYPE_STORAGE_IMAGE),
};

// The last argument is the byte offset in the queued descriptor data: the buffer at 0, the image
// one descriptor further on.
inline constexpr std::array ASTC_PASS_DESCRIPTOR_UPDATE_TEMPLATE_ENTRY{
    TemplateEntry(0, 1, VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, 0),
    TemplateEntry(1, 1, VK_DESCRIPTOR_TYPE_STORAGE_IMAGE, DESCRIPTOR_SIZE),
};

// Has to follow the bindings above: one storage buffer and one storage image per set.
inline constexpr DescriptorBankInfo ASTC_BANK_INFO{
    .uniform_buffers = 0,
    .storage_buffers = 1,
    .texture_buffers = 0,
    .image_buffers = 0,
    .textures = 0,
    .images = 1,
    .score = 2,
};

// Copied byte for byte into the shader's push constants, so the order and size of the fields are
// part of the shader's interface.
struct AstcPushConstants {
    std::array<u32, 2> block_dims;
    u32 layer_stride;
    u32 block_size;
    u32 x_shift;
    u32 block_height;
    u32 block_height_mask;
};
// Seven 32-bit words make 28 bytes. This catches an added or resized field, but not two fields
// that swap places.
static_assert(sizeof(AstcPushConstants) == 28);

// Covers every level and layer and always ends in the GENERAL layout, which storage image writes
// need here. Assemble uses it both before the dispatches and after them.
VkImageMemoryBarrier WholeImageBarrier(VkImage image, VkImageAspectFlags aspect,
                                       VkAccessFlags src_access, VkImageLayout old_layout) {
    return VkImageMemoryBarrier{
        .sType = VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER,
        .pNext = nullptr,
        .srcAccessMask = src_access,
        .dstAccessMask = VK_ACCESS_SHADER_READ_BIT | VK_ACCESS_SHADER_WRITE_BIT,
        .oldLayout = old_layout,
        .newLayout = VK_IMAGE_LAYOUT_GENERAL,
        .srcQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED,
        .dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED,
        .image = image,
        .subresourceRange = {aspect, 0, VK_REMAINING_MIP_LEVELS, 0, VK_REMAINING_ARRAY_LAYERS},
    };
}

// The stages that may have used an image that already has contents; the first barrier waits for
// them.
constexpr VkPipelineStageFlags ALL_GRAPHICS_TRANSFER_COMPUTE =
    VK_PIPELINE_STAGE_ALL_GRAPHICS_BIT | VK_PIPELINE_STAGE_TRANSFER_BIT |
    VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT;

} // namespace

// The tables above and a push constant range sized from AstcPushConstants fix the pipeline's
// interface, so a change to any of them needs a matching shader.
ASTCDecoderPass::ASTCDecoderPass(const Device& device_, Scheduler& scheduler_,
                                 DescriptorPool& descriptor_pool,
                                 StagingBufferPool& staging_buffer_pool_,
                                 UpdateDescriptorQueue& compute_pass_descriptor_queue_,
                                 MemoryAllocator& memory_allocator_)
    : ComputePass(device_, scheduler_, descriptor_pool, ASTC_DESCRIPTOR_SET_BINDINGS,
                  ASTC_PASS_DESCRIPTOR_UPDATE_TEMPLATE_ENTRY, ASTC_BANK_INFO,
                  COMPUTE_PUSH_CONSTANT_RANGE<sizeof(AstcPushConstants)>, ASTC_DECODER_COMP_SPV),
      scheduler{scheduler_}, staging_buffer_pool{staging_buffer_pool_},
      compute_pass_descriptor_queue{compute_pass_descriptor_queue_},
      memory_allocator{memory_allocator_} {}

ASTCDecoderPass::~ASTCDecoderPass() = default;

// Records a barrier, one dispatch for each usable level and a closing barrier, then waits for the
// GPU. The map must hold the guest's data from map.offset on, with each swizzle's buffer_offset
// counted from there.
void ASTCDecoderPass::Assemble(Image& image, const StagingBufferRef& map,
                               std::span<const VideoCommon::SwizzleParameters> swizzles) {
    using namespace VideoCommon::Accelerated;
    // Texels per compressed block, the same for all levels; an 8x5 format gives {8, 5}.
    const std::array<u32, 2> block_dims{
        ZirerOvod::Surface::DefaultBlockWidth(image.info.format),
        ZirerOvod::Surface::DefaultBlockHeight(image.info.format),
    };
    // Vulkan allows no dispatch inside a render pass.
    scheduler.RequestOutsideRenderPassOperationContext();
    // The old state must be read before it is set, because the recorded barrier needs to know
    // whether there was anything to keep.
    const bool was_initialized = image.IsInitialized();
    image.SetInitialized(true);
    const VkImage vk_image = image.Handle();
    // A barrier has to name at least one aspect, so an empty mask falls back to colour.
    const VkImageAspectFlags aspect = image.AspectMask() != 0
                                          ? image.AspectMask()
                                          : VkImageAspectFlags{VK_IMAGE_ASPECT_COLOR_BIT};
    scheduler.Record([this, vk_image, aspect, was_initialized](vk::CommandBuffer cmdbuf) {
        // An image with contents stays in GENERAL and waits for its earlier users, which preserves
        // levels not decoded by this call. A fresh one starts from UNDEFINED, which discards its
        // contents, and has nothing to wait for.
        const VkImageMemoryBarrier barrier = WholeImageBarrier(
            vk_image, aspect, was_initialized ? VkAccessFlags{VK_ACCESS_SHADER_WRITE_BIT} : VkAccessFlags{0},
            was_initialized ? VK_IMAGE_LAYOUT_GENERAL : VK_IMAGE_LAYOUT_UNDEFINED);
        cmdbuf.PipelineBarrier(was_initialized
                                   ? ALL_GRAPHICS_TRANSFER_COMPUTE
                                   : VkPipelineStageFlags{VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT},
                               VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT, 0, {}, {}, barrier);
        cmdbuf.BindPipeline(VK_PIPELINE_BIND_POINT_COMPUTE, *pipeline);
    });
    const u32 layers = static_cast<u32>(image.info.resources.layers);
    for (const VideoCommon::SwizzleParameters& swizzle : swizzles) {
        // A level beyond the guest data has no blocks to read.
        if (swizzle.buffer_offset >= image.guest_size_bytes) {
            LOG_ERROR(Render_Vulkan, "ASTC level {} starts at byte {} of {} bytes of guest data",
                      swizzle.level, swizzle.buffer_offset, image.guest_size_bytes);
            continue;
        }
        const VkImageView view = image.StorageImageView(swizzle.level);
        // The 2 reserves room for the buffer and the image queued below. A level with no storage
        // view, or no room for its descriptors, is skipped and the others go on.
        if (view == VK_NULL_HANDLE || !compute_pass_descriptor_queue.Acquire(scheduler, 2)) {
            continue;
        }
        // The range runs from the level's start to the end of the guest data: with 4096 bytes and
        // an offset of 1024 it is 3072. The check above keeps the subtraction from wrapping or
        // giving zero.
        compute_pass_descriptor_queue.AddBuffer(map.buffer, map.offset + swizzle.buffer_offset,
                                                image.guest_size_bytes - swizzle.buffer_offset);
        compute_pass_descriptor_queue.AddImage(view);
        const void* const descriptor_data = compute_pass_descriptor_queue.UpdateData();

        const BlockLinearSwizzle2DParams params = MakeBlockLinearSwizzle2DParams(swizzle, image.info);
        // The push constants have no field for an origin or a destination, so both must be zero.
        // The block size is fixed as well: an ASTC block is 16 bytes, or 2^4, in every format.
        ASSERT(params.origin == (std::array<u32, 3>{0, 0, 0}));
        ASSERT(params.destination == (std::array<s32, 3>{0, 0, 0}));
        ASSERT(params.bytes_per_block_log2 == 4);
        const AstcPushConstants push{
            .block_dims = block_dims,
            .layer_stride = params.layer_stride,
            .block_size = params.block_size,
            .x_shift = params.x_shift,
            .block_height = params.block_height,
            .block_height_mask = params.block_height_mask,
        };
        // Counts groups of 8 x 8 blocks, rounded up so that the edge is covered: 20 blocks across
        // need (20 + 7) / 8 = 3 groups. The third dimension runs one group per layer, so a single
        // dispatch decodes all layers of a level.
        const std::array<u32, 3> groups{(swizzle.num_tiles.width + 7) / 8,
                                        (swizzle.num_tiles.height + 7) / 8, layers};
        // The descriptor set is taken and filled when the command runs, not when it is recorded.
        // The push constants and group counts are captured by value, since the loop's locals are
        // gone by then, but descriptor_data is a pointer into the queue and its data must last
        // until that point.
        scheduler.Record([this, descriptor_data, push, groups](vk::CommandBuffer cmdbuf) {
            const VkDescriptorSet set = descriptor_allocator.Commit();
            device.GetLogical().GetDispatch()->vkUpdateDescriptorSetWithTemplate(
                *device.GetLogical(), set, *descriptor_template, descriptor_data);
            cmdbuf.BindDescriptorSets(VK_PIPELINE_BIND_POINT_COMPUTE, *layout, 0, set, {});
            cmdbuf.PushConstants(*layout, VK_SHADER_STAGE_COMPUTE_BIT, 0,
                                 static_cast<u32>(sizeof(push)), &push);
            cmdbuf.Dispatch(groups[0], groups[1], groups[2]);
        });
    }
    // Makes the decoded texels visible to later graphics and compute reads; the layout stays
    // GENERAL. It is recorded even if every level was skipped.
    scheduler.Record([vk_image, aspect](vk::CommandBuffer cmdbuf) {
        const VkImageMemoryBarrier barrier = WholeImageBarrier(
            vk_image, aspect, VK_ACCESS_SHADER_WRITE_BIT, VK_IMAGE_LAYOUT_GENERAL);
        cmdbuf.PipelineBarrier(VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT,
                               VK_PIPELINE_STAGE_ALL_GRAPHICS_BIT |
                                   VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT,
                               0, {}, {}, barrier);
    });
    // Once this returns, the GPU has finished reading the staging memory behind map and the image
    // is fully written.
    scheduler.Finish();
}

} // namespace Vulkan
