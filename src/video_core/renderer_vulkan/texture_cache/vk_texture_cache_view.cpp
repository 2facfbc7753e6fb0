// The Vulkan views of one image view of the texture cache: one per shader
// texture type made up front, storage, depth, stencil and colour views on
// first use, the texture-buffer placeholder and the null view.
#include <algorithm>
#include <ranges>

#include "common/assert.h"
#include "video_core/renderer_vulkan/maxwell_to_vk.h"
#include "video_core/renderer_vulkan/texture_cache/vk_image_create.h"
#include "video_core/renderer_vulkan/texture_cache/vk_texture_cache.h"
#include "video_core/texture_cache/debug_names.h"
#include "video_core/texture_cache/util.h"
#include "video_core/vulkan_common/vulkan_device.h"

namespace Vulkan {

namespace {

using Shader::TextureType;
using Tegra::Texture::SwizzleSource;
using ZirerOvod::Surface::PixelFormat;

// VkFormatProperties3 is part of core Vulkan from 1.3 on, so the main constructor compares the
// device's version with this before it queries them.
constexpr u32 VERSION_1_3 = VK_MAKE_API_VERSION(0, 1, 3, 0);
constexpr VkComponentMapping IDENTITY_SWIZZLE{
    VK_COMPONENT_SWIZZLE_IDENTITY, VK_COMPONENT_SWIZZLE_IDENTITY, VK_COMPONENT_SWIZZLE_IDENTITY,
    VK_COMPONENT_SWIZZLE_IDENTITY};

u32 CheckedSampleCount(u32 samples) {
    switch (samples) {
    case 1:
    case 2:
    case 4:
    case 8:
    case 16:
        return samples;
    // Counts such as 0, 3 or 32 end here. Taking them as 1 leaves sample_count with a usable value
    // where the assertion does not stop the program.
    default:
        ASSERT_MSG(false, "Invalid number of samples={}", samples);
        return 1;
    }
}

// One red source in any of the four places is enough: (Zero, Zero, Zero, R) counts as reading red.
bool ReadsRed(const std::array<SwizzleSource, 4>& swizzle) {
    return std::ranges::any_of(swizzle, [](SwizzleSource s) { return s == SwizzleSource::R; });
}

// Which aspect a sampled view of a depth or stencil format shows: a
// swizzle reading R selects the format's first component.
VkImageAspectFlags ViewAspectMask(PixelFormat format, const std::array<SwizzleSource, 4>& swizzle) {
    // A sampled view may show depth or stencil but not both, so a combined format has to settle
    // for one. For D24_UNORM_S8_UINT the swizzle (R, R, R, OneFloat) picks depth and (G, G, G,
    // OneFloat) picks stencil; S8_UINT_D24_UNORM has the components the other way round, so the
    // same swizzles pick the opposite aspects.
    const bool reads_red = ReadsRed(swizzle);
    switch (format) {
    case PixelFormat::D32_FLOAT:
    case PixelFormat::D16_UNORM:
    case PixelFormat::X8_D24_UNORM:
        return VK_IMAGE_ASPECT_DEPTH_BIT;
    case PixelFormat::S8_UINT:
        return VK_IMAGE_ASPECT_STENCIL_BIT;
    case PixelFormat::D24_UNORM_S8_UINT:
    case PixelFormat::D32_FLOAT_S8_UINT:
        return reads_red ? VK_IMAGE_ASPECT_DEPTH_BIT : VK_IMAGE_ASPECT_STENCIL_BIT;
    case PixelFormat::S8_UINT_D24_UNORM:
        return reads_red ? VK_IMAGE_ASPECT_STENCIL_BIT : VK_IMAGE_ASPECT_DEPTH_BIT;
    default:
        return VK_IMAGE_ASPECT_COLOR_BIT;
    }
}

// Renames sources and leaves the positions alone: swapping R and B turns (R, R, G, OneFloat) into
// (B, B, G, OneFloat). Both directions are handled in one pass, because a first pass from R to B
// followed by one from B to R would leave every such entry as R.
void SwapComponents(std::array<SwizzleSource, 4>& swizzle, SwizzleSource a, SwizzleSource b) {
    for (SwizzleSource& source : swizzle) {
        if (source == a) {
            source = b;
        } else if (source == b) {
            source = a;
        }
    }
}

// Host formats whose components are stored in another order than the
// guest's.
void ApplyFormatFixups(const Device& device, PixelFormat format,
                       std::array<SwizzleSource, 4>& swizzle) {
    switch (format) {
    case PixelFormat::B5G6R5_UNORM:
        if (device.MustEmulateBGR565()) {
            SwapComponents(swizzle, SwizzleSource::R, SwizzleSource::B);
        }
        break;
    case PixelFormat::A1B5G5R5_UNORM:
        SwapComponents(swizzle, SwizzleSource::R, SwizzleSource::B);
        break;
    case PixelFormat::A5B5G5R1_UNORM:
        // The two swaps touch different sources, so their order does not matter. Together they
        // turn (R, G, B, A) into (A, B, G, R).
        SwapComponents(swizzle, SwizzleSource::R, SwizzleSource::A);
        SwapComponents(swizzle, SwizzleSource::G, SwizzleSource::B);
        break;
    case PixelFormat::A4B4G4R4_UNORM:
        if (!device.Features().format_a4b4g4r4.formatA4B4G4R4) {
            std::ranges::reverse(swizzle);
        }
        break;
    case PixelFormat::G4R4_UNORM:
        SwapComponents(swizzle, SwizzleSource::R, SwizzleSource::G);
        break;
    default:
        break;
    }
}

bool SupportsDepthStencilSwizzleOne(const Device& device) {
    // The property means something only when the extension is present, so the extension is tested
    // first.
    return device.Extensions().maintenance5 &&
           device.Properties().maintenance5.depthStencilSwizzleOneSupport;
}

// Depth and stencil views have one component: G reads it like R, and a
// one is only allowed where the driver says so.
void ApplyDepthStencilRules(const Device& device, std::array<SwizzleSource, 4>& swizzle) {
    const bool keep_one = SupportsDepthStencilSwizzleOne(device);
    // Without keep_one, (G, G, G, OneFloat) becomes (R, R, R, Zero); with it, the one stays. No G
    // is left afterwards, so the choice of aspect has to be made before this runs.
    for (SwizzleSource& source : swizzle) {
        if (source == SwizzleSource::G) {
            source = SwizzleSource::R;
        } else if (!keep_one &&
                   (source == SwizzleSource::OneInt || source == SwizzleSource::OneFloat)) {
            source = SwizzleSource::Zero;
        }
    }
}

// Tells MakeView which types keep every layer of the range. TexCube is not among them although it
// has six layers; MakeView handles it separately.
bool IsArrayTextureType(TextureType type) {
    return type == TextureType::Tex1DArray || type == TextureType::Tex2DArray ||
           type == TextureType::TexCubeArray;
}

} // namespace

// Fixes the image handle at construction: if the image later switches between its resolutions,
// this view goes on showing the one that was current here. The steps in the body depend on each
// other: swizzle and aspect first, then the format, then the views made from both.
ImageView::ImageView(TextureCacheRuntime& runtime, const VideoCommon::ImageViewInfo& info,
                     ImageId image_id_, Image& image)
    : VideoCommon::ImageViewBase{info, image.info, image_id_, image.gpu_addr},
      device{&runtime.device}, viewed_image{image.Handle()},
      sample_count{CheckedSampleCount(image.info.samples)} {
    using VideoCommon::ImageViewType;
    std::array<SwizzleSource, 4> swizzle{SwizzleSource::R, SwizzleSource::G, SwizzleSource::B,
                                         SwizzleSource::A};
    VkImageAspectFlags aspect_mask = ImageAspectMask(format);
    // A render target skips this block and keeps the identity swizzle, which Vulkan demands of
    // attachments, and the aspect mask taken from the format.
    if (!info.IsRenderTarget()) {
        const auto sources = info.Swizzle();
        std::ranges::transform(sources, swizzle.begin(),
                               [](u8 source) { return static_cast<SwizzleSource>(source); });
        // The aspect is read from the guest's swizzle before any fix-up. On D24_UNORM_S8_UINT, (G,
        // G, G, G) means stencil; after ApplyDepthStencilRules it would read (R, R, R, R) and
        // select depth.
        aspect_mask = ViewAspectMask(format, swizzle);
        ApplyFormatFixups(*device, format, swizzle);
        if ((aspect_mask & (VK_IMAGE_ASPECT_DEPTH_BIT | VK_IMAGE_ASPECT_STENCIL_BIT)) != 0) {
            ApplyDepthStencilRules(*device, swizzle);
        }
    }
    // Has to be set before ViewFormat is called, which reads it to choose the widened float
    // format.
    uses_widened_astc = WillUseWidenedAstcFormat(*device, image.info);
    const VkFormat vk_format = ViewFormat();
    // The query below needs 1.3, so on older devices depth comparison is assumed to work.
    if (device->ApiVersion() < VERSION_1_3) {
        supports_depth_compare = true;
    } else {
        const VkFormatProperties3 properties = device->GetPhysical().GetFormatProperties3(vk_format);
        supports_depth_compare = (properties.optimalTilingFeatures &
                                  VK_FORMAT_FEATURE_2_SAMPLED_IMAGE_DEPTH_COMPARISON_BIT) != 0;
    }
    const auto format_info = MaxwellToVK::SurfaceFormat(*device, FormatType::Optimal, true, format);
    // Vulkan requires the usage of a view to be a subset of the image's. The intersection also
    // drops uses that the view's format does not offer, although the image was created with them.
    const VkImageViewUsageCreateInfo usage_info{
        .sType = VK_STRUCTURE_TYPE_IMAGE_VIEW_USAGE_CREATE_INFO,
        .pNext = nullptr,
        .usage = image.UsageFlags() & ImageUsageFlags(format_info, format),
    };
    const VkImageViewCreateInfo create_info{
        .sType = VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO,
        .pNext = &usage_info,
        .flags = 0,
        .image = viewed_image,
        .viewType = VK_IMAGE_VIEW_TYPE_2D,
        .format = vk_format,
        .components{ComponentSwizzle(swizzle[0]), ComponentSwizzle(swizzle[1]),
                    ComponentSwizzle(swizzle[2]), ComponentSwizzle(swizzle[3])},
        .subresourceRange{
            .aspectMask = aspect_mask,
            .baseMipLevel = static_cast<u32>(range.base.level),
            .levelCount = static_cast<u32>(range.extent.levels),
            .baseArrayLayer = static_cast<u32>(range.base.layer),
            .layerCount = static_cast<u32>(range.extent.layers),
        },
    };
    // The 2D type in create_info is only a placeholder that CreateTypeViews replaces for each
    // view. usage_info is a local reached through pNext, so the views have to be created before
    // the constructor ends.
    CreateTypeViews(create_info);
}

ImageView::ImageView(TextureCacheRuntime& runtime, const VideoCommon::ImageViewInfo& info,
                     ImageId image_id_, Image& image, const Common::SlotVector<Image>& slots)
    : ImageView{runtime, info, image_id_, image} {
    // Set after the delegated constructor has made the views; IsRescaled uses it to find the image
    // by its id. Only the address is stored, so the slot vector has to outlive the view.
    image_slots = &slots;
}

// Creates no Vulkan view and records just the guest size, capped to 32 bits: 5 GiB is stored as
// 0xFFFFFFFF, where a plain cast would wrap to 1 GiB.
ImageView::ImageView(TextureCacheRuntime&, const VideoCommon::ImageInfo& info,
                     const VideoCommon::ImageViewInfo& view_info, GPUVAddr gpu_addr_)
    : VideoCommon::ImageViewBase{info, view_info, gpu_addr_},
      guest_buffer_size{static_cast<u32>(
          std::min<u64>(VideoCommon::CalculateGuestSizeInBytes(info), ~u32{0}))} {}

ImageView::ImageView(TextureCacheRuntime& runtime, const VideoCommon::NullImageViewParams& params)
    : VideoCommon::ImageViewBase{params}, device{&runtime.device} {
    // With this feature Vulkan accepts a null handle in a descriptor, so no view is needed.
    // Without it, CreateNullViews supplies a real image to bind.
    if (device->Features().robustness2.nullDescriptor) {
        return;
    }
    CreateNullViews(runtime);
}

ImageView::~ImageView() {
    // In the documented order: fallback image, aspect views, storage views
    // (unsigned before signed, last type first), then the sampled views.
    fallback_image = vk::Image{};
    color_view = vk::ImageView{};
    stencil_view = vk::ImageView{};
    depth_view = vk::ImageView{};
    typeless_storage_view = vk::ImageView{};
    // Empty unless StorageView was asked for a typed format, so it must be checked before its
    // arrays are touched.
    if (typed_storage_views) {
        std::ranges::for_each(typed_storage_views->unsigneds | std::views::reverse,
                              [](vk::ImageView& view) { view = vk::ImageView{}; });
        std::ranges::for_each(typed_storage_views->signeds | std::views::reverse,
                              [](vk::ImageView& view) { view = vk::ImageView{}; });
    }
    std::ranges::for_each(type_views | std::views::reverse,
                          [](vk::ImageView& view) { view = vk::ImageView{}; });
}

VkFormat ImageView::ViewFormat() const {
    if (uses_widened_astc) {
        return VK_FORMAT_R32G32B32A32_SFLOAT;
    }
    return MaxwellToVK::SurfaceFormat(*device, FormatType::Optimal, true, format).format;
}

void ImageView::CreateTypeViews(const VkImageViewCreateInfo& create_info) {
    // With no layer count the view keeps all layers of create_info. A given count replaces it
    // while the base layer stays, so a count of 1 shows the first layer of the range.
    const auto create = [&](TextureType tex_type, std::optional<u32> num_layers) {
        VkImageViewCreateInfo ci = create_info;
        ci.viewType = ImageViewType(tex_type);
        if (num_layers) {
            ci.subresourceRange.layerCount = *num_layers;
        }
        vk::ImageView handle = device->GetLogical().CreateImageView(ci);
        if (device->HasDebuggingToolAttached()) {
            handle.SetObjectNameEXT(VideoCommon::Name(*this, gpu_addr).c_str());
        }
        // Handle reads this array, so render_target_view can be taken only after the matching view
        // has been created.
        type_views[static_cast<size_t>(tex_type)] = std::move(handle);
    };
    using VideoCommon::ImageViewType;
    // A shader may declare a texture as single or as array, so both forms are made. For a 2D range
    // of layers 2 to 7, Tex2D shows layer 2 alone and Tex2DArray all six.
    switch (type) {
    case ImageViewType::e1D:
    case ImageViewType::e1DArray:
        create(TextureType::Tex1D, 1);
        create(TextureType::Tex1DArray, std::nullopt);
        render_target_view = Handle(TextureType::Tex1DArray);
        break;
    case ImageViewType::e2D:
    case ImageViewType::e2DArray:
    case ImageViewType::Rect:
        create(TextureType::Tex2D, 1);
        create(TextureType::Tex2DArray, std::nullopt);
        // The array form is used for rendering so that every layer of the range is attached, not
        // just the first.
        render_target_view = Handle(TextureType::Tex2DArray);
        break;
    case ImageViewType::e3D:
        create(TextureType::Tex3D, std::nullopt);
        render_target_view = Handle(TextureType::Tex3D);
        break;
    case ImageViewType::Cube:
    case ImageViewType::CubeArray:
        // A cube view needs exactly six layers, while the array form keeps the whole range, for
        // instance 12 layers for two cubes. These types set no render_target_view.
        create(TextureType::TexCube, 6);
        create(TextureType::TexCubeArray, std::nullopt);
        break;
    case ImageViewType::Buffer:
        // Texture buffers use the constructor without an image and must not arrive here.
        ASSERT(false);
        break;
    }
}

// Makes the smallest possible image, one texel with one level and one layer, and fills every entry
// of type_views with a view of it, so that no lookup by texture type finds an empty handle.
void ImageView::CreateNullViews(TextureCacheRuntime& runtime) {
    VideoCommon::ImageInfo info{};
    info.format = PixelFormat::A8B8G8R8_UNORM;
    info.type = VideoCommon::ImageType::e1D;
    info.resources = {.levels = 1, .layers = 1};
    info.size = {1, 1, 1};
    info.samples = 1;
    fallback_image = runtime.memory_allocator.CreateImage(MakeImageCreateInfo(*device, info));
    // A plain copy of the handle: fallback_image stays the owner and has to live as long as the
    // views are in use.
    viewed_image = *fallback_image;
    const VkImageViewCreateInfo create_info{
        .sType = VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO,
        .pNext = nullptr,
        .flags = 0,
        .image = viewed_image,
        .viewType = ImageViewType(type),
        .format = VK_FORMAT_A8B8G8R8_UNORM_PACK32,
        .components = IDENTITY_SWIZZLE,
        .subresourceRange{VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1},
    };
    for (vk::ImageView& view : type_views) {
        view = device->GetLogical().CreateImageView(create_info);
    }
}

// Gives null when there is no image; otherwise the first call creates the view and later calls
// return the same one. StencilView and ColorView work alike.
VkImageView ImageView::DepthView() {
    if (!viewed_image) {
        return nullptr;
    }
    if (!depth_view) {
        const auto info = MaxwellToVK::SurfaceFormat(*device, FormatType::Optimal, true, format);
        // Names depth alone, whichever aspect the sampled views of a combined format show.
        depth_view = MakeView(info.format, VK_IMAGE_ASPECT_DEPTH_BIT);
    }
    return *depth_view;
}

VkImageView ImageView::StencilView() {
    if (!viewed_image) {
        return nullptr;
    }
    if (!stencil_view) {
        const auto info = MaxwellToVK::SurfaceFormat(*device, FormatType::Optimal, true, format);
        stencil_view = MakeView(info.format, VK_IMAGE_ASPECT_STENCIL_BIT);
    }
    return *stencil_view;
}

VkImageView ImageView::ColorView() {
    if (!viewed_image) {
        return nullptr;
    }
    if (!color_view) {
        // Uses a fixed format with four 8-bit channels. Where the image has another format, Vulkan
        // requires the two to be compatible and the image to have been created for views of
        // differing formats.
        color_view = MakeView(VK_FORMAT_R8G8B8A8_UNORM, VK_IMAGE_ASPECT_COLOR_BIT);
    }
    return *color_view;
}

VkImageView ImageView::StorageView(Shader::TextureType texture_type,
                                   Shader::ImageFormat image_format) {
    if (!viewed_image) {
        return nullptr;
    }
    const auto type_index = static_cast<size_t>(texture_type);
    // The value indexes the view arrays below, so one outside the range has to be turned away
    // before that.
    if (type_index >= Shader::NUM_TEXTURE_TYPES) {
        ASSERT_MSG(false, "Invalid image view type={}", type_index);
        return nullptr;
    }
    if (image_format == Shader::ImageFormat::Typeless) {
        if (!typeless_storage_view) {
            typeless_storage_view =
                MakeView(ViewFormat(), VK_IMAGE_ASPECT_COLOR_BIT, texture_type);
        }
        return *typeless_storage_view;
    }
    // The two arrays exist only after the first typed request; the destructor checks the same
    // optional.
    if (!typed_storage_views) {
        typed_storage_views.emplace();
    }
    // Vulkan expects the view's numeric type to match the one the shader declares, so signed and
    // unsigned views of one texture type are kept in separate slots.
    const bool is_signed = image_format == Shader::ImageFormat::R8_SINT ||
                           image_format == Shader::ImageFormat::R16_SINT;
    TypeViews& views = is_signed ? typed_storage_views->signeds : typed_storage_views->unsigneds;
    vk::ImageView& view = views[type_index];
    if (!view) {
        view = MakeView(Format(image_format), VK_IMAGE_ASPECT_COLOR_BIT, texture_type);
    }
    return *view;
}

bool ImageView::IsRescaled() const noexcept {
    // A view made without the slots cannot look up its image and reports that it is not rescaled.
    if (!image_slots) {
        return false;
    }
    // Looked up on each call and not remembered, so the answer follows the image's present state.
    return (*image_slots)[image_id].IsRescaled();
}

vk::ImageView ImageView::MakeView(VkFormat vk_format, VkImageAspectFlags aspect_mask,
                                  std::optional<Shader::TextureType> texture_type) {
    // Without a texture type the view keeps its own type and every layer of its range; the depth,
    // stencil and colour views are made this way.
    VkImageViewType view_type = ImageViewType(type);
    u32 num_layers = static_cast<u32>(range.extent.layers);
    if (texture_type) {
        view_type = ImageViewType(*texture_type);
        // For a range of 12 layers, TexCube takes 6, Tex2D takes 1 and TexCubeArray keeps all 12.
        // The base layer is the same for each.
        if (*texture_type == TextureType::TexCube) {
            num_layers = 6;
        } else if (!IsArrayTextureType(*texture_type)) {
            num_layers = 1;
        }
    }
    // The identity mapping is what Vulkan demands of storage images, so the guest's swizzle does
    // not apply to views made here. No usage structure is chained, which gives the view the full
    // usage of the image.
    return device->GetLogical().CreateImageView({
        .sType = VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO,
        .pNext = nullptr,
        .flags = 0,
        .image = viewed_image,
        .viewType = view_type,
        .format = vk_format,
        .components = IDENTITY_SWIZZLE,
        .subresourceRange{
            .aspectMask = aspect_mask,
            .baseMipLevel = static_cast<u32>(range.base.level),
            .levelCount = static_cast<u32>(range.extent.levels),
            .baseArrayLayer = static_cast<u32>(range.base.layer),
            .layerCount = num_layers,
        },
    });
}

} // namespace Vulkan
