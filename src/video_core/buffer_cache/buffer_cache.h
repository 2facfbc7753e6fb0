// The buffer cache's lookup, creation, joining, deletion, registration,
// garbage collection and frame tick. Include this header (it brings the
// rest of the template's body) where the cache is instantiated.
#pragma once

#include <algorithm>

#include "common/logging/log.h"
#include "common/settings.h"
#include "video_core/buffer_cache/buffer_cache_base.h"
#include "video_core/dirty_flags.h"

namespace VideoCommon {

// Keeps a page table that maps each 64 KiB page to at most one buffer, so a lookup is a single
// array read. When the buffer found does not contain the request, creation scans the pages, merges
// the buffers it meets into one larger buffer and only then registers it. Deleted buffers are
// unbound from the active channels, taken off the page table and parked in a ring of lists, which
// the frame tick empties one at a time. The tick also advances the counter that ages buffers and
// starts collection once memory use reaches a threshold. The null buffer is inserted first so that
// it gets slot 0.
template <typename P>
BufferCache<P>::BufferCache(DeviceMemory& device_memory_, Runtime& runtime_)
    : device_memory{device_memory_}, runtime{runtime_}, tracker{device_memory_},
      page_buffers(NUM_CACHING_PAGES) {
    const BufferId null_id = buffer_slots.Insert(runtime, NullBufferParams{});
    ASSERT(null_id == NULL_BUFFER_ID);
    gpu_written_ranges = {};
    index_stream_buffer_id = null_id;
    SetThresholds();
}

template <typename P>
BufferCache<P>::~BufferCache() = default;

// Both thresholds leave part of the device memory free, but never drop below the defaults. With 8
// GiB local the reference is 4 GiB, so collection starts at min(8 - 2.4, 8 - 1) = 5.6 GiB and
// turns aggressive at min(8 - 0.8, 8 - 0.5) = 7.2 GiB.
template <typename P>
void BufferCache<P>::SetThresholds() {
    if (!runtime.CanReportMemoryUsage()) {
        collect_threshold = DEFAULT_COLLECT_THRESHOLD;
        aggressive_threshold = DEFAULT_AGGRESSIVE_THRESHOLD;
        return;
    }
    // Signed, because the subtractions below go negative on small devices: 512 MiB local minus 1
    // GiB would wrap to a huge unsigned value and win the max.
    const s64 local = static_cast<s64>(runtime.GetDeviceLocalMemory());
    const s64 reference = std::min(local, static_cast<s64>(DEVICE_MEMORY_REFERENCE));
    const s64 collect = std::max(std::min(local - (6 * reference) / 10, local - (s64{1} << 30)),
                                 static_cast<s64>(DEFAULT_COLLECT_THRESHOLD));
    const s64 aggressive = std::max(std::min(local - (2 * reference) / 10, local - (s64{512} << 20)),
                                    static_cast<s64>(DEFAULT_AGGRESSIVE_THRESHOLD));
    collect_threshold = static_cast<u64>(collect);
    aggressive_threshold = static_cast<u64>(aggressive);
}

template <typename P>
BufferId BufferCache<P>::FindBuffer(u64 address, u32 size) {
    if (address == 0) {
        return NULL_BUFFER_ID;
    }
    // The page table has entries for the device address space only; an address past it goes to
    // CreateBuffer, which refuses it.
    if (address < DEVICE_ADDRESS_SPACE) {
        const BufferId id = page_buffers[address >> CACHING_PAGEBITS];
        if (id) {
            Buffer& buffer = buffer_slots[id];
            WaitForGpuFenceIfNeeded(buffer);
            // Owning the first page is not enough: the buffer may end before the request does.
            // CreateBuffer then joins it into a larger one, so ids obtained earlier can become
            // stale here.
            if (buffer.IsInBounds(address, size)) {
                return id;
            }
        }
    }
    return CreateBuffer(address, size);
}

// Waits when the buffer's last GPU write is more than `lag` ticks ahead of what the GPU is known
// to have finished. With a known tick of 10 and a lag of 3, a write at tick 13 passes and one at
// 14 waits; with a lag of 0, a write at 11 already waits.
template <typename P>
void BufferCache<P>::WaitForGpuFenceIfNeeded(const Buffer& buffer) {
    u64 lag;
    if (Settings::IsGPUFenceBehaviorAccurate()) {
        lag = 3;
    } else if (Settings::IsGPUFenceBehaviorStrict()) {
        lag = 0;
    } else {
        return;
    }
    if (buffer.gpu_write_tick > runtime.KnownGpuTick() + lag) {
        runtime.Wait(buffer.gpu_write_tick);
    }
}

template <typename P>
BufferId BufferCache<P>::RefuseBuffer(u64 address, u64 size) {
    LOG_WARNING(HW_GPU, "Buffer over 0x{:x} with 0x{:x} bytes does not fit the device address space "
                        "or a buffer; the null buffer stands in",
                address, size);
    return NULL_BUFFER_ID;
}

template <typename P>
BufferId BufferCache<P>::CreateBuffer(u64 address, u32 size) {
    if (!FitsDeviceSpace(address, size)) {
        return RefuseBuffer(address, size);
    }
    // Whole caching pages are covered: address 0x12345 with 0x100 bytes gives 0x10000 to 0x20000.
    const u64 begin = AlignDown(address, CACHING_PAGESIZE);
    const u64 end = AlignUp(address + size, CACHING_PAGESIZE);
    // The clamp keeps a rounded size of 4 GiB from becoming 0 in the 32-bit parameter; such a
    // request is refused below, after its picked buffers are released.
    const OverlapScan scan = ResolveOverlaps(begin, static_cast<u32>(std::min(end - begin, MAX_BUFFER_SIZE - 1)));
    const u64 new_size = scan.end - scan.begin;
    if (end - begin >= MAX_BUFFER_SIZE || new_size >= MAX_BUFFER_SIZE) {
        // The joined buffers stay as they are: give them back to the scans.
        for (const BufferId overlap_id : scan.ids) {
            buffer_slots[overlap_id].Unpick();
        }
        return RefuseBuffer(scan.begin, new_size);
    }
    const BufferId new_id = buffer_slots.Insert(runtime, scan.begin, new_size);
    Buffer& new_buffer = buffer_slots[new_id];
    // The clear must precede the joins, which copy the old contents over parts of it.
    runtime.ClearBuffer(new_buffer.Handle(), 0, new_size, 0);
    new_buffer.MarkUsage(0, new_size);
    for (const BufferId overlap_id : scan.ids) {
        JoinOverlap(new_id, overlap_id, !scan.stream_leap);
    }
    // Registration follows the joins because each join unregisters its old buffer and blanks its
    // page entries; done earlier, the new id would be wiped from those pages.
    Register(new_id);
    TouchBuffer(buffer_slots[new_id], new_id);
    return new_id;
}

template <typename P>
typename BufferCache<P>::OverlapScan BufferCache<P>::ResolveOverlaps(u64 address, u32 size) {
    OverlapScan scan{.ids = {}, .begin = address, .end = address + size};
    if (address == 0) {
        return scan;
    }
    s32 score = 0;
    for (u64 page = scan.begin >> CACHING_PAGEBITS;
         page < std::min(DivCeil(scan.end, CACHING_PAGESIZE), NUM_CACHING_PAGES); ++page) {
        const BufferId overlap_id = page_buffers[page];
        if (!overlap_id) {
            continue;
        }
        Buffer& overlap = buffer_slots[overlap_id];
        // A buffer owns several pages but may enter the list only once; the flag also makes pages
        // revisited after a leap harmless.
        if (overlap.IsPicked()) {
            continue;
        }
        scan.ids.push_back(overlap_id);
        overlap.Pick();
        const bool expands_left = overlap.DeviceAddress() < scan.begin;
        if (expands_left) {
            scan.begin = overlap.DeviceAddress();
        }
        const bool expands_right = overlap.EndAddress() > scan.end;
        if (expands_right) {
            scan.end = overlap.EndAddress();
        }
        // Scores grow by one per join, so a range that is enlarged again and again stands out. A
        // buffer regrown 17 times has score 17, and the next growth exceeds the threshold of 16
        // and leaps, at most once per scan.
        score += overlap.stream_score;
        if (score <= STREAM_LEAP_THRESHOLD || scan.stream_leap) {
            continue;
        }
        scan.stream_leap = true;
        // An overlap reaching past the right end means the request grows downwards from it, so the
        // spare room goes below; one that starts to the left gets its room above.
        if (expands_right) {
            // Unsigned: a begin below the leap target stays where it is.
            if (scan.begin < LEAP_TARGET + STREAM_LEAP_SIZE) {
                scan.begin = std::min(scan.begin, LEAP_TARGET);
            } else {
                scan.begin -= STREAM_LEAP_SIZE;
            }
            // Go on at the page of the new begin (the loop steps once).
            page = (scan.begin >> CACHING_PAGEBITS) - 1;
        }
        if (expands_left) {
            scan.end = std::min(scan.end + STREAM_LEAP_SIZE, DEVICE_ADDRESS_SPACE);
        }
    }
    return scan;
}

// Moves one old buffer's contents into the new one and deletes it. The offset cannot go negative,
// since the scan lowered its begin to the lowest overlap. After a leap the score is not carried
// over, so counting restarts at 0.
template <typename P>
void BufferCache<P>::JoinOverlap(BufferId new_id, BufferId overlap_id, bool accumulate) {
    Buffer& new_buffer = buffer_slots[new_id];
    Buffer& overlap = buffer_slots[overlap_id];
    if (accumulate) {
        new_buffer.stream_score += overlap.stream_score + 1;
    }
    const std::array copies{BufferCopy{
        .src_offset = 0,
        .dst_offset = overlap.DeviceAddress() - new_buffer.DeviceAddress(),
        .size = overlap.SizeBytes(),
    }};
    new_buffer.MarkUsage(copies[0].dst_offset, copies[0].size);
    runtime.CopyBuffer(new_buffer.Handle(), overlap.Handle(), copies, true, false);
    // The contents live on in the new buffer, so the range must not be marked CPU-written; that
    // would have guest memory uploaded over data the GPU wrote.
    DeleteBuffer(overlap_id, true);
}

template <typename P>
void BufferCache<P>::DeleteBuffer(BufferId id, bool do_not_mark) {
    {
        // Every channel may have bound the buffer, not only the current one.
        std::scoped_lock lock{config_mutex};
        for (const u64 index : active_channel_ids) {
            BufferCacheChannelInfo& channel = channel_storage[index];
            ResetBindings(channel, id, &channel == channel_state);
        }
    }
    // The slots are shared by all channels and may still hold the id when the current channel's
    // own bindings do not.
    for (u32 slot = 0; slot < NUM_VERTEX_BUFFERS; ++slot) {
        if (vertex_slots[slot].buffer_id == id) {
            UpdateVertexBufferSlot(slot, Binding{});
        }
    }
    Buffer& buffer = buffer_slots[id];
    if (!do_not_mark) {
        tracker.MarkCpuWritten(buffer.DeviceAddress(), buffer.SizeBytes());
    }
    // Must run before the move and the erase, as it reads the buffer's address, size and usage
    // item.
    Unregister(id);
    // The host object stays alive here, since GPU work already recorded may still use it.
    retire_ring[retire_ring_index].push_back(std::move(buffer));
    buffer_slots.Erase(id);
}

template <typename P>
void BufferCache<P>::ResetBindings(BufferCacheChannelInfo& channel, BufferId id, bool is_current) {
    const auto reset = [id](Binding& binding) {
        if (binding.buffer_id == id) {
            binding.buffer_id = BufferId{};
        }
    };
    Tegra::Control::DirtyFlags& flags = channel.dirty.flags;
    if (channel.index_binding.buffer_id == id) {
        channel.index_binding.buffer_id = BufferId{};
        flags.set(Dirty::IndexBuffer);
    }
    for (u32 slot = 0; slot < NUM_VERTEX_BUFFERS; ++slot) {
        Binding& binding = channel.vertex_bindings[slot];
        if (binding.buffer_id != id) {
            continue;
        }
        binding.buffer_id = BufferId{};
        if (is_current) {
            UpdateVertexBufferSlot(slot, binding);
        }
        flags.set(Dirty::VertexBuffers);
        flags.set(Dirty::VertexBuffer0 + slot);
    }
    for (auto& stage : channel.uniform_bindings) {
        std::ranges::for_each(stage, reset);
    }
    for (auto& stage : channel.storage_bindings) {
        std::ranges::for_each(stage, reset);
    }
    std::ranges::for_each(channel.feedback_bindings, reset);
    std::ranges::for_each(channel.compute_uniform_bindings, reset);
    std::ranges::for_each(channel.compute_storage_bindings, reset);
    // Set whether or not a binding matched, so that a lookup pass on this channel repeats after
    // any deletion.
    channel.buffers_deleted = true;
}

template <typename P>
void BufferCache<P>::UpdateVertexBufferSlot(u32 index, const Binding& binding) {
    vertex_slots[index] = binding;
    if (binding.buffer_id != NULL_BUFFER_ID && binding.size != 0) {
        vertex_slot_mask |= 1u << index;
    } else {
        vertex_slot_mask &= ~(1u << index);
    }
}

template <typename P>
void BufferCache<P>::Register(BufferId id) {
    ChangeRegister(id, true);
}

template <typename P>
void BufferCache<P>::Unregister(BufferId id) {
    ChangeRegister(id, false);
}

// Adds or removes a buffer in the memory sum, the usage order and the page table together. Removal
// subtracts the same rounded size that insertion added: 1500 bytes count as 2048 both times.
template <typename P>
void BufferCache<P>::ChangeRegister(BufferId id, bool insert) {
    Buffer& buffer = buffer_slots[id];
    const u64 rounded = AlignUp(buffer.SizeBytes(), MEMORY_ROUNDING);
    if (insert) {
        used_memory += rounded;
        buffer.usage_item = usage_order.Add(id, frame_counter);
    } else {
        used_memory -= rounded;
        usage_order.Remove(buffer.usage_item);
        buffer.usage_item = BufferBase::NO_USAGE_ITEM;
    }
    const u64 first_page = buffer.DeviceAddress() >> CACHING_PAGEBITS;
    const u64 end_page = std::min(DivCeil(buffer.EndAddress(), CACHING_PAGESIZE), NUM_CACHING_PAGES);
    // Entries are overwritten without a check of their owner, which relies on buffers never
    // sharing a page. A buffer from 0x11000 to 0x30000 takes pages 1 and 2.
    for (u64 page = first_page; page < end_page; ++page) {
        page_buffers[page] = insert ? id : BufferId{};
    }
}

template <typename P>
void BufferCache<P>::TouchBuffer(Buffer& buffer, BufferId id) {
    // The null and index stream buffers are not in the usage order.
    if (id != NULL_BUFFER_ID && buffer.usage_item != BufferBase::NO_USAGE_ITEM) {
        usage_order.Refresh(buffer.usage_item, frame_counter);
    }
}

template <typename P>
template <typename Func>
void BufferCache<P>::ForEachBufferInRange(u64 address, u64 size, Func&& func) {
    size = ClippedSize(address, size);
    if (size == 0) {
        return;
    }
    const u64 end_page = DivCeil(address + size, CACHING_PAGESIZE);
    for (u64 page = address >> CACHING_PAGEBITS; page < end_page;) {
        const BufferId id = page_buffers[page];
        if (!id) {
            ++page;
            continue;
        }
        Buffer& buffer = buffer_slots[id];
        // Computed before the call because func may delete the buffer. Jumping to its end also
        // means a buffer of many pages is visited once.
        const u64 next_page = DivCeil(buffer.EndAddress(), CACHING_PAGESIZE);
        if (func(id, buffer)) {
            return;
        }
        page = next_page;
    }
}

// Normally evicts up to 32 buffers unused for 120 ticks; at the aggressive threshold, up to 64
// unused for 60. Deletion removes the visited item from usage_order while the visit is still
// running.
template <typename P>
void BufferCache<P>::RunGarbageCollector() {
    const bool aggressive = used_memory >= aggressive_threshold;
    const u64 ticks_to_destroy = aggressive ? 60 : 120;
    int budget = aggressive ? 64 : 32;
    usage_order.VisitOlderThan(frame_counter - ticks_to_destroy, [&](BufferId id) {
        if (budget == 0) {
            return true;
        }
        --budget;
        // GPU-written data has to reach guest memory before the buffer goes. DeleteBuffer then
        // marks the range CPU-written, so a later buffer there uploads it again.
        DownloadBufferMemory(buffer_slots[id]);
        DeleteBuffer(id);
        return false;
    });
}

// Does nothing without a channel, so neither buffer ages nor the retire ring advance until one is
// set up.
template <typename P>
void BufferCache<P>::TickFrame() {
    if (channel_state == nullptr) {
        return;
    }
    runtime.TickFrame(buffer_slots);

    u32 hits = 0;
    u32 shots = 0;
    for (size_t i = 0; i < channel_state->uniform_hit_history.size(); ++i) {
        hits += channel_state->uniform_hit_history[i];
        shots += channel_state->uniform_shot_history[i];
    }
    // Drops the oldest entry and frees index 0 for the coming frame; the shift leaves the old
    // value there, hence the explicit zeroing.
    std::shift_right(channel_state->uniform_hit_history.begin(), channel_state->uniform_hit_history.end(), 1);
    std::shift_right(channel_state->uniform_shot_history.begin(), channel_state->uniform_shot_history.end(), 1);
    channel_state->uniform_hit_history[0] = 0;
    channel_state->uniform_shot_history[0] = 0;
    // Streaming stays enabled while the hit rate is below 251/256, about 98%. Of 100 shots, 98
    // hits give 25088 < 25100 and the default size, 99 give 0; no shots at all also give 0.
    channel_state->uniform_skip_size = hits * 256 < shots * 251 ? DEFAULT_SKIP_CACHE_SIZE : 0;

    if (runtime.CanReportMemoryUsage()) {
        // The reported figure replaces the running sum, and registrations adjust it until the next
        // tick.
        used_memory = runtime.GetDeviceMemoryUsage();
    }
    if (used_memory >= collect_threshold) {
        RunGarbageCollector();
    }
    ++frame_counter;
    // Advancing before clearing empties the oldest list, not the one just filled: a buffer retired
    // now is destroyed when the index comes round again, on the eighth advance.
    retire_ring_index = (retire_ring_index + 1) % RETIRE_RING_SIZE;
    retire_ring[retire_ring_index].clear();

    for (StagingRef& staging : spent_stagings) {
        runtime.FreeDeferredStagingBuffer(staging);
    }
    spent_stagings.clear();
}

template <typename P>
size_t BufferCache<P>::RetiredBuffers() const {
    size_t count = 0;
    for (const auto& list : retire_ring) {
        count += list.size();
    }
    return count;
}

} // namespace VideoCommon

#include "video_core/buffer_cache/buffer_cache_bindings.h"
#include "video_core/buffer_cache/buffer_cache_flushes.h"
#include "video_core/buffer_cache/buffer_cache_host_binding.h"
#include "video_core/buffer_cache/buffer_cache_memory.h"
#include "video_core/buffer_cache/buffer_cache_transfers.h"
