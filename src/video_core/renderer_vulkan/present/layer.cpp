/*
 * Turns one guest framebuffer into the descriptor set and push constants that draw it as a quad.
 * ConfigureDraw uses an image already on the GPU when the lookup finds one; otherwise it reads
 * block-linear pixels from guest memory, unswizzles them into the slot's part of a staging buffer
 * and records a copy to the slot's image. The result then goes through the optional anti-aliasing
 * pass and upscaler. Images, sets and ticks are kept per slot, and a slot's tick must be waited
 * for before its resources are rewritten or destroyed. An unreadable framebuffer leaves the slot's
 * earlier image on show.
 */
#include "video_core/renderer_vulkan/present/layer.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <type_traits>

#include "common/assert.h"
#include "common/logging/log.h"
#include "common/settings.h"
#include "video_core/renderer_vulkan/present/fxaa.h"
#include "video_core/renderer_vulkan/present/smaa.h"
#include "video_core/renderer_vulkan/present/util.h"
#include "video_core/renderer_vulkan/vk_master_semaphore.h"
#include "video_core/renderer_vulkan/vk_scheduler.h"
#include "video_core/surface.h"
#include "video_core/textures/decoders.h"
#include "video_core/vulkan_common/vulkan_device.h"
#include "video_core/vulkan_common/vulkan_memory_allocator.h"

