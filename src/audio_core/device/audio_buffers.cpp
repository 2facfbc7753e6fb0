/*
 * Tracks the game's buffers by moving region boundaries around the ring while each record stays in
 * its slot. AppendBuffer fills the next slot, RegisterBuffers passes the oldest appended records
 * to the session, ReleaseBuffers retires those it has consumed, and GetReleasedBuffers hands back
 * their tags and frees the slots. Each public method holds the lock throughout, also during calls
 * into the session.
 */
#include "audio_core/device/audio_buffers.h"

#include <algorithm>
#include <vector>

#include "audio_core/device/device_session.h"
#include "core/core_timing.h"

namespace AudioCore {

// With from at index 8, count 3 (slots 5 to 7) and to at index 5, count 2 (slots 3 and 4), to
// becomes index 6, count 3, and from's oldest is now slot 6. This works only while to.index is
// from's oldest slot.
void AudioBuffers::MoveOldest(Region& from, Region& to) {
    from.count--;
    to.index = (to.index + 1) % kBufferCount;
    to.count++;
}

bool AudioBuffers::AppendBuffer(const AudioBuffer& buffer, u16 channel_count) {
    std::scoped_lock guard{lock};
    // Released records count too: they hold their slots until the game takes their tags.
    if (registered.count + appended.count + released.count >= append_limit) {
        return false;
    }
    const u32 slot = appended.index;
    // Slot 0 looks back to slot 31. GetReleasedBuffers leaves end_timestamp alone, so the timeline
    // continues even from a record already handed back.
    const AudioBuffer& previous = buffers[(slot + kBufferCount - 1) % kBufferCount];
    AudioBuffer& record = buffers[slot];
    record = buffer;
    record.start_timestamp = previous.end_timestamp;
    // Samples are 16-bit: 4096 bytes in 2 channels are 1024 frames. A channel count of 0 is taken
    // as 1.
    record.end_timestamp = record.start_timestamp + buffer.size / (std::max<u64>(channel_count, 1) * 2);
    record.played_timestamp = 0;
    appended.index = (slot + 1) % kBufferCount;
    appended.count++;
    return true;
}

u32 AudioBuffers::RegisterBuffers(DeviceSession& session) {
    std::scoped_lock guard{lock};
    // With 3 registered and 5 appended, room is 1 and one record moves.
    const u32 room = registered.count < kRegisterLimit ? kRegisterLimit - registered.count : 0;
    const u32 count = std::min(room, appended.count);
    if (count == 0) {
        return 0;
    }
    std::vector<AudioBuffer> handed;
    handed.reserve(count);
    for (u32 i = 0; i < count; ++i) {
        handed.push_back(buffers[appended.Oldest()]);
        MoveOldest(appended, registered);
    }
    session.AppendBuffers(handed);
    return count;
}

void AudioBuffers::ReleaseOldestRegistered(DeviceSession& session, u64 now) {
    AudioBuffer& record = buffers[registered.Oldest()];
    // Input samples reach guest memory here, before the game can take the tag.
    session.ReleaseBuffer(record);
    record.played_timestamp = now;
    MoveOldest(registered, released);
}

bool AudioBuffers::ReleaseBuffers(DeviceSession& session, const Core::Timing::CoreTiming& timing) {
    std::scoped_lock guard{lock};
    bool any_released = false;
    while (registered.count > 0 && session.IsBufferConsumed(buffers[registered.Oldest()])) {
        ReleaseOldestRegistered(session, timing.GetGlobalTimeNs());
        any_released = true;
    }
    return any_released || registered.count == 0;
}

void AudioBuffers::ReleaseAll(DeviceSession& session, const Core::Timing::CoreTiming& timing) {
    std::scoped_lock guard{lock};
    while (registered.count > 0) {
        ReleaseOldestRegistered(session, timing.GetGlobalTimeNs());
    }
}

u32 AudioBuffers::GetReleasedBuffers(std::span<u64> tags) {
    std::scoped_lock guard{lock};
    u32 written = 0;
    while (released.count > 0 && written < tags.size()) {
        AudioBuffer& record = buffers[released.Oldest()];
        released.count--;
        const u64 tag = record.tag;
        record.played_timestamp = 0;
        record.samples = 0;
        record.tag = 0;
        record.size = 0;
        // The record with tag 0 has already left the ring; those after it wait for the next call.
        if (tag == 0) {
            break;
        }
        tags[written++] = tag;
    }
    return written;
}

bool AudioBuffers::FlushBuffers() {
    std::scoped_lock guard{lock};
    u32 moved = 0;
    // Registered records follow the released ones directly, so moving
    // them is extending the released region; appended ones follow those.
    while (moved < kBufferCount && registered.count > 0) {
        MoveOldest(registered, released);
        ++moved;
    }
    while (moved < kBufferCount && appended.count > 0) {
        // Two steps, because a direct move would leave registered.index behind and break the
        // adjacency MoveOldest relies on.
        MoveOldest(appended, registered);
        MoveOldest(registered, released);
        ++moved;
    }
    return moved > 0;
}

bool AudioBuffers::ContainsBuffer(u64 tag) {
    std::scoped_lock guard{lock};
    const u32 total = released.count + registered.count + appended.count;
    // With no released records this is the oldest registered slot, so the walk still starts at the
    // right place.
    const u32 oldest = released.Oldest();
    for (u32 i = 0; i < total; ++i) {
        if (buffers[(oldest + i) % kBufferCount].tag == tag) {
            return true;
        }
    }
    return false;
}

u32 AudioBuffers::GetRegisteredCount() {
    std::scoped_lock guard{lock};
    return registered.count;
}

u32 AudioBuffers::GetAppendedCount() {
    std::scoped_lock guard{lock};
    return appended.count;
}

u32 AudioBuffers::GetBufferCount() {
    std::scoped_lock guard{lock};
    return registered.count + appended.count;
}

} // namespace AudioCore

