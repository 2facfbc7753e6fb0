// Decoding a voice's queued wave buffers (16-bit PCM, float PCM, ADPCM) and
// converting them to the renderer's rate, for the data-source commands.
#pragma once

#include <array>
#include <span>

#include "audio_core/renderer/command/command_records.h"
#include "audio_core/renderer/command/resample/resample.h"
#include "audio_core/renderer/voice/voice_state.h"
#include "common/common_types.h"

namespace AudioCore::Renderer {

// Samples of the scratch area one call decodes into.
constexpr u32 kTempBufferSize = 0x3F00;

struct DecodeFromWaveBuffersArgs {
    SampleFormat sample_format;
    std::span<s32> output;
    VoiceState* voice_state;
    std::span<CommandWaveBuffer> wave_buffers;
    s8 channel;
    s8 channel_count;
    SrcQuality src_quality;
    f32 pitch;
    u32 source_sample_rate;
    u32 target_sample_rate;
    u32 sample_count;
    u64 data_address;
    u64 data_size;
    bool reset_played_at_loop_point;
    bool pitch_and_src_skipped;
};

struct DecodeArg {
    u64 buffer;
    u64 buffer_size;
    u32 start_offset;
    u32 end_offset;
    s8 channel_count;
    std::array<s16, 16> coefficients;
    VoiceState::AdpcmContext* adpcm_context;
    s8 target_channel;
    u32 offset;
    u32 samples_to_read;
};

void DecodeFromWaveBuffers(const ADSP::AudioRenderer::CommandListProcessor& processor,
                           const DecodeFromWaveBuffersArgs& args);

// Each decodes up to samples_to_read samples of one wave buffer into out;
// the number decoded, 0 when the buffer is refused or not readable.
u32 DecodePcmInt16(const ADSP::AudioRenderer::CommandListProcessor& processor, std::span<s16> out,
                   const DecodeArg& req);
u32 DecodePcmFloat(const ADSP::AudioRenderer::CommandListProcessor& processor, std::span<s16> out,
                   const DecodeArg& req);
u32 DecodeAdpcm(const ADSP::AudioRenderer::CommandListProcessor& processor, std::span<s16> out,
                const DecodeArg& req);

} // namespace AudioCore::Renderer
