// The writer of a frame's command list: appends one record per operation
// behind the 48-byte list header, turns the renderer's objects into DSP
// addresses, asks the estimator for each record's cost and keeps the totals.
// Lives for one generation and owns nothing.
#pragma once

#include <array>
#include <span>

#include "audio_core/common/audio_renderer_parameter.h"
#include "audio_core/renderer/behavior/behavior_info.h"
#include "audio_core/renderer/command/command_processing_time_estimator.h"
#include "audio_core/renderer/command/command_records.h"
#include "audio_core/renderer/effect/effect_result_state.h"
#include "audio_core/renderer/game_records.h"
#include "audio_core/renderer/memory/address_info.h"
#include "audio_core/renderer/memory/memory_pool_info.h"
#include "common/common_types.h"

namespace AudioCore::Renderer {

class EffectInfoBase;
class MixInfo;
class SinkInfoBase;
struct UpsamplerInfo;
class VoiceInfo;
struct VoiceState;

class CommandBuffer {
public:
    static constexpr u64 ListHeaderSize = 48;

    // The most bytes one frame's list of these records can take for the
    // renderer's counts: every voice with six channels into a mix of eight
    // buffers with both filters, every mix with a full 24 x 24 matrix,
    // every effect and sink at its largest, performance entries for all,
    // each splitter destination once from a voice and once from a mix.
    static u64 CapacityFor(const AudioRendererParameterInternal& params);

    CommandBuffer(std::span<u8> list, u32 sample_count, u32 sample_rate, MemoryPoolInfo& pool,
                  const ICommandProcessingTimeEstimator& estimator, const BehaviorInfo& behavior);

    void GeneratePcmInt16Version1Command(s32 node_id, const MemoryPoolInfo& state_pool, const VoiceInfo& voice,
                                         const VoiceState& voice_state, s16 buffer_offset, s8 channel);
    void GeneratePcmInt16Version2Command(s32 node_id, const VoiceInfo& voice, const VoiceState& voice_state,
                                         s16 buffer_offset, s8 channel);
    void GeneratePcmFloatVersion1Command(s32 node_id, const MemoryPoolInfo& state_pool, const VoiceInfo& voice,
                                         const VoiceState& voice_state, s16 buffer_offset, s8 channel);
    void GeneratePcmFloatVersion2Command(s32 node_id, const VoiceInfo& voice, const VoiceState& voice_state,
                                         s16 buffer_offset, s8 channel);
    void GenerateAdpcmVersion1Command(s32 node_id, const MemoryPoolInfo& state_pool, const VoiceInfo& voice,
                                      const VoiceState& voice_state, s16 buffer_offset, s8 channel);
    void GenerateAdpcmVersion2Command(s32 node_id, const VoiceInfo& voice, const VoiceState& voice_state,
                                      s16 buffer_offset, s8 channel);
    void GenerateBiquadFilterCommand(s32 node_id, const VoiceInfo& voice, const VoiceState& voice_state,
                                     s16 buffer_offset, s8 channel, u32 biquad_index, bool use_float_processing);
    void GenerateMultitapBiquadFilterCommand(s32 node_id, const VoiceInfo& voice, const VoiceState& voice_state,
                                             s16 buffer_offset, s8 channel);
    void GenerateClearMixCommand(s32 node_id);
    void GenerateVolumeCommand(s32 node_id, s16 buffer_offset, s16 input_index, f32 volume, u8 precision);
    void GenerateVolumeRampCommand(s32 node_id, const VoiceInfo& voice, s16 buffer_index, u8 precision);
    void GenerateMixCommand(s32 node_id, s16 input_index, s16 output_index, s16 buffer_offset, f32 volume,
                            u8 precision);
    void GenerateMixRampCommand(s32 node_id, s16 buffer_count, s16 input_index, s16 output_index, f32 volume,
                                f32 prev_volume, u64 prev_samples, u8 precision);
    void GenerateMixRampGroupedCommand(s32 node_id, s16 buffer_count, s16 input_index, s16 output_index,
                                       std::span<const f32> volumes, std::span<const f32> prev_volumes,
                                       u64 prev_samples, u8 precision);
    void GenerateDepopPrepareCommand(s32 node_id, const VoiceState& voice_state, std::span<const s32> buffer,
                                     s16 buffer_count, s16 buffer_offset, bool was_playing);
    void GenerateDepopForMixBuffersCommand(s32 node_id, const MixInfo& mix, std::span<const s32> depop_buffer);
    void GenerateBiquadFilterCommand(s32 node_id, EffectInfoBase& effect, s16 buffer_offset, s8 channel,
                                     bool needs_init, bool use_float_processing);
    void GenerateReverbCommand(s32 node_id, EffectInfoBase& effect, s16 buffer_offset,
                               bool long_size_pre_delay_supported);
    void GenerateDelayCommand(s32 node_id, EffectInfoBase& effect, s16 buffer_offset);
    void GenerateI3dl2ReverbCommand(s32 node_id, EffectInfoBase& effect, s16 buffer_offset);
    void GenerateCompressorCommand(s16 buffer_offset, EffectInfoBase& effect, s32 node_id);
    void GenerateAuxCommand(s32 node_id, EffectInfoBase& effect, s16 input_index, s16 output_index,
                            s16 buffer_offset, u32 update_count, u32 count_max, u32 write_offset);
    void GenerateCaptureCommand(s32 node_id, EffectInfoBase& effect, s16 input_index, s16 output_index,
                                s16 buffer_offset, u32 update_count, u32 count_max, u32 write_offset);
    void GenerateCopyMixBufferCommand(s32 node_id, EffectInfoBase& effect, s16 buffer_offset, s8 channel);
    void GenerateDownMix6chTo2chCommand(s32 node_id, std::span<const s8> inputs, s16 buffer_offset,
                                        std::span<const f32> down_mix_coeff);
    // The limiter's state is the first 264 bytes of its effect's state area;
    // version 2 adds the DSP-shared statistics when the parameter asks.
    void GenerateLightLimiterCommand(s32 node_id, s16 buffer_offset, const ZuntLightLimiterParameter& parameter,
                                     const u8* state, bool enabled, u64 workbuffer);
    void GenerateLightLimiterCommand(s32 node_id, s16 buffer_offset, const ZuntLightLimiterParameter& parameter,
                                     const EffectResultState& statistics, const u8* state, bool enabled,
                                     u64 workbuffer);
    void GenerateUpsampleCommand(s32 node_id, s16 buffer_offset, UpsamplerInfo& upsampler, u32 input_count,
                                 std::span<const s8> inputs, s16 buffer_count, u32 sample_count, u32 sample_rate);
    void GenerateDeviceSinkCommand(s32 node_id, s16 buffer_offset, const SinkInfoBase& sink, u32 session_id,
                                   std::span<s32> samples_buffer);
    void GenerateCircularBufferSinkCommand(s32 node_id, const SinkInfoBase& sink, s16 buffer_offset);
    void GeneratePerformanceCommand(s32 node_id, PerformanceState state,
                                    const PerformanceEntryAddresses& entry_addresses);

