// One voice: a sound source of the game with up to six channels of samples
// queued in four wave buffers. It takes the game's parameters during an
// update, accepts, flushes and retires wave buffers, and steps its play
// state once per audio frame before commands are generated for it.
#pragma once

#include <array>
#include <span>

#include "audio_core/renderer/behavior/behavior_info.h"
#include "audio_core/renderer/game_records.h"
#include "audio_core/renderer/memory/address_info.h"
#include "common/common_types.h"

namespace AudioCore::Renderer {

class PoolMapper;
class VoiceContext;
struct VoiceState;

constexpr u32 MaxWaveBuffers = 4;
constexpr u32 MaxChannels = 6;
constexpr s32 UnusedVoiceMixId = 0x7FFFFFFF;
constexpr u32 UnusedVoiceSplitterId = 0xFFFFFFFF;

enum class SampleFormat : u8 {
    Invalid = 0,
    PcmInt8 = 1,
    PcmInt16 = 2,
    PcmInt24 = 3,
    PcmInt32 = 4,
    PcmFloat = 5,
    Adpcm = 6,
};

enum class SrcQuality : u8 {
    Medium = 0,
    High = 1,
    Low = 2,
};

class VoiceInfo {
public:
    using InParameter = ZuntVoiceInParameter;
    using OutStatus = ZuntVoiceOutStatus;
    using WaveBufferInternal = ZuntWaveBufferInternal;
    using ErrorInfo = BehaviorInfo::ErrorInfo;

    // The game's play state (input) and the voice's own.
    enum class PlayState : u8 { Started = 0, Stopped = 1, Paused = 2 };
    enum class ServerPlayState : u32 { Started = 0, Stopped = 1, RequestStop = 2, Paused = 3 };

    struct Flags {
        static constexpr u16 PlayedSampleCountResetAtLoopPoint = 1 << 0;
        static constexpr u16 SkipPitchAndSrc = 1 << 1;
    };

    struct BiquadFilterParameter {
        bool enabled{};
        std::array<s16, 3> b{};
        std::array<s16, 2> a{};
    };
    struct BiquadFilterParameter2 {
        bool enabled{};
        std::array<f32, 3> b{};
        std::array<f32, 2> a{};
    };

    struct WaveBuffer {
        void Initialize() { *this = WaveBuffer{}; }
        AddressInfo buffer;
        AddressInfo context;
        s32 start_offset{};
        s32 end_offset{};
        bool loop{};
        bool stream_ended{};
        bool sent_to_DSP{true};
        u32 loop_start_offset{};
        u32 loop_end_offset{};
        s32 loop_count{};
    };

    VoiceInfo();

    void Initialize();

    void UpdateParameters(ErrorInfo& error, const InParameter& in, const PoolMapper& mapper,
                          const BehaviorInfo& behavior);
    void UpdatePlayState(u8 state);
    void UpdateSrcQuality(u8 quality);
    bool ShouldUpdateParameters(const InParameter& in) const;

    // Error slots 2i and 2i + 1 belong to buffer i and its ADPCM context.
    void UpdateWaveBuffers(std::span<ErrorInfo> errors, const InParameter& in,
                           std::span<VoiceState*> channel_states, const PoolMapper& mapper,
                           const BehaviorInfo& behavior);
    void UpdateWaveBuffer(std::span<ErrorInfo> errors, WaveBuffer& wave_buffer, const WaveBufferInternal& in,
                          SampleFormat format, bool valid, const PoolMapper& mapper, const BehaviorInfo& behavior);
    bool ShouldUpdateWaveBuffer(const WaveBufferInternal& in) const;

    void WriteOutStatus(OutStatus& out, const InParameter& in, std::span<VoiceState*> channel_states);

    bool ShouldSkip() const;
    bool HasAnyConnection() const;

    void FlushWaveBuffers(u32 flush_count, std::span<VoiceState*> channel_states, s8 channel_count);

    // The frame step; true when commands are to be generated for the voice.
    bool UpdateForCommandGeneration(VoiceContext& voices);
    void ResetResources(VoiceContext& voices) const;
    bool UpdateParametersForCommandGeneration(std::span<VoiceState*> channel_states);

    bool in_use{};
    bool is_new{};
    bool was_playing{};
    SampleFormat sample_format{};
    u32 sample_rate{};
    s8 channel_count{};
    u32 id{};
    u32 node_id{};
    s32 mix_id{UnusedVoiceMixId};
    ServerPlayState current_play_state{ServerPlayState::Stopped};
    ServerPlayState last_play_state{ServerPlayState::Started};
    s32 priority{255};
    s32 sort_order{};
    f32 pitch{};
    f32 volume{};
    f32 prev_volume{};
    std::array<BiquadFilterParameter, 2> biquads{};
    std::array<BiquadFilterParameter2, 2> biquads_float{};
    bool use_float_biquads{};
    u32 wave_buffer_count{};
    u16 wave_buffer_index{};
    u16 flags{};
    AddressInfo data_address;
    std::array<WaveBuffer, MaxWaveBuffers> wavebuffers{};
    std::array<u32, MaxChannels> channel_resource_ids{};
    u32 splitter_id{UnusedVoiceSplitterId};
    SrcQuality src_quality{SrcQuality::Medium};
    bool voice_dropped{};
    bool data_unmapped{};
    bool buffer_unmapped{};
    std::array<bool, 2> biquad_initialized{};
    u8 flush_buffer_count{};

private:
    // Marks the pools of a queued buffer used (paused or stopped voices keep
    // their buffers' memory alive).
    void MarkQueuedBuffersInUse();
};

// The byte size of n ADPCM samples: 8 per 14-sample frame, a partial frame
// its header byte and half a byte per sample.
s64 AdpcmByteSize(s64 samples);

// The fixed-point form of a version-2 record (coefficients × 16384,
// clamped, truncated toward zero).
ZuntVoiceInParameter ToVersion1(const ZuntVoiceInParameterVersion2& in);

} // namespace AudioCore::Renderer
