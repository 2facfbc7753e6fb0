// The ring of an audio-out session's 32 buffer records in three adjacent
// regions, oldest first: released (played, waiting for the game to take
// their tags), registered (handed to the device session), appended (queued
// by the game, not yet registered). Records only move forward.
#pragma once

#include <array>
#include <mutex>
#include <span>

#include "audio_core/device/audio_buffer.h"
#include "common/common_types.h"

namespace Core::Timing {
class CoreTiming;
}

namespace AudioCore {

class DeviceSession;

class AudioBuffers {
public:
    static constexpr u32 kBufferCount = 32;
    // Records registered with the device session at once.
    static constexpr u32 kRegisterLimit = 4;

    // False when the ring holds 32 records. The record's start follows the
    // previously appended record's end.
    bool AppendBuffer(const AudioBuffer& buffer, u16 channel_count);
    // Moves up to kRegisterLimit - registered appended records to the
    // registered region and hands them to the session; their count.
    u32 RegisterBuffers(DeviceSession& session);
    // Moves consumed registered records to the released region, oldest
    // first, stopping at the first that is not; true when the buffer event
    // is due (one moved, or none is registered).
    bool ReleaseBuffers(DeviceSession& session, const Core::Timing::CoreTiming& timing);
    // Takes released records' tags into the span; a tag 0 ends the walk.
    u32 GetReleasedBuffers(std::span<u64> tags);
    // Moves registered, then appended records to the released region; true
    // when any moved.
    bool FlushBuffers();
    // Releases every registered record (the session stops).
    void ReleaseAll(DeviceSession& session, const Core::Timing::CoreTiming& timing);
    bool ContainsBuffer(u64 tag);
    u32 GetRegisteredCount();
    u32 GetAppendedCount();
    // Registered + appended.
    u32 GetBufferCount();

private:
    struct Region {
        u32 index = 0; // the slot after the region's newest record
        u32 count = 0;
        u32 Oldest() const { return (index + kBufferCount - count) % kBufferCount; }
    };
    // Moves the oldest record of `from` into `to` (the region before it).
    static void MoveOldest(Region& from, Region& to);
    void ReleaseOldestRegistered(DeviceSession& session, u64 now);

    std::recursive_mutex lock;
    std::array<AudioBuffer, kBufferCount> buffers{};
    Region released;
    Region registered;
    Region appended;
    u32 append_limit = kBufferCount;
};

} // namespace AudioCore