    u32 GetSampleCount() const { return sample_count; }
    u32 GetSampleRate() const { return sample_rate; }
    u64 GetSizeUsed() const { return size_used; }
    u32 GetCount() const { return count; }
    std::span<u8> GetList() const { return list; }
    u32 GetEstimatedTotal() const { return estimated_process_time; }

    // The buffer-address rule for a game buffer: through its pool (marking
    // it used) when the pool is mapped, else its force-mapped address.
    static u64 BufferAddress(const AddressInfo& info) { return info.GetReference(true); }

private:
    // Places a zeroed record of type T at the end of the list; stops the run
    // when it would reach the capacity.
    template <typename T>
    T& Begin(CommandId id, s32 node_id);
    // Estimates the finished record by its class and counts it.
    template <typename T>
    void Finish(T& command);
    template <typename T>
    void GeneratePcm(CommandId id, s32 node_id, const MemoryPoolInfo& state_pool, const VoiceInfo& voice,
                     const VoiceState& voice_state, s16 buffer_offset, s8 channel);
    // A host object of the renderer's work buffer, as the DSP sees it.
    u64 Translate(const void* host, u64 size) const {
        return pool.Translate(reinterpret_cast<u64>(host), size);
    }

    // Where a record that does not fit is built and left out: a splitter's
    // destinations shared by many voices or mixes can pass CapacityFor.
    alignas(16) std::array<u8, 512> overflow{};
    u32 dropped{};

    std::span<u8> list;
    u32 sample_count;
    u32 sample_rate;
    u64 size_used{ListHeaderSize};
    u32 count{};
    u32 estimated_process_time{};
    MemoryPoolInfo& pool;
    const ICommandProcessingTimeEstimator& estimator;
    const BehaviorInfo& behavior;
};

} // namespace AudioCore::Renderer
