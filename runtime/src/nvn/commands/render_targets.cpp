// Bound render targets as Vulkan attachments: one view and clear
// framebuffer per image level and layer range, clears of one target in its
// own pass, and the draw pass and framebuffer of all bound targets.
#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>
#include <vector>

#include "nvn/commands/census.h"
#include "nvn/objects/images.h"
#include "nvn/objects/render.h"
#include "nvn/commands/translator.h"
#include "nvn/services.h"
#include "nvn/vk_core.h"
#include "rt.h"

namespace rt::nvn {

namespace {

// Phase numbers handed to HeavyPartEnd in BindTargets: one times the framebuffer lookup, the other
// the making of the pass.
constexpr uint32_t kProfileLookup = 6;
constexpr uint32_t kProfileKey = 10;
// Once the map holds more entries than this, FramebufferFor sweeps out the stale ones before its
// lookup. Live entries stay, so this is a trigger for cleaning and not a limit on the size.
constexpr size_t kFramebufferPurge = 4095;

// One lock for the attachment maps of all images. AttachmentOf holds it from the lookup through
// the creation, so two threads cannot both fill the same entry.
std::mutex g_attachments_mu;

// A cached framebuffer with weak references to the images behind its views. They let the cache
// notice a dead image without keeping it alive.
struct Framebuffer {
    Vulkan::vk::Framebuffer framebuffer;
    std::vector<std::weak_ptr<TextureImage>> images;

