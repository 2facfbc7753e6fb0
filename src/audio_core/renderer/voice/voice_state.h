// One voice channel's playback state: where its wave buffers stand, the
// decoder's and resampler's position, the filter states and the last mixed
// samples. The renderer keeps two arrays of them: the copy the update reads
// and the copy command generation and the DSP commands work on.
#pragma once

#include <array>
#include <cstddef>

#include "common/common_types.h"

namespace AudioCore::Renderer {

struct VoiceState {
    // Four 64-bit words in a 64-byte slot: two s64 accumulators for the
    // fixed-point filter, x[n-1], x[n-2], y[n-1], y[n-2] as doubles for the
    // float ones.
    struct BiquadFilterState {
        std::array<s64, 4> words;
        std::array<u8, 32> reserved;
    };
    struct AdpcmContext {
        u16 header;
        s16 yn0;
        s16 yn1;
    };

    s64 played_sample_count;
    u32 offset;
    s32 wave_buffer_index;
    std::array<bool, 4> wave_buffer_valid;
    s32 wave_buffers_consumed;
    // The decoder's working state: zeroed when the voice stops.
    std::array<s16, 8> sample_history;
    s64 fraction;
    AdpcmContext adpcm_context;
    std::array<u8, 2> padding0;
    std::array<BiquadFilterState, 2> biquad_states;
    std::array<s32, 24> previous_samples;
    s32 loop_count;
    std::array<u8, 12> reserved;
};
static_assert(sizeof(VoiceState) == 296);
static_assert(offsetof(VoiceState, sample_history) == 24);
static_assert(offsetof(VoiceState, fraction) == 40);
static_assert(offsetof(VoiceState, adpcm_context) == 48);
static_assert(offsetof(VoiceState, biquad_states) == 56);
static_assert(offsetof(VoiceState, previous_samples) == 184);
static_assert(offsetof(VoiceState, loop_count) == 280);

// The bytes a stop clears: the history, the fraction and the ADPCM context.
constexpr size_t VoiceStateDecoderResetOffset = offsetof(VoiceState, sample_history);
constexpr size_t VoiceStateDecoderResetSize = 30;

} // namespace AudioCore::Renderer
