// The buffer cache's traffic with guest memory: uploads of CPU-written
// pages, CPU write notices, GPU write marks, synchronous downloads and the
// region queries. Part of the template's body (see buffer_cache.h).
#pragma once

#include <algorithm>
#include <cstring>

#include "common/settings.h"
#include "video_core/buffer_cache/buffer_cache_base.h"

namespace VideoCommon {

// Moves data between guest memory and the cache's buffers and keeps the written marks in step. The
// tracker holds CPU-written and GPU-written state by page, while gpu_written_ranges holds the
// exact bytes the GPU wrote, so downloads take page runs first and then cut them to bytes. Uploads
// consume the CPU-written marks and pass through a staging buffer into the host buffer. Downloads
// go the other way and wait for the GPU before guest memory is written. SynchronizeBuffer answers
// true when nothing had to be uploaded.
template <typename P>
bool BufferCache<P>::SynchronizeBuffer(Buffer& buffer, u64 address, u32 size) {
    upload_copies.clear();
    if (size == 0) {
        return true;
    }
    u64 total_size_bytes = 0;
    tracker.TakeUploadRanges(address, size, [&](u64 range_address, u64 range_size) {
        upload_copies.push_back(BufferCopy{
            .src_offset = total_size_bytes,
            .dst_offset = range_address - buffer.DeviceAddress(),
            .size = range_size,
        });
        total_size_bytes += range_size;
    });
    if (total_size_bytes == 0) {
        return true;
    }
    UploadMemory(buffer, total_size_bytes, std::span(upload_copies.data(), upload_copies.size()));
    copies_need_barrier = true;
    return false;
}

template <typename P>
void BufferCache<P>::UploadMemory(Buffer& buffer, u64 total_size_bytes, std::span<BufferCopy> copies) {
    MappedUploadMemory(buffer, total_size_bytes, copies);
}

template <typename P>
void BufferCache<P>::MappedUploadMemory(Buffer& buffer, u64 total_size_bytes, std::span<BufferCopy> copies) {
    auto staging = runtime.UploadStagingBuffer(total_size_bytes);
    const std::span<u8> staging_pointer = staging.mapped_span;
    for (BufferCopy& copy : copies) {
        const u64 device_address = buffer.DeviceAddress() + copy.dst_offset;
        // The upload overwrites whole pages of the buffer, so with readback on, GPU-written bytes
        // there go to guest memory first and come back with the read below.
        if (Settings::values.enable_gpu_buffer_readback.GetValue()) {
            DownloadBufferMemory(buffer, device_address, copy.size);
        }
        device_memory.ReadBlockUnsafe(device_address, staging_pointer.data() + copy.src_offset, copy.size);
        // The mapped span starts at this allocation, but the copy command counts from the start of
        // the staging buffer. The offset is therefore rebased only after the read above has used
        // it.
        copy.src_offset += staging.offset;
    }
    const bool can_reorder = runtime.CanReorderUpload(buffer, copies);
    runtime.CopyBuffer(buffer.Handle(), staging.buffer, copies, true, can_reorder);
}

// A CPU write supersedes GPU data in the range: pending downloads and byte marks go first, then
// the pages are marked for the next upload.
template <typename P>
void BufferCache<P>::WriteMemory(u64 address, u64 size) {
    if (size == 0) {
        return;
    }
    if (tracker.AnyGpuWritten(address, size)) {
        ClearDownload(address, size);
        gpu_written_ranges.Subtract(address, size);
    }
    tracker.MarkCpuWritten(address, size);
}

template <typename P>
void BufferCache<P>::CachedWriteMemory(u64 address, u64 size) {
    if (!IsRegionRegistered(address, size)) {
        return;
    }
    // CPU marks cover whole pages, so GPU data beside the write matters too. With 4 KiB pages, a
    // 0x10-byte write at 0x1234 checks 0x1000 to 0x2000.
    const u64 aligned_start = AlignDown(address, DEVICE_PAGESIZE);
    const u64 aligned_end = AlignUp(address + size, DEVICE_PAGESIZE);
    if (!IsRegionGpuModified(aligned_start, aligned_end - aligned_start)) {
        WriteMemory(address, size);
        return;
    }
    // Push the CPU's bytes into the buffers so the GPU-written data around
    // them survives.
    const std::span<u8> bytes = CopyScratch(size);
    device_memory.ReadBlockUnsafe(address, bytes.data(), size);
    InlineMemoryImplementation(address, size, bytes);
}

// True means the range touches GPU-written pages and no mark was changed. False means the write
// was recorded, or no buffer is registered there.
template <typename P>
bool BufferCache<P>::OnCPUWrite(u64 address, u64 size) {
    if (!IsRegionRegistered(address, size)) {
        return false;
    }
    if (tracker.AnyGpuWritten(address, size)) {
        return true;
    }
    WriteMemory(address, size);
    return false;
}

template <typename P>
void BufferCache<P>::MarkWrittenBuffer(BufferId buffer_id, u64 address, u32 size) {
    // The tick is stamped even for an empty range; only the range marks below need a size.
    buffer_slots[buffer_id].gpu_write_tick = runtime.CurrentTick();
    if (size == 0) {
        return;
    }
    tracker.MarkGpuWritten(address, size);
    gpu_written_ranges.Add(address, size);
    uncommitted_written_ranges.Add(address, size);
}

template <typename P>
void BufferCache<P>::DownloadBufferMemory(Buffer& buffer) {
    DownloadBufferMemory(buffer, buffer.DeviceAddress(), buffer.SizeBytes());
}

template <typename P>
void BufferCache<P>::DownloadBufferMemory(Buffer& buffer, u64 address, u64 size) {
    // Only the buffer's own bytes: runs beyond it belong to other buffers.
    const u64 begin = std::max(address, buffer.DeviceAddress());
    const u64 end = std::min(address + ClippedSize(address, size), buffer.EndAddress());
    if (begin >= end) {
        return;
    }
    boost::container::small_vector<BufferCopy, 1> copies;
    u64 total_size_bytes = 0;
    // Taking a page run clears its GPU-written bits, so its byte ranges must be collected here,
    // before the Subtract below removes them. A page run without marked bytes adds no copy.
    tracker.TakeDownloadRanges(begin, end - begin, [&](u64 range_address, u64 range_size) {
        gpu_written_ranges.ForEachInRange(range_address, range_size, [&](u64 start, u64 stop) {
            copies.push_back(BufferCopy{
                .src_offset = start - buffer.DeviceAddress(),
                .dst_offset = total_size_bytes,
                .size = stop - start,
            });
            // Each run starts at an aligned place in staging. If the alignment were 64, a 100-byte
            // run would advance the total by 128.
            total_size_bytes += AlignUp(stop - start, DOWNLOAD_ALIGNMENT);
        });
        ClearDownload(range_address, range_size);
        gpu_written_ranges.Subtract(range_address, range_size);
    });
    if (total_size_bytes == 0) {
        return;
    }
    auto staging = runtime.DownloadStagingBuffer(total_size_bytes, false);
    for (BufferCopy& copy : copies) {
        copy.dst_offset += staging.offset;
        buffer.MarkUsage(copy.src_offset, copy.size);
    }
    runtime.CopyBuffer(staging.buffer, buffer.Handle(), std::span<const BufferCopy>(copies.data(), copies.size()),
                       true, false);
    // The mapped span holds the GPU's data only once the copy has executed, so this call blocks
    // until then.
    runtime.Finish();
    for (const BufferCopy& copy : copies) {
        // Takes the staging offset off again, as the span starts at the allocation: with offset
        // 0x400, a copy at 0x440 is read from span position 0x40.
        const u8* const source = staging.mapped_span.data() + (copy.dst_offset - staging.offset);
        device_memory.WriteBlockUnsafe(buffer.DeviceAddress() + copy.src_offset, source, copy.size);
    }
}

template <typename P>
void BufferCache<P>::DownloadMemory(u64 address, u64 size) {
    size = ClippedSize(address, size);
    ForEachBufferInRange(address, size, [&](BufferId, Buffer& buffer) {
        DownloadBufferMemory(buffer, address, size);
        // False keeps the walk going, so each buffer in the range downloads its own part.
        return false;
    });
}

// Drops the range from the download records only. The tracker's bits and gpu_written_ranges stay,
// so callers that replace the data must also subtract it there.
template <typename P>
void BufferCache<P>::ClearDownload(u64 address, u64 size) {
    async_download_ranges.DeleteAll(address, size);
    uncommitted_written_ranges.Subtract(address, size);
    for (Common::RangeSet<u64>& committed : committed_written_ranges) {
        committed.Subtract(address, size);
    }
}

template <typename P>
bool BufferCache<P>::IsRegionRegistered(u64 address, u64 size) {
    // The first buffer on the range's pages decides.
    size = ClippedSize(address, size);
    bool registered = false;
    ForEachBufferInRange(address, size, [&](BufferId, Buffer& buffer) {
        // Sharing a page is not enough; the bytes themselves must overlap.
        registered = buffer.Overlaps(address, size);
        return true;
    });
    return registered;
}

// Exact to the byte, unlike the tracker's page test, so callers that care about whole pages must
// align the range first.
template <typename P>
bool BufferCache<P>::IsRegionGpuModified(u64 address, u64 size) {
    bool modified = false;
    gpu_written_ranges.ForEachInRange(address, size, [&](u64, u64) { modified = true; });
    return modified;
}

// Answers by page, and asking creates the tracker's regions for the range.
template <typename P>
bool BufferCache<P>::IsRegionCpuModified(u64 address, u64 size) {
    return tracker.AnyCpuWritten(address, size);
}

template <typename P>
void BufferCache<P>::FlushCachedWrites() {
    tracker.PromoteDeferredWrites();
}

template <typename P>
std::span<u8> BufferCache<P>::CopyScratch(size_t size) {
    if (copy_scratch.size() < size) {
        // Growing replaces the storage without keeping its contents and leaves earlier spans
        // dangling. Finish with one span before requesting another.
        copy_scratch = std::vector<u8>(size);
    }
    return std::span<u8>(copy_scratch.data(), size);
}

} // namespace VideoCommon
