// Flush areas and the asynchronous downloads of GPU-written data that the
// fences drive: each fence commits the GPU-to-staging copies of everything
// marked since the last commit, and its release writes them to guest
// memory, skipping what the CPU overwrote meanwhile. Part of the
// template's body (see buffer_cache.h).
#pragma once

#include <algorithm>

#include "video_core/buffer_cache/buffer_cache_base.h"

namespace VideoCommon {

// Rounds the range out to whole pages: with 4 KiB pages, 0x100 bytes at 0x1234 become 0x1000 to
// 0x2000. The area is preemptive if a preflush mark already touches the range or if the GPU has
// not modified the pages. Without an earlier mark the call leaves one, so a second query of the
// same range gets a different answer.
template <typename P>
std::optional<FlushArea> BufferCache<P>::GetFlushArea(u64 address, u64 size) {
    FlushArea area{
        .start_address = AlignDown(address, DEVICE_PAGESIZE),
        .end_address = AlignUp(address + size, DEVICE_PAGESIZE),
        .preemptive = false,
    };
    if (size != 0 && tracker.AnyPreflush(address, size)) {
        area.preemptive = true;
        return area;
    }
    const u64 area_size = area.end_address - area.start_address;
    area.preemptive = !IsRegionGpuModified(area.start_address, area_size);
    if (area_size != 0) {
        tracker.MarkPreflush(area.start_address, area_size);
    }
    return area;
}

template <typename P>
bool BufferCache<P>::HasUncommittedFlushes() const {
    return !uncommitted_written_ranges.Empty() || !committed_written_ranges.empty();
}

// Closes the current set of writes as one batch. Empty sets are not queued, so an empty batch list
// means there is nothing to download.
template <typename P>
void BufferCache<P>::AccumulateFlushes() {
    if (!uncommitted_written_ranges.Empty()) {
        committed_written_ranges.push_back(std::move(uncommitted_written_ranges));
    }
}

// Looks at the oldest entry only; an entry without staging memory stands for a commit that had
// nothing to download.
template <typename P>
bool BufferCache<P>::ShouldWaitAsyncFlushes() const {
    return !async_stagings.empty() && async_stagings.front().has_value();
}

template <typename P>
void BufferCache<P>::CommitAsyncFlushes() {
    CommitAsyncFlushesHigh();
}

// Adds exactly one entry to async_stagings on each path, empty if nothing is to be copied, because
// PopAsyncBuffers removes one per call. Skipping the empty entry would pair later pops with the
// wrong commit.
template <typename P>
void BufferCache<P>::CommitAsyncFlushesHigh() {
    AccumulateFlushes();
    if (committed_written_ranges.empty()) {
        async_stagings.emplace_back(std::nullopt);
        return;
    }
    // Each byte is downloaded once, by the newest batch holding it.
    for (auto batch = committed_written_ranges.begin(); batch != committed_written_ranges.end(); ++batch) {
        for (auto later = std::next(batch); later != committed_written_ranges.end(); ++later) {
            // If an older batch holds 0x0 to 0x100 and a later one 0x80 to 0x180, the older keeps
            // just 0x0 to 0x80.
            later->ForEach([&](u64 start, u64 end) { batch->Subtract(start, end - start); });
        }
    }
    struct Download {
        BufferCopy copy;
        BufferId buffer_id;
    };
    boost::container::small_vector<Download, 16> downloads;
    u64 total_size_bytes = 0;
    for (const Common::RangeSet<u64>& batch : committed_written_ranges) {
        batch.ForEach([&](u64 lower, u64 upper) {
            ForEachBufferInRange(lower, upper - lower, [&](BufferId id, Buffer& buffer) {
                const u64 start = std::max(lower, buffer.DeviceAddress());
                const u64 end = std::min(upper, buffer.EndAddress());
                if (start >= end) {
                    return false;
                }
                tracker.VisitDownloadRanges(start, end - start, [&](u64 run, u64 run_size) {
                    gpu_written_ranges.ForEachInRange(run, run_size, [&](u64 piece, u64 piece_end) {
                        // The destination is the running total, relative to staging memory that
                        // does not exist yet. Each piece is padded to the alignment: with 64, a
                        // piece of 100 bytes puts the next at 128.
                        downloads.push_back(Download{
                            .copy = {piece - buffer.DeviceAddress(), total_size_bytes, piece_end - piece},
                            .buffer_id = id,
                        });
                        total_size_bytes += AlignUp(piece_end - piece, DOWNLOAD_ALIGNMENT);
                    });
                });
                return false;
            });
        });
    }
    committed_written_ranges.clear();
    if (downloads.empty()) {
        async_stagings.emplace_back(std::nullopt);
        return;
    }
    // Allocated once the total is known, which is why the copies are collected first and get the
    // staging offset added afterwards.
    auto staging = runtime.DownloadStagingBuffer(total_size_bytes, true);
    runtime.PreCopyBarrier();
    CopyList normalized;
    for (Download& download : downloads) {
        Buffer& buffer = buffer_slots[download.buffer_id];
        BufferCopy& copy = download.copy;
        copy.dst_offset += staging.offset;
        const u64 device_address = buffer.DeviceAddress() + copy.src_offset;
        async_download_ranges.Add(device_address, copy.size, 1);
        buffer.MarkUsage(copy.src_offset, copy.size);
        runtime.CopyBuffer(staging.buffer, buffer.Handle(), std::span<const BufferCopy>(&copy, 1), false, false);
        // The stored copy names its source by device address instead of buffer offset, so writing
        // the data back later does not need the buffer, which may be gone by then.
        normalized.push_back(BufferCopy{device_address, copy.dst_offset, copy.size});
    }
    runtime.PostCopyBarrier();
    async_copy_lists.push_back(std::move(normalized));
    async_stagings.emplace_back(std::move(staging));
}

template <typename P>
void BufferCache<P>::ForgetLandedWrites(u64 start, u64 end) {
    // What the GPU wrote again after this download was committed is waiting
    // for a later one (it is in an uncommitted or committed batch) and
    // stays GPU-written.
    gpu_written_ranges.Subtract(start, end - start);
    // If 0x0 to 0x100 has landed while 0x40 to 0x80 waits in a batch, the subtraction clears the
    // whole range and this puts 0x40 to 0x80 back.
    const auto keep = [&](u64 kept_start, u64 kept_end) {
        gpu_written_ranges.Add(kept_start, kept_end - kept_start);
    };
    uncommitted_written_ranges.ForEachInRange(start, end - start, keep);
    for (const Common::RangeSet<u64>& batch : committed_written_ranges) {
        batch.ForEachInRange(start, end - start, keep);
    }
}

template <typename P>
void BufferCache<P>::PopAsyncFlushes() {
    PopAsyncBuffers();
}

// Finishes the oldest commit. The copies must have completed on the GPU before this runs, as the
// staging bytes are read directly. An empty entry has no copy list, so it is removed alone.
template <typename P>
void BufferCache<P>::PopAsyncBuffers() {
    if (async_stagings.empty()) {
        return;
    }
    if (!async_stagings.front()) {
        async_stagings.pop_front();
        return;
    }
    StagingRef& staging = *async_stagings.front();
    for (const BufferCopy& copy : async_copy_lists.front()) {
        const u64 address = copy.src_offset;
        // The destination offset includes the offset of the staging allocation, while the mapped
        // span begins at that allocation, so it is taken off again.
        const u8* const base = staging.mapped_span.data() + (copy.dst_offset - staging.offset);
        // Only what no later CPU write or download has claimed meanwhile.
        async_download_ranges.ForEachInRange(address, copy.size, [&](u64 start, u64 end) {
            device_memory.WriteBlockUnsafe(start, base + (start - address), end - start);
        });
        // The claim is released after the write, because the loop above reads the same ranges to
        // decide what may be written.
        async_download_ranges.Subtract(address, copy.size,
                                       [&](u64 start, u64 end) { ForgetLandedWrites(start, end); });
    }
    // Moved out before the pop, since the reference points into the front entry. The allocation is
    // kept in spent_stagings rather than dropped here.
    spent_stagings.push_back(std::move(staging));
    async_stagings.pop_front();
    async_copy_lists.pop_front();
}

} // namespace VideoCommon
