// Turns one audio frame's voices, mixes, effects and sinks into the frame's
// command list: which commands, in which order, on which buffers. Voice
// channels write to the buffers after the mix buffers (mix buffer count +
// channel). Lives for one generation; the first command is a clear.
#pragma once

#include <span>

#include "audio_core/renderer/audio_renderer_system_context.h"
#include "audio_core/renderer/command/command_buffer.h"
#include "audio_core/renderer/command/command_list_header.h"
#include "audio_core/renderer/performance/performance_records.h"
#include "common/common_types.h"

namespace AudioCore::Renderer {

class EffectContext;
class EffectInfoBase;
class MixContext;
class MixInfo;
class PerformanceManager;
class SinkContext;
class SinkInfoBase;
class SplitterContext;
class SplitterDestinationData;
class VoiceContext;
class VoiceInfo;
struct VoiceState;

// The node id of commands that belong to no voice, mix or sink.
constexpr s32 NoNodeId = static_cast<s32>(0xF0000000u);

class CommandGenerator {
public:
    CommandGenerator(CommandBuffer& command_buffer, const CommandListHeader& command_list_header,
                     const AudioRendererSystemContext& render_context, VoiceContext& voice_context,
                     MixContext& mix_context, EffectContext& effect_context, SinkContext& sink_context,
                     SplitterContext& splitter_context, PerformanceManager* performance_manager);

    // The renderer system's order: voices, sub-mixes, the final mix, sinks.
    void GenerateVoiceCommands();
    void GenerateSubMixCommands();
    void GenerateFinalMixCommands();
    void GenerateSinkCommands();

    void GenerateVoiceCommand(VoiceInfo& voice);
    void GenerateDataSourceCommand(VoiceInfo& voice, const VoiceState& voice_state, s8 channel);
    void GenerateBiquadFilterCommandForVoice(VoiceInfo& voice, const VoiceState& voice_state, s16 buffer_count,
                                             s8 channel, s32 node_id);
    void GenerateVoiceMixCommand(std::span<const f32> mix_volumes, std::span<const f32> prev_mix_volumes,
                                 const VoiceState& voice_state, s16 output_index, s16 buffer_count,
                                 s16 input_index, s32 node_id);
    void GenerateSubMixCommand(MixInfo& mix);
    void GenerateFinalMixCommand();
    void GenerateMixCommands(MixInfo& mix);
    void GenerateEffectCommand(MixInfo& mix);
    void GenerateBufferMixerCommand(s16 buffer_offset, EffectInfoBase& effect, s32 node_id);
    void GenerateDelayCommand(s16 buffer_offset, EffectInfoBase& effect, s32 node_id);
    void GenerateReverbCommand(s16 buffer_offset, EffectInfoBase& effect, s32 node_id,
                               bool long_size_pre_delay_supported);
    void GenerateI3dl2ReverbEffectCommand(s16 buffer_offset, EffectInfoBase& effect, s32 node_id);
    void GenerateAuxCommand(s16 buffer_offset, EffectInfoBase& effect, s32 node_id);
    void GenerateBiquadFilterEffectCommand(s16 buffer_offset, EffectInfoBase& effect, s32 node_id);
    void GenerateLightLimiterEffectCommand(s16 buffer_offset, EffectInfoBase& effect, s32 node_id,
                                           u32 effect_index);
    void GenerateCaptureCommand(s16 buffer_offset, EffectInfoBase& effect, s32 node_id);
    void GenerateCompressorCommand(s16 buffer_offset, EffectInfoBase& effect, s32 node_id);
    void GenerateSinkCommand(s16 buffer_offset, SinkInfoBase& sink);
    void GenerateDeviceSinkCommand(s16 buffer_offset, SinkInfoBase& sink);
    void GeneratePerformanceCommand(s32 node_id, PerformanceState state,
                                    const PerformanceEntryAddresses& entry_addresses);

    PerformanceManager* GetPerformanceManager() { return performance_manager; }

private:
    // Fraction bits of every volume: 23 from the revision that brought them.
    u8 VolumePrecision() const;
    // The mix a voice or splitter destination names, when there is one.
    MixInfo* FindMix(s32 mix_id);
    // A splitter's destination at a position, none past its list or for a
    // splitter id the renderer does not have.
    SplitterDestinationData* SplitterDestination(u32 splitter_id, u32 position);
    // The mix of a configured destination with a mix id the renderer has.
    MixInfo* DestinationMix(const SplitterDestinationData& destination);
    // One aux or capture command per channel.
    void GenerateRingCommands(s16 buffer_offset, EffectInfoBase& effect, s32 node_id, bool aux);

    CommandBuffer& command_buffer;
    const CommandListHeader& command_header;
    const AudioRendererSystemContext& render_context;
    VoiceContext& voice_context;
    MixContext& mix_context;
    EffectContext& effect_context;
    SinkContext& sink_context;
    SplitterContext& splitter_context;
    PerformanceManager* performance_manager;
};

} // namespace AudioCore::Renderer
