// Sampled and storage views of cached images: level and layer ranges from
// the texture and its view, the aspect of depth-and-stencil images, and
// NVN swizzles as Vulkan components.
#include <algorithm>
#include <mutex>
#include <set>
#include <tuple>

#include "env.h"
#include "nvn/objects/images.h"
#include "nvn/vk_core.h"
#include "rt.h"

namespace rt::nvn {

namespace {

// Builds the Vulkan views through which shaders read and write cached images. SampledView and
// StorageView resolve the level and layer ranges, taking each field from the game's view where its
// mask bit is set and from the texture otherwise, and refuse ranges outside the texture.
// SampledView also picks one aspect and a swizzle. Both end in ViewFor, which keeps the views in
// the image's own map; this mutex guards those maps for all images.
std::mutex g_sampled_mu;

struct Range {
    uint32_t base;
    uint32_t count;
};

// Null when the game passed no view, which Has treats as a view with no field set.
const TextureView* ViewOf(const ViewArg& view) { return view.present != 0 ? &view.view : nullptr; }

bool Has(const TextureView* view, uint8_t bit) { return view != nullptr && (view->mask & bit) != 0; }

Range Levels(const TextureState& state, const TextureView* view) {
    const uint32_t total = std::max(state.builder.levels, 1u);
    if (!Has(view, kViewLevels)) return {0, total};
    const uint32_t base = view->base_level;
    // A count of 0 means the rest of the chain: base 2 of 5 levels gives 3. The clamp keeps the
    // subtraction from wrapping when the base is too high, and the next line refuses that base.
    const uint32_t count = view->level_count != 0 ? view->level_count : total - std::min(base, total - 1);
    if (base >= total || base + count > total) Fatal("nvn: view levels %u+%u of %u", base, count, total);
    return {base, count};
}

bool ArrayType(VkImageViewType type) {
    return type == VK_IMAGE_VIEW_TYPE_1D_ARRAY || type == VK_IMAGE_VIEW_TYPE_2D_ARRAY ||
           type == VK_IMAGE_VIEW_TYPE_CUBE_ARRAY;
}

// The layers a view of that type reads. A negative first layer of the
// game's view is refused: as an unsigned base it would name layer 2^32 - 1.
Range Layers(const TextureState& state, const TextureView* view, VkImageViewType type) {
    const uint32_t total = TargetLayers(state);
    uint32_t base = 0;
    uint32_t count = total;
    if (Has(view, kViewLayers)) {
        if (view->first_layer < 0) Fatal("nvn: view layers %d+%d of %u", view->first_layer, view->layer_count, total);
        base = static_cast<uint32_t>(view->first_layer);
        // A count of 0 or less means all layers from the base on. A base past the end gives 0 here
        // instead of a wrapped number.
        count = view->layer_count > 0 ? static_cast<uint32_t>(view->layer_count) : total - std::min(base, total);
    }
    if (type == VK_IMAGE_VIEW_TYPE_CUBE) {
        // A cube view has exactly six faces, whatever count the game's view gave.
        count = 6;
    } else if (!ArrayType(type)) {
        // A view type without an array reads one layer, the base, even if the texture has more.
        count = 1;
    } else if (count == 0) {
        Fatal("nvn: view layers %u+%u of %u", base, count, total);
    }
    // Checked after the type has fixed the count: a cube from layer 4 of 8 needs 10 layers and is
    // refused. The 64-bit sum cannot wrap.
    if (uint64_t{base} + count > total) Fatal("nvn: view layers %u+%u of %u", base, count, total);
    return {base, count};
}

// A sampled view of a depth-and-stencil image may name just one of the two aspects, so one is
// chosen here; other images keep their single aspect.
uint32_t Aspect(const TextureImage& image, const TextureState& state, const TextureView* view) {
    constexpr uint32_t kBoth = VK_IMAGE_ASPECT_DEPTH_BIT | VK_IMAGE_ASPECT_STENCIL_BIT;
    if (image.aspect != kBoth) return image.aspect;
    // The view carries its mode in bits 6 and 7 of the mask itself. Mode 1 selects stencil, every
    // other value depth.
    const uint32_t mode = Has(view, kViewDepthStencilMode) ? (view->mask >> 6) & 3 : state.builder.depth_stencil_mode;
    return mode == 1 ? VK_IMAGE_ASPECT_STENCIL_BIT : VK_IMAGE_ASPECT_DEPTH_BIT;
}

// Formats whose alpha reads as one (no alpha channel in NVN).
bool NoAlpha(uint32_t format) { return format == 55 || format == 153 || format == 155; }

// Decided and logged once. Only the exact value "0" turns the swizzle off.
bool DepthStencilSwizzleOn() {
    static const bool on = [] {
        const bool off = env::Get("RT_NVN_DS_SWIZZLE") == std::optional<std::string>("0");
        if (off) Log("nvn: RT_NVN_DS_SWIZZLE=0: depth / stencil views ignore the game's swizzle");
        return !off;
    }();
    return on;
}

// The property has meaning only where the device has maintenance5, so both are asked.
bool SwizzleOneOnDepth() {
    const Vulkan::Device& device = *Vk().device;
    return device.Extensions().maintenance5 && device.Properties().maintenance5.depthStencilSwizzleOneSupport;
}

VkComponentSwizzle ColourComponent(uint8_t value, bool no_alpha) {
    if (value > 5) Fatal("nvn: texture swizzle %u", value);
    if (no_alpha && value == 5) return VK_COMPONENT_SWIZZLE_ONE;
    // The numbers 0 to 5 stand in Vulkan's order, which has IDENTITY in front: 0 becomes ZERO, 2
    // becomes R and 5 becomes A.
    return static_cast<VkComponentSwizzle>(value + 1);
}

VkComponentSwizzle DepthComponent(uint8_t value) {
    if (value > 5) Fatal("nvn: texture swizzle %u", value);
    // Depth and stencil views carry their value in the first component, so a swizzle asking for
    // the second is given R too.
    if (value == 3) return VK_COMPONENT_SWIZZLE_R;
    // A constant one on a depth or stencil view is defined only with the device property; without
    // it the component is ZERO.
    if (value == 1) return SwizzleOneOnDepth() ? VK_COMPONENT_SWIZZLE_ONE : VK_COMPONENT_SWIZZLE_ZERO;
    return static_cast<VkComponentSwizzle>(value + 1);
}

// The first 32 distinct depth or stencil swizzles are told once each.
void TellDepthSwizzle(uint32_t aspect, const TextureState& state, const uint8_t* s) {
    static std::mutex told_mu;
    static std::set<std::tuple<uint32_t, uint32_t, uint32_t>> told;
    const uint32_t bytes = s[0] | s[1] << 8 | s[2] << 16 | static_cast<uint32_t>(s[3]) << 24;
    std::lock_guard lock(told_mu);
    // The size test comes first, so the set stops growing at 32 entries. A failed emplace means
    // this combination was already logged.
    if (told.size() >= 32 || !told.emplace(aspect, state.builder.format, bytes).second) return;
    Log("nvn: a %s view of texture 0x%llx (format 0x%x) sampled through swizzle %u %u %u %u (NVN; "
        "RT_NVN_DS_SWIZZLE=0: ignored)",
        aspect == VK_IMAGE_ASPECT_STENCIL_BIT ? "stencil" : "depth", static_cast<unsigned long long>(state.address),
        state.builder.format, s[0], s[1], s[2], s[3]);
}

VkComponentMapping Components(uint32_t aspect, const TextureState& state, const TextureView* view) {
    // The view's swizzle replaces the texture's as a whole, not component by component.
    const uint8_t* s = Has(view, kViewSwizzle) ? view->swizzle : state.builder.swizzle;
    const bool no_alpha = NoAlpha(state.builder.format);
    const VkComponentMapping identity{VK_COMPONENT_SWIZZLE_IDENTITY, VK_COMPONENT_SWIZZLE_IDENTITY,
                                      VK_COMPONENT_SWIZZLE_IDENTITY,
                                      no_alpha ? VK_COMPONENT_SWIZZLE_ONE : VK_COMPONENT_SWIZZLE_IDENTITY};
    // Four zeros count as no swizzle set, so they give the identity and not four constant zeros. A
    // format without alpha still reads one there.
    if (s[0] == 0 && s[1] == 0 && s[2] == 0 && s[3] == 0) return identity;
    if (aspect == VK_IMAGE_ASPECT_COLOR_BIT) {
        return {ColourComponent(s[0], no_alpha), ColourComponent(s[1], no_alpha), ColourComponent(s[2], no_alpha),
                ColourComponent(s[3], no_alpha)};
    }
    if (!DepthStencilSwizzleOn()) return identity;
    const VkComponentMapping mapping{DepthComponent(s[0]), DepthComponent(s[1]), DepthComponent(s[2]),
                                     DepthComponent(s[3])};
    // Reached when the swizzle really applies, so identity and switched-off cases are not logged.
    TellDepthSwizzle(aspect, state, s);
    return mapping;
}

uint32_t Packed(VkComponentSwizzle low, VkComponentSwizzle high) {
    return static_cast<uint32_t>(low) | static_cast<uint32_t>(high) << 8;
}

// The image's view for the key, made on first use.
VkImageView ViewFor(TextureImage& image, VkImageViewType type, Range levels, Range layers, uint32_t aspect,
                    const VkComponentMapping& components, uint32_t kind) {
    // Everything that sets one view of this image apart. Base and count share a word, so each must
    // fit in 16 bits: base 2 with count 3 is 0x00030002. The kind keeps sampled and storage views
    // apart.
    const std::array<uint32_t, 7> key{static_cast<uint32_t>(type),  levels.base | levels.count << 16,
                                      layers.base | layers.count << 16, kind == 0 ? aspect : 0,
                                      Packed(components.r, components.g), Packed(components.b, components.a),
                                      kind};
    std::lock_guard lock(g_sampled_mu);
    // A new key gets an empty view, which is then created while the lock is held, so two threads
    // cannot make the same one twice. The handle returned is owned by the image and lives as long
    // as it.
    Vulkan::vk::ImageView& view = image.views[key];
    if (!view) {
        view = Vk().device->GetLogical().CreateImageView({
            .sType = VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO,
            .pNext = nullptr,
            .flags = 0,
            .image = *image.image,
            .viewType = type,
            .format = image.format,
            .components = components,
            .subresourceRange = {aspect, levels.base, levels.count, layers.base, layers.count},
        });
    }
    return *view;
}

} // namespace

VkImageView SampledView(TextureImage& image, const TextureState& state, const ViewArg& view_arg,
                        VkImageViewType type) {
    const TextureView* view = ViewOf(view_arg);
    const Range levels = Levels(state, view);
    if (Has(view, kViewFormat) && view->format != state.builder.format) {
        Fatal("nvn: sampling texture format 0x%x through a view of format 0x%x is not implemented yet",
              state.builder.format, view->format);
    }
    const Range layers = Layers(state, view, type);
    // The aspect comes first because Components treats colour differently from depth and stencil.
    const uint32_t aspect = Aspect(image, state, view);
    return ViewFor(image, type, levels, layers, aspect, Components(aspect, state, view), 0);
}

VkImageView StorageView(TextureImage& image, const TextureState& state, const ViewArg& view_arg,
                        VkImageViewType type) {
    const TextureView* view = ViewOf(view_arg);
    // Set by MakeImage from the format's features; without it the image has no storage usage and
    // such a view would be invalid.
    if (!image.storage) {
        Fatal("nvn: storage image of format 0x%x, which the Vulkan device cannot store to", state.builder.format);
    }
    if (Has(view, kViewFormat) && view->format != state.builder.format) {
        Fatal("nvn: an image of format 0x%x through a view of format 0x%x is not implemented yet",
              state.builder.format, view->format);
    }
    const uint32_t total_levels = std::max(state.builder.levels, 1u);
    // A storage view covers a single level, so the view's level count is not consulted.
    const uint32_t level = Has(view, kViewLevels) ? view->base_level : 0;
    if (level >= total_levels) Fatal("nvn: view levels %u+1 of %u", level, total_levels);
    const Range layers = Layers(state, view, type);
    // Zero is VK_COMPONENT_SWIZZLE_IDENTITY, which Vulkan demands of storage views; the game's
    // swizzle does not apply.
    const VkComponentMapping identity{};
    return ViewFor(image, type, {level, 1}, layers, image.aspect, identity, 1);
}

} // namespace rt::nvn
