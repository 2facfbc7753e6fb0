// Bringing CPU-written images up to date from guest memory: at once
// through a staging buffer, through the "TextureDecoder" worker for CPU
// decodes, or over several frames for huge 3D BCn textures unswizzled on
// the GPU. Included by texture_cache.h.
#pragma once

#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

#include "common/assert.h"
#include "common/logging/log.h"
#include "video_core/cache_types.h"
#include "video_core/surface.h"
#include "video_core/texture_cache/image_convert.h"
#include "video_core/texture_cache/image_swizzle.h"
#include "video_core/texture_cache/texture_cache_base.h"

namespace VideoCommon {

// Picks one upload route for a CpuDirty image, tested in order: the CPU decode worker, the
// frame-by-frame unswizzle, then an upload within this call. The first two just queue work here;
// TickAsyncDecode and TickAsyncUnswizzle upload it later, and Decoding stays set until then.
template <typename P>
void TextureCache<P>::RefreshContents(Image& image, ImageId image_id) {
    if (!image.HasFlag(ImageFlagBits::CpuDirty)) {
        return;
    }
    // Cleared before guest memory is read, so that a mark set again during the upload is not wiped
    // afterwards.
    image.flags &= ~ImageFlagBits::CpuDirty;
    if (!image.HasFlag(ImageFlagBits::Tracked)) {
        TrackImage(image, image_id);
    }
    if (image.info.samples > 1 && !runtime.CanUploadMSAA()) {
        LOG_WARNING(HW_GPU, "MSAA image uploads are not implemented");
        runtime.TransitionImageLayout(image);
        return;
    }
    if (gpu_memory == nullptr) {
        return; // no bound channel to read guest memory through
    }
    if (image.HasFlag(ImageFlagBits::AsyncDecode)) {
        QueueAsyncDecode(image, image_id);
        return;
    }
    // The limits are taken once, when the cache is built: 0 means the
    // asynchronous unswizzle is off.
    const ImageInfo& info = image.info;
    // With a single level, every slice has the same size, which the slice arithmetic of
    // TickAsyncUnswizzle relies on.
    if (unswizzle_min_size != 0 && ZirerOvod::Surface::IsPixelFormatBCn(info.format) &&
        info.type == ImageType::e3D && info.resources.levels == 1 && info.resources.layers == 1 &&
        MapSizeBytes(image) >= unswizzle_min_size && !image.HasFlag(ImageFlagBits::GpuDirty)) {
        QueueAsyncUnswizzle(image, image_id);
        return;
    }
    StagingBufferRef staging = runtime.UploadStagingBuffer(MapSizeBytes(image), false);
    UploadImageContents(image, staging);
}

// Returns a direct view when guest memory offers one for the whole range, else a copy in
// swizzle_scratch. That copy lasts until the next call that refills the scratch, so use the span
// before asking for another image. A zero size gives an empty span.
template <typename P>
std::span<const u8> TextureCache<P>::GuestBytes(const Image& image) {
    const u64 size = image.guest_size_bytes;
    if (size == 0) {
        return {};
    }
    if (const u8* const direct = gpu_memory->GetSpan(image.gpu_addr, size)) {
        return {direct, size};
    }
    swizzle_scratch.resize_destructive(size);
    gpu_memory->ReadBlockUnsafe(image.gpu_addr, swizzle_scratch.data(), size);
    return swizzle_scratch.span();
}

template <typename P>
void TextureCache<P>::UploadImageContents(Image& image, StagingBufferRef& staging) {
    const std::span<u8> mapped = staging.mapped_span;
    if (image.HasFlag(ImageFlagBits::GpuDecodeUpload)) {
        // The GPU decodes the guest bytes: copy them as they are. Other
        // caches are flushed for the range, this one is not.
        gpu_memory->ReadBlock(image.gpu_addr, mapped.data(), mapped.size(), CacheType::NoTextureCache);
        const SwizzleParametersList swizzles = FullUploadSwizzles(image.info);
        runtime.AccelerateImageUpload(image, staging, std::span{swizzles.data(), swizzles.size()}, 0, 0);
        return;
    }
    const std::span<const u8> guest = GuestBytes(image);
    if (image.HasFlag(ImageFlagBits::Converted)) {
        // The guest span may already live in swizzle_scratch, so the unswizzled blocks need a
        // buffer of their own before conversion writes to the staging memory.
        unswizzle_scratch.resize_destructive(image.unswizzled_size_bytes);
        BufferImageCopies copies =
            UnswizzleImage(*gpu_memory, image.gpu_addr, image.info, guest, unswizzle_scratch.span());
        // ConvertImage takes the copies as a mutable span and so runs before UploadMemory, which
        // must see the list as the conversion leaves it.
        ConvertImage(unswizzle_scratch.span(), image.info, mapped, std::span{copies.data(), copies.size()});
        image.UploadMemory(staging, std::span<const BufferImageCopy>{copies.data(), copies.size()});
        return;
    }
    const BufferImageCopies copies = UnswizzleImage(*gpu_memory, image.gpu_addr, image.info, guest, mapped);
    image.UploadMemory(staging, std::span<const BufferImageCopy>{copies.data(), copies.size()});
}

// Guest memory is read and unswizzled here, on the calling thread; the worker does the conversion
// alone and touches neither gpu_memory nor the image.
template <typename P>
void TextureCache<P>::QueueAsyncDecode(Image& image, ImageId image_id) {
    ASSERT(image.HasFlag(ImageFlagBits::Converted));
    LOG_INFO(HW_GPU, "Queuing async texture decode");
    image.flags |= ImageFlagBits::Decoding;
    // The context sits behind a unique_ptr, so this raw pointer stays good when decode_jobs grows
    // or drops other entries.
    AsyncDecodeContext* const context = decode_jobs.emplace_back(std::make_unique<AsyncDecodeContext>()).get();
    context->image_id = image_id;

    // A buffer per job: the shared unswizzle_scratch could be refilled by the next upload while
    // the worker still reads it.
    std::vector<u8> input(image.unswizzled_size_bytes);
    BufferImageCopies copies = UnswizzleImage(*gpu_memory, image.gpu_addr, image.info, GuestBytes(image), input);
    const u64 output_size = MapSizeBytes(image);
    // The job owns everything it reads; the context outlives it (the
    // context is released only once complete, and the cache stops the
    // worker before its own members go).
    decode_worker.QueueWork([context, info = image.info, input = std::move(input), copies = std::move(copies),
                             output_size]() mutable {
        context->decoded.resize_destructive(output_size);
        ConvertImage(input, info, context->decoded.span(), std::span{copies.data(), copies.size()});
        // The decoded bytes are written without the lock. That works because TickAsyncDecode looks
        // at them only after it has seen complete under this mutex, and complete is set last.
        std::scoped_lock lock{context->mutex};
        context->copies = std::move(copies);
        context->complete = true;
    });
}

// Polls the jobs without waiting for unfinished ones, so a later job that is done uploads before
// an earlier one that is not.
template <typename P>
void TextureCache<P>::TickAsyncDecode() {
    for (auto it = decode_jobs.begin(); it != decode_jobs.end();) {
        AsyncDecodeContext& context = **it;
        {
            // The inner scope releases the lock before erase destroys the context, mutex included.
            std::scoped_lock lock{context.mutex};
            if (!context.complete) {
                ++it;
                continue;
            }
            if (context.image_id) { // cleared when the image was deleted meanwhile
                Image& image = image_slots[context.image_id];
                StagingBufferRef staging = runtime.UploadStagingBuffer(MapSizeBytes(image), false);
                const size_t size = std::min(context.decoded.size(), staging.mapped_span.size());
                std::memcpy(staging.mapped_span.data(), context.decoded.data(), size);
                image.UploadMemory(staging,
                                   std::span<const BufferImageCopy>{context.copies.data(), context.copies.size()});
                image.flags &= ~ImageFlagBits::Decoding;
            }
        }
        it = decode_jobs.erase(it);
    }
}

// Decoding doubles as the queued mark, so an image has at most one task here. No staging memory is
// taken yet; StartUnswizzle does that once the task reaches the front.
template <typename P>
void TextureCache<P>::QueueAsyncUnswizzle(Image& image, ImageId image_id) {
    if (image.HasFlag(ImageFlagBits::Decoding)) {
        return; // already queued
    }
    image.flags |= ImageFlagBits::Decoding;
    unswizzle_queue.push_back(PendingUnswizzle{.image_id = image_id, .info = image.info});
}

template <typename P>
void TextureCache<P>::StartUnswizzle(PendingUnswizzle& task, Image& image) {
    const ImageInfo& info = task.info;
    task.total_bytes = MapSizeBytes(image);
    // Requested as deferred, since the task fills it over several ticks; it is held until
    // FreeDeferredStagingBuffer is called.
    task.staging = runtime.UploadStagingBuffer(task.total_bytes, true);
    const u64 bytes_per_block = ZirerOvod::Surface::BitsPerBlock(info.format) / 8;
    // BCn blocks cover 4x4 texels, so extents round up to whole blocks: 130x64 at 8 bytes per
    // block is 8 * 33 * 16 = 4224 bytes. The tick divides by this value, so width and height must
    // not be 0.
    task.slice_bytes = bytes_per_block * ((u64{info.size.width} + 3) / 4) * ((u64{info.size.height} + 3) / 4);
    task.bytes_uploaded = 0;
    task.started = true;
}

// Advances the front task by one step per call: read some guest bytes, then dispatch the slices
// that are complete. Later tasks wait until the front one is finished.
template <typename P>
void TextureCache<P>::TickAsyncUnswizzle() {
    if (unswizzle_queue.empty()) {
        return;
    }
    if (unswizzle_pause > 0) {
        --unswizzle_pause;
        return;
    }
    PendingUnswizzle& task = unswizzle_queue.front();
    Image& image = image_slots[task.image_id];
    if (!task.started) {
        StartUnswizzle(task, image);
    }
    const u64 slice_bytes = task.slice_bytes;
    if (task.bytes_read < task.total_bytes) {
        const u64 left = task.total_bytes - task.bytes_read;
        u64 size = left;
        // With a limit of 10000 bytes, slices of 4096 give a read of 8192. Slices of 16384 would
        // round down to 0 and never progress, hence the minimum of one slice.
        if (size > unswizzle_stream_bytes) {
            // Whole slices, at least one, and never past the image.
            size = std::max((unswizzle_stream_bytes / slice_bytes) * slice_bytes, slice_bytes);
            size = std::min(size, left);
        }
        // Source and destination use the same offset, so the staging buffer grows into a plain
        // copy of the swizzled image across ticks.
        gpu_memory->ReadBlock(image.gpu_addr + task.bytes_read, task.staging.mapped_span.data() + task.bytes_read,
                              size, CacheType::All);
        task.bytes_read += size;
    }
    const u64 depth = task.info.size.depth;
    const u64 ready = (task.bytes_read - task.bytes_uploaded) / slice_bytes;
    const u64 done = task.bytes_uploaded / slice_bytes;
    const bool all_read = task.bytes_read >= task.total_bytes;
    // Waits for a full chunk until everything is read, then also sends a shorter rest: 20 slices
    // read at once with a chunk of 8 go out as 8, 8 and 4 over three ticks.
    if (ready >= unswizzle_chunk_slices || (ready > 0 && all_read)) {
        // The comparison keeps depth - done from wrapping around when no slices are left.
        const u64 count = std::min({depth > done ? depth - done : 0, u64{unswizzle_chunk_slices}, ready});
        if (count > 0) {
            const SwizzleParametersList swizzles = FullUploadSwizzles(task.info);
            runtime.AccelerateImageUpload(image, task.staging, std::span{swizzles.data(), swizzles.size()},
                                          static_cast<u32>(done), static_cast<u32>(count));
            task.bytes_uploaded += count * slice_bytes;
        }
    }
    if (task.bytes_uploaded / slice_bytes >= depth && all_read) {
        // Must come before pop_front, which destroys the task this reference points to.
        runtime.FreeDeferredStagingBuffer(task.staging);
        image.flags &= ~ImageFlagBits::Decoding;
        unswizzle_queue.pop_front();
        // The next four calls only count down, which spaces out consecutive large uploads.
        unswizzle_pause = 4;
    }
}

// Readies the image for a DMA copy, marks it as used in this frame, and returns the level and
// layer that start at gpu_addr, or nothing when none does.
template <typename P>
std::optional<SubresourceBase> TextureCache<P>::PrepareDmaImage(ImageId image_id, GPUVAddr gpu_addr,
                                                                bool mark_as_modified) {
    const std::optional<SubresourceBase> base = image_slots[image_id].TryFindBase(gpu_addr);
    PrepareImage(image_id, mark_as_modified, false);
    lru.Touch(image_slots[image_id].lru_slot, current_frame);
    return base;
}

// Only describes the copy and leaves running it to the caller. The pointer refers into
// image_slots, so it is good only as long as that slot is.
template <typename P>
auto TextureCache<P>::DmaBufferImageCopy(const Tegra::DMA::ImageCopy& copy_info,
                                         const Tegra::DMA::BufferOperand& buffer_operand,
                                         const Tegra::DMA::ImageOperand& image_operand, ImageId image_id,
                                         bool modifies_image) -> std::pair<Image*, BufferImageCopy> {
    // Ids come from the DMA lookup, which only answers images holding the
    // address; a missing base still gives level and layer 0.
    const SubresourceBase base =
        PrepareDmaImage(image_id, image_operand.address, modifies_image).value_or(SubresourceBase{});
    Image& image = image_slots[image_id];
    // The copy engine counts in its own units, the image in blocks.
    const u64 bytes_per_block = ZirerOvod::Surface::BitsPerBlock(image.info.format) / 8;
    // Rescales a horizontal count by bytes: 64 units of 4 bytes are 256 bytes, or 16 blocks of 16
    // bytes. The product is taken in 64 bits so that it cannot overflow, and the division rounds
    // down.
    const auto convert = [&](u32 value) {
        return static_cast<u32>(u64{image_operand.bytes_per_pixel} * value / bytes_per_block);
    };
    BufferImageCopy copy{
        .buffer_offset = 0,
        .buffer_size = u64{buffer_operand.pitch} * buffer_operand.height,
        .buffer_row_length = convert(buffer_operand.pitch),
        .buffer_image_height = buffer_operand.height,
        .image_subresource = {.base_level = base.level, .base_layer = base.layer, .num_layers = 1},
        .image_offset = {static_cast<s32>(convert(image_operand.x)), static_cast<s32>(image_operand.y), 0},
        .image_extent = {convert(copy_info.length_x), copy_info.length_y, 1},
    };
    return {&image, copy};
}

// Queued uploads of a deleted image are dropped, so that none lands in the
// slot's next image: a decode still running finishes and is discarded by
// the frame tick, an unswizzle task goes with its staging buffer.
template <typename P>
void TextureCache<P>::DropAsyncWork(ImageId image_id) {
    for (const std::unique_ptr<AsyncDecodeContext>& context : decode_jobs) {
        if (context->image_id == image_id) {
            // The context cannot be erased here, because the worker may still write through its
            // raw pointer; an empty id makes the tick skip the upload.
            context->image_id = ImageId{};
        }
    }
    std::erase_if(unswizzle_queue, [&](PendingUnswizzle& task) {
        if (task.image_id != image_id) {
            return false;
        }
        // A task that has not started has no staging buffer to give back.
        if (task.started) {
            runtime.FreeDeferredStagingBuffer(task.staging);
        }
        return true;
    });
}

} // namespace VideoCommon
