// Making host images for textures: format choice with the D24S8 fallback,
// usage from the device's format features, shape by texture target with
// the device's limits, and resolution scaling of 2D render targets.
#include <algorithm>
#include <bit>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <tuple>

#include "env.h"
#include "nvn/objects/images.h"
#include "nvn/vk_core.h"
#include "resolution.h"
#include "rt.h"

namespace rt::nvn {

namespace {

// SAMPLED_IMAGE | TRANSFER_SRC | TRANSFER_DST: what every image needs.
constexpr VkFormatFeatureFlags kSampleAndCopy = 0xc001;

// A texture target in Vulkan's terms, before any scaling. Slices of a 3D image are in
// extent.depth, array layers and cube faces in layers.
struct Shape {
    VkImageType type;
    VkExtent3D extent;
    uint32_t layers;
    VkImageCreateFlags flags;
};

// Asks about optimal tiling because MakeImage creates its images with that tiling.
VkFormatFeatureFlags OptimalFeatures(VkFormat format) {
    return Vk().device->GetPhysical().GetFormatProperties(format).optimalTilingFeatures;
}

bool ForceD32S8() {
    static const bool on = [] {
        // Read once; a value beginning with '1' forces the fallback even where the device supports
        // D24S8.
        const std::optional<std::string> value = env::Get("RT_NVN_D32S8");
        return value.has_value() && !value->empty() && (*value)[0] == '1';
    }();
    return on;
}

// The Vulkan format of the texture, after the D24S8 fallback.
VkFormat ChooseFormat(uint32_t nvn_format) {
    VkFormat format = VulkanFormat(nvn_format);
    if (format == VK_FORMAT_UNDEFINED) Fatal("nvn: no Vulkan format for NVN format 0x%x yet", nvn_format);
    // Both feature bits and the override lead to the same replacement, which keeps 8 stencil bits
    // and stores depth as a 32-bit float.
    if (format == VK_FORMAT_D24_UNORM_S8_UINT &&
        (ForceD32S8() || (OptimalFeatures(format) & kSampleAndCopy) != kSampleAndCopy)) {
        format = VK_FORMAT_D32_SFLOAT_S8_UINT;
        static std::once_flag told;
        std::call_once(told, [] { Log("nvn: depth 24 + stencil 8 images are made as D32F + S8 (the device has no D24S8)"); });
    }
    // Tests the final format, so a replacement the device cannot use is refused as well.
    if ((OptimalFeatures(format) & kSampleAndCopy) != kSampleAndCopy) {
        Fatal("nvn: the Vulkan device cannot sample or copy format %d (NVN 0x%x)", static_cast<int>(format), nvn_format);
    }
    return format;
}

// The aspects the format really has. Barriers and copies must name these, so both are given for
// the combined formats.
uint32_t AspectOf(VkFormat format) {
    switch (format) {
    case VK_FORMAT_S8_UINT:
        return VK_IMAGE_ASPECT_STENCIL_BIT;
    case VK_FORMAT_D24_UNORM_S8_UINT:
    case VK_FORMAT_D32_SFLOAT_S8_UINT:
        return VK_IMAGE_ASPECT_DEPTH_BIT | VK_IMAGE_ASPECT_STENCIL_BIT;
    case VK_FORMAT_D16_UNORM:
    case VK_FORMAT_D32_SFLOAT:
        return VK_IMAGE_ASPECT_DEPTH_BIT;
    default:
        return VK_IMAGE_ASPECT_COLOR_BIT;
    }
}

// The builder's fields change meaning with the target: height is the layer count of a 1D array,
// depth that of 2D and cube arrays. TargetLayers must give the same counts.
Shape ShapeOf(const TextureBuilder& b, bool attachable) {
    const VkExtent3D line{b.width, 1, 1};
    const VkExtent3D plane{b.width, b.height, 1};
    switch (b.target) {
    case kTarget1D:
        return {VK_IMAGE_TYPE_1D, line, 1, 0};
    case kTarget2D:
    case kTargetRectangle:
        return {VK_IMAGE_TYPE_2D, plane, 1, 0};
    case kTarget3D:
        // The flag allows 2D views of single slices, which rendering into a 3D image needs, so it
        // is set for formats that can be attachments.
        return {VK_IMAGE_TYPE_3D, {b.width, b.height, b.depth}, 1,
                attachable ? VkImageCreateFlags{VK_IMAGE_CREATE_2D_ARRAY_COMPATIBLE_BIT} : 0};
    case kTarget1DArray:
        return {VK_IMAGE_TYPE_1D, line, b.height, 0};
    case kTarget2DArray:
        return {VK_IMAGE_TYPE_2D, plane, b.depth, 0};
    case kTargetCubeMap:
        return {VK_IMAGE_TYPE_2D, plane, 6, VK_IMAGE_CREATE_CUBE_COMPATIBLE_BIT};
    case kTargetCubeMapArray:
        // Depth counts faces here, not cubes: two cubes are 12 layers.
        return {VK_IMAGE_TYPE_2D, plane, b.depth, VK_IMAGE_CREATE_CUBE_COMPATIBLE_BIT};
    default:
        Fatal("nvn: images of texture target %u are not implemented yet", b.target);
    }
}

void CheckSize(const char* what, uint32_t value, uint32_t limit, uint32_t target) {
    // Zero is refused along with values above the limit, since Vulkan allows neither.
    if (value == 0 || value > limit) {
        Fatal("nvn: image %s %u outside 1 to %u (the device's limit; texture target %u)", what, value, limit, target);
    }
}

// What the texture asks must be a valid Vulkan image on this device:
// sizes and layers within the limits, square cube faces, and no more
// levels than the mip chain has.
void CheckShape(const TextureBuilder& b, const Shape& shape) {
    const VkPhysicalDeviceLimits& limits = Vk().device->GetLimits();
    const bool cube = (shape.flags & VK_IMAGE_CREATE_CUBE_COMPATIBLE_BIT) != 0;
    // Each image type has its own limit, and cube images have one apart from plain 2D. Dimensions
    // the type does not use are 1 and pass.
    const uint32_t dimension = shape.type == VK_IMAGE_TYPE_1D   ? limits.maxImageDimension1D
                               : shape.type == VK_IMAGE_TYPE_3D ? limits.maxImageDimension3D
                               : cube                           ? limits.maxImageDimensionCube
                                                                : limits.maxImageDimension2D;
    CheckSize("width", shape.extent.width, dimension, b.target);
    CheckSize("height", shape.extent.height, dimension, b.target);
    CheckSize("depth", shape.extent.depth, dimension, b.target);
    CheckSize("layers", shape.layers, limits.maxImageArrayLayers, b.target);
    if (cube && shape.extent.width != shape.extent.height) {
        Fatal("nvn: cube-map image of %ux%u (cube faces are square)", shape.extent.width, shape.extent.height);
    }
    if (cube && shape.layers < 6) Fatal("nvn: cube-map array image of %u layers (at least 6)", shape.layers);
    const uint32_t largest = std::max({shape.extent.width, shape.extent.height, shape.extent.depth});
    // The bit width of the largest side is the length of the full chain: 1280 gives 11 levels, 256
    // gives 9. Array layers do not lengthen it, but the depth of a 3D image does.
    const uint32_t chain = static_cast<uint32_t>(std::bit_width(largest));
    const uint32_t levels = std::max(b.levels, 1u);
    if (levels > chain) {
        Fatal("nvn: image levels %u above the %u of a %ux%ux%u mip chain", levels, chain, shape.extent.width,
              shape.extent.height, shape.extent.depth);
    }
}

uint32_t MinScaledHeight() {
    static const uint32_t height = [] {
        const std::optional<std::string> value = env::Get("RT_RES_MIN_HEIGHT");
        // The default is 288. Text that is not a number parses as 0, which lets every height
        // through.
        return value.has_value() && !value->empty() ? static_cast<uint32_t>(std::strtoul(value->c_str(), nullptr, 10))
                                                    : 288u;
    }();
    return height;
}

// Limits scaling to plain 2D images with one level and one sample, in an attachable format and
// without the linear flag. The height must exceed the minimum, so 288 stays as it is by default
// and 289 scales. The scaled size must also fit the device; the products are 64-bit and cannot
// wrap.
bool Scales(const TextureBuilder& b, bool attachable) {
    const uint64_t n = ScaleN();
    const uint64_t limit = Vk().device->GetLimits().maxImageDimension2D;
    return n != 4 && b.target == kTarget2D && b.levels <= 1 && b.samples <= 1 && attachable &&
           (b.flags & kTextureFlagLinear) == 0 && b.height > MinScaledHeight() && n * b.width / 4 <= limit &&
           n * b.height / 4 <= limit;
}

// Logs the first scaling of each size and format.
void TellScaled(const TextureBuilder& b, const VkExtent3D& extent) {
    static std::mutex told_mu;
    static std::set<std::tuple<uint32_t, uint32_t, uint32_t>> told;
    std::lock_guard lock(told_mu);
    // Emplace succeeds for a size and format not seen before, so a texture made again adds no
    // line.
    if (told.emplace(b.width, b.height, b.format).second) {
        Log("resolution: %ux%u images of format 0x%x are drawn at %ux%u", b.width, b.height, b.format, extent.width,
            extent.height);
    }
}

} // namespace

uint32_t ScaleN() {
    static const uint32_t n = [] {
        const resolution::Scale scale = resolution::Get();
        // The scale in quarters: numerator 3 with shift 1 gives 12 >> 1 = 6, or one and a half
        // times. A result of 4 means no scaling. It is fixed at the first call.
        return (scale.numerator * 4) >> scale.shift;
    }();
    return n;
}

// Makes the image but records no commands: it is still in the undefined layout, and ImageFor moves
// it to GENERAL before use. Passing false for scalable keeps the texture's own size.
std::shared_ptr<TextureImage> MakeImage(const TextureState& state, bool scalable) {
    const TextureBuilder& b = state.builder;
    if (b.samples > 1) Fatal("nvn: multisample texture images are not implemented yet");
    const VkFormat format = ChooseFormat(b.format);
    const VkFormatFeatureFlags features = OptimalFeatures(format);
    // The usages ChooseFormat has already made sure of. The ones below are added where the format
    // supports them, since asking for an unsupported usage makes the creation invalid.
    VkImageUsageFlags usage =
        VK_IMAGE_USAGE_TRANSFER_SRC_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT | VK_IMAGE_USAGE_SAMPLED_BIT;
    if (features & VK_FORMAT_FEATURE_COLOR_ATTACHMENT_BIT) usage |= VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT;
    if (features & VK_FORMAT_FEATURE_DEPTH_STENCIL_ATTACHMENT_BIT) usage |= VK_IMAGE_USAGE_DEPTH_STENCIL_ATTACHMENT_BIT;
    const bool storage = (features & VK_FORMAT_FEATURE_STORAGE_IMAGE_BIT) != 0;
    if (storage) usage |= VK_IMAGE_USAGE_STORAGE_BIT;
    const bool attachable =
        (features & (VK_FORMAT_FEATURE_COLOR_ATTACHMENT_BIT | VK_FORMAT_FEATURE_DEPTH_STENCIL_ATTACHMENT_BIT)) != 0;

    Shape shape = ShapeOf(b, attachable);
    // Checks the texture's own size; Scales tests the enlarged one against the limit itself.
    CheckShape(b, shape);
    auto image = std::make_shared<TextureImage>();
    if (scalable && Scales(b, attachable)) {
        image->scale = ScaleN();
        // Widened before multiplying, and kept at 1 or more because a scale below 4 could round a
        // narrow image down to 0.
        shape.extent.width = std::max(1u, static_cast<uint32_t>(uint64_t{image->scale} * b.width / 4));
        shape.extent.height = std::max(1u, static_cast<uint32_t>(uint64_t{image->scale} * b.height / 4));
        TellScaled(b, shape.extent);
    }
    const VkImageCreateInfo info{
        .sType = VK_STRUCTURE_TYPE_IMAGE_CREATE_INFO,
        .pNext = nullptr,
        .flags = shape.flags,
        .imageType = shape.type,
        .format = format,
        .extent = shape.extent,
        .mipLevels = std::max(b.levels, 1u),
        .arrayLayers = shape.layers,
        .samples = VK_SAMPLE_COUNT_1_BIT,
        .tiling = VK_IMAGE_TILING_OPTIMAL,
        .usage = usage,
        .sharingMode = VK_SHARING_MODE_EXCLUSIVE,
        .queueFamilyIndexCount = 0,
        .pQueueFamilyIndices = nullptr,
        .initialLayout = VK_IMAGE_LAYOUT_UNDEFINED,
    };
    image->image = Vk().allocator->CreateImage(info);
    // The cache later compares this copy's builder with the texture's and uses its size to find
    // overlaps.
    image->state = state;
    image->format = format;
    image->aspect = AspectOf(format);
    image->storage = storage;
    // What the driver needs for the image, which can differ from the texture's storage size. The
    // cache statistics add up this number.
    image->memory_size = Vk().device->GetLogical().GetImageMemoryRequirements(*image->image).size;
    return image;
}

// For a new image only: coming from the undefined layout lets the driver discard the contents. All
// levels and layers move together, so the image has one layout throughout.
void MoveToGeneral(const Vulkan::vk::CommandBuffer& cmd, const TextureImage& image) {
    const VkImageMemoryBarrier barrier{
        .sType = VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER,
        .pNext = nullptr,
        .srcAccessMask = 0,
        .dstAccessMask = VK_ACCESS_MEMORY_READ_BIT | VK_ACCESS_MEMORY_WRITE_BIT,
        .oldLayout = VK_IMAGE_LAYOUT_UNDEFINED,
        .newLayout = VK_IMAGE_LAYOUT_GENERAL,
        .srcQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED,
        .dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED,
        .image = *image.image,
        .subresourceRange = {image.aspect, 0, VK_REMAINING_MIP_LEVELS, 0, VK_REMAINING_ARRAY_LAYERS},
    };
    // Nothing has used the image yet, so there is no earlier stage to wait for, while every later
    // command waits for the transition.
    cmd.PipelineBarrier(VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT, VK_PIPELINE_STAGE_ALL_COMMANDS_BIT, 0, {}, {}, barrier);
}

// A 3D texture falls under the default with 1 layer; its slices are not layers.
uint32_t TargetLayers(const TextureState& state) {
    switch (state.builder.target) {
    case kTarget1DArray:
        return state.builder.height;
    case kTarget2DArray:
    case kTargetCubeMapArray:
        return state.builder.depth;
    case kTargetCubeMap:
        return 6;
    default:
        return 1;
    }
}

} // namespace rt::nvn
