// Region walks, image lookup by GPU address (for views, render targets and
// DMA copies), and insertion, where overlapping cached images are merged
// into the new one, aliased with it or kept apart. Included by
// texture_cache.h.
#pragma once

#include <algorithm>

#include "common/assert.h"
#include "common/logging/log.h"
#include "common/settings.h"
#include "video_core/surface.h"
#include "video_core/texture_cache/texture_cache_base.h"
#include "video_core/texture_cache/util.h"

namespace VideoCommon {

template <typename P>
template <typename Func>
void TextureCache<P>::ForEachImageInRegion(VAddr device_addr, u64 size, Func&& func) {
    using FuncReturn = std::invoke_result_t<Func, ImageId, Image&>;
    boost::container::small_vector<ImageId, 32> visited_images;
    boost::container::small_vector<MapViewId, 32> picked_views;
    ForEachPage(device_addr, size, [&](u64 page) {
        const auto it = cpu_page_table.find(page);
        if (it == cpu_page_table.end()) {
            return;
        }
        for (const MapViewId map_id : it->second) {
            ImageMapView& map = map_view_slots[map_id];
            if (map.marked || !(map.cpu_addr < device_addr + size && device_addr < map.cpu_addr + map.size)) {
                continue;
            }
            map.marked = true;
            picked_views.push_back(map_id);
            Image& image = image_slots[map.image_id];
            if (image.HasFlag(ImageFlagBits::ScanMarked)) {
                continue;
            }
            image.flags |= ImageFlagBits::ScanMarked;
            visited_images.push_back(map.image_id);
            if constexpr (std::is_same_v<FuncReturn, bool>) {
                if (func(map.image_id, image)) {
                    return;
                }
            } else {
                func(map.image_id, image);
            }
        }
    });
    for (const ImageId id : visited_images) {
        image_slots[id].flags &= ~ImageFlagBits::ScanMarked;
    }
    for (const MapViewId id : picked_views) {
        map_view_slots[id].marked = false;
    }
}

template <typename P>
template <typename Func>
void TextureCache<P>::ForEachSparseImageInRegion(u64 address_space_id, GPUVAddr gpu_addr, u64 size, Func&& func) {
    const std::optional<u64> storage = getStorageID(address_space_id);
    if (!storage) {
        return;
    }
    GpuPageMap& pages = gpu_page_tables[2 * *storage + 1];
    boost::container::small_vector<ImageId, 32> visited_images;
    ForEachPage(gpu_addr, size, [&](u64 page) {
        const auto it = pages.find(page);
        if (it == pages.end()) {
            return;
        }
        for (const ImageId id : it->second) {
            Image& image = image_slots[id];
            if (image.HasFlag(ImageFlagBits::ScanMarked) ||
                !(image.gpu_addr < gpu_addr + size && gpu_addr < image.gpu_addr + image.guest_size_bytes)) {
                continue;
            }
            image.flags |= ImageFlagBits::ScanMarked;
            visited_images.push_back(id);
            func(id, image);
        }
    });
    for (const ImageId id : visited_images) {
        image_slots[id].flags &= ~ImageFlagBits::ScanMarked;
    }
}

template <typename P>
std::optional<VAddr> TextureCache<P>::ResolveDeviceAddress(const ImageInfo& info, GPUVAddr gpu_addr) const {
    if (gpu_memory == nullptr) {
        return std::nullopt;
    }
    if (const std::optional<VAddr> addr = gpu_memory->GpuToCpuAddress(gpu_addr)) {
        return addr;
    }
    return gpu_memory->GpuToCpuAddress(gpu_addr, CalculateGuestSizeInBytes(info));
}

namespace detail {
// The candidate with the greatest modification tick, the earliest of equals.
template <typename Slots, typename Candidates>
ImageId NewestCandidate(Slots& slots, const Candidates& candidates, ImageId last_match) {
    if (candidates.size() <= 1) {
        return last_match;
    }
    ImageId newest = candidates.front();
    for (const ImageId id : candidates) {
        if (slots[id].modified_tick > slots[newest].modified_tick) {
            newest = id;
        }
    }
    return newest;
}
} // namespace detail

template <typename P>
ImageId TextureCache<P>::FindImage(const ImageInfo& info, GPUVAddr gpu_addr, RelaxedOptions options) {
    const std::optional<VAddr> device_addr = ResolveDeviceAddress(info, gpu_addr);
    if (!device_addr) {
        return ImageId{};
    }
    const bool broken_views = True(options, RelaxedOptions::BrokenViews);
    const bool native_bgr = true;
    const bool flexible = True(options, RelaxedOptions::Format);
    boost::container::small_vector<ImageId, 8> candidates;
    ImageId last_match{};
    ForEachImageInRegion(*device_addr, CalculateGuestSizeInBytes(info), [&](ImageId id, ImageBase& image) {
        if (image.HasFlag(ImageFlagBits::Unmapped)) {
            return false;
        }
        if (info.type == ImageType::Linear || image.info.type == ImageType::Linear) {
            const bool strict = !True(options, RelaxedOptions::Size) && image.HasFlag(ImageFlagBits::Trusted);
            const bool matches = image.gpu_addr == gpu_addr && image.info.type == info.type &&
                                 image.info.pitch == info.pitch &&
                                 IsPitchLinearSameSize(image.info, info, strict) &&
                                 ZirerOvod::Surface::IsViewCompatible(image.info.format, info.format, broken_views,
                                                                      native_bgr);
            if (!matches) {
                return false;
            }
        } else if (!IsSubresource(info, image, gpu_addr, options, broken_views, native_bgr)) {
            return false;
        }
        candidates.push_back(id);
        last_match = id;
        return !flexible && image.info.format == info.format;
    });
    return detail::NewestCandidate(image_slots, candidates, last_match);
}

template <typename P>
ImageId TextureCache<P>::FindDMAImage(const ImageInfo& info, GPUVAddr gpu_addr) {
    const std::optional<VAddr> device_addr = ResolveDeviceAddress(info, gpu_addr);
    if (!device_addr) {
        return ImageId{};
    }
    boost::container::small_vector<ImageId, 8> candidates;
    ImageId last_match{};
    ForEachImageInRegion(*device_addr, CalculateGuestSizeInBytes(info), [&](ImageId id, ImageBase& image) {
        if (image.HasFlag(ImageFlagBits::Unmapped)) {
            return false;
        }
        if (info.type == ImageType::Linear) {
            const bool matches =
                image.info.type == ImageType::Linear && image.gpu_addr == gpu_addr &&
                image.info.pitch == info.pitch &&
                IsPitchLinearSameSize(image.info, info, image.HasFlag(ImageFlagBits::Trusted)) &&
                ZirerOvod::Surface::IsViewCompatible(image.info.format, info.format, false, true);
            if (!matches) {
                return false;
            }
        } else if (image.info.type == ImageType::Linear || !IsSubCopy(info, image, gpu_addr)) {
            return false;
        }
        candidates.push_back(id);
        last_match = id;
        return true;
    });
    return detail::NewestCandidate(image_slots, candidates, last_match);
}

template <typename P>
ImageId TextureCache<P>::DmaImageId(const Tegra::DMA::ImageOperand& operand, bool for_upload) {
    const GPUVAddr gpu_addr = operand.address;
    const ImageId image_id = FindDMAImage(ImageInfo{operand}, gpu_addr);
    if (!image_id) {
        return ImageId{0};
    }
    Image& image = image_slots[image_id];
    if (!image.HasFlag(ImageFlagBits::GpuDirty) || image.info.type == ImageType::e3D) {
        return ImageId{0};
    }
    if (!for_upload && !image.info.dma_download) {
        // The first download of an image takes the engine's own path.
        image.info.dma_download = true;
        return ImageId{0};
    }
    return image.TryFindBase(gpu_addr) ? image_id : ImageId{0};
}

template <typename P>
ImageId TextureCache<P>::FindOrInsertImage(const ImageInfo& info, GPUVAddr gpu_addr, RelaxedOptions options) {
    if (const ImageId image_id = FindImage(info, gpu_addr, options); image_id) {
        return image_id;
    }
    return InsertImage(info, gpu_addr, options);
}

template <typename P>
ImageId TextureCache<P>::InsertImage(const ImageInfo& info, GPUVAddr gpu_addr, RelaxedOptions) {
    const u64 guest_size = CalculateGuestSizeInBytes(info);
    if (!FitsGuestAddressSpace(guest_size) || !FitsGuestAddressSpace(CalculateUnswizzledSizeBytes(info))) {
        LOG_WARNING(HW_GPU, "Image at 0x{:x} of 0x{:x} guest bytes does not fit 32-bit sizes; not cached",
                    gpu_addr, guest_size);
        return ImageId{};
    }
    std::optional<VAddr> device_addr = ResolveDeviceAddress(info, gpu_addr);
    if (!device_addr) {
        device_addr = UNBACKED_BASE + unbacked_address_cursor;
        unbacked_address_cursor += (guest_size + 31) & ~u64{31};
    }
    const ImageId image_id = JoinImages(info, gpu_addr, *device_addr);
    const GPUVAddr image_gpu_addr = image_slots[image_id].gpu_addr;
    auto [it, is_new] = alloc_by_gpu_addr.try_emplace(image_gpu_addr);
    if (is_new) {
        it->second = alloc_slots.Insert();
    }
    alloc_slots[it->second].images.push_back(image_id);
    return image_id;
}

template <typename P>
void TextureCache<P>::ClassifyOverlap(ImageId overlap_id, ImageInfo& new_info, GPUVAddr& gpu_addr,
                                      VAddr& device_addr, bool linear, const ImageInfo& info) {
    Image& overlap = image_slots[overlap_id];
    if (overlap.HasFlag(ImageFlagBits::Unmapped)) {
        if (std::ranges::find(join_ignored, overlap_id) == join_ignored.end()) {
            join_ignored.push_back(overlap_id);
        }
        return;
    }
    const bool overlap_linear = overlap.info.type == ImageType::Linear;
    if (linear != overlap_linear) {
        return;
    }
    if (linear) {
        if (overlap.info.pitch == info.pitch && overlap.gpu_addr == gpu_addr) {
            join_left_aliases.push_back(overlap_id);
        }
        return;
    }
    join_seen.insert(overlap_id);
    constexpr bool broken_views = false;
    constexpr bool native_bgr = true;
    if (const auto solution =
            ResolveOverlap(new_info, gpu_addr, device_addr, overlap, true, broken_views, native_bgr)) {
        gpu_addr = solution->gpu_addr;
        device_addr = solution->cpu_addr;
        new_info.resources = solution->resources;
        join_copies.push_back({.by_alias = false, .id = overlap_id});
        return;
    }
    constexpr RelaxedOptions options = RelaxedOptions::Size | RelaxedOptions::Format;
    const ImageBase new_image_base(new_info, gpu_addr, device_addr);
    if (IsSubresource(new_info, overlap, gpu_addr, options, broken_views, native_bgr)) {
        join_left_aliases.push_back(overlap_id);
    } else if (IsSubresource(overlap.info, new_image_base, overlap.gpu_addr, options, broken_views, native_bgr)) {
        join_right_aliases.push_back(overlap_id);
    } else {
        join_bad_overlaps.push_back(overlap_id);
        return;
    }
    overlap.flags |= ImageFlagBits::Aliased;
    join_copies.push_back({.by_alias = true, .id = overlap_id});
}

template <typename P>
void TextureCache<P>::DecideJoinScale(const ImageInfo& info, bool& rescale) {
    rescale = false;
    if (join_copies.empty()) {
        return;
    }
    const auto scale_all = [&](bool up) {
        for (const JoinCopy& copy : join_copies) {
            Image& image = image_slots[copy.id];
            up ? void(ScaleUp(image)) : void(ScaleDown(image));
        }
    };
    if (!info.can_rescale) {
        scale_all(false);
        return;
    }
    bool any_rescaled = false;
    for (const JoinCopy& copy : join_copies) {
        Image& image = image_slots[copy.id];
        if (!ImageCanRescale(image)) {
            scale_all(false);
            return;
        }
        any_rescaled |= image.HasFlag(ImageFlagBits::Rescaled);
    }
    scale_all(any_rescaled);
    rescale = any_rescaled;
}

template <typename P>
ImageId TextureCache<P>::JoinImages(const ImageInfo& info, GPUVAddr gpu_addr, VAddr device_addr) {
    ImageInfo new_info = info;
    const u64 size_bytes = CalculateGuestSizeInBytes(info);
    const bool linear = info.type == ImageType::Linear;
    join_seen.clear();
    join_left_aliases.clear();
    join_right_aliases.clear();
    join_ignored.clear();
    join_bad_overlaps.clear();
    join_copies.clear();
    join_alias_index.clear();

    ForEachImageInRegion(device_addr, size_bytes, [&](ImageId overlap_id, Image&) {
        ClassifyOverlap(overlap_id, new_info, gpu_addr, device_addr, linear, info);
    });
    if (gpu_memory != nullptr) {
        ForEachSparseImageInRegion(gpu_memory->GetID(), gpu_addr, size_bytes, [&](ImageId id, Image& image) {
            if (join_seen.contains(id)) {
                return;
            }
            const bool drop = image.HasFlag(ImageFlagBits::Unmapped) ||
                              (image.gpu_addr == gpu_addr && image.guest_size_bytes == size_bytes);
            if (drop && std::ranges::find(join_ignored, id) == join_ignored.end()) {
                join_ignored.push_back(id);
            }
        });
    }
    bool rescale = false;
    DecideJoinScale(info, rescale);

    const ImageId new_id = image_slots.Insert(runtime, new_info, gpu_addr, device_addr);
    Image& new_image = image_slots[new_id];
    if (gpu_memory != nullptr && new_info.sparse &&
        !gpu_memory->IsContinuousRange(new_image.gpu_addr, new_image.guest_size_bytes)) {
        new_image.flags |= ImageFlagBits::Sparse;
    }
    for (const ImageId ignored_id : join_ignored) {
        Image& ignored = image_slots[ignored_id];
        if (ignored.HasFlag(ImageFlagBits::GpuDirty)) {
            UNIMPLEMENTED();
        }
        if (ignored.HasFlag(ImageFlagBits::Tracked)) {
            UntrackImage(ignored, ignored_id);
        }
        UnregisterImage(ignored_id);
        DeleteImage(ignored_id);
    }
    // Guest memory first; the copies below bring in what the GPU wrote.
    RefreshContents(image_slots[new_id], new_id);
    rescale ? void(ScaleUp(image_slots[new_id])) : void(ScaleDown(image_slots[new_id]));

    std::ranges::sort(join_copies, [this](const JoinCopy& a, const JoinCopy& b) {
        return image_slots[a.id].modified_tick < image_slots[b.id].modified_tick;
    });
    LinkJoinedImages(new_id);
    MergeJoinCopies(new_id, new_info);
    RegisterImage(new_id);
    return new_id;
}

template <typename P>
void TextureCache<P>::LinkJoinedImages(ImageId new_id) {
    Image& new_image = image_slots[new_id];
    for (const ImageId alias_id : join_right_aliases) {
        const u64 index = new_image.aliases.size();
        if (AddImageAlias(new_image, image_slots[alias_id], new_id, alias_id)) {
            join_alias_index.try_emplace(alias_id, index);
            new_image.flags |= ImageFlagBits::Aliased;
        }
    }
    for (const ImageId alias_id : join_left_aliases) {
        const u64 index = new_image.aliases.size();
        if (AddImageAlias(image_slots[alias_id], new_image, alias_id, new_id)) {
            join_alias_index.try_emplace(alias_id, index);
            new_image.flags |= ImageFlagBits::Aliased;
        }
    }
    const auto check_misfit = [](ImageBase& image) {
        if (image.info.resources.levels == 1 && image.info.block.depth == 0 && image.overlaps.size() > 1) {
            image.flags |= ImageFlagBits::OverlapConflict;
        }
    };
    for (const ImageId overlap_id : join_bad_overlaps) {
        Image& overlap = image_slots[overlap_id];
        overlap.overlaps.push_back(new_id);
        new_image.overlaps.push_back(overlap_id);
        check_misfit(overlap);
        check_misfit(new_image);
    }
}

template <typename P>
void TextureCache<P>::MergeJoinCopies(ImageId new_id, const ImageInfo& new_info) {
    for (const JoinCopy& join_copy : join_copies) {
        Image& new_image = image_slots[new_id];
        Image& overlap = image_slots[join_copy.id];
        if (join_copy.by_alias) {
            const auto index = join_alias_index.find(join_copy.id);
            if (!overlap.IsSafeDownload() || index == join_alias_index.end()) {
                continue;
            }
            const AliasedImage& alias = new_image.aliases[index->second];
            CopyImage(new_id, alias.id, alias.copies);
            image_slots[new_id].modified_tick = overlap.modified_tick;
            continue;
        }
        if (overlap.HasFlag(ImageFlagBits::GpuDirty)) {
            new_image.flags |= ImageFlagBits::GpuDirty;
        }
        const std::optional<SubresourceBase> base = new_image.TryFindBase(overlap.gpu_addr);
        ASSERT(base);
        if (base) {
            const bool rescaled = new_image.HasFlag(ImageFlagBits::Rescaled);
            const u32 up = rescaled ? Settings::values.resolution_info.up_scale.load() : 1;
            const u32 down = rescaled ? Settings::values.resolution_info.down_shift.load() : 0;
            const ImageCopies copies = MakeShrinkImageCopies(new_info, overlap.info, *base, up, down);
            if (new_image.info.samples == overlap.info.samples) {
                runtime.CopyImage(new_image, overlap, std::span<const ImageCopy>{copies.data(), copies.size()});
            } else {
                runtime.CopyImageMSAA(new_image, overlap, std::span<const ImageCopy>{copies.data(), copies.size()});
            }
        }
        new_image.modified_tick = overlap.modified_tick;
        if (overlap.HasFlag(ImageFlagBits::Tracked)) {
            UntrackImage(overlap, join_copy.id);
        }
        UnregisterImage(join_copy.id);
        DeleteImage(join_copy.id);
    }
}

} // namespace VideoCommon
