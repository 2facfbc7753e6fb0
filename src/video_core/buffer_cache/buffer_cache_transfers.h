// Copy-engine copies and fills, inline writes and the hand-out of host
// buffers for users that record their own commands. A false answer makes
// the engine do the work on guest memory itself. Part of the template's
// body (see buffer_cache.h).
#pragma once

#include <algorithm>
#include <cstring>

#include "common/logging/log.h"
#include "video_core/buffer_cache/buffer_cache_base.h"

namespace VideoCommon {

// Carries out engine copies, fills and inline writes on host buffers when the cache holds the
// memory involved. The engine entry points first decline what they cannot serve, then look up
// buffers, drop superseded downloads and record the host command. Copies and inline writes
// synchronise their buffers beforehand, so older CPU writes cannot land on top of the result
// later. The obtain methods give callers a buffer and offset, and optionally synchronise it or
// change its GPU-written marks.
template <typename P>
bool BufferCache<P>::DMACopy(u64 src_address, u64 dst_address, u64 amount) {
    if (gpu_memory == nullptr) {
        return false;
    }
    const std::optional<u64> src_device = gpu_memory->GpuToCpuAddress(src_address);
    const std::optional<u64> dst_device = gpu_memory->GpuToCpuAddress(dst_address);
    if (!src_device || !dst_device) {
        return false;
    }
    // Checked before the amount is cast to u32 for the lookups; an amount equal to the limit is
    // refused too.
    if (amount >= MAX_BUFFER_SIZE || !FitsDeviceSpace(*src_device, amount) ||
        !FitsDeviceSpace(*dst_device, amount)) {
        LOG_WARNING(HW_GPU, "DMA copy of 0x{:x} bytes from 0x{:x} to 0x{:x} left to the engine", amount,
                    *src_device, *dst_device);
        return false;
    }
    // One registered side is enough to copy here; the lookup below then finds a buffer for the
    // other side as well.
    if (!IsRegionRegistered(*src_device, amount) && !IsRegionRegistered(*dst_device, amount)) {
        return false;
    }
    // A lookup may delete the buffer an earlier one returned: repeat until
    // both stand.
    BufferId src_id;
    BufferId dst_id;
    do {
        // Reset on each pass, so the flag speaks only for the two lookups that follow.
        channel_state->buffers_deleted = false;
        src_id = FindBuffer(*src_device, static_cast<u32>(amount));
        dst_id = FindBuffer(*dst_device, static_cast<u32>(amount));
    } while (channel_state->buffers_deleted);
    if (src_id == NULL_BUFFER_ID || dst_id == NULL_BUFFER_ID) {
        return false;
    }
    // Must run before the loop below adds the moved ranges to uncommitted_written_ranges, or it
    // would erase them again.
    ClearDownload(*dst_device, amount);

    Buffer& src_buffer = buffer_slots[src_id];
    Buffer& dst_buffer = buffer_slots[dst_id];
    SynchronizeBuffer(src_buffer, *src_device, static_cast<u32>(amount));
    // The destination is synchronised too: that uses up its CPU-written marks, so a later upload
    // does not put old guest bytes over the copied ones.
    SynchronizeBuffer(dst_buffer, *dst_device, static_cast<u32>(amount));
    const std::array copies{BufferCopy{
        .src_offset = src_buffer.Offset(*src_device),
        .dst_offset = dst_buffer.Offset(*dst_device),
        .size = amount,
    }};

    // GPU-written data moves with the copy: collect it from the source
    // before the destination loses its own marks (the ranges may overlap).
    boost::container::small_vector<std::pair<u64, u64>, 4> mirrored;
    gpu_written_ranges.ForEachInRange(*src_device, amount, [&](u64 start, u64 end) {
        // For a copy from 0x1000 to 0x5000, a GPU-written run from 0x1100 to 0x1180 becomes 0x80
        // bytes at 0x5100.
        const u64 moved = start - *src_device + *dst_device;
        // Held back in a list because adding to gpu_written_ranges here would change the set being
        // walked.
        mirrored.emplace_back(moved, end - start);
        uncommitted_written_ranges.Add(moved, end - start);
    });
    gpu_written_ranges.Subtract(*dst_device, amount);
    for (const auto& [start, size] : mirrored) {
        gpu_written_ranges.Add(start, size);
    }

    src_buffer.MarkUsage(copies[0].src_offset, amount);
    dst_buffer.MarkUsage(copies[0].dst_offset, amount);
    runtime.CopyBuffer(dst_buffer.Handle(), src_buffer.Handle(), copies, true, false);
    if (!mirrored.empty()) {
        // Marks by page the whole destination; the mirrored ranges still tell a download which
        // bytes to fetch.
        tracker.MarkGpuWritten(*dst_device, amount);
    }
    if (amount != 0) {
        // Guest memory gets the same copy, so destination bytes without a GPU mark match there as
        // well. Marked bytes reach it through a later download.
        CopyGuestMemory(*src_device, *dst_device, amount);
    }
    return true;
}

template <typename P>
void BufferCache<P>::CopyGuestMemory(u64 src_address, u64 dst_address, u64 amount) {
    // Ranges that only touch do not overlap: 0x1000 bytes from 0x1000 to 0x2000 can take the
    // direct path.
    const bool overlapping = src_address < dst_address + amount && dst_address < src_address + amount;
    if (!overlapping) {
        // Without a direct pointer to the whole source, the copy falls through to the pieces
        // below.
        if (const u8* const span = device_memory.GetSpan(src_address, amount)) {
            device_memory.WriteBlockUnsafe(dst_address, span, amount);
            return;
        }
    }
    // Through the scratch buffer in bounded pieces; overlapping ranges are
    // copied back to front when the destination lies above the source, so
    // every byte ends as it was read from the source.
    constexpr u64 piece_limit = 4ULL << 20;
    const std::span<u8> scratch = CopyScratch(std::min(amount, piece_limit));
    const bool backwards = overlapping && dst_address > src_address;
    for (u64 done = 0; done < amount;) {
        const u64 piece = std::min(amount - done, piece_limit);
        // Copying 10 MiB backwards uses offsets 6 MiB, 2 MiB and 0, the last piece being 2 MiB.
        // Each piece is read in full before it is written, so overlap inside a piece does no harm.
        const u64 offset = backwards ? amount - done - piece : done;
        device_memory.ReadBlockUnsafe(src_address + offset, scratch.data(), piece);
        device_memory.WriteBlockUnsafe(dst_address + offset, scratch.data(), piece);
        done += piece;
    }
}

// The amount counts 32-bit words, not bytes: 0x100 words fill 0x400 bytes.
template <typename P>
bool BufferCache<P>::DMAClear(u64 dst_address, u64 amount, u32 value) {
    if (gpu_memory == nullptr) {
        return false;
    }
    const std::optional<u64> dst_device = gpu_memory->GpuToCpuAddress(dst_address);
    if (!dst_device) {
        return false;
    }
    // Dividing the limit keeps the test free of overflow, and the product after it is formed only
    // for amounts already below that limit.
    if (amount >= MAX_BUFFER_SIZE / sizeof(u32) || !FitsDeviceSpace(*dst_device, amount * sizeof(u32))) {
        LOG_WARNING(HW_GPU, "DMA clear of 0x{:x} words at 0x{:x} left to the engine", amount, *dst_device);
        return false;
    }
    const u64 size = amount * sizeof(u32);
    if (!IsRegionRegistered(*dst_device, size)) {
        return false;
    }
    const BufferId id = FindBuffer(*dst_device, static_cast<u32>(size));
    if (id == NULL_BUFFER_ID) {
        return false;
    }
    ClearDownload(*dst_device, size);
    gpu_written_ranges.Subtract(*dst_device, size);
    Buffer& buffer = buffer_slots[id];
    const u32 offset = buffer.Offset(*dst_device);
    runtime.ClearBuffer(buffer.Handle(), offset, size, value);
    buffer.MarkUsage(offset, size);
    return true;
}

// Takes the write only when the touched pages hold GPU-written bytes. Otherwise it answers false
// and changes nothing, leaving the write to guest memory.
template <typename P>
bool BufferCache<P>::InlineMemory(u64 dst_address, u64 size, std::span<const u8> data) {
    if (data.size() < size) {
        ASSERT_MSG(false, "inline write of {} bytes with {} bytes of data", size, data.size());
        return false;
    }
    if (!IsRegionRegistered(dst_address, size)) {
        return false;
    }
    const u64 start = AlignDown(dst_address, DEVICE_PAGESIZE);
    const u64 end = AlignUp(dst_address + size, DEVICE_PAGESIZE);
    if (!IsRegionGpuModified(start, end - start)) {
        return false;
    }
    InlineMemoryImplementation(dst_address, size, data);
    return true;
}

// Also serves CachedWriteMemory, so it makes no check of its own for registration or GPU data.
template <typename P>
void BufferCache<P>::InlineMemoryImplementation(u64 dst_address, u64 size, std::span<const u8> data) {
    size = std::min<u64>(size, data.size());
    // Sizes at or above the limit skip the lookup, which takes only a u32.
    const BufferId id = size < MAX_BUFFER_SIZE ? FindBuffer(dst_address, static_cast<u32>(size)) : NULL_BUFFER_ID;
    if (id == NULL_BUFFER_ID) {
        // No buffer can hold the range: the guest copy is the only one.
        WriteMemory(dst_address, size);
        return;
    }
    ClearDownload(dst_address, size);
    gpu_written_ranges.Subtract(dst_address, size);
    Buffer& buffer = buffer_slots[id];
    // Uploads pending CPU writes on these pages before the inline bytes are copied; a later upload
    // of them would overwrite the new data.
    SynchronizeBuffer(buffer, dst_address, static_cast<u32>(size));

    auto staging = runtime.UploadStagingBuffer(size);
    // Writes at the start of the mapped span, which is the place the copy below addresses as
    // staging.offset.
    std::memcpy(staging.mapped_span.data(), data.data(), size);
    const std::array copies{BufferCopy{
        .src_offset = staging.offset,
        .dst_offset = buffer.Offset(dst_address),
        .size = size,
    }};
    const bool can_reorder = runtime.CanReorderUpload(buffer, copies);
    runtime.CopyBuffer(buffer.Handle(), staging.buffer, copies, true, can_reorder);
}

template <typename P>
std::pair<typename P::Buffer*, u32> BufferCache<P>::ObtainBuffer(u64 gpu_address, u32 size,
                                                                 ObtainBufferSynchronize sync,
                                                                 ObtainBufferOperation op) {
    const std::optional<u64> device_address =
        gpu_memory != nullptr ? gpu_memory->GpuToCpuAddress(gpu_address) : std::nullopt;
    if (!device_address) {
        // An address that does not translate yields the null buffer at offset 0, so the returned
        // pointer is never null.
        return {&buffer_slots[NULL_BUFFER_ID], 0};
    }
    return ObtainCPUBuffer(*device_address, size, sync, op);
}

template <typename P>
std::pair<typename P::Buffer*, u32> BufferCache<P>::ObtainCPUBuffer(u64 device_address, u32 size,
                                                                    ObtainBufferSynchronize sync,
                                                                    ObtainBufferOperation op) {
    const BufferId id = FindBuffer(device_address, size);
    Buffer& buffer = buffer_slots[id];
    if (id == NULL_BUFFER_ID) {
        // Nothing holds the range: nothing to synchronise or mark.
        return {&buffer, 0};
    }
    if (sync == ObtainBufferSynchronize::Full) {
        // Comes before the marking below, so CPU data is in the buffer before the range counts as
        // GPU-written.
        SynchronizeBuffer(buffer, device_address, size);
    }
    if (op == ObtainBufferOperation::MarkWritten) {
        MarkWrittenBuffer(id, device_address, size);
    } else if (op == ObtainBufferOperation::DiscardWritten) {
        // Widens the discarded range to whole alignment units. If the unit were 64 bytes, 0x20
        // bytes at 0x1010 would discard 0x1000 to 0x1040.
        const u64 start = AlignDown(device_address, DOWNLOAD_ALIGNMENT);
        const u64 end = AlignUp(device_address + size, DOWNLOAD_ALIGNMENT);
        ClearDownload(start, end - start);
        gpu_written_ranges.Subtract(start, end - start);
    }
    // The buffer may start below the requested address, so the caller must apply this offset.
    return {&buffer, buffer.Offset(device_address)};
}

} // namespace VideoCommon