namespace Vulkan {
namespace {

// Display framebuffers are block-linear with blocks 16 GOBs high, 1 deep.
constexpr u32 kBlockHeightLog2 = 4;
constexpr u32 kBlockDepthLog2 = 0;
// A GOB is 64 bytes wide and 8 rows high, so a block of 16 stacked GOBs spans 128 rows.
constexpr u64 kGobWidthBytes = 64;
constexpr u64 kGobRows = 8;

// Picks the Vulkan format that matches the guest's pixels in memory, so the upload needs no
// conversion. The packed A8B8G8R8 format has R in its lowest byte, which on a little-endian host
// gives the byte order R, G, B, A. Rgbx shares it, so its fourth byte arrives as alpha. An unknown
// format is reported and then treated as Rgba8888.
VkFormat GetFormat(const Tegra::FramebufferConfig& framebuffer) {
    using Service::android::PixelFormat;
    switch (framebuffer.pixel_format) {
    case PixelFormat::Rgba8888:
    case PixelFormat::Rgbx8888:
        return VK_FORMAT_A8B8G8R8_UNORM_PACK32;
    case PixelFormat::Rgb565:
        return VK_FORMAT_R5G6B5_UNORM_PACK16;
    case PixelFormat::Bgra8888:
        return VK_FORMAT_B8G8R8A8_UNORM;
    default:
        UNIMPLEMENTED_MSG("Unknown framebuffer pixel format: {}", static_cast<u32>(framebuffer.pixel_format));
        return VK_FORMAT_A8B8G8R8_UNORM_PACK32;
    }
}

u32 BytesPerPixel(const Tegra::FramebufferConfig& framebuffer) {
    using namespace ZirerOvod::Surface;
    return BytesPerBlock(PixelFormatFromGPUPixelFormat(framebuffer.pixel_format));
}

// Bytes of the block-linear framebuffer in guest memory: rows rounded up
// to whole GOBs, height to whole blocks. 64-bit, so that no guest size
// wraps it.
u64 TiledSize(u64 stride, u64 height, u64 bytes_per_pixel) {
    // For 1280x720 with stride 1280 and 4 bytes per pixel, a row is 5120 bytes, exactly 80 GOBs,
    // and 720 rows round up to 768, or 6 blocks. That makes 3932160 bytes, against 3686400 for the
    // linear form.
    const u64 row = (stride * bytes_per_pixel + kGobWidthBytes - 1) / kGobWidthBytes * kGobWidthBytes;
    const u64 block_rows = kGobRows << kBlockHeightLog2;
    return row * ((height + block_rows - 1) / block_rows * block_rows);
}

// Why the guest framebuffer cannot be copied, or null when it can: the
// copies below assume non-zero sizes, rows no wider than the stride and
// sizes the 32-bit unswizzler handles.
const char* RefusalReason(const Tegra::FramebufferConfig& framebuffer, u64 slot_count) {
    // Vulkan accepts neither a buffer of size zero nor an image with a zero side.
    if (framebuffer.width == 0 || framebuffer.height == 0 || framebuffer.stride == 0) {
        return "a zero size";
    }
    if (framebuffer.width > framebuffer.stride) {
        return "a width above the stride";
    }
    const u64 bytes_per_pixel = BytesPerPixel(framebuffer);
    const u64 tiled = TiledSize(framebuffer.stride, framebuffer.height, bytes_per_pixel);
    const u64 linear = u64{framebuffer.stride} * framebuffer.height * bytes_per_pixel;
    // The linear size counts once per slot because the slots share one staging buffer: three slots
    // of 3686400 bytes need 11059200. The tiled size counts once, as one scratch buffer receives
    // it.
    if (tiled > std::numeric_limits<u32>::max() || linear * slot_count > std::numeric_limits<u32>::max()) {
        return "a size above 4 GiB";
    }
    return nullptr;
}

} // namespace

Layer::Layer(const Device& device, MemoryAllocator& allocator_, Scheduler& scheduler_,
             Tegra::MaxwellDeviceMemoryManager& device_memory, u64 slot_count_, VkExtent2D output_size,
             VkDescriptorSetLayout layout, const PresentFilters& filters)
    : allocator{allocator_}, scheduler{scheduler_}, gpu_memory{device_memory}, present_filters{filters},
      slot_count{slot_count_} {
    CreateDescriptorPool(device);
    CreateDescriptorSets(device, layout);
    // The upscaler is chosen once, here, and is given the output size, whereas the anti-aliasing
    // mode is read again on each ConfigureDraw. Other filters leave the variant at monostate, and
    // ConfigureDraw then passes the view on unscaled.
    switch (present_filters.get_scaling_filter()) {
    case Settings::ScalingFilter::Fsr:
        upscaler.emplace<FSR>(device, allocator, slot_count, output_size);
        break;
    case Settings::ScalingFilter::Sgsr:
        upscaler.emplace<SGSR>(device, allocator, slot_count, output_size, false);
        break;
    case Settings::ScalingFilter::SgsrEdge:
        upscaler.emplace<SGSR>(device, allocator, slot_count, output_size, true);
        break;
    default:
        break;
    }
}

Layer::~Layer() {
    // This must come first, because it waits for the slots. Frames in flight may still use the
    // images owned by the upscaler and the anti-aliasing pass.
    ReleaseRawImages();
    upscaler.emplace<std::monostate>();
    aa_pass.reset();
}

// Prepares one slot for drawing. It returns false, with the outputs untouched, only when the
// framebuffer is refused and no slot images exist to fall back on. The slot must be below
// slot_count.
bool Layer::ConfigureDraw(const Device& device, PresentPushConstants* out_push_constants,
                          VkDescriptorSet* out_descriptor_set, const DisplayLookup& lookup, VkSampler sampler,
                          u64 slot, const Tegra::FramebufferConfig& framebuffer,
                          const Layout::FramebufferLayout& layout) {
    const std::optional<DisplaySource> target =
        lookup ? lookup(framebuffer, framebuffer.address + framebuffer.offset, framebuffer.stride) : std::nullopt;
    // A found image skips the size checks, since nothing is then copied from guest memory.
    const char* const reason = target ? nullptr : RefusalReason(framebuffer, slot_count);
    const bool upload = !target && reason == nullptr;
    if (reason != nullptr) {
        // The flag is not cleared afterwards, so a framebuffer refused on every frame logs a
        // single line.
        if (!logged_refused_framebuffer) {
            LOG_ERROR(Render_Vulkan,
                      "Refusing display framebuffer {}x{} stride {} format {} at 0x{:x}: {}; keeping the "
                      "previous image",
                      framebuffer.width, framebuffer.height, framebuffer.stride,
                      static_cast<u32>(framebuffer.pixel_format), framebuffer.address + framebuffer.offset,
                      reason);
            logged_refused_framebuffer = true;
        }
        if (slot_images.empty()) {
            return false;
        }
        // The last accepted framebuffer's image is drawn as it was.
    } else if (!target) {
        RefreshResources(device, framebuffer);
        last_accepted = framebuffer;
    }
    // A refused framebuffer's size and crop do not describe what the slot images hold, so the last
    // accepted one is used for them instead.
    const Tegra::FramebufferConfig& shown = target || upload ? framebuffer : last_accepted;
    SetAntiAliasPass(device);

    scheduler.RequestOutsideRenderPassOperationContext();
    // The code below writes the slot's staging bytes from the CPU and rewrites its descriptor set,
    // so the GPU must be done with the slot's previous frame.
    WaitForSlot(slot);

    VkImage image = target ? target->image : VK_NULL_HANDLE;
    VkImageView view = target ? target->view : VK_NULL_HANDLE;
    if (!target) {
        // The short circuit keeps a refused framebuffer away from UpdateRawImage, which relies on
        // the limits checked by RefusalReason.
        if (!upload || !UpdateRawImage(framebuffer, slot)) {
            KeepSlotImage(slot);
        }
        image = *slot_images.at(slot);
        view = *slot_views.at(slot);
    }
    // The pass may replace both handles, as FXAA does, so the upscaler below reads the filtered
    // image.
    if (aa_pass) {
        aa_pass->Draw(device, scheduler, slot, &image, &view);
    }
    const u32 texture_width = target ? target->width : shown.width;
    const u32 texture_height = target ? target->height : shown.height;
    Common::Rectangle<f32> crop = Tegra::NormalizeCrop(shown, texture_width, texture_height);
    // An upscaler's output is already cropped.
    const VkExtent2D render_extent = target ? VkExtent2D{target->scaled_width, target->scaled_height}
                                            : VkExtent2D{shown.width, shown.height};
    std::visit(
        [&](auto& pass) {
            // The monostate alternative has no Draw, so this branch must be discarded at compile
            // time for the visitor to build.
            if constexpr (!std::is_same_v<std::decay_t<decltype(pass)>, std::monostate>) {
                view = pass.Draw(device, scheduler, slot, image, view, render_extent, crop);
                crop = {0.0f, 0.0f, 1.0f, 1.0f};
            }
        },
        upscaler);
    SetMatrixData(*out_push_constants, layout);
    SetVertexData(*out_push_constants, layout, crop);
    UpdateDescriptorSet(device, view, sampler, slot);
    *out_descriptor_set = slot_sets[slot];
    // When images have so far come from the lookup, CreateRawImages has never run and the vector
    // is still empty.
    slot_ticks.resize(std::max<std::size_t>(slot_ticks.size(), slot_count));
    // The next ConfigureDraw for this slot, and any release of its images, waits for this tick.
    slot_ticks[slot] = scheduler.CurrentTick();
    return true;
}

u64 Layer::CalculateBufferSize(const Tegra::FramebufferConfig& framebuffer) const {
    return u64{framebuffer.stride} * framebuffer.height * slot_count * BytesPerPixel(framebuffer);
}

// Slots lie back to back in the staging buffer: at 3686400 linear bytes each, slot 2 starts at
// byte 7372800.
u64 Layer::GetRawImageOffset(const Tegra::FramebufferConfig& framebuffer, u64 slot) const {
    return u64{framebuffer.stride} * framebuffer.height * slot * BytesPerPixel(framebuffer);
}

// The span is empty until a framebuffer has first been accepted for upload, as no staging buffer
// exists before that.
std::span<const u8> Layer::UploadBytes() const {
    return upload_buffer ? std::span<const u8>(upload_buffer.Mapped()) : std::span<const u8>{};
}

void Layer::CreateDescriptorPool(const Device& device) {
    // One set per slot lets a slot's set be rewritten while the sets of other slots are still in
    // use by the GPU.
    set_pool = CreateWrappedDescriptorPool(device, slot_count, slot_count, {VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER});
}

void Layer::CreateDescriptorSets(const Device&, VkDescriptorSetLayout layout) {
    const std::vector<VkDescriptorSetLayout> layouts(slot_count, layout);
    slot_sets = CreateWrappedDescriptorSets(set_pool, layouts);
}

void Layer::CreateStagingBuffer(const Device&, const Tegra::FramebufferConfig& framebuffer) {
    const VkBufferCreateInfo ci{
        .sType = VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO,
        .pNext = nullptr,
        .flags = 0,
        .size = CalculateBufferSize(framebuffer),
        .usage = VK_BUFFER_USAGE_TRANSFER_SRC_BIT | VK_BUFFER_USAGE_TRANSFER_DST_BIT |
                 VK_BUFFER_USAGE_UNIFORM_BUFFER_BIT | VK_BUFFER_USAGE_VERTEX_BUFFER_BIT,
        .sharingMode = VK_SHARING_MODE_EXCLUSIVE,
        .queueFamilyIndexCount = 0,
        .pQueueFamilyIndices = nullptr,
    };
    upload_buffer = allocator.CreateBuffer(ci, MemoryUsage::Upload);
}

// The images take the framebuffer's width, without the padding of the stride. New images have
// undefined contents, so slot_written starts again at false, while slot_ticks is merely resized
// and keeps the ticks it holds.
void Layer::CreateRawImages(const Device& device, const Tegra::FramebufferConfig& framebuffer) {
    const VkFormat format = GetFormat(framebuffer);
    slot_ticks.resize(slot_count);
    slot_images.resize(slot_count);
    slot_views.resize(slot_count);
    slot_written.assign(slot_count, false);
    for (u64 slot = 0; slot < slot_count; ++slot) {
        slot_images[slot] = CreateWrappedImage(allocator, {framebuffer.width, framebuffer.height}, format);
        slot_views[slot] = CreateWrappedImageView(device, slot_images[slot], format);
    }
}

// Makes the slot's image fit to sample when no new pixels arrive. An image already written is left
// alone, so the slot shows the frame last uploaded to that same slot.
void Layer::KeepSlotImage(u64 slot) {
    if (slot_written.at(slot)) {
        return;
    }
    // Never uploaded: define it (zero, GENERAL) so that it can be sampled.
    slot_written[slot] = true;
    scheduler.Record([image = *slot_images[slot]](vk::CommandBuffer cmdbuf) { ClearColorImage(cmdbuf, image); });
}

void Layer::WaitForSlots() {
    for (u64 slot = 0; slot < slot_ticks.size(); ++slot) {
        WaitForSlot(slot);
    }
}

// The vector keeps its length and holds null handles afterwards, which is why RefreshResources
// tests the front image as well as emptiness.
void Layer::ReleaseRawImages() {
    WaitForSlots();
    for (vk::Image& image : slot_images) {
        image = vk::Image{};
    }
    upload_buffer = vk::Buffer{};
}

void Layer::RefreshResources(const Device& device, const Tegra::FramebufferConfig& framebuffer) {
    if (framebuffer.width == frame_width && framebuffer.height == frame_height &&
        framebuffer.pixel_format == frame_format && !slot_images.empty() && slot_images.front()) {
        return;
    }
    // SetAntiAliasPass sizes its images from these values when it rebuilds the pass dropped below.
    frame_width = framebuffer.width;
    frame_height = framebuffer.height;
    frame_format = framebuffer.pixel_format;
    // The frames in flight still sample the pass's images: it goes after
    // the wait for them.
    ReleaseRawImages();
    aa_pass.reset();
    CreateStagingBuffer(device, framebuffer);
    CreateRawImages(device, framebuffer);
}

// Brings the pass in line with the current setting. Without a pass it carries on even if the mode
// is unchanged, which is how one dropped by RefreshResources comes back.
void Layer::SetAntiAliasPass(const Device& device) {
    const Settings::AntiAliasing mode = present_filters.get_anti_aliasing();
    if (aa_pass && mode == aa_mode) {
        return;
    }
    aa_mode = mode;
    if (aa_pass) {
        WaitForSlots(); // the frames in flight still use the old pass
        aa_pass.reset();
    }
    const auto scale = [](u32 side) -> u32 {
        if (side == 0) {
            return 0;
        }
        const auto& info = Settings::values.resolution_info;
        // The product is formed in 64 bits before the shift, so large sides do not wrap. With
        // up_scale 3 and down_shift 1, a side of 720 gives 2160 and then 1080. The minimum of 1
        // stops a small side from being shifted down to nothing.
        return std::max<u32>(1, static_cast<u32>((u64{side} * info.up_scale.load()) >> info.down_shift.load()));
    };
    const VkExtent2D area{scale(frame_width), scale(frame_height)};
    switch (mode) {
    case Settings::AntiAliasing::Smaa:
        aa_pass = std::make_unique<SMAA>(device, allocator, slot_count, area);
        break;
    case Settings::AntiAliasing::Fxaa:
        aa_pass = std::make_unique<FXAA>(device, allocator, slot_count, area);
        break;
    default:
        aa_pass.reset();
        break;
    }
}

void Layer::WaitForSlot(u64 slot) {
    // Resizing fills new entries with 0, so tick 0 means that the slot has not been drawn yet.
    if (slot >= slot_ticks.size() || slot_ticks[slot] == 0) {
        return;
    }
    const u64 tick = slot_ticks[slot];
    // A tick that is not below the current one has not been submitted, and waiting for it without
    // a flush would never end.
    if (tick >= scheduler.CurrentTick()) {
        scheduler.Flush();
    }
    scheduler.GetMasterSemaphore().Wait(tick);
}

// Uploads the framebuffer by way of scratch and the staging buffer. Guest memory is read in full
// before anything belonging to the slot changes, so a false return leaves its image and staging
// bytes as they were.
bool Layer::UpdateRawImage(const Tegra::FramebufferConfig& framebuffer, u64 slot) {
    const u32 bytes_per_pixel = BytesPerPixel(framebuffer);
    const u64 offset = GetRawImageOffset(framebuffer, slot);
    const u64 linear_size = u64{framebuffer.stride} * framebuffer.height * bytes_per_pixel;
    const u64 tiled_size = TiledSize(framebuffer.stride, framebuffer.height, bytes_per_pixel);
    const u64 address = framebuffer.address + framebuffer.offset;
    scratch.resize(tiled_size);
    if (!ReadGuestFramebuffer(address, scratch)) {
        if (!logged_unmapped_framebuffer) {
            LOG_ERROR(Render_Vulkan,
                      "Display framebuffer at 0x{:x} ({} bytes) is not wholly in mapped memory; keeping the "
                      "previous image",
                      address, tiled_size);
            logged_unmapped_framebuffer = true;
        }
        return false;
    }
    const std::span<u8> region = upload_buffer.Mapped().subspan(offset, linear_size);
    Tegra::Texture::UnswizzleTexture(region, scratch, bytes_per_pixel, framebuffer.width, framebuffer.height, 1,
                                     kBlockHeightLog2, kBlockDepthLog2, 1);
    // Host writes to memory that is not coherent reach the device only after a flush, so this
    // precedes the copy.
    upload_buffer.Flush();
    slot_written[slot] = true;

    const VkImage image = *slot_images.at(slot);
    const VkBuffer buffer = *upload_buffer;
    // Zero for row length and image height means that the buffer rows are packed tightly at the
    // extent's width.
    const VkBufferImageCopy copy{
        .bufferOffset = offset,
        .bufferRowLength = 0,
        .bufferImageHeight = 0,
        .imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1},
        .imageOffset = {0, 0, 0},
        .imageExtent = {framebuffer.width, framebuffer.height, 1},
    };
    scheduler.Record([image, buffer, copy](vk::CommandBuffer cmdbuf) {
        constexpr VkImageSubresourceRange level0{VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
        // The copy overwrites the whole image, so its old contents can be dropped. Starting from
        // UNDEFINED also works for a new image and for one left in GENERAL by an earlier frame.
        const VkImageMemoryBarrier to_transfer{
            .sType = VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER,
            .pNext = nullptr,
            .srcAccessMask = 0,
            .dstAccessMask = VK_ACCESS_TRANSFER_WRITE_BIT,
            .oldLayout = VK_IMAGE_LAYOUT_UNDEFINED,
            .newLayout = VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL,
            .srcQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED,
            .dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED,
            .image = image,
            .subresourceRange = level0,
        };
        // GENERAL is the layout that UpdateDescriptorSet names and that the FXAA pass expects of
        // its source. The barrier covers fragment and compute reads, so a pass of either kind may
        // come next.
        const VkImageMemoryBarrier to_shader{
            .sType = VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER,
            .pNext = nullptr,
            .srcAccessMask = VK_ACCESS_TRANSFER_WRITE_BIT,
            .dstAccessMask = VK_ACCESS_SHADER_READ_BIT,
            .oldLayout = VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL,
            .newLayout = VK_IMAGE_LAYOUT_GENERAL,
            .srcQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED,
            .dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED,
            .image = image,
            .subresourceRange = level0,
        };
        cmdbuf.PipelineBarrier(VK_PIPELINE_STAGE_HOST_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT, 0, {}, {}, to_transfer);
        cmdbuf.CopyBufferToImage(buffer, image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, copy);
        cmdbuf.PipelineBarrier(VK_PIPELINE_STAGE_TRANSFER_BIT,
                               VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT | VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT, 0, {},
                               {}, to_shader);
    });
    return true;
}

// Either fills the whole of the output or returns false without having written to it.
bool Layer::ReadGuestFramebuffer(u64 address, std::span<u8> out) {
    if (const u8* const host = gpu_memory.GetSpan(address, out.size()); host != nullptr) {
        std::memcpy(out.data(), host, out.size());
        return true;
    }
    // Not one host run: copy page by page, but only when every page is mapped.
    constexpr u64 page_size = Tegra::MaxwellDeviceMemoryManager::page_size;
    const u64 end = address + out.size();
    // If the end wrapped past zero, the loop below would visit no page and the range would pass as
    // mapped.
    if (end < address) {
        return false;
    }
    // Starts from the page that holds the first byte. With a page size of 0x1000, a read of 0x1000
    // bytes at 0x1800 checks the pages 0x1000 and 0x2000.
    for (u64 page = address & ~(page_size - 1); page < end; page += page_size) {
        if (gpu_memory.GetPointer<u8>(page) == nullptr) {
            return false;
        }
    }
    gpu_memory.ReadBlockUnsafe(address, out.data(), out.size());
    return true;
}

void Layer::SetMatrixData(PresentPushConstants& data, const Layout::FramebufferLayout& layout) const {
    const f32 w = static_cast<f32>(layout.width);
    const f32 h = static_cast<f32>(layout.height);
    // Stored by columns, this maps output pixels to clip space, x to 2x / w - 1 and y likewise. At
    // a width of 1280, x = 0 gives -1, 640 gives 0 and 1280 gives 1.
    data.modelview_matrix = {2.0f / w, 0.0f, 0.0f, 0.0f, 0.0f, 2.0f / h, 0.0f, 0.0f,
                             0.0f,     0.0f, 1.0f, 0.0f, -1.0f, -1.0f,   0.0f, 1.0f};
}

void Layer::SetVertexData(PresentPushConstants& data, const Layout::FramebufferLayout& layout,
                          const Common::Rectangle<f32>& crop) const {
    const auto& screen = layout.screen;
    const f32 x = static_cast<f32>(screen.left);
    const f32 y = static_cast<f32>(screen.top);
    const f32 w = std::fabs(static_cast<f32>(screen.right) - static_cast<f32>(screen.left));
    const f32 h = std::fabs(static_cast<f32>(screen.bottom) - static_cast<f32>(screen.top));
    // The corners run top left, top right, bottom left, bottom right, each pairing a position in
    // output pixels with a normalised texture coordinate from the crop.
    data.vertices[0] = {{x, y}, {crop.left, crop.top}};
    data.vertices[1] = {{x + w, y}, {crop.right, crop.top}};
    data.vertices[2] = {{x, y + h}, {crop.left, crop.bottom}};
    data.vertices[3] = {{x + w, y + h}, {crop.right, crop.bottom}};
}

// Points the slot's set at the view to be shown, which must be in GENERAL when it is sampled. The
// write takes effect at once, so it depends on the earlier WaitForSlot.
void Layer::UpdateDescriptorSet(const Device& device, VkImageView view, VkSampler sampler, u64 slot) {
    const VkDescriptorImageInfo image_info{sampler, view, VK_IMAGE_LAYOUT_GENERAL};
    const VkWriteDescriptorSet write{
        .sType = VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET,
        .pNext = nullptr,
        .dstSet = slot_sets[slot],
        .dstBinding = 0,
        .dstArrayElement = 0,
        .descriptorCount = 1,
        .descriptorType = VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER,
        .pImageInfo = &image_info,
        .pBufferInfo = nullptr,
        .pTexelBufferView = nullptr,
    };
    device.GetLogical().UpdateDescriptorSets(write, {});
}

} // namespace Vulkan
