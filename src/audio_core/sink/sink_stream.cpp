/*
 * Carries 16-bit samples between a producer and a host callback through one ring, beside a queue
 * of descriptors that tells how many ring frames belong to each buffer. For output, AppendBuffer
 * converts and scales before storing, so ProcessAudioOutAndRender only copies, with playing_buffer
 * as its cursor. For capture, ProcessAudioIn stores raw samples and ReleaseBuffer applies the gain
 * when it drains them. The ring positions belong to ring_mutex, playing_buffer and the dry-frame
 * tracking to release_mutex, the played counts to played_mutex; where locks nest, release_mutex is
 * taken first.
 */
#include "audio_core/sink/sink_stream.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <thread>

#include "common/settings.h"
#include "core/core.h"
#include "core/core_timing.h"

namespace AudioCore::Sink {
namespace {

// Down-mix weights of the centre, low-frequency and rear channels.
constexpr f32 kCentreWeight = 0.596f;
constexpr f32 kLfeWeight = 0.354f;
constexpr f32 kRearWeight = 0.707f;

constexpr u64 kSampleRate = 48000;

// Truncated toward zero, then clamped to the 16-bit range.
s16 ToSample(f32 value) {
    // The clamp has to come before the cast, since converting a float outside the s16 range is
    // undefined: 40000.7 gives 32767, -1.9 gives -1.
    return static_cast<s16>(std::clamp(value, -32768.0f, 32767.0f));
}

// The volumes are the game's: a NaN mutes, and any magnitude beyond this
// saturates every sample but 0 anyway, so clamping it keeps each product
// finite (an infinite volume times a zero sample would be a NaN).
constexpr f32 kVolumeLimit = 65536.0f;

f32 FiniteVolume(f32 volume) {
    // NaN needs its own test because std::clamp would pass it through.
    return std::isnan(volume) ? 0.0f : std::clamp(volume, -kVolumeLimit, kVolumeLimit);
}

} // namespace

SinkStream::SinkStream(Core::System& system_, StreamType type_) : system(system_), type(type_) {}

SinkStream::~SinkStream() = default;

f32 SinkStream::AppendVolume() const {
    f32 volume = Settings::Volume();
    if (volume > 1.0f) {
        // Above 1 the setting follows a logarithmic curve: 2.0 gives about 6.62.
        volume = 0.6f + 20.0f * std::log10(volume);
    }
    // Limiting the first product again before the third factor joins keeps the result finite and
    // within kVolumeLimit.
    return FiniteVolume(FiniteVolume(volume) * FiniteVolume(system_volume.load()) *
                        FiniteVolume(device_volume.load()));
}

void SinkStream::AppendBuffer(SinkBuffer& buffer, std::span<s16> samples) {
    if (type == StreamType::In) {
        return;
    }
    const f32 volume = AppendVolume();
    const u32 in_channels = std::max(system_channels, 1u);
    // Both layout conversions work on whole frames, so a trailing partial frame is dropped: 7
    // stereo samples make 3 frames.
    const u64 frames = samples.size() / in_channels;
    std::vector<s16> up_mixed;
    std::span<const s16> stored;

    if (system_channels > device_channels) {
        // Six to two: each output frame is written over the start of its
        // own input frame, which has been read by then.
        for (u64 frame = 0; frame < frames; ++frame) {
            // Channels the system layout lacks stay 0 and add nothing to the mix.
            std::array<f32, 6> c{};
            const s16* in = &samples[frame * in_channels];
            for (u32 i = 0; i < std::min(in_channels, 6u); ++i) {
                c[i] = static_cast<f32>(in[i]);
            }
            // The weights add up to 2.657, so six channels at 10000 give 26570 at volume 1, while
            // six at 20000 saturate in ToSample.
            const f32 left = c[0] + kCentreWeight * c[2] + kLfeWeight * c[3] + kRearWeight * c[4];
            const f32 right = c[1] + kCentreWeight * c[2] + kLfeWeight * c[3] + kRearWeight * c[5];
            samples[frame * device_channels + 0] = ToSample(left * volume);
            samples[frame * device_channels + 1] = ToSample(right * volume);
        }
        stored = samples.first(frames * device_channels);
    } else if (system_channels < device_channels) {
        up_mixed.assign(frames * device_channels, 0);
        for (u64 frame = 0; frame < frames; ++frame) {
            for (u32 i = 0; i < system_channels; ++i) {
                // Device channels beyond the system's keep the zero from assign: from stereo to
                // six, frame 1 fills slots 6 and 7 and leaves 8 to 11 silent.
                up_mixed[frame * device_channels + i] =
                    ToSample(static_cast<f32>(samples[frame * in_channels + i]) * volume);
            }
        }
        stored = up_mixed;
    } else {
        if (volume != 1.0f) {
            for (s16& sample : samples) {
                sample = ToSample(static_cast<f32>(sample) * volume);
            }
        }
        stored = samples;
    }

    queue.Push(buffer);
    WriteRing(stored);
    queued_buffers.fetch_add(1);
}

void SinkStream::WriteRing(std::span<const s16> samples) {
    std::scoped_lock lock{ring_mutex};
    // Both positions only count up and are reduced modulo the ring size on access, so their
    // difference is the fill level and a full ring differs from an empty one. What exceeds the
    // free space is dropped; unread samples are not overwritten.
    const u64 free = kRingSamples - (ring_write - ring_read);
    const u64 count = std::min<u64>(samples.size(), free);
    for (u64 done = 0; done < count;) {
        const u64 slot = ring_write % kRingSamples;
        // A copy is split at the end of the ring: 100 samples at slot 65500 go as 36, then 64 from
        // slot 0.
        const u64 chunk = std::min<u64>(count - done, kRingSamples - slot);
        std::memcpy(&ring[slot], samples.data() + done, chunk * sizeof(s16));
        done += chunk;
        ring_write += chunk;
    }
}

void SinkStream::ReadRing(s16* destination, u64 count) {
    std::scoped_lock lock{ring_mutex};
    // If the ring holds less than asked for, the rest of the destination is left as it was.
    count = std::min(count, ring_write - ring_read);
    for (u64 done = 0; done < count;) {
        const u64 slot = ring_read % kRingSamples;
        const u64 chunk = std::min<u64>(count - done, kRingSamples - slot);
        std::memcpy(destination + done, &ring[slot], chunk * sizeof(s16));
        done += chunk;
        ring_read += chunk;
    }
}

bool SinkStream::NextBuffer() {
    if (!queue.TryPop(playing_buffer)) {
        return false;
    }
    // The buffer now counts as playing, not queued, which is why DrainReported checks
    // playing_buffer as well.
    queued_buffers.fetch_sub(1);
    return true;
}

void SinkStream::ProcessAudioOutAndRender(std::span<s16> output, std::size_t num_frames) {
    const u32 channels = device_channels;
    num_frames = std::min<std::size_t>(num_frames, output.size() / std::max(channels, 1u));
    u64 filled = 0;
    u64 taken = 0;
    bool took_buffer = false;
    // The whole walk holds the release mutex: ClearQueue resets the current
    // buffer from the producer's thread.
    std::unique_lock lock{release_mutex};
    while (filled < num_frames) {
        // A queued buffer of zero frames passes through with n = 0 and is marked consumed, so the
        // walk moves on to the next.
        if (playing_buffer.consumed || playing_buffer.frames == 0) {
            if (!NextBuffer()) {
                for (u64 frame = filled; frame < num_frames; ++frame) {
                    std::copy_n(last_frame.begin(), channels, &output[frame * channels]);
                }
                NoteDry(num_frames - filled);
                break;
            }
            took_buffer = true;
        }
        // A call may span buffers: with 200 of 240 frames played and 100 wanted, 40 come from this
        // buffer and 60 from the next.
        const u64 n = std::min(playing_buffer.frames - playing_buffer.frames_played, num_frames - filled);
        ReadRing(&output[filled * channels], n * channels);
        if (n > 0) {
            NotePlaying();
            // The frame an empty queue repeats is the last one played, also
            // within this call.
            std::copy_n(&output[(filled + n - 1) * channels], channels, last_frame.begin());
        }
        playing_buffer.frames_played += n;
        if (playing_buffer.frames_played >= playing_buffer.frames) {
            playing_buffer.consumed = true;
        }
        filled += n;
        taken += n;
    }
    if (num_frames > 0) {
        std::copy_n(&output[(num_frames - 1) * channels], channels, last_frame.begin());
    }
    // Unlocked first, so the woken producer can take the mutex at once.
    lock.unlock();
    if (took_buffer) {
        release_cv.notify_one();
    }
    // Repeated frames are left out, so the played count stands still while the queue is dry.
    UpdatePlayed(taken);
}

void SinkStream::NoteDry(u64 frames) {
    if (played_any && !paused.load()) {
        dry_frames += frames;
    }
}

void SinkStream::NotePlaying() {
    if (dry_frames > 0) {
        // Dry calls in a row form one gap: 100, 256 and 256 frames add 612 to gap_frames but 1 to
        // gap_count.
        gap_frames.fetch_add(dry_frames);
        gap_count.fetch_add(1);
        dry_frames = 0;
    }
    played_any = true;
}

void SinkStream::ProcessAudioIn(std::span<const s16> input, std::size_t num_frames) {
    const u32 channels = device_channels;
    num_frames = std::min<std::size_t>(num_frames, input.size() / std::max(channels, 1u));
    u64 filled = 0;
    std::scoped_lock lock{release_mutex};
    while (filled < num_frames) {
        if (playing_buffer.consumed || playing_buffer.frames == 0) {
            if (!NextBuffer()) {
                // Without a descriptor the remaining input still enters the ring, where
                // ReleaseBuffer can find it.
                WriteRing(input.subspan(filled * channels, (num_frames - filled) * channels));
                break;
            }
        }
        const u64 n = std::min(playing_buffer.frames - playing_buffer.frames_played, num_frames - filled);
        WriteRing(input.subspan(filled * channels, n * channels));
        playing_buffer.frames_played += n;
        if (playing_buffer.frames_played >= playing_buffer.frames) {
            playing_buffer.consumed = true;
        }
        filled += n;
    }
    if (num_frames > 0) {
        std::copy_n(&input[(num_frames - 1) * channels], channels, last_frame.begin());
    }
    UpdatePlayed(num_frames);
}

void SinkStream::UpdatePlayed(u64 frames_taken) {
    const u64 now = system.CoreTiming().GetGlobalTimeNs();
    std::scoped_lock lock{played_mutex};
    // The two counts bracket the latest callback, and GetExpectedPlayedSampleCount moves from the
    // first towards the second as time passes.
    min_played = max_played;
    max_played += frames_taken;
    last_update_ns = now;
}

std::vector<s16> SinkStream::ReleaseBuffer(u64 num_samples) {
    std::vector<s16> samples(num_samples, 0);
    const u64 wanted = std::min<u64>(num_samples, kRingSamples);
    {
        std::scoped_lock lock{ring_mutex};
        const u64 count = std::min(wanted, ring_write - ring_read);
        for (u64 i = 0; i < count; ++i) {
            samples[i] = ring[(ring_read + i) % kRingSamples];
        }
        ring_read += count;
    }
    // Captured samples get a fixed gain of 8 on top of the volumes: at volume 1, 1000 becomes 8000
    // and 5000 saturates.
    const f32 volume = FiniteVolume(FiniteVolume(system_volume.load()) * FiniteVolume(device_volume.load()) * 8.0f);
    for (s16& sample : samples) {
        sample = ToSample(static_cast<f32>(sample) * volume);
    }
    return samples;
}

u64 SinkStream::GetExpectedPlayedSampleCount() {
    const u64 now = system.CoreTiming().GetGlobalTimeNs();
    std::scoped_lock lock{played_mutex};
    // The subtraction is unsigned and would wrap if the clock were not past the last update.
    const u64 since = now > last_update_ns ? now - last_update_ns : 0;
    // With min_played 4800, max_played 5040 and 2 ms elapsed, this gives 4896, reported as 6096
    // with the allowance. A late callback holds it at max_played plus the allowance.
    const u64 expected = min_played + since * kSampleRate / 1'000'000'000;
    return std::min(expected, max_played) + kPlayedAllowance;
}

void SinkStream::DrainReported(std::chrono::milliseconds limit) {
    // Read once, so the target stays fixed while the loop waits.
    const u64 reported = GetExpectedPlayedSampleCount();
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        {
            std::scoped_lock lock{played_mutex};
            if (max_played >= reported) {
                return;
            }
        }
        {
            std::scoped_lock lock{release_mutex};
            if (queued_buffers.load() == 0 && (playing_buffer.consumed || playing_buffer.frames == 0)) {
                return;
            }
        }
        // No lock is held while sleeping, so the host callback can go on draining.
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

void SinkStream::SignalPause() {
    {
        std::scoped_lock lock{release_mutex};
        // Set under the mutex so that a producer between its check and its wait cannot miss the
        // wake-up.
        paused.store(true);
        // The queue ran dry after the last buffer before the pause: no gap.
        dry_frames = 0;
    }
    release_cv.notify_one();
}

void SinkStream::WaitFreeSpace(std::stop_token stop) {
    std::unique_lock lock{release_mutex};
    // One deadline covers all wake-ups, so repeated notifications cannot stretch this first wait
    // past 7 ms.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(7);
    while (!paused.load() && queued_buffers.load() >= max_queue_size.load()) {
        if (release_cv.wait_until(lock, deadline) == std::cv_status::timeout) {
            break;
        }
    }
    // A queue more than three over the maximum waits without a deadline until it is below the
    // maximum, paused or stopped: with a maximum of 2, five buffers pass and six wait until one is
    // left.
    if (queued_buffers.load() > max_queue_size.load() + 3) {
        release_cv.wait(lock, stop, [this] { return paused.load() || queued_buffers.load() < max_queue_size.load(); });
    }
}

void SinkStream::ClearQueue() {
    std::scoped_lock lock{release_mutex};
    {
        std::scoped_lock ring_lock{ring_mutex};
        // Catching up with the write position discards the samples without touching the ring's
        // contents.
        ring_read = ring_write;
    }
    queue.Clear();
    queued_buffers.store(0);
    // Marked consumed, so the next callback asks the queue for a buffer. The played counts are
    // kept, so they do not restart at a flush.
    playing_buffer = {0, 0, 0, true};
    // A flushed stream starts again: its silence until the next buffer is
    // wanted.
    played_any = false;
    dry_frames = 0;
}

} // namespace AudioCore::Sink
