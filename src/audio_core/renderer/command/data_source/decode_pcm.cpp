// The PCM decoders: 16-bit samples as they are, float samples scaled and
// saturated, one channel of an interleaved buffer.
#include <algorithm>
#include <cmath>
#include <vector>

#include "audio_core/adsp/apps/audio_renderer/command_list_processor.h"
#include "audio_core/renderer/command/data_source/decode.h"
#include "audio_core/renderer/command/data_source/guest_read.h"
#include "common/logging/log.h"

namespace AudioCore::Renderer {
namespace {

s16 ToSample(s16 sample) {
    return sample;
}

// value x 32767 truncated and clamped; NaN and products beyond 32 bits
// give -32768.
s16 ToSample(f32 sample) {
    // The fraction is dropped, not rounded: 0.5 becomes 16383.5 and then 16383. A value of 2.0
    // becomes 65534 and is clamped to 32767.
    const f32 scaled = sample * 32767.0f;
    // This test must precede the integer cast, because converting a float outside the 32-bit range
    // is undefined in C++.
    if (std::isnan(scaled) || scaled >= 2147483648.0f || scaled < -2147483648.0f) {
        return -32768;
    }
    return static_cast<s16>(std::clamp(static_cast<s32>(scaled), -32768, 32767));
}

template <typename T>
u32 DecodePcm(const ADSP::AudioRenderer::CommandListProcessor& processor, std::span<s16> out, const DecodeArg& req) {
    if (req.buffer == 0 || req.buffer_size == 0 || req.start_offset >= req.end_offset) {
        return 0;
    }
    // With start 100, end 500 and offset 350, a request for 160 samples is cut to the 50 that are
    // left. The caller sees the short count and moves on to the next range.
    u32 count = std::min<u32>(req.samples_to_read, req.end_offset - req.start_offset - req.offset);
    count = std::min<u32>(count, static_cast<u32>(out.size()));
    // A channel count of zero or below is handled as mono, which keeps the stride at 1 or more.
    const u32 channels = req.channel_count > 1 ? static_cast<u32>(req.channel_count) : 1;
    if (channels == 1 && req.target_channel != 0) {
        LOG_ERROR(Service_Audio, "Invalid target channel, expected 0, got {}", req.target_channel);
        return 0;
    }
    if (req.target_channel < 0 || static_cast<u32>(req.target_channel) >= channels) {
        return 0;
    }
    // Offsets count samples per channel, so they are scaled by the channel count and sample size.
    // Start 10 with offset 5 in 16-bit stereo is byte 60. The sum is widened first so that it
    // cannot wrap at 32 bits.
    const u64 first = (u64{req.start_offset} + req.offset) * channels * sizeof(T);
    // The interleaved block is fetched in one read with the samples of all its channels, and the
    // wanted channel is picked out afterwards.
    std::vector<T> samples(size_t{count} * channels);
    if (count == 0 || !ReadGuest(processor, req.buffer + first, samples.data(), samples.size() * sizeof(T))) {
        return 0;
    }
    for (u32 i = 0; i < count; ++i) {
        // In a stereo buffer, sample 3 of channel 1 is element 3 * 2 + 1 = 7.
        out[i] = ToSample(samples[size_t{i} * channels + static_cast<u32>(req.target_channel)]);
    }
    return count;
}

} // namespace

u32 DecodePcmInt16(const ADSP::AudioRenderer::CommandListProcessor& processor, std::span<s16> out,
                   const DecodeArg& req) {
    return DecodePcm<s16>(processor, out, req);
}

u32 DecodePcmFloat(const ADSP::AudioRenderer::CommandListProcessor& processor, std::span<s16> out,
                   const DecodeArg& req) {
    return DecodePcm<f32>(processor, out, req);
}

} // namespace AudioCore::Renderer
