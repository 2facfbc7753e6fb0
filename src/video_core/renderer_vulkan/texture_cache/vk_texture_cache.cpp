/*
 * Provides the Vulkan services the texture cache draws on: staging and temporary buffers, compute
 * passes for accelerated uploads, the first layout transition of an image, and answers about
 * formats and memory. The constructor decides from settings and device features which optional
 * passes exist, and AccelerateImageUpload later tests for them before use. Temporary buffers are
 * created on first request and then reused by size class. Work for the GPU goes through the
 * scheduler, which is asked to leave the render pass before a transition is recorded.
 */
#include "video_core/renderer_vulkan/texture_cache/vk_texture_cache.h"

#include <bit>

#include "common/assert.h"
#include "common/logging/log.h"
#include "video_core/renderer_vulkan/maxwell_to_vk.h"
#include "video_core/renderer_vulkan/texture_cache/vk_image_create.h"
#include "video_core/renderer_vulkan/vk_scheduler.h"
#include "video_core/vulkan_common/vulkan_device.h"

namespace Vulkan {

namespace {

using ZirerOvod::Surface::PixelFormat;

// Anything that is not a color format counts, so depth-only and stencil-only formats give true as
// well.
bool IsDepthStencil(PixelFormat format) {
    return ZirerOvod::Surface::GetFormatType(format) != ZirerOvod::Surface::FormatType::Color;
}

// The smallest level with 2^level >= size. A request of 0 bytes uses the
// smallest class like one of 1 byte (a shift by 64 would be undefined).
size_t TemporaryBufferLevel(size_t size) {
    if (size <= 1) {
        return 0;
    }
    // Subtracting 1 keeps exact powers of two in their own class: 4096 gives 4095, which has 52
    // leading zeros, so level 12. 4097 gives 4096 with 51 leading zeros, so level 13.
    return static_cast<size_t>(64 - std::countl_zero(static_cast<u64>(size - 1)));
}

} // namespace

// The descriptor pool and update queue are only handed on to the passes; the runtime itself does
// not keep them.
TextureCacheRuntime::TextureCacheRuntime(const Device& device_, Scheduler& scheduler_,
                                         MemoryAllocator& memory_allocator_,
                                         StagingBufferPool& staging_buffer_pool_,
                                         BlitImageHelper& blit_image_helper_,
                                         RenderPassCache& render_pass_cache_,
                                         DescriptorPool& descriptor_pool,
                                         UpdateDescriptorQueue& update_descriptor_queue)
    : device{device_}, scheduler{scheduler_}, memory_allocator{memory_allocator_},
      staging_buffer_pool{staging_buffer_pool_}, blit_image_helper{blit_image_helper_},
      render_pass_cache{render_pass_cache_}, resolution{Settings::values.resolution_info} {
    if (Settings::values.accelerate_astc.GetValue() == Settings::AstcDecodeMode::Gpu) {
        astc_decoder_pass.emplace(device, scheduler, descriptor_pool, staging_buffer_pool,
                                  update_descriptor_queue, memory_allocator);
    }
    // The pass is created only if shaders may use multisampled storage images, so code using it
    // has to check that it exists.
    if (device.Features().features.shaderStorageImageMultisample) {
        msaa_copy_pass.emplace(device, scheduler, descriptor_pool, staging_buffer_pool,
                               update_descriptor_queue);
    }
    // Leaving here keeps every view_formats list empty and bl3d_unswizzle_pass unset, whatever the
    // unswizzle setting says. New setup that does not depend on format lists belongs above this
    // test.
    if (!CanUseImageFormatLists(device)) {
        return;
    }
    FillViewFormats();
    if (Settings::values.gpu_unswizzle_enabled.GetValue()) {
        bl3d_unswizzle_pass.emplace(device, scheduler, descriptor_pool, staging_buffer_pool,
                                    update_descriptor_queue);
    }
}

TextureCacheRuntime::~TextureCacheRuntime() = default;

// Builds, for each guest format, the list of Vulkan formats its images may be viewed as, by
// testing every pair of formats once at construction. Duplicates are not removed, so guest formats
// that map to one Vulkan format repeat it in the list.
void TextureCacheRuntime::FillViewFormats() {
    const bool native_astc = HasNativeAstc(device);
    for (u32 index_a = 0; index_a < ZirerOvod::Surface::NUM_PIXEL_FORMATS; ++index_a) {
        const auto format_a = static_cast<PixelFormat>(index_a);
        std::vector<VkFormat>& formats = view_formats[index_a];
        // The GPU decoder writes ASTC images without native support as RGBA8.
        if (ZirerOvod::Surface::IsPixelFormatASTC(format_a) && !native_astc) {
            formats.push_back(VK_FORMAT_A8B8G8R8_UNORM_PACK32);
        }
        for (u32 index_b = 0; index_b < ZirerOvod::Surface::NUM_PIXEL_FORMATS; ++index_b) {
            const auto format_b = static_cast<PixelFormat>(index_b);
            if (ZirerOvod::Surface::IsViewCompatible(format_a, format_b, false, true)) {
                formats.push_back(
                    MaxwellToVK::SurfaceFormat(device, FormatType::Optimal, true, format_b)
                        .format);
            }
        }
    }
}

void TextureCacheRuntime::Finish() {
    scheduler.Finish();
}

StagingBufferRef TextureCacheRuntime::UploadStagingBuffer(size_t size, bool deferred) {
    return staging_buffer_pool.Request(size, MemoryUsage::Upload, deferred);
}

StagingBufferRef TextureCacheRuntime::DownloadStagingBuffer(size_t size, bool deferred) {
    return staging_buffer_pool.Request(size, MemoryUsage::Download, deferred);
}

void TextureCacheRuntime::FreeDeferredStagingBuffer(StagingBufferRef& ref) {
    staging_buffer_pool.FreeDeferred(ref);
}

// True if either image has a depth or stencil format and shaders cannot export stencil. With that
// extension, only D32_FLOAT_S8_UINT on either side still gives true.
bool TextureCacheRuntime::ShouldReinterpret(Image& dst, Image& src) {
    const bool any_depth_stencil = IsDepthStencil(dst.info.format) || IsDepthStencil(src.info.format);
    if (any_depth_stencil && !device.Extensions().shader_stencil_export) {
        return true;
    }
    return dst.info.format == PixelFormat::D32_FLOAT_S8_UINT ||
           src.info.format == PixelFormat::D32_FLOAT_S8_UINT;
}

// Returns a device-local buffer of at least needed_size bytes, rounded up to a power of two: 5000
// bytes selects level 13, a buffer of 8192. The runtime keeps ownership, so callers must not
// destroy the handle.
VkBuffer TextureCacheRuntime::GetTemporaryBuffer(size_t needed_size) {
    const size_t level = TemporaryBufferLevel(needed_size);
    if (level >= NUM_TEMPORARY_BUFFERS) {
        // Above 2^63 bytes: no size class holds it, and no device could.
        LOG_ERROR(Render_Vulkan, "Temporary buffer of {} bytes is too large", needed_size);
        throw vk::Exception(VK_ERROR_OUT_OF_DEVICE_MEMORY);
    }
    // Requests of the same class share one buffer. A later user overwrites what an earlier one
    // left there, so contents must not be expected to last between uses.
    if (buffers[level]) {
        return *buffers[level];
    }
    const VkBufferCreateInfo create_info{
        .sType = VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO,
        .pNext = nullptr,
        .flags = 0,
        .size = u64{1} << level,
        .usage = VK_BUFFER_USAGE_TRANSFER_SRC_BIT | VK_BUFFER_USAGE_TRANSFER_DST_BIT |
                 VK_BUFFER_USAGE_UNIFORM_TEXEL_BUFFER_BIT |
                 VK_BUFFER_USAGE_STORAGE_TEXEL_BUFFER_BIT,
        .sharingMode = VK_SHARING_MODE_EXCLUSIVE,
        .queueFamilyIndexCount = 0,
        .pQueueFamilyIndices = nullptr,
    };
    buffers[level] = memory_allocator.CreateBuffer(create_info, MemoryUsage::DeviceLocal);
    return *buffers[level];
}

// Records no barrier itself; it only asks the scheduler to be outside a render pass.
void TextureCacheRuntime::BarrierFeedbackLoop() {
    scheduler.RequestOutsideRenderPassOperationContext();
}

// Picks the compute pass by format. ASTC goes to the decoder, which takes no slice range, so
// z_start and z_count matter only to the 3D unswizzle pass. Any other combination ends in an
// assertion and uploads nothing.
void TextureCacheRuntime::AccelerateImageUpload(
    Image& image, const StagingBufferRef& map,
    std::span<const VideoCommon::SwizzleParameters> swizzles, u32 z_start, u32 z_count) {
    const PixelFormat format = image.info.format;
    if (ZirerOvod::Surface::IsPixelFormatASTC(format)) {
        // Images are marked for it only while the decoder pass exists.
        if (astc_decoder_pass) {
            astc_decoder_pass->Assemble(image, map, swizzles);
        }
        return;
    }
    const bool is_bcn_3d = ZirerOvod::Surface::IsPixelFormatBCn(format) &&
                           image.info.type == VideoCommon::ImageType::e3D;
    // The setting is read again on each call, while the pass was created at construction. Both
    // must hold, so turning the setting on later does not bring the pass into being.
    if (Settings::values.gpu_unswizzle_enabled.GetValue() && bl3d_unswizzle_pass) {
        // Only BCn 3D images with a single level and a single layer are accepted.
        if (is_bcn_3d && image.info.resources.levels == 1 && image.info.resources.layers == 1) {
            bl3d_unswizzle_pass->Unswizzle(image, map, swizzles, z_start, z_count);
            return;
        }
        ASSERT(false);
        return;
    }
    if (is_bcn_3d) {
        ASSERT(false && "GPU unswizzle is disabled for BCn 3D texture");
    }
    ASSERT(false);
}

// Moves an image from UNDEFINED to the general layout the first time it is needed; later calls do
// nothing. Since UNDEFINED discards contents, the initialised flag is what protects an image that
// already holds data.
void TextureCacheRuntime::TransitionImageLayout(Image& image) {
    if (image.IsInitialized()) {
        return;
    }
    image.SetInitialized(true);
    scheduler.RequestOutsideRenderPassOperationContext();
    // The handle and aspect mask are captured by value, so the recorded command does not refer
    // back to the Image object.
    scheduler.Record([vk_image = image.Handle(), aspect_mask = image.AspectMask()](
                         vk::CommandBuffer cmdbuf) {
        // No earlier access has to be made available, hence a source mask of 0, and the transition
        // covers all levels and layers at once.
        const VkImageMemoryBarrier barrier{
            .sType = VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER,
            .pNext = nullptr,
            .srcAccessMask = 0,
            .dstAccessMask = VK_ACCESS_MEMORY_READ_BIT | VK_ACCESS_MEMORY_WRITE_BIT,
            .oldLayout = VK_IMAGE_LAYOUT_UNDEFINED,
            .newLayout = VK_IMAGE_LAYOUT_GENERAL,
            .srcQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED,
            .dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED,
            .image = vk_image,
            .subresourceRange{aspect_mask, 0, VK_REMAINING_MIP_LEVELS, 0,
                              VK_REMAINING_ARRAY_LAYERS},
        };
        constexpr VkPipelineStageFlags stages =
            VK_PIPELINE_STAGE_ALL_GRAPHICS_BIT | VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT;
        cmdbuf.PipelineBarrier(stages, stages, 0, {}, {}, barrier);
    });
}

// Only one case is replaced: A8B8G8R8_SRGB requested with the depth-stencil attachment feature
// becomes D24_UNORM_S8_UINT, as a color format cannot be such an attachment. Everything else is
// returned unchanged, without asking the device.
VkFormat TextureCacheRuntime::GetSupportedFormat(VkFormat requested_format,
                                                 VkFormatFeatureFlags required_features) const {
    if (requested_format == VK_FORMAT_A8B8G8R8_SRGB_PACK32 &&
        (required_features & VK_FORMAT_FEATURE_DEPTH_STENCIL_ATTACHMENT_BIT) != 0) {
        return VK_FORMAT_D24_UNORM_S8_UINT;
    }
    return requested_format;
}

bool TextureCacheRuntime::IsFormatDitherable(PixelFormat format) {
    switch (format) {
    case PixelFormat::A8B8G8R8_UNORM:
    case PixelFormat::B8G8R8A8_UNORM:
    case PixelFormat::A8B8G8R8_SRGB:
    case PixelFormat::B8G8R8A8_SRGB:
        return true;
    default:
        return false;
    }
}

// Differs from the dither list: the sRGB formats are refused, and the 16-bit and 32-bit float RGBA
// formats are accepted.
bool TextureCacheRuntime::IsFormatScalable(PixelFormat format) {
    switch (format) {
    case PixelFormat::A8B8G8R8_UNORM:
    case PixelFormat::R16G16B16A16_FLOAT:
    case PixelFormat::B8G8R8A8_UNORM:
    case PixelFormat::R32G32B32A32_FLOAT:
        return true;
    default:
        return false;
    }
}

u64 TextureCacheRuntime::GetDeviceLocalMemory() const {
    return device.GetDeviceLocalMemory();
}

u64 TextureCacheRuntime::GetDeviceMemoryUsage() const {
    return device.GetDeviceMemoryUsage();
}

// Reporting depends on the device having the memory budget extension.
bool TextureCacheRuntime::CanReportMemoryUsage() const {
    return device.Extensions().memory_budget;
}

std::optional<u64> TextureCacheRuntime::GetSamplerHeapBudget() const {
    return device.GetSamplerHeapBudget();
}

} // namespace Vulkan
