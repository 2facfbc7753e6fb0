// Render targets from the 3D engine's registers, the framebuffers made of
// them, whether the targets render at the scaled resolution, the 2D
// engine's blits on the host GPU, and the image that shows a display
// layer. Included by texture_cache.h.
#pragma once

#include <algorithm>
#include <array>
#include <cstring>

#include <boost/container/small_vector.hpp>

#include "common/assert.h"
#include "common/logging/log.h"
#include "common/settings.h"
#include "video_core/dirty_flags.h"
#include "video_core/engines/maxwell_3d.h"
#include "video_core/surface.h"
#include "video_core/texture_cache/samples_helper.h"
#include "video_core/texture_cache/texture_cache_base.h"
#include "video_core/texture_cache/texture_descriptor.h"
#include "video_core/texture_cache/util.h"

namespace VideoCommon {

namespace detail {
// 3D registers read here that the engine's list does not name.
constexpr u32 SCISSOR0_HORIZONTAL = 0x381; // then vertical: minimum bits 0-15, maximum 16-31
constexpr u32 SURFACE_CLIP_HORIZONTAL = 0x3FD; // then vertical: size in bits 16-31
// Colour targets take slots 0 to 7 in the per-target arrays and in bound_target_mask, and depth
// comes after them.
constexpr size_t DEPTH_TARGET = 8;

// A record the registers hold word by word from `first`.
template <typename Record>
Record ReadRecord(const Tegra::Engines::Maxwell3D& engine, u32 first) {
    // Each register supplies one word, so a record whose size is not a multiple of four bytes
    // could not be filled completely.
    static_assert(sizeof(Record) % sizeof(u32) == 0);
    std::array<u32, sizeof(Record) / sizeof(u32)> words;
    for (u32 i = 0; i < words.size(); ++i) {
        words[i] = engine.regs.Get(first + i);
    }
    Record record;
    std::memcpy(static_cast<void*>(&record), words.data(), sizeof(record)); // plain words, no invariants
    return record;
}
} // namespace detail

// Brings render_targets in step with the registers. The order matters: targets are bound and
// scaled first, then their contents are prepared and their images recorded, and the size comes
// last because it depends on the scale chosen. Without a 3D engine or dirty flags nothing changes.
template <typename P>
void TextureCache<P>::UpdateRenderTargets(bool is_clear) {
    Tegra::Engines::Maxwell3D* const engine = Engine3D();
    if (engine == nullptr || dirty == nullptr) {
        return;
    }
    Tegra::Control::DirtyFlags& flags = dirty->flags;
    // Unchanged bindings do not mean unchanged contents, so the images are still prepared on each
    // call.
    if (!flags[Dirty::RenderTargets]) {
        PrepareRenderTargets(is_clear);
        return;
    }
    // The lookups change render_targets in place, so the comparison at the end needs a copy from
    // before them.
    const RenderTargets previous = render_targets;
    const bool rescaled = RescaleRenderTargets();
    // A change of scale moves viewports and scissors even when their own registers were not
    // written, so both have to be set again.
    if (rescaled != targets_rescaled) {
        flags.set(Dirty::RescaleViewports);
        flags.set(Dirty::RescaleScissors);
        targets_rescaled = rescaled;
    }
    PrepareRenderTargets(is_clear);
    RecordBoundTargets();

    using Regs = Tegra::Engines::Maxwell3D::Regs;
    const u32 rt_control = engine->regs.Get(Regs::RtControl);
    for (size_t i = 0; i < render_targets.draw_buffers.size(); ++i) {
        // Each target has a 3-bit field above the four count bits. With rt_control 0x883 the
        // fields of targets 0, 1 and 2 start at bits 4, 7 and 10 and give 0, 1 and 2.
        render_targets.draw_buffers[i] = static_cast<u8>((rt_control >> (4 + 3 * i)) & 7);
    }
    u32 width = engine->regs.Get(detail::SURFACE_CLIP_HORIZONTAL) >> 16;
    u32 height = engine->regs.Get(detail::SURFACE_CLIP_HORIZONTAL + 1) >> 16;
    // The clip size is in guest pixels and must follow the scale of the images: with up 3 and down
    // 1, 1280 by 720 becomes 1920 by 1080.
    if (targets_rescaled) {
        const u32 up = Settings::values.resolution_info.up_scale.load();
        const u32 down = Settings::values.resolution_info.down_shift.load();
        width = (width * up) >> down;
        height = (height * up) >> down;
    }
    render_targets.size = {width, height};
    render_targets.is_rescaled = targets_rescaled;
    // A new serial makes GetFramebuffer look its framebuffer up again. Comparing the whole key,
    // size and scale included, saves that lookup when the dirty registers led back to the same
    // targets.
    if (render_targets != previous) {
        ++render_targets_serial;
    }
    flags.set(Dirty::DepthBiasGlobal);
}

// Empty slots are passed on like the others, and IsFullClear answers true for them. For a bound
// view the last argument is true only when a clear is about to overwrite the whole of it.
template <typename P>
void TextureCache<P>::PrepareRenderTargets(bool is_clear) {
    const auto prepare = [&](ImageViewId view_id) {
        PrepareImageView(view_id, true, is_clear && IsFullClear(view_id));
    };
    for (const ImageViewId view_id : render_targets.color_buffer_ids) {
        prepare(view_id);
    }
    prepare(render_targets.depth_buffer_id);
}

// Rebuilds the mask and the image list from nothing, so slots that were unbound do not linger.
// Colour targets 0 and 2 with a depth target give 1 + 4 + 256, or 0x105.
template <typename P>
void TextureCache<P>::RecordBoundTargets() {
    bound_target_mask = 0;
    bound_target_images.fill(ImageId{});
    const auto record = [this](size_t slot, ImageViewId view_id) {
        if (!view_id) {
            return;
        }
        bound_target_mask |= 1u << slot;
        bound_target_images[slot] = view_slots[view_id].image_id;
    };
    for (size_t i = 0; i < render_targets.color_buffer_ids.size(); ++i) {
        record(i, render_targets.color_buffer_ids[i]);
    }
    record(detail::DEPTH_TARGET, render_targets.depth_buffer_id);
}

// Tells whether a clear would overwrite everything in the image behind the view. An image with
// several levels or layers is refused at once, since the clear may reach only some of them and the
// rest must survive.
template <typename P>
bool TextureCache<P>::IsFullClear(ImageViewId id) {
    if (!id) {
        return true;
    }
    const ImageViewBase& view = view_slots[id];
    const ImageBase& image = image_slots[view.image_id];
    if (image.info.resources.levels > 1 || image.info.resources.layers > 1) {
        return false;
    }
    const Tegra::Engines::Maxwell3D* const engine = Engine3D();
    using Regs = Tegra::Engines::Maxwell3D::Regs;
    if (engine == nullptr || ((engine->regs.Get(Regs::ClearControl) >> 8) & 1) == 0) {
        return true; // clears are not limited to the scissor
    }
    const u32 horizontal = engine->regs.Get(detail::SCISSOR0_HORIZONTAL);
    const u32 vertical = engine->regs.Get(detail::SCISSOR0_HORIZONTAL + 1);
    // Each register packs the minimum in its low half and the maximum in its high half: 0x05000000
    // spans 0 to 1280, which covers a view 1280 wide but not one of 1281. Only scissor 0 is looked
    // at.
    return (horizontal & 0xFFFF) == 0 && (vertical & 0xFFFF) == 0 && (horizontal >> 16) >= view.size.width &&
           (vertical >> 16) >= view.size.height;
}

// Looks up the dirty targets and brings the bound images to one common scale, returning whether
// that is the scaled one. A single image that cannot be scaled takes the others down with it. A
// pass that deleted an image is repeated, because ids gathered earlier in it may be dead.
template <typename P>
bool TextureCache<P>::RescaleRenderTargets() {
    Tegra::Control::DirtyFlags& flags = dirty->flags;
    std::array<ImageId, 9> images;
    bool result = false;
    u32 rating = 0;
    const auto for_each_image = [&](auto&& func) {
        for (const ImageId id : images) {
            if (id != CORRUPT_ID) {
                func(image_slots[id]);
            }
        }
    };
    // Passes settle within a few rounds. A target without guest memory
    // cannot be found again, so each pass would make and scale a new image.
    constexpr int MAX_PASSES = 8;
    int passes = 0;
    do {
        if (++passes > MAX_PASSES) {
            LOG_WARNING(HW_GPU, "Render targets did not settle after {} passes; left as they are", MAX_PASSES);
            break;
        }
        // Read before the resets below, which would lose it. The flags are cleared at the start of
        // the pass rather than at its end, so that targets marked dirty again during the lookups
        // are looked up in the next pass.
        const bool force = flags[Dirty::RenderTargetControl];
        flags.reset(Dirty::RenderTargets);
        flags.reset(Dirty::RenderTargetControl);
        images_deleted = false;
        bool can_rescale = true;
        bool any_rescaled = false;
        rating = 0;
        const auto check = [&](ImageViewId view_id, ImageId& slot) {
            if (!view_id || view_id == NULL_IMAGE_VIEW_ID) {
                slot = CORRUPT_ID;
                return;
            }
            slot = view_slots[view_id].image_id;
            Image& image = image_slots[slot];
            // One image that cannot be scaled decides for the whole set.
            can_rescale &= ImageCanRescale(image);
            // Formats other than colour count as if already scaled, so a set with a depth target
            // does not wait for the rating: it scales up at once if its images allow it.
            any_rescaled |= image.HasFlag(ImageFlagBits::Rescaled) ||
                            ZirerOvod::Surface::GetFormatType(image.info.format) !=
                                ZirerOvod::Surface::FormatType::Color;
            // The rating rises at most once per frame, because a settled call moves rescale_tick
            // to the next frame. An image with rating 0 and tick 10 gets 1 in frame 10 and its
            // tick becomes 11; further calls in frame 10 still see 1. In frame 11 it reaches 2 and
            // the set scales up.
            const u32 seen = image.rescale_tick <= current_frame ? image.rescale_rating + 1 : image.rescale_rating;
            rating = std::max(rating, seen);
        };
        for (size_t i = 0; i < render_targets.color_buffer_ids.size(); ++i) {
            const u8 flag = static_cast<u8>(Dirty::ColorBuffer0 + i);
            if (flags[flag] || force) {
                flags.reset(flag);
                BindRenderTarget(&render_targets.color_buffer_ids[i], FindColorBuffer(i));
            }
            // Targets that were not dirty are checked too, since the choice of scale depends on
            // the whole set.
            check(render_targets.color_buffer_ids[i], images[i]);
        }
        if (flags[Dirty::ZetaBuffer] || force) {
            flags.reset(Dirty::ZetaBuffer);
            BindRenderTarget(&render_targets.depth_buffer_id, FindDepthBuffer());
        }
        check(render_targets.depth_buffer_id, images[detail::DEPTH_TARGET]);
        // The jump goes to the loop condition, which is true here, so another pass follows.
        if (images_deleted) {
            // A lookup deleted an image an earlier target may have named:
            // look the targets up again before scaling any of them.
            continue;
        }
        // The rating falls back to 1 instead of 0, so the set can scale up as early as the next
        // frame if the image that prevented it is gone.
        if (!can_rescale) {
            for_each_image([this](Image& image) { ScaleDown(image); });
            result = false;
            rating = 1;
        } else if (any_rescaled || rating >= 2) {
            for_each_image([this](Image& image) { ScaleUp(image); });
            result = true;
            rating = 2;
        } else {
            result = false;
        }
    } while (images_deleted);
    // After giving up, images may still hold ids of deleted images, so no rating is written
    // through them. The result of the last pass stands.
    if (passes > MAX_PASSES) {
        return result;
    }
    for_each_image([&](Image& image) {
        // The images share the highest rating found among them, so a new target joining an older
        // set does not start the wait again.
        image.rescale_rating = rating;
        if (image.rescale_tick <= current_frame) {
            image.rescale_tick = current_frame + 1;
        }
    });
    return result;
}

// An empty id means the registers leave this slot unused. That differs from NULL_IMAGE_VIEW_ID,
// which FindRenderTargetView returns for a target that is set up but could not be given a view.
template <typename P>
ImageViewId TextureCache<P>::FindColorBuffer(size_t index) {
    const Tegra::Engines::Maxwell3D* const engine = Engine3D();
    if (engine == nullptr) {
        return ImageViewId{};
    }
    using Regs = Tegra::Engines::Maxwell3D::Regs;
    // The low four bits hold the number of targets: 0x883 gives 3, so indices 0 to 2 go on and the
    // others end here.
    if (index >= (engine->regs.Get(Regs::RtControl) & 0xF)) {
        return ImageViewId{};
    }
    // The target records lie 16 registers apart, so index 2 starts 32 registers after the first.
    const auto config =
        detail::ReadRecord<Regs::RenderTargetConfig>(*engine, Regs::RenderTarget + 16 * static_cast<u32>(index));
    if (config.Address() == 0 || static_cast<u32>(config.format) == 0) {
        return ImageViewId{};
    }
    const auto msaa_mode = static_cast<Tegra::Texture::MsaaMode>(engine->regs.Get(Regs::MsaaMode));
    return FindRenderTargetView(ImageInfo(config, msaa_mode), config.Address());
}

template <typename P>
ImageViewId TextureCache<P>::FindDepthBuffer() {
    const Tegra::Engines::Maxwell3D* const engine = Engine3D();
    if (engine == nullptr) {
        return ImageViewId{};
    }
    using Regs = Tegra::Engines::Maxwell3D::Regs;
    const auto zeta = detail::ReadRecord<Regs::Zeta>(*engine, Regs::ZetaAddressHigh);
    // The address alone does not decide: a depth target counts as bound only with the enable
    // register set as well.
    if (engine->regs.Get(Regs::ZetaEnable) == 0 || zeta.Address() == 0) {
        return ImageViewId{};
    }
    const auto size = detail::ReadRecord<Regs::ZetaSize>(*engine, Regs::ZetaWidth);
    const auto msaa_mode = static_cast<Tegra::Texture::MsaaMode>(engine->regs.Get(Regs::MsaaMode));
    return FindRenderTargetView(ImageInfo(zeta, size, msaa_mode), zeta.Address());
}

// Finds or makes the image, then a view of one level that starts at the subresource gpu_addr
// points to. The result is NULL_IMAGE_VIEW_ID when there is no image or the address matches no
// subresource in it.
template <typename P>
ImageViewId TextureCache<P>::FindRenderTargetView(const ImageInfo& info, GPUVAddr gpu_addr) {
    // The loop below needs images_deleted for itself, so the caller's value is set aside before it
    // is cleared.
    const bool deleted_before = images_deleted;
    bool deleted_here = false;
    ImageId image_id;
    do {
        images_deleted = false;
        image_id = FindOrInsertImage(info, gpu_addr);
        deleted_here |= images_deleted;
    } while (images_deleted);
    // Deletions from before the call and from any round of the loop are reported together.
    // Otherwise RescaleRenderTargets would miss them and go on using ids of deleted images.
    images_deleted = deleted_before || deleted_here;
    if (!image_id) {
        return NULL_IMAGE_VIEW_ID;
    }
    SubresourceBase base{};
    // A linear image skips the search and keeps level 0, layer 0 as its base.
    if (info.type != ImageType::Linear) {
        const std::optional<SubresourceBase> found = image_slots[image_id].TryFindBase(gpu_addr);
        if (!found) {
            return NULL_IMAGE_VIEW_ID;
        }
        base = *found;
    }
    // The slices of a 3D target are bound as layers: a depth of 16 gives 16 layers, whatever
    // resources.layers holds.
    const s32 layers = info.type == ImageType::e3D ? static_cast<s32>(info.size.depth) : info.resources.layers;
    const SubresourceRange range{.base = base, .extent = {.levels = 1, .layers = layers}};
    return FindOrEmplaceImageView(image_id, ImageViewInfo(RenderTargetImageViewType(info), info.format, range));
}

// The early return also keeps a target that stays bound from queueing its image for download again
// on each lookup.
template <typename P>
void TextureCache<P>::BindRenderTarget(ImageViewId* target, ImageViewId new_id) {
    if (*target == new_id) {
        return;
    }
    if (new_id) {
        const ImageViewBase& view = view_slots[new_id];
        // An area flushed before: its image goes back at the next fence.
        if (view.HasFlag(ImageViewFlagBits::EagerDownload)) {
            uncommitted_downloads.push_back(PendingDownload{.is_image = true, .staging_index = 0, .slot = view.image_id});
        }
    }
    *target = new_id;
}

// The cached id is used until render_targets_serial moves or RemoveFramebuffers clears it. The
// pointer leads into framebuffer_slots, so it must not be kept past the removal of that
// framebuffer.
template <typename P>
auto TextureCache<P>::GetFramebuffer() -> Framebuffer* {
    if (!cached_framebuffer_id || cached_framebuffer_serial != render_targets_serial) {
        cached_framebuffer_id = GetFramebufferId(render_targets);
        cached_framebuffer_serial = render_targets_serial;
    }
    return &framebuffer_slots[cached_framebuffer_id];
}

template <typename P>
FramebufferId TextureCache<P>::GetFramebufferId(const RenderTargets& key) {
    if (const auto it = framebuffers.find(key); it != framebuffers.end()) {
        return it->second;
    }
    std::array<ImageView*, 8> color{};
    for (size_t i = 0; i < color.size(); ++i) {
        const ImageViewId id = key.color_buffer_ids[i];
        // An empty id has no slot to look at, so an unused target is passed on as a null pointer.
        color[i] = id ? &view_slots[id] : nullptr;
    }
    ImageView* const depth = key.depth_buffer_id ? &view_slots[key.depth_buffer_id] : nullptr;
    // Entered once made: a framebuffer that could not be made leaves no
    // entry, and the next use tries again.
    const FramebufferId id = framebuffer_slots.Insert(runtime, std::span<ImageView*, 8>{color}, depth, key);
    framebuffers.emplace(key, id);
    return id;
}

// Makes a framebuffer with one view of the image as its only target. It goes into the same map as
// those of the 3D engine, so repeated blits find it again and RemoveFramebuffers drops it along
// with the view.
template <typename P>
std::pair<FramebufferId, ImageViewId> TextureCache<P>::RenderTargetFromImage(ImageId image_id,
                                                                            const ImageViewInfo& view_info) {
    const ImageViewId view_id = FindOrEmplaceImageView(image_id, view_info);
    const Image& image = image_slots[image_id];
    Extent3D extent = MipSize(image.info.size, static_cast<u32>(view_info.range.base.level));
    const bool rescaled = image.HasFlag(ImageFlagBits::Rescaled);
    if (rescaled) {
        const u32 up = Settings::values.resolution_info.up_scale.load();
        const u32 down = Settings::values.resolution_info.down_shift.load();
        extent.width = detail::ScaleExtent(extent.width, up, down);
        // Images of other types are scaled in width only.
        if (image.info.type == ImageType::e2D) {
            extent.height = detail::ScaleExtent(extent.height, up, down);
        }
    }
    const auto [samples_x, samples_y] = SamplesLog2(static_cast<int>(image.info.samples));
    RenderTargets key{};
    if (ZirerOvod::Surface::GetFormatType(image.info.format) == ZirerOvod::Surface::FormatType::Color) {
        key.color_buffer_ids[0] = view_id;
    } else {
        key.depth_buffer_id = view_id;
    }
    // The image size counts samples while the framebuffer size counts pixels: with both shifts at
    // 1, 2560 by 1440 becomes 1280 by 720.
    key.size = {extent.width >> samples_x, extent.height >> samples_y};
    key.is_rescaled = rescaled;
    return {GetFramebufferId(key), view_id};
}

// Finds the cached image that starts at a display layer's device address and gives a view of it,
// together with whether it is at the scaled resolution. A null view means that no such image is
// cached.
template <typename P>
auto TextureCache<P>::TryFindFramebufferImageView(const Tegra::FramebufferConfig& layer, VAddr device_addr)
    -> std::pair<ImageView*, bool> {
    const auto page = cpu_page_table.find(device_addr >> PELK_PAGEBITS);
    if (page == cpu_page_table.end()) {
        return {nullptr, false};
    }
    boost::container::small_vector<ImageId, 4> candidates;
    for (const MapViewId map_id : page->second) {
        const ImageId image_id = map_view_slots[map_id].image_id;
        const ImageBase& image = image_slots[image_id];
        // The page also lists images that merely pass through it, hence the test of the start
        // address. A sparse image can be listed there through several map views, so ids already
        // collected are skipped.
        if (image.cpu_addr == device_addr && !image.view_ids.empty() &&
            std::ranges::find(candidates, image_id) == candidates.end()) {
            candidates.push_back(image_id);
        }
    }
    if (candidates.empty()) {
        return {nullptr, false};
    }
    ImageId image_id = candidates.front();
    for (const ImageId candidate : candidates) {
        // Among images at the same address the one modified last wins. The comparison is strict,
        // so on a tie the one listed first is kept.
        if (image_slots[candidate].modified_tick > image_slots[image_id].modified_tick) {
            image_id = candidate;
        }
    }
    using ZirerOvod::Surface::PixelFormat;
    // Used for layers in formats other than the two tested below.
    PixelFormat format = PixelFormat::A8B8G8R8_UNORM;
    if (layer.pixel_format == Service::android::PixelFormat::Rgb565) {
        format = PixelFormat::R5G6B5_UNORM;
    } else if (layer.pixel_format == Service::android::PixelFormat::Bgra8888) {
        format = PixelFormat::B8G8R8A8_UNORM;
    }
    ImageViewInfo view_info(ImageViewType::e2D, format,
                            SubresourceRange{.base = {.level = 0, .layer = 0}, .extent = {.levels = 1, .layers = 1}});
    if (layer.blending == 0) {
        // An opaque layer: alpha reads as one.
        using Tegra::Texture::SwizzleSource;
        view_info.x_source = static_cast<u8>(SwizzleSource::R);
        view_info.y_source = static_cast<u8>(SwizzleSource::G);
        view_info.z_source = static_cast<u8>(SwizzleSource::B);
        view_info.w_source = static_cast<u8>(SwizzleSource::OneFloat);
    }
    const bool rescaled = image_slots[image_id].IsRescaled();
    const ImageViewId view_id = FindOrEmplaceImageView(image_id, view_info);
    return {&view_slots[view_id], rescaled};
}

// Chooses the two images of a blit, or returns nothing when the blit is not to run on the host
// GPU. Finding or inserting one image can delete the other, so the search repeats until a round
// deletes nothing. The formats returned are those for the views and may differ from the formats of
// the images.
template <typename P>
auto TextureCache<P>::GetBlitImages(const Tegra::Engines::Fermi2D::Surface& dst,
                                    const Tegra::Engines::Fermi2D::Surface& src,
                                    const Tegra::Engines::Fermi2D::Config& copy) -> std::optional<BlitImagePair> {
    using namespace ZirerOvod::Surface;
    const GPUVAddr dst_addr = dst.Address();
    const GPUVAddr src_addr = src.Address();
    ImageInfo dst_info(dst);
    ImageInfo src_info(src);
    // An unfiltered copy between equal formats moves the bits unchanged, so it may be a depth copy
    // described with a colour format. Such a copy may therefore match images of another format.
    const bool depth_candidate =
        dst_info.format == src_info.format && copy.filter == Tegra::Engines::Fermi2D::Filter::Point;
    RelaxedOptions options = RelaxedOptions::Samples;
    if (depth_candidate) {
        options = options | RelaxedOptions::Format;
    }
    ImageId dst_id;
    ImageId src_id;
    do {
        images_deleted = false;
        src_id = FindImage(src_info, src_addr, options);
        dst_id = FindImage(dst_info, dst_addr, options);
        // Unless acceleration is forced, at least one image must hold data written by the GPU.
        // This is settled before anything is inserted, so a refused blit creates no images.
        if (!copy.force_accelerate) {
            const bool src_modified = src_id && image_slots[src_id].HasFlag(ImageFlagBits::GpuDirty);
            const bool dst_modified = dst_id && image_slots[dst_id].HasFlag(ImageFlagBits::GpuDirty);
            if (!src_modified && !dst_modified) {
                return std::nullopt; // the software blitter copies it
            }
        }
        // With a multisampled source both images are looked up again with the sample count
        // relaxed, and inserted if missing. The continue goes to the loop condition, so the search
        // ends here unless a lookup deleted an image.
        if (src_id && image_slots[src_id].info.samples > 1) {
            const RelaxedOptions multisample = RelaxedOptions::Samples | RelaxedOptions::BrokenViews;
            src_id = FindOrInsertImage(src_info, src_addr, multisample);
            dst_id = FindOrInsertImage(dst_info, dst_addr, multisample);
            continue;
        }
        if (depth_candidate) {
            // Both formats were equal when the search began, so a difference in their types after
            // this call comes from what it deduced from the images.
            DeduceBlitImages(dst_info, src_info, dst_id ? &image_slots[dst_id] : nullptr,
                             src_id ? &image_slots[src_id] : nullptr);
            if (GetFormatType(dst_info.format) != GetFormatType(src_info.format)) {
                continue;
            }
        }
        if (!src_id) {
            src_id = InsertImage(src_info, src_addr, RelaxedOptions{});
        }
        if (!dst_id) {
            dst_id = InsertImage(dst_info, dst_addr, RelaxedOptions{});
        }
    } while (images_deleted);
    if (!src_id || !dst_id) {
        return std::nullopt; // an image that cannot be cached (too large)
    }
    const auto mismatched = [this](const ImageInfo& info, ImageId id) {
        const PixelFormat image_format = image_slots[id].info.format;
        return GetFormatType(info.format) != GetFormatType(image_format) ||
               !IsViewCompatible(info.format, image_format, false, true);
    };
    // A relaxed lookup can return an image that cannot be viewed in the format wanted. Both sides
    // are then looked up again without the relaxed options, as a pair, since replacing one may
    // delete the other.
    if (mismatched(dst_info, dst_id) || mismatched(src_info, src_id)) {
        do {
            images_deleted = false;
            src_id = FindOrInsertImage(src_info, src_addr);
            dst_id = FindOrInsertImage(dst_info, dst_addr);
        } while (images_deleted);
        if (!src_id || !dst_id) {
            return std::nullopt;
        }
    }
    return BlitImagePair{dst_id, src_id, dst_info.format, src_info.format};
}

// Runs a 2D engine blit on the host GPU. A return of false means that no image pair was chosen and
// nothing was drawn. Both images are prepared before their scale flags are read, the source for
// reading and the destination for writing.
template <typename P>
bool TextureCache<P>::BlitImage(const Tegra::Engines::Fermi2D::Surface& dst,
                                const Tegra::Engines::Fermi2D::Surface& src,
                                const Tegra::Engines::Fermi2D::Config& copy) {
    const std::optional<BlitImagePair> pair = GetBlitImages(dst, src, copy);
    if (!pair) {
        return false;
    }
    const ImageId src_id = pair->src_id;
    const ImageId dst_id = pair->dst_id;
    PrepareImage(src_id, false, false);
    PrepareImage(dst_id, true, false);
    Image& src_image = image_slots[src_id];
    Image& dst_image = image_slots[dst_id];
    bool src_rescaled = src_image.HasFlag(ImageFlagBits::Rescaled);
    bool dst_rescaled = dst_image.HasFlag(ImageFlagBits::Rescaled);
    const bool is_resolve = src_image.info.samples != 1 && dst_image.info.samples == 1;
    // Scaling up is tried first on both sides. An ordinary blit may still go ahead at unequal
    // scales, because each region is scaled for its own image.
    if (src_rescaled != dst_rescaled) {
        if (ImageCanRescale(src_image)) {
            ScaleUp(src_image);
            // The flag is read back after scaling instead of being taken for granted, since the
            // image may have stayed as it was.
            src_rescaled = src_image.HasFlag(ImageFlagBits::Rescaled);
            if (is_resolve) {
                // A resolved image takes on the scale of its source. The destination and its
                // aliases are marked scalable before the test below, which could otherwise refuse
                // to scale it up.
                dst_image.info.can_rescale = true;
                for (const AliasedImage& alias : dst_image.aliases) {
                    image_slots[alias.id].info.can_rescale = true;
                }
            }
        }
        if (ImageCanRescale(dst_image)) {
            ScaleUp(dst_image);
            dst_rescaled = dst_image.HasFlag(ImageFlagBits::Rescaled);
        }
        if (is_resolve && src_rescaled != dst_rescaled) {
            // A resolve needs equal sizes.
            ScaleDown(src_image);
            ScaleDown(dst_image);
            src_rescaled = src_image.HasFlag(ImageFlagBits::Rescaled);
            dst_rescaled = dst_image.HasFlag(ImageFlagBits::Rescaled);
        }
    }
    const u32 up = Settings::values.resolution_info.up_scale.load();
    const u32 down = Settings::values.resolution_info.down_shift.load();
    // Prepares one side of the blit: a view of the addressed subresource in the chosen format, its
    // framebuffer, and the region in the pixels of that image. Source and destination go through
    // it separately because samples and scale can differ.
    const auto side = [&](ImageId id, GPUVAddr addr, ZirerOvod::Surface::PixelFormat format, s32 x0, s32 y0, s32 x1,
                          s32 y1, bool rescaled) {
        const Image& image = image_slots[id];
        // An address that matches no subresource falls back to level 0, layer 0.
        const SubresourceBase base = image.TryFindBase(addr).value_or(SubresourceBase{});
        const ImageViewInfo view_info(ImageViewType::e2D, format,
                                      SubresourceRange{.base = base, .extent = {.levels = 1, .layers = 1}});
        const auto [framebuffer_id, view_id] = RenderTargetFromImage(id, view_info);
        const auto [samples_x, samples_y] = SamplesLog2(static_cast<int>(image_slots[id].info.samples));
        // Coordinates arrive in samples and are brought to pixels first: with samples_x at 1, an
        // x1 of 2560 becomes 1280. The resolution scale is applied to that result.
        Region2D region{{x0 >> samples_x, y0 >> samples_y}, {x1 >> samples_x, y1 >> samples_y}};
        if (rescaled) {
            for (Offset2D* point : {&region.start, &region.end}) {
                point->x = detail::ScaleOffset(point->x, up, down);
                point->y = detail::ScaleOffset(point->y, up, down);
            }
        }
        return std::make_tuple(framebuffer_id, view_id, region);
    };
    const auto [src_framebuffer, src_view, src_region] =
        side(src_id, src.Address(), pair->src_format, copy.src_x0, copy.src_y0, copy.src_x1, copy.src_y1, src_rescaled);
    const auto [dst_framebuffer, dst_view, dst_region] =
        side(dst_id, dst.Address(), pair->dst_format, copy.dst_x0, copy.dst_y0, copy.dst_x1, copy.dst_y1, dst_rescaled);
    (void)src_framebuffer;
    // The destination is drawn to through its framebuffer, while the source is read through its
    // view.
    runtime.BlitImage(&framebuffer_slots[dst_framebuffer], view_slots[dst_view], view_slots[src_view], dst_region,
                      src_region, copy.filter, copy.operation);
    return true;
}

} // namespace VideoCommon