    // One dead image is enough. An entry without images is not stale, which is why FramebufferFor
    // also tests whether the framebuffer exists.
    bool Stale() const {
        return std::any_of(images.begin(), images.end(), [](const auto& image) { return image.expired(); });
    }
};

using FramebufferKey = std::array<uint64_t, 11>; // pass, layers, up to nine views
// Guards g_framebuffers. BindTargets reaches it only after AttachmentOf has released
// g_attachments_mu, so the two are not nested there.
std::mutex g_targets_mu;
// Never destroyed: its framebuffers must not outlive the Vulkan core at exit.
std::map<FramebufferKey, Framebuffer>& g_framebuffers = *new std::map<FramebufferKey, Framebuffer>;

// Without a view, or with one that leaves the levels unset, the target is level 0. The result is
// not checked here; AttachmentOf compares it with the level count.
uint32_t LevelOf(const ViewArg& view) {
    return view.present != 0 && (view.view.mask & kViewLevels) != 0 ? view.view.base_level : 0;
}

bool OtherFormat(const TextureState& state, const ViewArg& view) {
    return view.present != 0 && (view.view.mask & kViewFormat) != 0 && view.view.format != state.builder.format;
}

// Only a 3D texture loses layers with the level: depth 16 at level 2 leaves 4. Array counts stay
// the same at every level, and a 1D array keeps its count in the height. An array count of 0 comes
// back as 0 and is refused by TargetLayersOf.
uint32_t TargetLayerTotal(const TextureBuilder& b, uint32_t level) {
    switch (b.target) {
    case kTarget3D:
        return std::max(1u, b.depth >> level);
    case kTarget1DArray:
        return b.height;
    case kTarget2DArray:
    case kTargetCubeMapArray:
        return b.depth;
    case kTargetCubeMap:
        return 6;
    default:
        return 1;
    }
}

struct LayerRange {
    uint32_t first;
    uint32_t count;
};

// The layers the target draws to. A negative first layer is refused: as
// an unsigned base it would name layer 2^32 - 1.
LayerRange TargetLayersOf(const TextureBuilder& b, const ViewArg& view, uint32_t level) {
    const uint32_t total = TargetLayerTotal(b, level);
    if (view.present == 0 || (view.view.mask & kViewLayers) == 0) {
        if (total == 0) Fatal("nvn: render target layers %u+%u of %u", 0u, total, total);
        return {0, total};
    }
    const int32_t first = view.view.first_layer;
    if (first < 0) Fatal("nvn: render target layers %d+%d of %u", first, view.view.layer_count, total);
    const uint32_t base = static_cast<uint32_t>(first);
    // A count that is not positive means all layers from the first one on: of 6 layers, first 2
    // gives 4. A first layer at or past the end gives 0, which the next check refuses.
    const uint32_t count = view.view.layer_count > 0 ? static_cast<uint32_t>(view.view.layer_count)
                                                     : total - std::min(total, base);
    if (count == 0 || uint64_t{base} + count > total) Fatal("nvn: render target layers %u+%u of %u", base, count, total);
    return {base, count};
}

// The image must be drawable as the kind of target it is bound as.
void CheckAttachable(const TextureImage& image, bool depth) {
    // Vulkan accepts an image as an attachment only if it was created with the matching usage bit,
    // so this is checked before a view is made.
    const VkImageUsageFlags usage = image.image.UsageFlags();
    const VkImageUsageFlags needed =
        depth ? VK_IMAGE_USAGE_DEPTH_STENCIL_ATTACHMENT_BIT : VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT;
    if ((usage & needed) == 0) {
        Fatal("nvn: a texture of format 0x%x bound as a %s target, which the Vulkan device cannot draw to",
              image.state.builder.format, depth ? "depth/stencil" : "colour");
    }
}

// Finds or creates the view and clear framebuffer for the level and layers the target names. The
// result is a reference into the image's own map, so callers hold the image before they record
// commands with it.
const TextureImage::Attachment& AttachmentOf(TextureImage& image, const RenderTarget& target, bool depth) {
    const TextureState state = StateOf(target);
    const ViewArg view = ViewOf(target);
    // Only clears can end here: BindTargets makes the same test first and throws NotYet instead.
    if (OtherFormat(state, view)) {
        Fatal("nvn: render target through a view of format 0x%x (texture 0x%x) is not implemented yet",
              view.view.format, state.builder.format);
    }
    CheckAttachable(image, depth);
    const TextureBuilder& b = image.state.builder;
    const uint32_t level = LevelOf(view);
    const uint32_t levels = std::max(b.levels, 1u);
    if (level >= levels) Fatal("nvn: render target level %u of %u", level, levels);
    const LayerRange layers = TargetLayersOf(b, view, level);

    std::lock_guard lock(g_attachments_mu);
    // The lookup inserts an empty entry when the range is new, and a set view marks an entry that
    // is already filled. Ranges that overlap but differ, such as layers 0+6 and 0+1, get separate
    // entries.
    TextureImage::Attachment& attachment = image.attachments[{level, layers.first, layers.count}];
    if (attachment.view) return attachment;
    // The height of a 1D array is its layer count, so it must not be used as the framebuffer
    // height, which is 1 for both 1D kinds.
    const bool line = b.target == kTarget1D || b.target == kTarget1DArray;
    const Vulkan::vk::Device& device = Vk().device->GetLogical();
    // The view is always of an array type, so single layers, cube faces and slices of a 3D image
    // all go through the same path.
    attachment.view = device.CreateImageView({
        .sType = VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO,
        .pNext = nullptr,
        .flags = 0,
        .image = *image.image,
        .viewType = line ? VK_IMAGE_VIEW_TYPE_1D_ARRAY : VK_IMAGE_VIEW_TYPE_2D_ARRAY,
        .format = image.format,
        .components = {},
        .subresourceRange = {image.aspect, level, 1, layers.first, layers.count},
    });
    uint32_t width = std::max(1u, b.width >> level);
    uint32_t height = line ? 1 : std::max(1u, b.height >> level);
    // The scale counts in quarters, so 4 is the unscaled size. It applies after the level shift:
    // width 1280 at level 1 is 640, and scale 6 makes it 960. The product is taken in 64 bits and
    // the result kept at 1 or more.
    if (image.scale != 4) {
        width = std::max(1u, static_cast<uint32_t>(uint64_t{width} * image.scale / 4));
        height = std::max(1u, static_cast<uint32_t>(uint64_t{height} * image.scale / 4));
    }
    attachment.width = width;
    attachment.height = height;
    attachment.layers = layers.count;
    const VkImageView view_handle = *attachment.view;
    attachment.framebuffer = device.CreateFramebuffer({
        .sType = VK_STRUCTURE_TYPE_FRAMEBUFFER_CREATE_INFO,
        .pNext = nullptr,
        .flags = 0,
        .renderPass = ClearPass(image.format, depth),
        .attachmentCount = 1,
        .pAttachments = &view_handle,
        .width = width,
        .height = height,
        .layers = layers.count,
    });
    return attachment;
}

// Scissor 0 on the image (scaled), clipped to the attachment; in 64 bits,
// since the game's x + width may not fit 32.
VkRect2D ClearRect(const RenderState& state, const TextureImage& image, const TextureImage::Attachment& attachment) {
    // Without a scissor the whole attachment is cleared.
    if (!state.scissor_set[0]) return {{0, 0}, {attachment.width, attachment.height}};
    const Scissor& s = state.scissors[0];
    const int64_t scale = image.scale;
    const int64_t x0 = std::max<int64_t>(0, int64_t{s.x} * scale / 4);
    const int64_t y0 = std::max<int64_t>(0, int64_t{s.y} * scale / 4);
    // The far edge is scaled as x + width, not the width alone, so adjoining scissors still meet
    // after rounding. With scale 6, x 10 and width 5 cover 15 to 22, and a scissor starting at x
    // 15 begins at 22.
    const int64_t x1 = std::min<int64_t>(attachment.width, (int64_t{s.x} + s.width) * scale / 4);
    const int64_t y1 = std::min<int64_t>(attachment.height, (int64_t{s.y} + s.height) * scale / 4);
    // An empty or fully clipped scissor becomes a zero rectangle, which ClearTarget takes as
    // nothing to do.
    if (x1 <= x0 || y1 <= y0) return {{0, 0}, {0, 0}};
    return {{static_cast<int32_t>(x0), static_cast<int32_t>(y0)},
            {static_cast<uint32_t>(x1 - x0), static_cast<uint32_t>(y1 - y0)}};
}

VkFramebuffer FramebufferFor(VkRenderPass pass, const std::vector<VkImageView>& views,
                             const std::vector<std::shared_ptr<TextureImage>>& images, uint32_t width,
                             uint32_t height, uint32_t layers) {
    // Unused slots stay zero. Width and height are not part of the key because BindTargets derives
    // them from the same views.
    FramebufferKey key{};
    key[0] = reinterpret_cast<uint64_t>(pass);
    key[1] = layers;
    for (size_t i = 0; i < views.size() && i < 9; ++i) key[2 + i] = reinterpret_cast<uint64_t>(views[i]);
    std::lock_guard lock(g_targets_mu);
    // The sweep comes before the lookup, so it cannot remove the entry about to be returned.
    // Images held by a translation have not expired, so their framebuffers survive it.
    if (g_framebuffers.size() > kFramebufferPurge) {
        std::erase_if(g_framebuffers, [](const auto& entry) { return entry.second.Stale(); });
    }
    Framebuffer& entry = g_framebuffers[key];
    // Vulkan may give a new view the handle value of a destroyed one, so a matching key does not
    // prove that the images are the same. A stale entry is therefore rebuilt in place and gets new
    // image references.
    if (!entry.framebuffer || entry.Stale()) {
        entry.framebuffer = Vk().device->GetLogical().CreateFramebuffer({
            .sType = VK_STRUCTURE_TYPE_FRAMEBUFFER_CREATE_INFO,
            .pNext = nullptr,
            .flags = 0,
            .renderPass = pass,
            .attachmentCount = static_cast<uint32_t>(views.size()),
            .pAttachments = views.data(),
            .width = width,
            .height = height,
            .layers = layers,
        });
        entry.images.assign(images.begin(), images.end());
    }
    return *entry.framebuffer;
}

} // namespace

TextureState StateOf(const RenderTarget& target) {
    TextureState state;
    // The target keeps the texture state as raw bytes; a size mismatch would make the copy read
    // too much or leave part of the state unset.
    static_assert(sizeof target.texture == sizeof state);
    std::memcpy(&state, target.texture.data(), sizeof state);
    return state;
}

ViewArg ViewOf(const RenderTarget& target) {
    ViewArg view{};
    std::memcpy(&view.view, target.view.data(), sizeof view.view);
    view.present = target.has_view;
    return view;
}

void ClearTarget(Translator& t, const RenderTarget& target, bool depth, uint32_t aspect_mask,
                 const VkClearValue& value) {
    const TextureState state = StateOf(target);
    const std::shared_ptr<TextureImage> image = ImageFor(state, t.cmd);
    // The image owns the view and framebuffer recorded below, so it goes on the keep-alive list
    // first.
    t.Hold(image);
    const TextureImage::Attachment& attachment = AttachmentOf(*image, target, depth);
    NoteImageUse(state, ImageUse::clear, LevelOf(ViewOf(target)));
    const VkRect2D rect = ClearRect(t.state, *image, attachment);
    // Returning before EndOpenPass lets an empty clear leave the open pass running.
    if (rect.extent.width == 0 || rect.extent.height == 0) return;
    // Render passes cannot nest, so the draw pass that may be open has to end first.
    EndOpenPass(t.cmd);
    BeginCountedPass(t.cmd, {
                                .sType = VK_STRUCTURE_TYPE_RENDER_PASS_BEGIN_INFO,
                                .pNext = nullptr,
                                .renderPass = ClearPass(image->format, depth),
                                .framebuffer = *attachment.framebuffer,
                                .renderArea = {{0, 0}, {attachment.width, attachment.height}},
                                .clearValueCount = 0,
                                .pClearValues = nullptr,
                            });
    // The pass has one attachment, hence index 0. Clearing by command rather than on load allows a
    // rectangle smaller than the attachment.
    const VkClearAttachment clear{aspect_mask, 0, value};
    // Layers count from the start of the view, which already begins at the target's first layer.
    const VkClearRect clear_rect{rect, 0, attachment.layers};
    Vk().device->GetDispatchLoader().vkCmdClearAttachments(*t.cmd, 1, &clear, 1, &clear_rect);
    EndCountedPass(t.cmd);
    FullBarrier(t.cmd);
}

TargetSet BindTargets(Translator& t) {
    const RenderState& rs = t.state;
    TargetSet set;
    // Eight colour targets and one depth target fill the nine view slots of the framebuffer key.
    set.count = std::min<uint32_t>(rs.colour_target_count, 8);
    std::vector<VkImageView> views;
    std::vector<std::shared_ptr<TextureImage>> images;
    // These start at the maximum so the first target sets them. A framebuffer may not exceed its
    // attachments, so the smallest extent wins: 1280x720 with 1024x1024 gives 1024x720.
    uint32_t width = UINT32_MAX;
    uint32_t height = UINT32_MAX;
    uint32_t layers = UINT32_MAX;
    const auto add = [&](const RenderTarget& target, bool depth) {
        const TextureState state = StateOf(target);
        const ViewArg view = ViewOf(target);
        if (OtherFormat(state, view)) throw NotYet("render targets through a view of another format");
        std::shared_ptr<TextureImage> image = ImageFor(state, t.cmd);
        t.Hold(image);
        // Scale 0 means no target has been added yet. The set carries a single scale, so all
        // targets must agree on it.
        if (set.scale != 0 && set.scale != image->scale) throw NotYet("render targets of different scales (RT_RES)");
        set.scale = image->scale;
        const TextureImage::Attachment& attachment = AttachmentOf(*image, target, depth);
        NoteImageUse(state, depth ? ImageUse::depth_target : ImageUse::color, LevelOf(view));
        views.push_back(*attachment.view);
        width = std::min(width, attachment.width);
        height = std::min(height, attachment.height);
        layers = std::min(layers, attachment.layers);
        // The format is read out before the move below empties the pointer.
        const VkFormat format = image->format;
        images.push_back(std::move(image));
        return format;
    };
    for (uint32_t i = 0; i < set.count; ++i) {
        if (rs.colour_targets[i].Bound()) set.formats[i] = add(rs.colour_targets[i], false);
    }
    // Depth is added last, so its view follows the colour views. Unbound colour slots add no view
    // and leave their format untouched.
    if (rs.depth_target_bound && rs.depth_target.Bound()) set.depth = add(rs.depth_target, true);
    if (views.empty()) Fatal("nvn: a draw without render targets is not implemented yet");
    set.width = width;
    set.height = height;

    const uint64_t key_start = HeavyPartStart();
    set.pass = TargetsPass(set.formats, set.count, set.depth);
    HeavyPartEnd(kProfileKey, key_start);
    const uint64_t lookup_start = HeavyPartStart();
    set.framebuffer = FramebufferFor(set.pass, views, images, width, height, layers);
    HeavyPartEnd(kProfileLookup, lookup_start);
    return set;
}

// The list takes shared ownership of objects of any type. The same object may be added many times,
// which only costs entries.
void Translator::Hold(std::shared_ptr<const void> object) const {
    if (keep_alive == nullptr) Fatal("nvn: a translation without a keep-alive list");
    keep_alive->push_back(std::move(object));
}

} // namespace rt::nvn
