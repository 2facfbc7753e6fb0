// The host image behind one guest image: creation with the ASTC and BCn
// policy flags, uploads, downloads, per-level storage views and the
// unswizzle scratch buffer.
#include <algorithm>

#include <boost/container/small_vector.hpp>

#include "common/assert.h"
#include "common/logging/log.h"
#include "video_core/renderer_vulkan/maxwell_to_vk.h"
#include "video_core/renderer_vulkan/texture_cache/vk_image_create.h"
#include "video_core/renderer_vulkan/texture_cache/vk_image_transfer.h"
#include "video_core/renderer_vulkan/vk_scheduler.h"
#include "video_core/renderer_vulkan/texture_cache/vk_texture_cache.h"
#include "video_core/texture_cache/debug_names.h"
#include "video_core/vulkan_common/vulkan_device.h"

namespace Vulkan {

namespace {

using VideoCommon::ImageFlagBits;

// Reads the setting anew on each call, while an image keeps the format and flags chosen when it
// was constructed.
bool IsAstcUncompressed() {
    return Settings::values.astc_decompression.GetValue() ==
           Settings::AstcDecompression::Uncompressed;
}

// Storage views are only ever written by compute shaders.
constexpr VkImageViewUsageCreateInfo STORAGE_IMAGE_VIEW_USAGE_CREATE_INFO{
    .sType = VK_STRUCTURE_TYPE_IMAGE_VIEW_USAGE_CREATE_INFO,
    .pNext = nullptr,
    .usage = VK_IMAGE_USAGE_STORAGE_BIT,
};

// Covers one level and all layers from 0 on. The mapping is identity because Vulkan demands that
// of storage image views, and the chained usage narrows the view to storage instead of inheriting
// all usages of the image.
vk::ImageView MakeStorageView(const vk::Device& device, u32 level, VkImage image,
                              VkFormat format) {
    return device.CreateImageView(VkImageViewCreateInfo{
        .sType = VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO,
        .pNext = &STORAGE_IMAGE_VIEW_USAGE_CREATE_INFO,
        .flags = 0,
        .image = image,
        .viewType = VK_IMAGE_VIEW_TYPE_2D_ARRAY,
        .format = format,
        .components{VK_COMPONENT_SWIZZLE_IDENTITY, VK_COMPONENT_SWIZZLE_IDENTITY,
                    VK_COMPONENT_SWIZZLE_IDENTITY, VK_COMPONENT_SWIZZLE_IDENTITY},
        .subresourceRange{VK_IMAGE_ASPECT_COLOR_BIT, level, 1, 0, VK_REMAINING_ARRAY_LAYERS},
    });
}

// Number of 4-texel blocks that cover a length: 0 gives 0, 4 gives 1 and 5 gives 2. Widening
// before the addition keeps lengths near the 32-bit limit from wrapping.
VkDeviceSize CeilDiv4(u32 value) {
    return (static_cast<VkDeviceSize>(value) + 3) / 4;
}

} // namespace

// Chooses the host format, then derives the conversion flags from the device and the settings, and
// finally prepares the slots for storage views.
Image::Image(TextureCacheRuntime& runtime_, const VideoCommon::ImageInfo& info_, GPUVAddr gpu_addr_,
             VAddr cpu_addr_)
    : VideoCommon::ImageBase(info_, gpu_addr_, cpu_addr_), scheduler{&runtime_.scheduler},
      runtime{&runtime_} {
    const Device& device = runtime->device;
    const bool is_astc = ZirerOvod::Surface::IsPixelFormatASTC(info.format);
    // The order matters: the widened case is tested first and wins over the general ASTC case.
    // Both pass an empty list of view formats, whereas the last branch passes the formats
    // compatible with the image's own.
    if (WillUseWidenedAstcFormat(device, info)) {
        unscaled_image = MakeImage(device, runtime->memory_allocator, info, {},
                                   VK_FORMAT_R32G32B32A32_SFLOAT);
    } else if (is_astc && !HasNativeAstc(device) && !IsAstcUncompressed()) {
        // Stored as BC1 or BC3, which no format of the ASTC list (RGBA8)
        // is compatible with: viewed in its own format only.
        unscaled_image = MakeImage(device, runtime->memory_allocator, info, {});
    } else {
        unscaled_image = MakeImage(device, runtime->memory_allocator, info,
                                   runtime->ViewFormats(info.format));
    }
    aspect_mask = ImageAspectMask(info.format);
    if (is_astc && !HasNativeAstc(device)) {
        flags |= ImageFlagBits::Converted | ImageFlagBits::CostlyReload;
        const auto decode_mode = Settings::values.accelerate_astc.GetValue();
        // GPU decoding needs uncompressed storage and an image of depth 1. The decode mode has a
        // single value, so an image gets at most one of the two decode flags.
        if (decode_mode == Settings::AstcDecodeMode::Gpu && IsAstcUncompressed() &&
            info.size.depth == 1) {
            flags |= ImageFlagBits::GpuDecodeUpload;
        }
        if (decode_mode == Settings::AstcDecodeMode::CpuAsynchronous) {
            flags |= ImageFlagBits::AsyncDecode;
        }
    }
    // BCn data needs the same treatment as ASTC when the device lacks the compression feature.
    if (ZirerOvod::Surface::IsPixelFormatBCn(info.format) &&
        !device.Features().features.textureCompressionBC) {
        flags |= ImageFlagBits::Converted | ImageFlagBits::CostlyReload;
    }
    if (device.HasDebuggingToolAttached() && unscaled_image) {
        unscaled_image.SetObjectNameEXT(VideoCommon::Name(*this).c_str());
    }
    active_image = Active::Unscaled;
    // The level count is signed; a negative one would turn into an enormous size in the cast. The
    // slots start empty and have to exist before the eager creation below, which loops over them.
    level_storage_views.resize(static_cast<size_t>(std::max(info.resources.levels, 0)));
    if (is_astc && !HasNativeAstc(device) && IsAstcUncompressed()) {
        MakeEagerAstcStorageViews();
    }
}

// Sets up the base part only and creates neither a host image nor storage views.
Image::Image(const VideoCommon::NullImageParams& params) : VideoCommon::ImageBase{params} {}

Image::~Image() = default;

// Fills each level's slot up front, so StorageImageView later finds the view and returns it
// without choosing a format of its own.
void Image::MakeEagerAstcStorageViews() {
    // The view format has to follow the choice made in the constructor: float for a widened image,
    // 8 bits per channel otherwise.
    const VkFormat format = WillUseWidenedAstcFormat(runtime->device, info)
                                ? VK_FORMAT_R32G32B32A32_SFLOAT
                                : VK_FORMAT_A8B8G8R8_UNORM_PACK32;
    for (size_t level = 0; level < level_storage_views.size(); ++level) {
        level_storage_views[level] = MakeStorageView(runtime->device.GetLogical(),
                                                     static_cast<u32>(level), *unscaled_image,
                                                     format);
    }
}

// Vulkan copies between buffers and images only with single-sample images, so multisampled ones
// need the copy pass. Single-sample images, or a missing pass, give false.
bool Image::UsesMsaaTransfer(bool is_download) const {
    if (info.samples <= 1 || !runtime->msaa_copy_pass) {
        return false;
    }
    // True for depth and stencil as well; DownloadMemory sorts those out itself.
    if (is_download) {
        return true;
    }
    // On upload a shader writes the individual samples, which needs a color image and the device
    // feature for multisampled storage images.
    return (aspect_mask & VK_IMAGE_ASPECT_COLOR_BIT) != 0 &&
           runtime->device.Features().features.shaderStorageImageMultisample;
}

// The overload for staging buffers ends here as well, so this is the single place that chooses
// between the plain and the multisample path.
void Image::UploadMemory(VkBuffer buffer, VkDeviceSize offset,
                         std::span<const VideoCommon::BufferImageCopy> copies) {
    if (UsesMsaaTransfer(false)) {
        UploadMsaa(buffer, offset, copies);
        return;
    }
    scheduler->RequestOutsideRenderPassOperationContext();
    auto vk_copies = TransformBufferImageCopies(copies, offset, aspect_mask);
    // Remembers whether the image had contents before and marks it as initialized in one step. The
    // old value is captured by the command, because the member already says true by the time that
    // runs.
    const bool was_initialized = std::exchange(initialized, true);
    scheduler->Record([src_buffer = buffer, vk_image = *unscaled_image, aspect = aspect_mask,
                       was_initialized, vk_copies = std::move(vk_copies)](
                          vk::CommandBuffer cmdbuf) {
        CopyBufferToImage(cmdbuf, src_buffer, vk_image, aspect, was_initialized,
                          std::span<const VkBufferImageCopy>(vk_copies.data(), vk_copies.size()));
    });
}

void Image::UploadMemory(const StagingBufferRef& map,
                         std::span<const VideoCommon::BufferImageCopy> copies) {
    UploadMemory(map.buffer, map.offset, copies);
}

// The other two overloads forward to this one, which accepts several target buffers for the same
// copies.
void Image::DownloadMemory(std::span<VkBuffer> buffers_span, std::span<VkDeviceSize> offsets_span,
                           std::span<const VideoCommon::BufferImageCopy> copies) {
    if (UsesMsaaTransfer(true)) {
        // Depth and stencil cannot go through the sample-count copy: the
        // buffers keep what they held.
        if (aspect_mask == VK_IMAGE_ASPECT_COLOR_BIT) {
            DownloadMsaa(buffers_span, offsets_span, copies);
        }
        return;
    }
    RecordDownload(*unscaled_image, buffers_span, offsets_span, copies);
}

// Takes the image as a parameter instead of using the member, but the aspect still comes from this
// object, so the image passed in must have the same one.
void Image::RecordDownload(VkImage image, std::span<VkBuffer> buffers_span,
                           std::span<VkDeviceSize> offsets_span,
                           std::span<const VideoCommon::BufferImageCopy> copies) {
    // The loop takes one offset per buffer by index; surplus offsets are ignored.
    ASSERT(offsets_span.size() >= buffers_span.size());
    boost::container::small_vector<VkBuffer, 8> buffer_handles;
    boost::container::small_vector<VkBufferImageCopies, 8> vk_copies;
    for (size_t index = 0; index < buffers_span.size(); ++index) {
        buffer_handles.push_back(buffers_span[index]);
        // The same copies are translated once per buffer, since each buffer has its own starting
        // offset.
        vk_copies.push_back(TransformBufferImageCopies(copies, offsets_span[index], aspect_mask));
    }
    scheduler->RequestOutsideRenderPassOperationContext();
    scheduler->Record([buffer_handles = std::move(buffer_handles), vk_image = image,
                       aspect = aspect_mask,
                       vk_copies = std::move(vk_copies)](vk::CommandBuffer cmdbuf) {
        CopyImageToBuffers(cmdbuf, vk_image, aspect,
                           std::span<const VkBuffer>(buffer_handles.data(), buffer_handles.size()),
                           std::span<const VkBufferImageCopies>(vk_copies.data(),
                                                                vk_copies.size()));
    });
}

void Image::DownloadMemory(VkBuffer buffer, VkDeviceSize offset,
                           std::span<const VideoCommon::BufferImageCopy> copies) {
    // Wraps the single buffer and offset in arrays of one element; they only need to live until
    // the call returns.
    std::array buffer_handles{buffer};
    std::array buffer_offsets{offset};
    DownloadMemory(buffer_handles, buffer_offsets, copies);
}

void Image::DownloadMemory(const StagingBufferRef& map,
                           std::span<const VideoCommon::BufferImageCopy> copies) {
    DownloadMemory(map.buffer, map.offset, copies);
}

// Creates the view of a level on first use and keeps it in its slot, so later calls return the
// same handle. The image owns the view; callers must not destroy it.
VkImageView Image::StorageImageView(s32 level) {
    const size_t index = static_cast<size_t>(level);
    // Testing the sign as well catches negative levels, and a level equal to the number of slots
    // is already outside. If execution continues past the assertion, the caller gets a null
    // handle.
    if (level < 0 || index >= level_storage_views.size()) {
        ASSERT_MSG(false, "Storage view level {} outside the image's {} levels", level,
                   level_storage_views.size());
        return nullptr;
    }
    vk::ImageView& view = level_storage_views[index];
    if (view) {
        return *view;
    }
    const Device& device = runtime->device;
    VkFormat format =
        MaxwellToVK::SurfaceFormat(device, FormatType::Optimal, true, info.format).format;
    if (ZirerOvod::Surface::IsPixelFormatASTC(info.format) && !HasNativeAstc(device) &&
        Settings::values.accelerate_astc.GetValue() == Settings::AstcDecodeMode::Gpu &&
        IsAstcUncompressed() && info.size.depth == 1) {
        format = ZirerOvod::Surface::IsPixelFormatSRGB(info.format)
                     ? VK_FORMAT_A8B8G8R8_UNORM_PACK32
                     : VK_FORMAT_R32G32B32A32_SFLOAT;
    }
    view = MakeStorageView(device.GetLogical(), static_cast<u32>(level), Handle(), format);
    return *view;
}

// Makes sure the scratch buffer can hold the given number of slices, and never more than the image
// has. It only grows: a request that fits the present buffer changes nothing.
void Image::AllocateComputeUnswizzleBuffer(u32 max_slices) {
    const u32 slices = std::min(max_slices, info.size.depth);
    const VkDeviceSize block_bytes = ZirerOvod::Surface::BitsPerBlock(info.format) / 8;
    // Counts blocks of 4x4 texels, so the format must use that block size. The factors from
    // CeilDiv4 are 64-bit, and so is the product. 1024x512 with 16 slices and 16-byte blocks takes
    // 256 * 128 * 16 * 16 = 8388608 bytes.
    const VkDeviceSize required_size =
        CeilDiv4(info.size.width) * CeilDiv4(info.size.height) * slices * block_bytes;
    // No slices (or an empty image) need no scratch memory; Vulkan has no
    // empty buffers.
    if (required_size == 0 ||
        (has_unswizzle_buffer && unswizzle_buffer_size >= required_size)) {
        return;
    }
    unswizzle_buffer_size = required_size;
    // Shaders can write the buffer as storage, and it can then serve as the source of a transfer;
    // being device-local, it is not meant for access by the CPU.
    unswizzle_buffer = runtime->memory_allocator.CreateBuffer(
        VkBufferCreateInfo{
            .sType = VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO,
            .pNext = nullptr,
            .flags = 0,
            .size = required_size,
            .usage = VK_BUFFER_USAGE_TRANSFER_SRC_BIT | VK_BUFFER_USAGE_STORAGE_BUFFER_BIT,
            .sharingMode = VK_SHARING_MODE_EXCLUSIVE,
            .queueFamilyIndexCount = 0,
            .pQueueFamilyIndices = nullptr,
        },
        MemoryUsage::DeviceLocal);
    // Together with the stored size, this lets the next call recognize that the buffer is large
    // enough.
    has_unswizzle_buffer = true;
}

} // namespace Vulkan
