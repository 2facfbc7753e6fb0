// Keeping cached images and guest memory coherent both ways: CPU writes
// mark images stale, guest reads of GPU-written images get their bytes at
// once or when a fence is reached, and unmapped memory drops its images.
// Included by texture_cache.h.
#pragma once

#include <algorithm>
#include <array>

#include <boost/container/small_vector.hpp>

#include "video_core/texture_cache/image_swizzle.h"
#include "video_core/texture_cache/texture_cache_base.h"

namespace VideoCommon {

namespace detail {
// Image downloads of one commit share a staging buffer at 64-byte steps.
constexpr u64 AlignDownload(u64 size) noexcept {
    // Adding 63 and clearing the low six bits rounds up: 100 becomes 163, then 128, while 64 stays
    // 64 and 0 stays 0.
    return (size + 63) & ~u64{63};
}
} // namespace detail

// A CPU write only changes flags here; no bytes are read. GpuDirty is left as it is, so an image
// can be marked dirty on both sides.
template <typename P>
void TextureCache<P>::WriteMemory(VAddr device_addr, u64 size) {
    ForEachImageInRegion(device_addr, size, [this](ImageId image_id, Image& image) {
        // An image that is already stale needs nothing more: the write that marked it also ended
        // its tracking.
        if (image.HasFlag(ImageFlagBits::CpuDirty)) {
            return;
        }
        image.flags |= ImageFlagBits::CpuDirty;
        if (image.HasFlag(ImageFlagBits::Tracked)) {
            UntrackImage(image, image_id);
        }
    });
}

// Answers from the GpuDirty flags alone and changes none of them. A region without cached images
// gives false.
template <typename P>
bool TextureCache<P>::IsRegionGpuModified(VAddr device_addr, u64 size) {
    bool modified = false;
    ForEachImageInRegion(device_addr, size, [&modified](ImageId, Image& image) {
        modified |= image.HasFlag(ImageFlagBits::GpuDirty);
        return modified;
    });
    return modified;
}

// Widens the requested range to cover the whole of each GPU-written image it touches, and returns
// nothing if there is none. A request for 0x1000 to 0x2000 that touches such an image at 0x800 to
// 0x3000 yields 0x800 to 0x3000. Calling it has side effects: it marks the images and their views
// for later flushes.
template <typename P>
auto TextureCache<P>::GetFlushArea(VAddr device_addr, u64 size) -> std::optional<FlushArea> {
    std::optional<FlushArea> area;
    ForEachImageInRegion(device_addr, size, [&](ImageId, Image& image) {
        if (!image.HasFlag(ImageFlagBits::GpuDirty)) {
            return;
        }
        if (!area) {
            area = FlushArea{device_addr, device_addr + size, true};
        }
        area->start_address = std::min(area->start_address, image.cpu_addr);
        area->end_address = std::max(area->end_address, image.cpu_end_addr);
        // The next binding of these views as render targets queues a
        // download, so the following flush of the area need not wait.
        for (const ImageViewId view_id : image.view_ids) {
            view_slots[view_id].flags |= ImageViewFlagBits::EagerDownload;
        }
        // The old forced_flush value must be read before it is set below. The area is preemptive
        // only if each GPU-written image in it was already flagged by then, so the first request
        // that meets a fresh image gets false and a repeat of it can get true.
        area->preemptive = area->preemptive && image.info.forced_flush;
        image.info.forced_flush = true;
    });
    return area;
}

// Writes GPU results back within this call, unlike the queued downloads, which wait for a fence.
// Images that IsSafeDownload refuses are left out and keep their flags.
template <typename P>
void TextureCache<P>::DownloadMemory(VAddr device_addr, u64 size) {
    boost::container::small_vector<ImageId, 16> images;
    ForEachImageInRegion(device_addr, size, [&images](ImageId image_id, Image& image) {
        if (!image.IsSafeDownload()) {
            return;
        }
        // Cleared while collecting, so that a later download of the same region does not write
        // this image again unless the GPU modifies it in between.
        image.flags &= ~ImageFlagBits::GpuDirty;
        images.push_back(image_id);
    });
    // Oldest first: where images overlap, the newest data is written last.
    std::ranges::sort(images, [this](ImageId lhs, ImageId rhs) {
        return image_slots[lhs].modified_tick < image_slots[rhs].modified_tick;
    });
    for (const ImageId image_id : images) {
        WriteBackImage(image_slots[image_id]);
    }
}

// Removes the images of a device range from the cache altogether, whereas UnmapGPUMemory keeps
// them and only flags them.
template <typename P>
void TextureCache<P>::UnmapMemory(VAddr device_addr, u64 size) {
    boost::container::small_vector<ImageId, 16> images;
    // Ids are gathered first because unregistering and deleting would alter the lists while the
    // walk is still going through them.
    ForEachImageInRegion(device_addr, size, [&images](ImageId image_id, Image&) { images.push_back(image_id); });
    for (const ImageId image_id : images) {
        Image& image = image_slots[image_id];
        // Tracking ends while the image is still registered and its slot is still valid.
        if (image.HasFlag(ImageFlagBits::Tracked)) {
            UntrackImage(image, image_id);
        }
        UnregisterImage(image_id);
        DeleteImage(image_id, false);
    }
}

// Works on GPU virtual addresses in one address space; an id without storage is ignored. The
// images stay in their slots, marked as stale and unmapped.
template <typename P>
void TextureCache<P>::UnmapGPUMemory(u64 address_space_id, GPUVAddr gpu_addr, u64 size) {
    const std::optional<u64> storage = getStorageID(address_space_id);
    if (!storage) {
        return;
    }
    // Each address space owns two neighbouring tables, and the one at the even position is
    // searched here.
    const GpuPageMap& pages = gpu_page_tables[2 * *storage];
    boost::container::small_vector<ImageId, 16> images;
    ForEachPage(gpu_addr, size, [&](u64 page) {
        const auto it = pages.find(page);
        if (it == pages.end()) {
            return;
        }
        for (const ImageId image_id : it->second) {
            Image& image = image_slots[image_id];
            // An image is listed under each page it covers, so ScanMarked keeps it from being
            // collected twice. The range test is needed because sharing a page does not mean
            // overlapping: both ranges exclude their end, so an image starting exactly at gpu_addr
            // + size is skipped.
            if (image.HasFlag(ImageFlagBits::ScanMarked) ||
                !(image.gpu_addr < gpu_addr + size && gpu_addr < image.gpu_addr + image.guest_size_bytes)) {
                continue;
            }
            image.flags |= ImageFlagBits::ScanMarked;
            images.push_back(image_id);
        }
    });
    for (const ImageId image_id : images) {
        Image& image = image_slots[image_id];
        // The mark has to be removed from each collected image, or the next scan would pass over
        // it.
        image.flags &= ~ImageFlagBits::ScanMarked;
        if (!image.HasFlag(ImageFlagBits::CpuDirty)) {
            image.flags |= ImageFlagBits::CpuDirty;
            if (image.HasFlag(ImageFlagBits::Tracked)) {
                UntrackImage(image, image_id);
            }
        }
        image.flags |= ImageFlagBits::Unmapped;
    }
}

// Records one copy into two destinations: the caller's buffer and a staging buffer whose bytes
// PopAsyncFlushes later writes to gpu_addr. The download_slots entry made here lives until that
// delivery erases it.
template <typename P>
void TextureCache<P>::DownloadImageIntoBuffer(Image* image, BufferHandle buffer, u64 buffer_offset,
                                              std::span<const BufferImageCopy> copies, GPUVAddr gpu_addr,
                                              u64 size) {
    const Common::SlotId slot =
        download_slots.Insert(BufferDownload{gpu_addr, size, current_address_space});
    // The index is taken before the staging buffer is appended below, so it names that new
    // element: 0 for an empty list.
    uncommitted_downloads.push_back(
        PendingDownload{.is_image = false, .staging_index = uncommitted_staging.size(), .slot = slot});
    StagingBufferRef& staging = uncommitted_staging.emplace_back(runtime.DownloadStagingBuffer(size, true));
    std::array<BufferHandle, 2> buffers{buffer, staging.buffer};
    std::array<decltype(StagingBufferRef::offset), 2> offsets{buffer_offset, staging.offset};
    image->DownloadMemory(std::span{buffers}, std::span{offsets}, copies);
}

// Closes the current batch. Buffer downloads have already been recorded with their own staging
// buffers; queued images are recorded only now, packed into one shared buffer. Images of 100 and
// 200 bytes need 128 + 256 = 384 bytes and start at 0 and 128.
template <typename P>
void TextureCache<P>::CommitAsyncFlushes() {
    // Every fence gets exactly one batch, empty or not.
    u64 total_size = 0; // 64-bit: many large images may be downloaded at one fence
    bool any_image = false;
    for (PendingDownload& download : uncommitted_downloads) {
        if (!download.is_image) {
            continue;
        }
        any_image = true;
        total_size += detail::AlignDownload(image_slots[download.slot].unswizzled_size_bytes);
        // The shared buffer is appended after both loops, and nothing else is appended in between,
        // so the current size is its future index for each image.
        download.staging_index = uncommitted_staging.size();
    }
    if (any_image) {
        StagingBufferRef staging = runtime.DownloadStagingBuffer(total_size, true);
        const u64 base_offset = staging.offset;
        for (PendingDownload& download : uncommitted_downloads) {
            if (!download.is_image) {
                continue;
            }
            Image& image = image_slots[download.slot];
            const BufferImageCopies copies = FullDownloadCopies(image.info);
            // Stored relative to the start of the allocation, since delivery indexes the mapped
            // span and not the whole underlying buffer.
            download.staging_offset = staging.offset - base_offset;
            image.DownloadMemory(staging, std::span<const BufferImageCopy>{copies.data(), copies.size()});
            // The step must match the rounding used for total_size, or later images would run past
            // the allocation.
            staging.offset += detail::AlignDownload(image.unswizzled_size_bytes);
        }
        uncommitted_staging.push_back(std::move(staging));
    }
    committed_downloads.push_back(std::move(uncommitted_downloads));
    committed_staging.push_back(std::move(uncommitted_staging));
    // A moved-from vector has unspecified contents, so both lists are cleared explicitly before
    // the next batch.
    uncommitted_downloads.clear();
    uncommitted_staging.clear();
}

// Delivers one committed batch per call, so it must be called once per fence and only after the
// GPU has finished that batch.
template <typename P>
void TextureCache<P>::PopAsyncFlushes() {
    if (committed_downloads.empty()) {
        return;
    }
    // An empty batch still occupies a place in both queues; popping them together keeps downloads
    // and staging buffers paired.
    if (committed_downloads.front().empty()) {
        committed_downloads.pop_front();
        committed_staging.pop_front();
        return;
    }
    std::vector<StagingBufferRef> staging_list = std::move(committed_staging.front());
    const std::vector<PendingDownload>& downloads = committed_downloads.front();
    for (auto it = downloads.rbegin(); it != downloads.rend(); ++it) {
        const PendingDownload& download = *it;
        if (download.staging_index >= staging_list.size()) {
            continue;
        }
        const std::span<u8> mapped = staging_list[download.staging_index].mapped_span;
        if (!download.is_image) {
            // Into the address space the download was queued in, not the one
            // bound now.
            const BufferDownload& target = download_slots[download.slot];
            if (Tegra::MemoryManager* const memory = AddressSpaceMemory(target.address_space)) {
                // The length is limited to the mapped span, so the copy cannot read beyond the
                // staging buffer.
                memory->WriteBlockUnsafe(target.gpu_address, mapped.data(),
                                         std::min<u64>(target.byte_size, mapped.size()));
            }
            download_slots.Erase(download.slot);
            continue;
        }
        // The image was deleted after the commit: nothing to write back.
        if (!download.slot || download.staging_offset > mapped.size()) {
            continue;
        }
        const Image& image = image_slots[download.slot];
        Tegra::MemoryManager* const memory = AddressSpaceMemory(image.address_space);
        if (memory == nullptr) {
            continue;
        }
        const BufferImageCopies copies = FullDownloadCopies(image.info);
        SwizzleImage(*memory, image.gpu_addr, image.info,
                     std::span<const BufferImageCopy>{copies.data(), copies.size()},
                     std::span<const u8>{mapped.subspan(download.staging_offset)}, swizzle_scratch);
    }
    for (StagingBufferRef& staging : staging_list) {
        staging_to_free.push_back(std::move(staging));
    }
    // The loop above reads the batch through a reference to the front element, so it can be popped
    // only at the end.
    committed_downloads.pop_front();
    committed_staging.pop_front();
}

// Downloads of a deleted image are dropped: pending ones leave the list,
// committed ones keep their place in the shared staging buffer and are
// skipped at delivery.
template <typename P>
void TextureCache<P>::DropQueuedDownloads(ImageId image_id) {
    // The is_image test matters because a buffer download's slot belongs to download_slots and may
    // happen to equal an image id.
    std::erase_if(uncommitted_downloads, [image_id](const PendingDownload& download) {
        return download.is_image && download.slot == image_id;
    });
    for (std::vector<PendingDownload>& batch : committed_downloads) {
        for (PendingDownload& download : batch) {
            if (download.is_image && download.slot == image_id) {
                download.slot = ImageId{};
            }
        }
    }
}

} // namespace VideoCommon
