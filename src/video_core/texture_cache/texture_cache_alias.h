// Preparing an image for use: bringing in what newer aliases hold, copies
// between images, and the rules for keeping images at the scaled render
// resolution. Included by texture_cache.h.
#pragma once

#include <algorithm>

#include "common/assert.h"
#include "common/settings.h"
#include "video_core/surface.h"
#include "video_core/texture_cache/texture_cache_base.h"

namespace VideoCommon {

// Makes an image ready for use. With invalidate set, the old contents are not needed, so the dirty
// flags are dropped and neither a refresh nor an alias copy takes place; otherwise both bring the
// image up to date first.
template <typename P>
void TextureCache<P>::PrepareImage(ImageId image_id, bool is_modification, bool invalidate) {
    Image& image = image_slots[image_id];
    if (invalidate) {
        image.flags &= ~(ImageFlagBits::CpuDirty | ImageFlagBits::GpuDirty);
        if (!image.HasFlag(ImageFlagBits::Tracked)) {
            TrackImage(image, image_id);
        }
    } else {
        RefreshContents(image, image_id);
        // The image is looked up again by id, so nothing here depends on the earlier reference
        // surviving the refresh.
        if (!image_slots[image_id].aliases.empty()) {
            SynchronizeAliases(image_id);
        }
    }
    // Marked after the aliases are synchronized, because that step compares modification ticks: a
    // newer tick set too early would hide aliases that hold newer data.
    if (is_modification) {
        MarkModification(image_slots[image_id]);
    }
    // Resets the age by which the garbage collector picks its candidates.
    lru.Touch(image_slots[image_id].lru_slot, current_frame);
}

template <typename P>
void TextureCache<P>::PrepareImageView(ImageViewId view_id, bool is_modification, bool invalidate) {
    // The null view stands for no guest image.
    if (!view_id || view_id == NULL_IMAGE_VIEW_ID) {
        return;
    }
    const ImageViewBase& view = view_slots[view_id];
    // Buffer views carry image id 0 as a filler, so there is no image of their own to prepare.
    if (view.IsBuffer()) {
        return;
    }
    PrepareImage(view.image_id, is_modification, invalidate);
}

// Copies in the contents of each alias modified later than this image. With the image at tick 5
// and aliases at 3, 9 and 7, the alias at 3 is skipped, those at 7 and 9 are copied in that order,
// and the image ends at tick 9.
template <typename P>
void TextureCache<P>::SynchronizeAliases(ImageId image_id) {
    Image& image = image_slots[image_id];
    bool any_rescaled = image.HasFlag(ImageFlagBits::Rescaled);
    bool any_modified = image.HasFlag(ImageFlagBits::GpuDirty);
    u64 most_recent_tick = image.modified_tick;
    boost::container::small_vector<const AliasedImage*, 1> aliased_images;
    for (const AliasedImage& aliased : image.aliases) {
        const ImageBase& aliased_image = image_slots[aliased.id];
        if (aliased_image.modified_tick <= image.modified_tick) {
            continue;
        }
        most_recent_tick = std::max(most_recent_tick, aliased_image.modified_tick);
        // These pointers refer into the image's alias list, which must therefore stay unchanged
        // until the copies are done.
        aliased_images.push_back(&aliased);
        any_rescaled |= aliased_image.HasFlag(ImageFlagBits::Rescaled);
        any_modified |= aliased_image.HasFlag(ImageFlagBits::GpuDirty);
    }
    if (aliased_images.empty()) {
        return;
    }
    const bool can_rescale = ImageCanRescale(image);
    // If any participant is scaled, all are brought to one scale, up when this image can be
    // rescaled and down otherwise. CopyImage asserts that a scaled source has a scaled
    // destination.
    if (any_rescaled) {
        can_rescale ? void(ScaleUp(image)) : void(ScaleDown(image));
    }
    // Taking over the newest tick keeps the same aliases from being copied again on the next call.
    image.modified_tick = most_recent_tick;
    if (any_modified) {
        image.flags |= ImageFlagBits::GpuDirty;
    }
    // Oldest first, so that where copies overlap the newest contents are written last and win.
    std::ranges::sort(aliased_images, [this](const AliasedImage* lhs, const AliasedImage* rhs) {
        return image_slots[lhs->id].modified_tick < image_slots[rhs->id].modified_tick;
    });
    const bool scaling_active = Settings::values.resolution_info.active.load();
    for (const AliasedImage* aliased : aliased_images) {
        if (scaling_active && any_rescaled) {
            Image& aliased_image = image_slots[aliased->id];
            can_rescale ? void(ScaleUp(aliased_image)) : void(ScaleDown(aliased_image));
        }
        CopyImage(image_id, aliased->id, aliased->copies);
    }
}

namespace detail {
// The resolution's scale-up rule: 0 stays 0, anything else at least 1.
inline s32 ScaleOffset(s32 value, u32 up, u32 down) {
    if (value == 0) {
        return 0;
    }
    // The product is formed in 64 bits so that it can't overflow. With up 3 and down 1, an offset
    // of 10 becomes 15; with up 1 and down 1, an offset of 1 would become 0 and is raised to 1.
    const s64 scaled = (static_cast<s64>(value) * static_cast<s64>(up)) >> down;
    return scaled <= 0 ? 1 : static_cast<s32>(scaled);
}
// The unsigned counterpart for extents: 1920 with up 3 and down 1 gives 2880. A non-zero extent
// never collapses to nothing.
inline u32 ScaleExtent(u32 value, u32 up, u32 down) {
    if (value == 0) {
        return 0;
    }
    return std::max<u32>(static_cast<u32>((static_cast<u64>(value) * up) >> down), 1);
}
} // namespace detail

// The copies are taken by value because they are scaled in place; the caller's alias list keeps
// its unscaled coordinates for later use.
template <typename P>
void TextureCache<P>::CopyImage(ImageId dst_id, ImageId src_id, std::vector<ImageCopy> copies) {
    Image& dst = image_slots[dst_id];
    Image& src = image_slots[src_id];
    if (src.HasFlag(ImageFlagBits::Rescaled)) {
        ASSERT(True(dst.flags & ImageFlagBits::Rescaled));
        const u32 up = Settings::values.resolution_info.up_scale.load();
        const u32 down = Settings::values.resolution_info.down_shift.load();
        const bool both_2d = src.info.type == ImageType::e2D && dst.info.type == ImageType::e2D;
        for (ImageCopy& copy : copies) {
            copy.src_offset.x = detail::ScaleOffset(copy.src_offset.x, up, down);
            copy.dst_offset.x = detail::ScaleOffset(copy.dst_offset.x, up, down);
            copy.extent.width = detail::ScaleExtent(copy.extent.width, up, down);
            // Vertical coordinates are scaled just between two 2D images; for other types only the
            // horizontal ones change.
            if (both_2d) {
                copy.src_offset.y = detail::ScaleOffset(copy.src_offset.y, up, down);
                copy.dst_offset.y = detail::ScaleOffset(copy.dst_offset.y, up, down);
                copy.extent.height = detail::ScaleExtent(copy.extent.height, up, down);
            }
        }
    }
    using ZirerOvod::Surface::GetFormatType;
    // Formats of the same kind use a plain copy. Otherwise the runtime may choose to reinterpret
    // the data, and drawing is the last resort.
    if (GetFormatType(dst.info.format) == GetFormatType(src.info.format)) {
        runtime.CopyImage(dst, src, std::span<const ImageCopy>{copies});
        return;
    }
    UNIMPLEMENTED_IF(dst.info.type != ImageType::e2D);
    UNIMPLEMENTED_IF(src.info.type != ImageType::e2D);
    if (runtime.ShouldReinterpret(dst, src)) {
        runtime.ReinterpretImage(dst, src, std::span<const ImageCopy>{copies});
        return;
    }
    ConvertImageByDraw(dst_id, src_id, copies);
}

// Converts between format kinds by rendering the source view into a framebuffer made from the
// destination. Each copy is expected to cover one layer, start at the origin and span the whole
// common view size.
template <typename P>
void TextureCache<P>::ConvertImageByDraw(ImageId dst_id, ImageId src_id, std::span<const ImageCopy> copies) {
    using namespace ZirerOvod::Surface;
    for (const ImageCopy& copy : copies) {
        UNIMPLEMENTED_IF(copy.dst_subresource.num_layers != 1);
        UNIMPLEMENTED_IF(copy.src_subresource.num_layers != 1);
        UNIMPLEMENTED_IF(copy.src_offset != Offset3D{});
        UNIMPLEMENTED_IF(copy.dst_offset != Offset3D{});
        const PixelFormat src_format = image_slots[src_id].info.format;
        PixelFormat dst_format = image_slots[dst_id].info.format;
        // Depth-stencil data drawn into a 32-bit colour image keeps its bits
        // through an RGBA8 view.
        if (GetFormatType(src_format) == FormatType::DepthStencil &&
            GetFormatType(dst_format) == FormatType::Color && BytesPerBlock(dst_format) == 4) {
            dst_format = PixelFormat::A8B8G8R8_UNORM;
        }
        const auto single = [](const SubresourceLayers& layers) {
            return SubresourceRange{.base = {.level = layers.base_level, .layer = layers.base_layer},
                                    .extent = {.levels = 1, .layers = 1}};
        };
        const ImageViewInfo dst_view_info(ImageViewType::e2D, dst_format, single(copy.dst_subresource));
        const ImageViewInfo src_view_info(ImageViewType::e2D, src_format, single(copy.src_subresource));
        const auto [framebuffer_id, dst_view_id] = RenderTargetFromImage(dst_id, dst_view_info);
        const ImageViewId src_view_id = FindOrEmplaceImageView(src_id, src_view_info);
        // References are taken only after both lookups, since either may insert a new view into
        // the pool.
        ImageView& dst_view = view_slots[dst_view_id];
        ImageView& src_view = view_slots[src_view_id];

        Extent3D expected{std::min(dst_view.size.width, src_view.size.width),
                          std::min(dst_view.size.height, src_view.size.height),
                          std::min(dst_view.size.depth, src_view.size.depth)};
        // CopyImage has already scaled the copy extents, so the expected size needs the same
        // scaling before the two are compared.
        if (image_slots[src_id].HasFlag(ImageFlagBits::Rescaled)) {
            const u32 up = Settings::values.resolution_info.up_scale.load();
            const u32 down = Settings::values.resolution_info.down_shift.load();
            expected.width = detail::ScaleExtent(expected.width, up, down);
            expected.height = detail::ScaleExtent(expected.height, up, down);
        }
        const Extent3D scaled_extent = expected;
        UNIMPLEMENTED_IF(copy.extent != scaled_extent);
        runtime.ConvertImage(&framebuffer_slots[framebuffer_id], dst_view, src_view);
    }
}

// Keeps one view per distinct key: a new view is recorded in its image, where the next equal
// request finds it.
template <typename P>
ImageViewId TextureCache<P>::FindOrEmplaceImageView(ImageId image_id, const ImageViewInfo& view_info) {
    Image& image = image_slots[image_id];
    if (const ImageViewId existing = image.FindView(view_info); existing) {
        return existing;
    }
    const ImageViewId view_id = view_slots.Insert(runtime, view_info, image_id, image, image_slots);
    image_slots[image_id].InsertView(view_info, view_id);
    return view_id;
}

template <typename P>
u64 TextureCache<P>::GetScaledImageSizeBytes(const ImageBase& image) const noexcept {
    const u64 size = std::max(image.guest_size_bytes, image.unswizzled_size_bytes);
    const u32 up = Settings::values.resolution_info.up_scale.load();
    const u32 down = Settings::values.resolution_info.down_shift.load();
    // Both dimensions scale, so the factor is squared: up 3 and down 1 give 9/4, turning 1,000,000
    // bytes into 2,250,000.
    const u64 scaled = (size * static_cast<u32>(up * up)) >> (down * 2);
    // Rounds up to a multiple of 1024, so 2,250,000 becomes 2,250,752.
    return (scaled + 1023) & ~u64{1023};
}

// An image may be rescaled only if its aliases may be too, as copies between them need a common
// scale. The aliases are checked recursively and a positive answer is remembered in a flag.
template <typename P>
bool TextureCache<P>::ImageCanRescale(ImageBase& image) {
    if (!image.info.can_rescale) {
        return false;
    }
    if (Settings::values.resolution_info.downscale.load() && !image.info.can_downscale) {
        return false;
    }
    // A pending image counts as acceptable: if A and B alias each other, checking A reaches B,
    // which meets A again and stops there.
    if (image.HasFlag(ImageFlagBits::Rescaled) || image.HasFlag(ImageFlagBits::RescaleCheckPending) ||
        image.HasFlag(ImageFlagBits::RescaleVerified)) {
        return true;
    }
    // The pending flag ends the walk through alias cycles.
    image.flags |= ImageFlagBits::RescaleCheckPending;
    for (const AliasedImage& alias : image.aliases) {
        if (!ImageCanRescale(image_slots[alias.id])) {
            // A refusal is not remembered, so the next call walks the aliases again.
            image.flags &= ~ImageFlagBits::RescaleCheckPending;
            return false;
        }
    }
    image.flags &= ~ImageFlagBits::RescaleCheckPending;
    image.flags |= ImageFlagBits::RescaleVerified;
    return true;
}

template <typename P>
bool TextureCache<P>::ScaleUp(Image& image) {
    // Read before scaling, which may change it. The scaled copy's size is added to used_memory
    // only when the image had none before.
    const bool had_copy = image.was_rescaled;
    if (!image.ScaleUp(false)) {
        return false;
    }
    if (!had_copy) {
        used_memory += GetScaledImageSizeBytes(image);
    }
    InvalidateScale(image);
    return true;
}

// Leaves used_memory unchanged; ScaleUp likewise doesn't count an already existing scaled copy
// again.
template <typename P>
bool TextureCache<P>::ScaleDown(Image& image) {
    const bool changed = image.ScaleDown(false);
    if (changed) {
        InvalidateScale(image);
    }
    return changed;
}

// Drops the views of an image whose scale has changed, along with what refers to them. References
// go first and the views last, so no bound target or framebuffer is left naming an erased slot.
template <typename P>
void TextureCache<P>::InvalidateScale(Image& image) {
    // The tick is only ever raised, to at least the next frame.
    if (image.rescale_tick <= current_frame) {
        image.rescale_tick = current_frame + 1;
    }
    SetRenderTargetsDirty();
    // Works on a copy of the list, so the loops don't depend on the image's own list staying
    // intact during the removals.
    const std::vector<ImageViewId> image_view_ids = image.view_ids;
    for (const ImageViewId view_id : image_view_ids) {
        std::ranges::replace(render_targets.color_buffer_ids, view_id, ImageViewId{});
        if (render_targets.depth_buffer_id == view_id) {
            render_targets.depth_buffer_id = ImageViewId{};
        }
    }
    RemoveImageViewReferences(image_view_ids);
    RemoveFramebuffers(image_view_ids);
    for (const ImageViewId view_id : image_view_ids) {
        // Views are moved to the retired queue, which TickFrame advances, instead of being
        // destroyed at once, as GPU work already submitted may still use them.
        retired_views.Push(std::move(view_slots[view_id]));
        view_slots.Erase(view_id);
    }
    // Ids and infos are cleared together; a leftover key could otherwise lead to a view that is
    // gone.
    image.view_ids.clear();
    image.view_infos.clear();
    ResetChannelViewCaches();
    images_deleted = true;
}

} // namespace VideoCommon
