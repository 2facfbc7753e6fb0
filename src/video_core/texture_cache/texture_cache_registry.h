// Image registration in the cache's page tables and LRU list, tracking of
// the device pages under images, and deletion of an image with everything
// that still refers to it. Included by texture_cache.h.
#pragma once

#include <algorithm>

#include "common/assert.h"
#include "video_core/surface.h"
#include "video_core/texture_cache/texture_cache_base.h"

namespace VideoCommon {

// Calls func once for each page the byte range touches, in rising order. The last page comes from
// the last byte, addr + size - 1, so a range ending on a page boundary does not take in the next
// page. An empty range must return first, because its last byte would lie before addr.
template <typename P>
template <typename Func>
void TextureCache<P>::ForEachPage(u64 addr, u64 size, Func&& func) {
    if (size == 0) {
        return;
    }
    const u64 page_end = (addr + size - 1) >> PELK_PAGEBITS;
    for (u64 page = addr >> PELK_PAGEBITS; page <= page_end; ++page) {
        func(page);
    }
}

// Walks the mapped runs under a sparse image and hands func the GPU address, device address and
// size of each. The return type of func picks the loop body at compile time: a func that returns
// bool ends the walk by returning true, any other sees the runs through to the end.
template <typename P>
template <typename Func>
void TextureCache<P>::ForEachSparseSegment(ImageBase& image, Func&& func) {
    using FuncReturn = std::invoke_result_t<Func, GPUVAddr, VAddr, size_t>;
    const auto runs = gpu_memory->GetSubmappedRange(image.gpu_addr, image.guest_size_bytes);
    for (const auto& [gpu_addr, size] : runs) {
        const std::optional<VAddr> cpu_addr = gpu_memory->GpuToCpuAddress(gpu_addr);
        ASSERT(cpu_addr);
        if (!cpu_addr) {
            continue;
        }
        if constexpr (std::is_same_v<FuncReturn, bool>) {
            if (func(gpu_addr, *cpu_addr, size)) {
                return;
            }
        } else {
            func(gpu_addr, *cpu_addr, size);
        }
    }
}

// Bytes an image adds to used_memory. RegisterImage adds the figure and DeleteImage works it out
// afresh to take it off, so the sizes, format and flags read here have to give the same result
// both times or the total drifts.
template <typename P>
u64 TextureCache<P>::ImageFootprint(const ImageBase& image) noexcept {
    u64 size = std::max(image.guest_size_bytes, image.unswizzled_size_bytes);
    const bool transcoded = (ZirerOvod::Surface::IsPixelFormatASTC(image.info.format) &&
                             image.HasFlag(ImageFlagBits::GpuDecodeUpload)) ||
                            image.HasFlag(ImageFlagBits::Converted);
    if (transcoded) {
        size = ZirerOvod::Surface::TranscodedAstcSize(size, image.info.format);
    }
    // Rounds up to a whole KiB: 1000 becomes 1024, 1025 becomes 2048, and 2048 stays as it is.
    return (size + 1023) & ~u64{1023};
}

// The tables lie in pairs, one pair per address space: storage 3 has its plain table at index 6
// and its sparse one at index 7. An unknown address space gives nullptr, which UnregisterImage
// takes as nothing to drop.
template <typename P>
auto TextureCache<P>::RegisteredPageTable(const ImageBase& image, bool sparse) -> GpuPageMap* {
    const std::optional<u64> storage = getStorageID(image.address_space);
    if (!storage) {
        ASSERT_MSG(false, "Image at 0x{:x} of unknown address space {}", image.gpu_addr,
                   image.address_space);
        return nullptr;
    }
    return &gpu_page_tables[2 * *storage + (sparse ? 1 : 0)];
}

template <typename P>
Tegra::MemoryManager* TextureCache<P>::AddressSpaceMemory(u64 address_space_id) const {
    if (gpu_memory != nullptr && current_address_space == address_space_id) {
        return gpu_memory;
    }
    return GetFromID(address_space_id);
}

// Enters the image in the LRU list and in the tables that list images by GPU page and by device
// page. A second registration would count the memory twice and leave duplicate ids in the page
// lists, of which DropFromPageList takes out just one.
template <typename P>
void TextureCache<P>::RegisterImage(ImageId image_id) {
    Image& image = image_slots[image_id];
    ASSERT_MSG(!image.HasFlag(ImageFlagBits::Registered), "Trying to register an already registered image");
    image.flags |= ImageFlagBits::Registered;
    used_memory += ImageFootprint(image);
    image.lru_slot = lru.Insert(image_id, current_frame);
    // Kept so that UnregisterImage can reach the same tables later, when another channel may be
    // bound.
    image.address_space = current_address_space;

    GpuPageMap& gpu_pages = *channel_state->gpu_page_table;
    ForEachPage(image.gpu_addr, image.guest_size_bytes, [&](u64 page) { gpu_pages[page].push_back(image_id); });
    // A non-sparse image is one contiguous device range, so a single map view covers it, and the
    // slot index kept in the image is enough to find that view again.
    if (!image.HasFlag(ImageFlagBits::Sparse)) {
        const MapViewId map_id =
            map_view_slots.Insert(image.gpu_addr, image.cpu_addr, image.guest_size_bytes, image_id);
        ForEachPage(image.cpu_addr, image.guest_size_bytes,
                    [&](u64 page) { cpu_page_table[page].push_back(map_id); });
        image.map_view = map_id.index;
        return;
    }
    // A sparse image gets one map view per mapped run. Two runs may touch the same device page,
    // and that page's list then holds several views of one image.
    boost::container::small_vector<MapViewId, 16> views;
    ForEachSparseSegment(image, [&](GPUVAddr gpu_addr, VAddr cpu_addr, size_t size) {
        const MapViewId map_id = map_view_slots.Insert(gpu_addr, cpu_addr, size, image_id);
        ForEachPage(cpu_addr, size, [&](u64 page) { cpu_page_table[page].push_back(map_id); });
        views.push_back(map_id);
    });
    // The record lets tracking and unregistration work on the ranges as they were at registration,
    // even if the GPU mapping has changed since.
    sparse_views.emplace(image_id, std::move(views));
    GpuPageMap& sparse_pages = *channel_state->sparse_page_table;
    ForEachPage(image.gpu_addr, image.guest_size_bytes,
                [&](u64 page) { sparse_pages[page].push_back(image_id); });
}

// Takes one occurrence of id out and keeps the order of the rest. A null list stands for a page
// without an entry. A list that becomes empty stays in the table, so lookups must cope with empty
// lists.
template <typename P>
void TextureCache<P>::DropFromPageList(std::vector<ImageId>* list, u64 page, ImageId id) {
    if (list == nullptr) {
        ASSERT_MSG(false, "Unregistering unregistered page=0x{:x}", page << PELK_PAGEBITS);
        return;
    }
    const auto it = std::ranges::find(*list, id);
    if (it == list->end()) {
        ASSERT_MSG(false, "Unregistering unregistered image in page=0x{:x}", page << PELK_PAGEBITS);
        return;
    }
    list->erase(it);
}

template <typename P>
void TextureCache<P>::DropMapViewFromPage(u64 page, MapViewId id) {
    const auto it = cpu_page_table.find(page);
    if (it == cpu_page_table.end()) {
        ASSERT_MSG(false, "Unregistering unregistered page=0x{:x}", page << PELK_PAGEBITS);
        return;
    }
    const auto view = std::ranges::find(it->second, id);
    if (view == it->second.end()) {
        ASSERT_MSG(false, "Unregistering unregistered image in page=0x{:x}", page << PELK_PAGEBITS);
        return;
    }
    it->second.erase(view);
}

// Undoes RegisterImage except for used_memory, which DeleteImage settles. A tracked sparse image
// has to pass through UntrackImage first, because that reads the sparse_views entry erased here.
template <typename P>
void TextureCache<P>::UnregisterImage(ImageId image_id) {
    Image& image = image_slots[image_id];
    ASSERT_MSG(image.HasFlag(ImageFlagBits::Registered), "Trying to unregister an already registered image");
    image.flags &= ~(ImageFlagBits::Registered | ImageFlagBits::OverlapConflict);
    lru.Free(image.lru_slot);
    image.lru_slot = NO_LRU_SLOT;

    const auto drop_from = [&](GpuPageMap& pages) {
        ForEachPage(image.gpu_addr, image.guest_size_bytes, [&](u64 page) {
            const auto it = pages.find(page);
            DropFromPageList(it == pages.end() ? nullptr : &it->second, page, image_id);
        });
    };
    // From the page tables of the image's own address space, whichever
    // channel (if any) is bound now.
    if (GpuPageMap* const pages = RegisteredPageTable(image, false)) {
        drop_from(*pages);
    }
    if (!image.HasFlag(ImageFlagBits::Sparse)) {
        const MapViewId map_id{image.map_view};
        ForEachPage(image.cpu_addr, image.guest_size_bytes, [&](u64 page) { DropMapViewFromPage(page, map_id); });
        // Erased only after the pages are done, since their lists name the view by this id.
        map_view_slots.Erase(map_id);
        image.map_view = NO_MAP_VIEW;
        return;
    }
    if (GpuPageMap* const pages = RegisteredPageTable(image, true)) {
        drop_from(*pages);
    }
    const auto it = sparse_views.find(image_id);
    ASSERT(it != sparse_views.end());
    if (it == sparse_views.end()) {
        return;
    }
    for (const MapViewId map_id : it->second) {
        const ImageMapView& map = map_view_slots[map_id];
        ForEachPage(map.cpu_addr, map.size, [&](u64 page) {
            const auto list = cpu_page_table.find(page);
            if (list == cpu_page_table.end()) {
                ASSERT_MSG(false, "Unregistering unregistered page=0x{:x}", page << PELK_PAGEBITS);
                return;
            }
            // Takes out every view of this image at once, not just map_id. A page shared by two
            // runs loses both on the first visit, and the second visit finds nothing to erase,
            // which is no error here. The predicate reads the slot of each listed view, so a slot
            // may be freed only once the pages in its range have stopped naming it.
            std::erase_if(list->second, [&](MapViewId id) { return map_view_slots[id].image_id == image_id; });
        });
        map_view_slots.Erase(map_id);
    }
    sparse_views.erase(it);
}

// Adds one to the cached count of the device pages under the image, and UntrackImage has to take
// one off the same pages. The Tracked flag limits an image to one such count.
template <typename P>
void TextureCache<P>::TrackImage(ImageBase& image, ImageId image_id) {
    ASSERT(False(image.flags & ImageFlagBits::Tracked));
    image.flags |= ImageFlagBits::Tracked;
    if (!image.HasFlag(ImageFlagBits::Sparse)) {
        // Addresses from UNBACKED_BASE up are left out of the count here and in UntrackImage
        // alike, since a test in only one of them would unbalance it. The Tracked flag is set
        // either way.
        if (image.cpu_addr < UNBACKED_BASE) {
            device_memory.UpdatePagesCachedCount(image.cpu_addr, image.guest_size_bytes, 1);
        }
        return;
    }
    // A registered sparse image has its ranges on record. One not registered yet is walked through
    // the current GPU mapping below; its registration must then record the same ranges, because
    // UntrackImage goes by the record.
    if (image.HasFlag(ImageFlagBits::Registered)) {
        const auto it = sparse_views.find(image_id);
        ASSERT(it != sparse_views.end());
        if (it == sparse_views.end()) {
            return;
        }
        for (const MapViewId map_id : it->second) {
            const ImageMapView& map = map_view_slots[map_id];
            device_memory.UpdatePagesCachedCount(map.cpu_addr, map.size, 1);
        }
        return;
    }
    ForEachSparseSegment(image, [this](GPUVAddr, VAddr cpu_addr, size_t size) {
        device_memory.UpdatePagesCachedCount(cpu_addr, size, 1);
    });
}

// Takes back what TrackImage counted. A sparse image must still be registered at this point, which
// fixes the order of teardown: untrack, unregister, delete.
template <typename P>
void TextureCache<P>::UntrackImage(ImageBase& image, ImageId image_id) {
    ASSERT(True(image.flags & ImageFlagBits::Tracked));
    image.flags &= ~ImageFlagBits::Tracked;
    if (!image.HasFlag(ImageFlagBits::Sparse)) {
        if (image.cpu_addr < UNBACKED_BASE) {
            device_memory.UpdatePagesCachedCount(image.cpu_addr, image.guest_size_bytes, -1);
        }
        return;
    }
    ASSERT(True(image.flags & ImageFlagBits::Registered));
    const auto it = sparse_views.find(image_id);
    ASSERT(it != sparse_views.end());
    if (it == sparse_views.end()) {
        return;
    }
    for (const MapViewId map_id : it->second) {
        const ImageMapView& map = map_view_slots[map_id];
        device_memory.UpdatePagesCachedCount(map.cpu_addr, map.size, -1);
    }
}

// Last step for an image that is already untracked and unregistered. What refers to the image or
// its views is cut first, while the slots still exist; then the slots are freed. With immediate
// set the objects go with their slots, otherwise they move to the retired queues and outlive their
// ids for a while.
template <typename P>
void TextureCache<P>::DeleteImage(ImageId image_id, bool immediate) {
    Image& image = image_slots[image_id];
    if (image.was_rescaled) {
        used_memory -= GetScaledImageSizeBytes(image);
    }
    used_memory -= ImageFootprint(image);

    const GPUVAddr gpu_addr = image.gpu_addr;
    const auto alloc_it = alloc_by_gpu_addr.find(gpu_addr);
    if (alloc_it == alloc_by_gpu_addr.end()) {
        ASSERT_MSG(false, "Trying to delete an image alloc that does not exist in address 0x{:x}", gpu_addr);
        return;
    }
    const ImageAllocId alloc_id = alloc_it->second;
    std::vector<ImageId>& alloc_images = alloc_slots[alloc_id].images;
    const auto alloc_image_it = std::ranges::find(alloc_images, image_id);
    if (alloc_image_it == alloc_images.end()) {
        ASSERT_MSG(false, "Trying to delete an image that does not exist");
        return;
    }
    ASSERT_MSG(False(image.flags & ImageFlagBits::Tracked), "Image was not untracked");
    ASSERT_MSG(False(image.flags & ImageFlagBits::Registered), "Image was not unregistered");

    // Not by the Decoding flag: the first of two decodes of an image clears
    // it while the second is still queued.
    if (!decode_jobs.empty() || !unswizzle_queue.empty()) {
        DropAsyncWork(image_id);
    }
    DropQueuedDownloads(image_id);
    SetRenderTargetsDirty();
    const std::vector<ImageViewId> image_view_ids = image.view_ids;
    for (const ImageViewId view_id : image_view_ids) {
        // An empty id means no target in that slot. A stale one would send the next use of
        // render_targets to an erased view.
        std::ranges::replace(render_targets.color_buffer_ids, view_id, ImageViewId{});
        if (render_targets.depth_buffer_id == view_id) {
            render_targets.depth_buffer_id = ImageViewId{};
        }
    }
    // Cached descriptors and framebuffers go before the view slots do, so that no entry outlives
    // the view it names.
    RemoveImageViewReferences(image_view_ids);
    RemoveFramebuffers(image_view_ids);

    // Aliases are held on both sides, so this image must appear exactly once in each partner's
    // list. The partner's state is checked again afterwards because it may have lost its last
    // alias.
    for (const AliasedImage& alias : image.aliases) {
        ImageBase& other = image_slots[alias.id];
        const size_t removed =
            std::erase_if(other.aliases, [image_id](const AliasedImage& a) { return a.id == image_id; });
        other.CheckAliasState();
        ASSERT_MSG(removed == 1, "Invalid number of removed aliases: {}", removed);
    }
    for (const ImageId overlap_id : image.overlaps) {
        ImageBase& other = image_slots[overlap_id];
        const size_t removed = std::erase(other.overlaps, image_id);
        other.CheckBadOverlapState();
        ASSERT_MSG(removed == 1, "Invalid number of removed overlapps: {}", removed);
    }
    for (const ImageViewId view_id : image_view_ids) {
        if (!immediate) {
            retired_views.Push(std::move(view_slots[view_id]));
        }
        view_slots.Erase(view_id);
    }
    if (!immediate) {
        retired_images.Push(std::move(image_slots[image_id]));
    }
    image_slots.Erase(image_id);

    alloc_images.erase(std::ranges::find(alloc_images, image_id));
    // Several images can start at one GPU address and share an alloc, so the alloc and its address
    // entry go with the last of them.
    if (alloc_images.empty()) {
        alloc_slots.Erase(alloc_id);
        alloc_by_gpu_addr.erase(alloc_it);
    }
    ResetChannelViewCaches();
    // Loops that look images up clear this flag first and start again when they find it set, since
    // an id they already hold may name a deleted image.
    images_deleted = true;
}

// The entries are not matched against the deleted views: the caches of each active channel are
// made invalid as a whole. The entries themselves stay, so a reader must take CORRUPT_ID as not
// cached.
template <typename P>
void TextureCache<P>::ResetChannelViewCaches() {
    for (const u64 index : active_channel_ids) {
        TextureCacheChannelInfo& info = channel_storage[index];
        for (auto& entry : info.view_id_cache) {
            entry.second = CORRUPT_ID;
        }
        std::ranges::fill(info.tic_table_3d.read_bits, u64{0});
        std::ranges::fill(info.tic_table_compute.read_bits, u64{0});
    }
}

template <typename P>
void TextureCache<P>::RemoveImageViewReferences(std::span<const ImageViewId> removed_views) {
    for (const u64 index : active_channel_ids) {
        auto& views = channel_storage[index].views_by_descriptor;
        absl::erase_if(views, [&](const auto& entry) { return std::ranges::count(removed_views, entry.second) > 0; });
    }
}

// Framebuffers are keyed by their targets, so one removed view in a colour slot or the depth slot
// is enough to drop an entry. Framebuffers that use none of the removed views are kept.
template <typename P>
void TextureCache<P>::RemoveFramebuffers(std::span<const ImageViewId> removed_views) {
    const auto uses_removed = [&](const RenderTargets& key) {
        return std::ranges::any_of(key.color_buffer_ids,
                                   [&](ImageViewId id) { return std::ranges::count(removed_views, id) > 0; }) ||
               std::ranges::count(removed_views, key.depth_buffer_id) > 0;
    };
    absl::erase_if(framebuffers, [&](const auto& entry) {
        if (!uses_removed(entry.first)) {
            return false;
        }
        const FramebufferId framebuffer_id = entry.second;
        ASSERT(framebuffer_id);
        // Without this reset GetFramebuffer would go on returning the erased slot for as long as
        // render_targets_serial stands still.
        if (framebuffer_id == cached_framebuffer_id) {
            cached_framebuffer_id = FramebufferId{};
            cached_framebuffer_serial = 0;
        }
        // The framebuffer is retired even when DeleteImage runs with immediate set. Returning true
        // then drops the map entry whose slot has just been freed.
        retired_framebuffers.Push(std::move(framebuffer_slots[framebuffer_id]));
        framebuffer_slots.Erase(framebuffer_id);
        return true;
    });
}

} // namespace VideoCommon
