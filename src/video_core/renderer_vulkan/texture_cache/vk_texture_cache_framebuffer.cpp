// The Vulkan framebuffer of one set of render targets: the render pass
// that fits the attachments, the extent all of them hold, and the images
// and ranges the scheduler and the blits need for barriers and clears.
#include <algorithm>
#include <limits>

#include <boost/container/small_vector.hpp>

#include "video_core/renderer_vulkan/texture_cache/vk_image_create.h"
#include "video_core/renderer_vulkan/texture_cache/vk_texture_cache.h"
#include "video_core/texture_cache/debug_names.h"
#include "video_core/vulkan_common/vulkan_device.h"

namespace Vulkan {

namespace {

using ZirerOvod::Surface::PixelFormat;

// A length at the scaled resolution: 0 stays 0, anything else at least 1.
u32 ScaleLength(u32 length, const Settings::ResolutionScalingInfo& resolution) {
    if (length == 0) {
        return 0;
    }
    // The product is formed in 64 bits so that a large length cannot overflow. With a factor of 3
    // and a shift of 1, 1280 becomes 3840 >> 1 = 1920.
    const u64 scaled = (static_cast<u64>(length) * resolution.up_scale.load()) >>
                       resolution.down_shift.load();
    // When downscaling, the shift can reach 0, as with length 1, factor 1 and shift 1; the lower
    // bound turns that into 1.
    return static_cast<u32>(std::clamp<u64>(scaled, 1, std::numeric_limits<u32>::max()));
}

} // namespace

// The render area starts as the size from the key, and CreateFramebuffer can only shrink it.
Framebuffer::Framebuffer(TextureCacheRuntime& runtime, std::span<ImageView*, 8> color_buffers,
                         ImageView* depth_buffer, const VideoCommon::RenderTargets& key)
    : render_area{key.size.width, key.size.height} {
    CreateFramebuffer(runtime, color_buffers, depth_buffer, key.is_rescaled);
    // Naming needs the finished handle, so it follows the creation.
    if (runtime.device.HasDebuggingToolAttached()) {
        framebuffer.SetObjectNameEXT(VideoCommon::Name(key).c_str());
    }
}

// Variant for at most one color target in slot 0. Either pointer may be null, as CreateFramebuffer
// skips missing views.
Framebuffer::Framebuffer(TextureCacheRuntime& runtime, ImageView* color_buffer,
                         ImageView* depth_buffer, VkExtent2D extent, bool is_rescaled_)
    : render_area{extent} {
    // The other seven slots are value-initialized to null and count as unbound.
    std::array<ImageView*, 8> color_buffers{color_buffer};
    CreateFramebuffer(runtime, color_buffers, depth_buffer, is_rescaled_);
}

Framebuffer::~Framebuffer() = default;

// Gathers the views, completes the render pass key from them and creates the framebuffer last. The
// constructors must have set render_area before, because it is read and narrowed here.
void Framebuffer::CreateFramebuffer(TextureCacheRuntime& runtime,
                                    std::span<ImageView*, 8> color_buffers,
                                    ImageView* depth_buffer, bool is_rescaled_) {
    is_rescaled = is_rescaled_;
    // The maximum is the neutral start for the minimum taken over the views. Without any
    // attachment it survives, and render_area stays as the constructor set it.
    u32 width = std::numeric_limits<u32>::max();
    u32 height = std::numeric_limits<u32>::max();
    s32 layers = 1;
    num_images = 0;
    boost::container::small_vector<VkImageView, MAX_IMAGES> attachments;
    RenderPassKey key{};
    // Slots without a view keep this value, so the key also records which slots are unbound.
    key.color_formats.fill(PixelFormat::Invalid);

    // Appends one view to attachments, images and image_ranges under the same index. Colors come
    // first in slot order and depth comes last.
    const auto add_view = [&](const ImageView& view) {
        const u32 view_width = is_rescaled ? ScaleLength(view.size.width, runtime.resolution)
                                           : view.size.width;
        const u32 view_height = is_rescaled ? ScaleLength(view.size.height, runtime.resolution)
                                            : view.size.height;
        width = std::min(width, view_width);
        height = std::min(height, view_height);
        layers = std::max(layers, view.range.extent.layers);
        attachments.push_back(view.RenderTarget());
        images[num_images] = view.ImageHandle();
        // A 2D view into a 3D image renders into one slice.
        const bool slice_of_3d = view.HasFlag(VideoCommon::ImageViewFlagBits::SliceOf3D);
        // A 3D image has just one array layer, so the base layer of a slice view cannot be used as
        // an array layer in a barrier; the range names layer 0 instead.
        image_ranges[num_images] = VkImageSubresourceRange{
            .aspectMask = ImageAspectMask(view.format),
            .baseMipLevel = static_cast<u32>(view.range.base.level),
            .levelCount = static_cast<u32>(view.range.extent.levels),
            .baseArrayLayer = slice_of_3d ? 0u : static_cast<u32>(view.range.base.layer),
            .layerCount = slice_of_3d ? 1u : static_cast<u32>(view.range.extent.layers),
        };
        // The last view added decides, so the attachments are expected to share one sample count.
        samples = view.Samples();
        ++num_images;
    };

    num_color_buffers = 0;
    num_color_attachments = 0;
    // An unbound slot also reads 0, so the index alone does not tell whether a slot has an image.
    color_slot_to_image.fill(0);
    for (size_t slot = 0; slot < color_buffers.size(); ++slot) {
        const ImageView* const view = color_buffers[slot];
        if (view == nullptr) {
            continue;
        }
        key.color_formats[slot] = view->format;
        // Has to be read before add_view, which increments num_images.
        color_slot_to_image[slot] = num_images;
        add_view(*view);
        ++num_color_buffers;
        // Highest bound slot plus one, not a count. Views in slots 0 and 2 give 2 color buffers
        // but 3 color attachments, with image indices 0 and 1.
        num_color_attachments = static_cast<u32>(slot + 1);
    }
    has_depth = false;
    has_stencil = false;
    key.depth_format = PixelFormat::Invalid;
    if (depth_buffer != nullptr) {
        key.depth_format = depth_buffer->format;
        const VkImageAspectFlags aspect_mask = ImageAspectMask(depth_buffer->format);
        has_depth = (aspect_mask & VK_IMAGE_ASPECT_DEPTH_BIT) != 0;
        has_stencil = (aspect_mask & VK_IMAGE_ASPECT_STENCIL_BIT) != 0;
        add_view(*depth_buffer);
    }
    // Valid only after the views were added, since add_view sets the sample count; the key has to
    // be complete before the lookup.
    key.samples = samples;
    render_pass = runtime.render_pass_cache.Get(key);
    // A framebuffer may not be larger than its attachments, so the smallest view limits the area.
    render_area.width = std::min(render_area.width, width);
    render_area.height = std::min(render_area.height, height);
    num_layers = static_cast<u32>(std::max(layers, 1));
    framebuffer = runtime.device.GetLogical().CreateFramebuffer(VkFramebufferCreateInfo{
        .sType = VK_STRUCTURE_TYPE_FRAMEBUFFER_CREATE_INFO,
        .pNext = nullptr,
        .flags = 0,
        .renderPass = render_pass,
        .attachmentCount = static_cast<u32>(attachments.size()),
        .pAttachments = attachments.data(),
        .width = render_area.width,
        .height = render_area.height,
        .layers = num_layers,
    });
}

} // namespace Vulkan
