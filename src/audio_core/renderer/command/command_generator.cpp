/*
 * Turns one frame's voices, mixes, effects and sinks into an ordered list of DSP commands, writing
 * records through the command buffer and processing no audio itself. The stages depend on the
 * order of their records: voices mix into the mix buffers, submixes run their effects and mix
 * onward, the final mix applies its effects and volume, and sinks take the final mix's buffers.
 * Callers therefore generate voices, submixes, the final mix and sinks in that order. The stages
 * share the depop buffer, the splitter destinations and the mix buffer numbering, in which the
 * voices' own buffers lie behind the mix buffers. Previous volumes and effect or sink states are
 * moved on after the matching records are generated. Ids and counts are checked before they index
 * a context.
 */
#include "audio_core/renderer/command/command_generator.h"

#include <algorithm>
#include <array>

#include "audio_core/renderer/behavior/behavior_info.h"
#include "audio_core/renderer/command/performance_aspects.h"
#include "audio_core/renderer/effect/effect_context.h"
#include "audio_core/renderer/game_records.h"
#include "audio_core/renderer/memory/memory_pool_info.h"
#include "audio_core/renderer/mix/mix_context.h"
#include "audio_core/renderer/performance/performance_manager.h"
#include "audio_core/renderer/sink/sink_context.h"
#include "audio_core/renderer/splitter/splitter_context.h"
#include "audio_core/renderer/upsampler/upsampler_manager.h"
#include "audio_core/renderer/voice/voice_context.h"
#include "common/logging/log.h"

namespace AudioCore::Renderer {

namespace {

// Effects and buffer mixers address at most these many channels and
// entries: the parameter's index arrays are no longer.
constexpr u32 MaxEffectChannels = 6;
constexpr u32 MaxRingChannels = 24;

// A format outside the enumeration is measured as Adpcm too; GenerateDataSourceCommand is the
// place that reports it.
PerformanceDetailType SourceDetail(SampleFormat format) {
    switch (format) {
    case SampleFormat::PcmInt16:
        return PerformanceDetailType::Pcm16;
    case SampleFormat::PcmFloat:
        return PerformanceDetailType::PcmFloat;
    default:
        return PerformanceDetailType::Adpcm;
    }
}

// Bounds the loops and array indexes derived from a mix's buffer count. A count of -3 becomes 0,
// so such a loop does not run, and a count above MaxMixBuffers stops at the last row or column of
// the volume arrays.
s16 ClampBufferCount(s16 count) {
    return std::clamp<s16>(count, 0, static_cast<s16>(MaxMixBuffers));
}

} // namespace

CommandGenerator::CommandGenerator(CommandBuffer& command_buffer_, const CommandListHeader& command_list_header,
                                   const AudioRendererSystemContext& render_context_, VoiceContext& voice_context_,
                                   MixContext& mix_context_, EffectContext& effect_context_,
                                   SinkContext& sink_context_, SplitterContext& splitter_context_,
                                   PerformanceManager* performance_manager_)
    : command_buffer(command_buffer_), command_header(command_list_header), render_context(render_context_),
      voice_context(voice_context_), mix_context(mix_context_), effect_context(effect_context_),
      sink_context(sink_context_), splitter_context(splitter_context_), performance_manager(performance_manager_) {
    // Done in the constructor so that the clear stands ahead of every record this generator
    // writes. Placed any later, it would wipe what voices and mixes had already put into the mix
    // buffers.
    command_buffer.GenerateClearMixCommand(NoNodeId);
}

// Number of fractional bits for volumes in fixed point. At 15 bits a volume of 1.0 is 32768 steps,
// at 23 bits it is 8388608. Volume, mix and ramp records all take the value from here, so one
// frame does not blend the two precisions.
u8 CommandGenerator::VolumePrecision() const {
    return render_context.behavior->IsVolumeMixParameterPrecisionQ23Supported() ? 23 : 15;
}

// Looks a mix up by id, not by its place in the sorted order. Returns null for an id outside 0 to
// count - 1, and callers then leave out the records for that destination.
MixInfo* CommandGenerator::FindMix(s32 mix_id) {
    if (mix_id < 0 || mix_id >= mix_context.GetCount()) {
        return nullptr;
    }
    return &mix_context.GetInfo(mix_id);
}

SplitterDestinationData* CommandGenerator::SplitterDestination(u32 splitter_id, u32 position) {
    // The count is raised to at least 0 before the cast, since -1 would become 4294967295 and let
    // any id through. Negative ids cast to u32 by a caller turn into huge values and fail the same
    // test.
    if (splitter_id >= static_cast<u32>(std::max(splitter_context.GetInfoCount(), 0))) {
        return nullptr;
    }
    // Null is also how the position loops learn that they have passed the last destination. Those
    // loops have no other end condition, so this result must stay null past the end.
    return splitter_context.GetDestinationData(static_cast<s32>(splitter_id), position);
}

// Null here means that this one destination is unconfigured or names no existing mix, so callers
// pass over it and go on. That differs from a null destination, which ends the walk.
MixInfo* CommandGenerator::DestinationMix(const SplitterDestinationData& destination) {
    return destination.IsConfigured() ? FindMix(destination.GetMixId()) : nullptr;
}

void CommandGenerator::GeneratePerformanceCommand(s32 node_id, PerformanceState state,
                                                  const PerformanceEntryAddresses& entry_addresses) {
    command_buffer.GeneratePerformanceCommand(node_id, state, entry_addresses);
}

// Voices.

void CommandGenerator::GenerateVoiceCommands() {
    for (u32 i = 0; i < voice_context.GetCount(); ++i) {
        VoiceInfo& voice = voice_context.GetSortedInfo(i);
        // The order of the tests matters: a voice to be skipped is not updated at all, while one
        // whose update returns false has been updated but gets no records.
        if (voice.ShouldSkip() || !voice.UpdateForCommandGeneration(voice_context)) {
            continue;
        }
        // The aspect lives until the end of the iteration, so its lifetime encloses every record
        // of this voice. The inner DetailAspect blocks use braces in the same way to enclose a
        // single step.
        EntryAspect entry(*this, PerformanceEntryType::Voice, static_cast<s32>(voice.node_id));
        GenerateVoiceCommand(voice);
    }
    // Waits until the last voice is done because voices can share a splitter. The loop reads
    // current and previous volumes of destinations and only marks them, so no voice sees a
    // destination that was already moved on by an earlier one.
    splitter_context.UpdateInternalState();
}

// Each channel goes through source, filters, volume ramp and mix, all working on one buffer behind
// the mix buffers. With 16 mix buffers, channel 1 uses buffer 17. The state and the channel
// resource are looked up by the channel's resource id, not by the channel number.
void CommandGenerator::GenerateVoiceCommand(VoiceInfo& voice) {
    const s16 mix_buffer_count = render_context.mix_buffer_count;
    const auto node_id = static_cast<s32>(voice.node_id);
    // The clamp keeps the channel within channel_resource_ids. A count of zero or less yields no
    // records for the voice.
    const s8 channels = std::clamp<s8>(voice.channel_count, 0, static_cast<s8>(MaxChannels));
    for (s8 channel = 0; channel < channels; ++channel) {
        const u32 resource_id = voice.channel_resource_ids[static_cast<size_t>(channel)];
        VoiceState& voice_state = voice_context.GetDspSharedState(resource_id);
        VoiceChannelResource& resource = voice_context.GetChannelResource(resource_id);
        {
            DetailAspect detail(*this, PerformanceEntryType::Voice, node_id, SourceDetail(voice.sample_format));
            GenerateDataSourceCommand(voice, voice_state, channel);
        }
        // For a stopping voice GenerateDataSourceCommand wrote the depop records and returned
        // before decoding, so there is no new buffer to filter, ramp or mix. The zero left in
        // prev_volume is the starting level if the voice plays again.
        if (voice.was_playing) {
            // The voice stopped: this frame only takes its samples out.
            voice.prev_volume = 0.0f;
            continue;
        }
        // Tested after the source step on purpose: an unconnected voice is still decoded and moves
        // through its data, though nothing is mixed. Testing earlier would freeze its position
        // until it is connected.
        if (!voice.HasAnyConnection()) {
            continue;
        }
        {
            DetailAspect detail(*this, PerformanceEntryType::Voice, node_id, PerformanceDetailType::BiquadFilter);
            GenerateBiquadFilterCommandForVoice(voice, voice_state, mix_buffer_count, channel, node_id);
        }
        const auto voice_buffer = static_cast<s16>(mix_buffer_count + channel);
        {
            DetailAspect detail(*this, PerformanceEntryType::Voice, node_id, PerformanceDetailType::VolumeAndMix);
            command_buffer.GenerateVolumeRampCommand(node_id, voice, voice_buffer, VolumePrecision());
        }
        voice.prev_volume = voice.volume;

        if (voice.mix_id != UnusedVoiceMixId) {
            if (MixInfo* mix = FindMix(voice.mix_id)) {
                DetailAspect detail(*this, PerformanceEntryType::Voice, node_id,
                                    PerformanceDetailType::VolumeAndMix);
                GenerateVoiceMixCommand(resource.mix_volumes, resource.prev_mix_volumes, voice_state,
                                        mix->buffer_offset, mix->buffer_count, voice_buffer, node_id);
                // Must follow the call above, which needs the old values as the start of each
                // ramp. Copied earlier, start and end would be equal and a volume change would
                // jump. When the mix is not found the previous volumes stay as they are.
                resource.prev_mix_volumes = resource.mix_volumes;
            }
        } else if (voice.splitter_id != UnusedVoiceSplitterId) {
            // This channel's destinations: c, c + channels, c + 2 channels, ...
            for (auto position = static_cast<u32>(channel);; position += static_cast<u32>(channels)) {
                SplitterDestinationData* destination = SplitterDestination(voice.splitter_id, position);
                if (destination == nullptr) {
                    break;
                }
                if (MixInfo* mix = DestinationMix(*destination)) {
                    GenerateVoiceMixCommand(destination->GetMixVolume(), destination->GetMixVolumePrev(),
                                            voice_state, mix->buffer_offset, mix->buffer_count, voice_buffer,
                                            node_id);
                    // Only marks the destination. Its volumes are carried over in
                    // UpdateInternalState, which GenerateVoiceCommands calls once all voices are
                    // done.
                    destination->MarkAsNeedToUpdateInternalState();
                }
            }
        }
        voice.biquad_initialized = {voice.biquads[0].enabled, voice.biquads[1].enabled};
    }
}

// Works in two parts: first a depop record for each mix the voice feeds, then one record that
// decodes the channel into its buffer. The depop part also runs for a stopping voice, with
// was_playing passed along, since it is the only part such a voice still needs.
void CommandGenerator::GenerateDataSourceCommand(VoiceInfo& voice, const VoiceState& voice_state, s8 channel) {
    const auto node_id = static_cast<s32>(voice.node_id);
    const auto depop = [&](const MixInfo& mix) {
        command_buffer.GenerateDepopPrepareCommand(node_id, voice_state, render_context.depop_buffer,
                                                   mix.buffer_count, mix.buffer_offset, voice.was_playing);
    };
    if (voice.mix_id != UnusedVoiceMixId) {
        if (const MixInfo* mix = FindMix(voice.mix_id)) {
            depop(*mix);
        }
    } else if (voice.splitter_id != UnusedVoiceSplitterId) {
        // Walks every destination, unlike the mix step in GenerateVoiceCommand, which takes only
        // those belonging to the current channel. An unconfigured destination is passed over
        // without ending the walk.
        for (u32 position = 0;; ++position) {
            const SplitterDestinationData* destination = SplitterDestination(voice.splitter_id, position);
            if (destination == nullptr) {
                break;
            }
            if (const MixInfo* mix = DestinationMix(*destination)) {
                depop(*mix);
            }
        }
    }
    if (voice.was_playing) {
        return;
    }

    // The base of the voice buffers, not the final index: the channel is handed over separately.
    // GenerateVoiceCommand later addresses the same buffer as mix_buffer_count + channel, so the
    // two must agree.
    const s16 offset = render_context.mix_buffer_count;
    const MemoryPoolInfo& pool = *render_context.memory_pool_info;
    const bool version2 = render_context.behavior->IsWaveBufferVer2Supported();
    switch (voice.sample_format) {
    case SampleFormat::PcmInt16:
        version2 ? command_buffer.GeneratePcmInt16Version2Command(node_id, voice, voice_state, offset, channel)
                 : command_buffer.GeneratePcmInt16Version1Command(node_id, pool, voice, voice_state, offset, channel);
        break;
    case SampleFormat::PcmFloat:
        version2 ? command_buffer.GeneratePcmFloatVersion2Command(node_id, voice, voice_state, offset, channel)
                 : command_buffer.GeneratePcmFloatVersion1Command(node_id, pool, voice, voice_state, offset, channel);
        break;
    case SampleFormat::Adpcm:
        version2 ? command_buffer.GenerateAdpcmVersion2Command(node_id, voice, voice_state, offset, channel)
                 : command_buffer.GenerateAdpcmVersion1Command(node_id, pool, voice, voice_state, offset, channel);
        break;
    default:
        LOG_ERROR(Service_Audio, "Invalid SampleFormat {}", static_cast<u32>(voice.sample_format));
        break;
    }
}

void CommandGenerator::GenerateBiquadFilterCommandForVoice(VoiceInfo& voice, const VoiceState& voice_state,
                                                           s16 buffer_count, s8 channel, s32 node_id) {
    const BehaviorInfo& behavior = *render_context.behavior;
    const bool use_float = behavior.UseBiquadFilterFloatProcessing();
    // One combined record replaces two only if both filters are on and the behavior allows both
    // float and multitap processing. Otherwise each enabled filter gets its own record, in index
    // order and on the same buffer, so the second filters the output of the first.
    if (voice.biquads[0].enabled && voice.biquads[1].enabled && use_float &&
        behavior.UseMultiTapBiquadFilterProcessing()) {
        command_buffer.GenerateMultitapBiquadFilterCommand(node_id, voice, voice_state, buffer_count, channel);
        return;
    }
    for (u32 index = 0; index < voice.biquads.size(); ++index) {
        if (voice.biquads[index].enabled) {
            command_buffer.GenerateBiquadFilterCommand(node_id, voice, voice_state, buffer_count, channel, index,
                                                       use_float);
        }
    }
}

// Mixes one voice buffer into consecutive buffers of a mix, ramping from the previous to the
// current volumes. A mix of 6 buffers gets six records, for output_index to output_index + 5,
// while one of 12 gets a single grouped record. Zero volumes are not left out as in
// GenerateMixCommands, because a ramp down to zero still has sound in it.
void CommandGenerator::GenerateVoiceMixCommand(std::span<const f32> mix_volumes,
                                               std::span<const f32> prev_mix_volumes, const VoiceState& voice_state,
                                               s16 output_index, s16 buffer_count, s16 input_index, s32 node_id) {
    const u8 precision = VolumePrecision();
    const MemoryPoolInfo& pool = *render_context.memory_pool_info;
    buffer_count = ClampBufferCount(buffer_count);
    // Gives the DSP address of a run of slots in the voice's previous_samples, one s32 for each
    // destination buffer. The grouped record for 12 buffers covers slots 0 to 11, 48 bytes,
    // whereas a single ramp covers just its own slot of 4 bytes. The voice state has to lie within
    // this pool.
    const auto last_samples = [&](size_t first, size_t count) {
        return pool.Translate(reinterpret_cast<u64>(&voice_state.previous_samples[first]), count * sizeof(s32));
    };
    if (buffer_count > 8) {
        command_buffer.GenerateMixRampGroupedCommand(node_id, buffer_count, input_index, output_index, mix_volumes,
                                                     prev_mix_volumes,
                                                     last_samples(0, static_cast<size_t>(buffer_count)), precision);
        return;
    }
    for (s16 j = 0; j < buffer_count; ++j) {
        const auto at = static_cast<size_t>(j);
        command_buffer.GenerateMixRampCommand(node_id, buffer_count, input_index,
                                              static_cast<s16>(output_index + j), mix_volumes[at],
                                              prev_mix_volumes[at], last_samples(at, 1), precision);
    }
}

// Mixes.

void CommandGenerator::GenerateSubMixCommands() {
    // A submix adds into the buffers of its destination, so it has to be handled before that
    // destination. The loop relies on the mix context's sorted order for this; walking by id could
    // run a destination's effects before all its input has arrived.
    for (s32 i = 0; i < mix_context.GetCount(); ++i) {
        MixInfo* mix = mix_context.GetSortedInfo(i);
        // A sorted place can be null. The final mix is passed over because
        // GenerateFinalMixCommands writes it after the submixes.
        if (mix == nullptr || !mix->in_use || mix->mix_id == FinalMixId) {
            continue;
        }
        EntryAspect entry(*this, PerformanceEntryType::SubMix, static_cast<s32>(mix->node_id));
        GenerateSubMixCommand(*mix);
    }
}

void CommandGenerator::GenerateSubMixCommand(MixInfo& mix) {
    const auto node_id = static_cast<s32>(mix.node_id);
    // Takes up the depop buffer that the voices' depop records were given, and therefore needs the
    // voice commands ahead of it. It stands before the effects so that they process the depop
    // signal along with the mix.
    command_buffer.GenerateDepopForMixBuffersCommand(node_id, mix, render_context.depop_buffer);
    GenerateEffectCommand(mix);
    // Created after the effects, which open aspects of their own, so that this one encloses only
    // the mixing.
    DetailAspect detail(*this, PerformanceEntryType::SubMix, node_id, PerformanceDetailType::Mix);
    GenerateMixCommands(mix);
}

void CommandGenerator::GenerateFinalMixCommands() {
    MixInfo& final_mix = mix_context.GetFinalMixInfo();
    EntryAspect entry(*this, PerformanceEntryType::FinalMix, static_cast<s32>(final_mix.node_id));
    GenerateFinalMixCommand();
}

// The final mix has no destination: its volume is applied to its own buffers, one record and one
// aspect for each. The index i is relative and travels beside buffer_offset, whereas mix records
// take indexes with the offset already added.
void CommandGenerator::GenerateFinalMixCommand() {
    MixInfo& final_mix = mix_context.GetFinalMixInfo();
    const auto node_id = static_cast<s32>(final_mix.node_id);
    command_buffer.GenerateDepopForMixBuffersCommand(node_id, final_mix, render_context.depop_buffer);
    GenerateEffectCommand(final_mix);
    for (s16 i = 0; i < ClampBufferCount(final_mix.buffer_count); ++i) {
        DetailAspect detail(*this, PerformanceEntryType::FinalMix, node_id, PerformanceDetailType::VolumeAndMix);
        command_buffer.GenerateVolumeCommand(node_id, final_mix.buffer_offset, i, final_mix.volume,
                                             VolumePrecision());
    }
}

void CommandGenerator::GenerateMixCommands(MixInfo& mix) {
    if (!mix.HasAnyConnection()) {
        return;
    }
    const auto node_id = static_cast<s32>(mix.node_id);
    const u8 precision = VolumePrecision();
    const s16 sources = ClampBufferCount(mix.buffer_count);
    // A direct destination takes precedence: if its id names no mix, the function returns without
    // trying the splitter.
    if (mix.dst_mix_id != UnusedMixId) {
        const MixInfo* destination = FindMix(mix.dst_mix_id);
        if (destination == nullptr) {
            return;
        }
        for (s16 i = 0; i < sources; ++i) {
            for (s16 j = 0; j < ClampBufferCount(destination->buffer_count); ++j) {
                const f32 volume = mix.volume * mix.mix_volumes[static_cast<size_t>(i)][static_cast<size_t>(j)];
                if (volume != 0.0f) {
                    command_buffer.GenerateMixCommand(node_id, static_cast<s16>(mix.buffer_offset + i),
                                                      static_cast<s16>(destination->buffer_offset + j),
                                                      mix.buffer_offset, volume, precision);
                }
            }
        }
        return;
    }
    // The test for zero sources also protects the remainder taken below, which would otherwise
    // divide by zero.
    if (mix.dst_splitter_id == UnusedSplitterId || sources == 0) {
        return;
    }
    for (u32 position = 0;; ++position) {
        SplitterDestinationData* destination =
            SplitterDestination(static_cast<u32>(mix.dst_splitter_id), position);
        if (destination == nullptr) {
            break;
        }
        const MixInfo* target = DestinationMix(*destination);
        if (target == nullptr) {
            continue;
        }
        // Destinations take the source buffers in turn: with 2 sources, destinations 0, 2, 4 read
        // the first and 1, 3, 5 the second. Position also counts destinations that were passed
        // over, so unconfiguring one does not shift the sources of those after it.
        const auto input = static_cast<s16>(mix.buffer_offset + static_cast<s16>(position % static_cast<u32>(sources)));
        for (s16 j = 0; j < ClampBufferCount(target->buffer_count); ++j) {
            const f32 volume = mix.volume * destination->GetMixVolume(static_cast<u32>(j));
            if (volume != 0.0f) {
                command_buffer.GenerateMixCommand(node_id, input, static_cast<s16>(target->buffer_offset + j),
                                                  mix.buffer_offset, volume, precision);
            }
        }
    }
}

// Effects.

void CommandGenerator::GenerateEffectCommand(MixInfo& mix) {
    const auto node_id = static_cast<s32>(mix.node_id);
    const auto entry_type = mix.mix_id == FinalMixId ? PerformanceEntryType::FinalMix : PerformanceEntryType::SubMix;
    const BehaviorInfo& behavior = *render_context.behavior;
    // A negative effect_count gives an empty walk, and one larger than the order buffer stops at
    // the buffer's end.
    const size_t walk = std::min(static_cast<size_t>(std::max(mix.effect_count, 0)), mix.effect_order_buffer.size());
    for (size_t i = 0; i < walk; ++i) {
        const s32 index = mix.effect_order_buffer[i];
        // The value -1 ends the list, while any other index out of range drops just that entry.
        if (index == -1) {
            break;
        }
        if (index < 0 || static_cast<u32>(index) >= effect_context.GetCount()) {
            continue;
        }
        EffectInfoBase& effect = effect_context.GetInfo(static_cast<u32>(index));
        if (effect.ShouldSkip()) {
            continue;
        }
        // The result must be bound to a named variable, as each case does. A discarded temporary
        // would be destroyed before the effect's records are written.
        const auto detail = [&](PerformanceDetailType type) { return DetailAspect(*this, entry_type, node_id, type); };
        switch (effect.GetType()) {
        case EffectInfoBase::Type::Mix: {
            const auto aspect = detail(PerformanceDetailType::Mix);
            GenerateBufferMixerCommand(mix.buffer_offset, effect, node_id);
            break;
        }
        case EffectInfoBase::Type::Aux: {
            const auto aspect = detail(PerformanceDetailType::Aux);
            GenerateAuxCommand(mix.buffer_offset, effect, node_id);
            break;
        }
        case EffectInfoBase::Type::Delay: {
            const auto aspect = detail(PerformanceDetailType::Delay);
            GenerateDelayCommand(mix.buffer_offset, effect, node_id);
            break;
        }
        case EffectInfoBase::Type::Reverb: {
            const auto aspect = detail(PerformanceDetailType::Reverb);
            GenerateReverbCommand(mix.buffer_offset, effect, node_id, behavior.IsLongSizePreDelaySupported());
            break;
        }
        case EffectInfoBase::Type::I3dl2Reverb: {
            const auto aspect = detail(PerformanceDetailType::I3dl2Reverb);
            GenerateI3dl2ReverbEffectCommand(mix.buffer_offset, effect, node_id);
            break;
        }
        case EffectInfoBase::Type::BiquadFilter: {
            const auto aspect = detail(PerformanceDetailType::BiquadFilter);
            GenerateBiquadFilterEffectCommand(mix.buffer_offset, effect, node_id);
            break;
        }
        case EffectInfoBase::Type::LightLimiter: {
            const auto aspect = detail(PerformanceDetailType::LightLimiter);
            GenerateLightLimiterEffectCommand(mix.buffer_offset, effect, node_id, static_cast<u32>(index));
            break;
        }
        case EffectInfoBase::Type::Capture: {
            const auto aspect = detail(PerformanceDetailType::Capture);
            GenerateCaptureCommand(mix.buffer_offset, effect, node_id);
            break;
        }
        case EffectInfoBase::Type::Compressor: {
            const auto aspect = detail(PerformanceDetailType::Compressor);
            GenerateCompressorCommand(mix.buffer_offset, effect, node_id);
            break;
        }
        default:
            LOG_ERROR(Service_Audio, "Invalid effect type {}", static_cast<u32>(effect.GetType()));
            break;
        }
        // Comes after the records, so they are built from the effect's state as it was before this
        // update. It is also reached by disabled effects that wrote nothing, but not by those that
        // ShouldSkip turned away.
        effect.UpdateForCommandGeneration();
    }
}

// Mixes pairs of buffers within one mix. The parameter's indexes are relative to the mix: at
// offset 8, input 1 and output 3 mean buffer 9 into buffer 11. A disabled mixer writes no records
// and so leaves the buffers as they are.
void CommandGenerator::GenerateBufferMixerCommand(s16 buffer_offset, EffectInfoBase& effect, s32 node_id) {
    if (!effect.IsEnabled()) {
        return;
    }
    const auto parameter = effect.ReadParameter<ZuntBufferMixerParameter>();
    const u32 entries = std::min(parameter.mix_count, static_cast<u32>(MaxMixBuffers));
    for (u32 j = 0; j < entries; ++j) {
        const f32 volume = parameter.volumes[j];
        if (volume != 0.0f) {
            command_buffer.GenerateMixCommand(node_id, static_cast<s16>(buffer_offset + parameter.inputs[j]),
                                              static_cast<s16>(buffer_offset + parameter.outputs[j]), buffer_offset,
                                              volume, VolumePrecision());
        }
    }
}

// There is no enabled test here, nor for the reverbs and the compressor: the call is made for a
// disabled effect too, and the command buffer receives the effect itself.
void CommandGenerator::GenerateDelayCommand(s16 buffer_offset, EffectInfoBase& effect, s32 node_id) {
    command_buffer.GenerateDelayCommand(node_id, effect, buffer_offset);
}

void CommandGenerator::GenerateReverbCommand(s16 buffer_offset, EffectInfoBase& effect, s32 node_id,
                                             bool long_size_pre_delay_supported) {
    command_buffer.GenerateReverbCommand(node_id, effect, buffer_offset, long_size_pre_delay_supported);
}

void CommandGenerator::GenerateI3dl2ReverbEffectCommand(s16 buffer_offset, EffectInfoBase& effect, s32 node_id) {
    command_buffer.GenerateI3dl2ReverbCommand(node_id, effect, buffer_offset);
}

void CommandGenerator::GenerateCompressorCommand(s16 buffer_offset, EffectInfoBase& effect, s32 node_id) {
    // This call takes the buffer offset first and the node id last, the reverse of its neighbours.
    // Swapped integers would still compile through implicit conversion.
    command_buffer.GenerateCompressorCommand(buffer_offset, effect, node_id);
}

void CommandGenerator::GenerateAuxCommand(s16 buffer_offset, EffectInfoBase& effect, s32 node_id) {
    GenerateRingCommands(buffer_offset, effect, node_id, true);
}

void CommandGenerator::GenerateCaptureCommand(s16 buffer_offset, EffectInfoBase& effect, s32 node_id) {
    GenerateRingCommands(buffer_offset, effect, node_id, false);
}

void CommandGenerator::GenerateRingCommands(s16 buffer_offset, EffectInfoBase& effect, s32 node_id, bool aux) {
    if (effect.IsEnabled()) {
        // Asking marks the rings' pools in use.
        effect.GetWorkbuffer(0);
        if (aux) {
            effect.GetWorkbuffer(1);
        }
    }
    // Aux needs both a send and a return ring, capture only the send ring. The enabled flag does
    // not decide this, so a disabled effect that has its rings still gets records.
    const bool rings = aux ? effect.GetSendBuffer() != 0 && effect.GetReturnBuffer() != 0
                           : effect.GetSendBuffer() != 0;
    if (!rings) {
        return;
    }
    const auto parameter = effect.ReadParameter<ZuntAuxParameter>();
    const u32 channels = std::min(parameter.mix_buffer_count, MaxRingChannels);
    const u32 samples = command_header.sample_count;
    // Each channel has its own stretch of the ring. With 6 channels of 240 samples the write
    // offsets are 0, 240, 480, 720, 960 and 1200, and only the last record carries a count, 1440.
    // Moving the ring sooner would shift the base under the channels still to come.
    for (u32 i = 0; i < channels; ++i) {
        // The last channel moves the ring on by the whole frame.
        const u32 update_count = i + 1 == channels ? channels * samples : 0;
        const auto input = static_cast<s16>(parameter.inputs[i]);
        const auto output = static_cast<s16>(parameter.outputs[i]);
        if (aux) {
            command_buffer.GenerateAuxCommand(node_id, effect, input, output, buffer_offset, update_count,
                                              parameter.count_max, i * samples);
        } else {
            command_buffer.GenerateCaptureCommand(node_id, effect, input, output, buffer_offset, update_count,
                                                  parameter.count_max, i * samples);
        }
    }
}

void CommandGenerator::GenerateBiquadFilterEffectCommand(s16 buffer_offset, EffectInfoBase& effect, s32 node_id) {
    const BehaviorInfo& behavior = *render_context.behavior;
    s8 channel_count;
    u8 state;
    // The two versions lay the parameter out differently, so it has to be read with the matching
    // type. The rest of the function needs only the channel count and the state.
    if (behavior.IsEffectInfoVersion2Supported()) {
        const auto parameter = effect.ReadParameter<ZuntBiquadFilterParameterVersion2>();
        channel_count = parameter.channel_count;
        state = parameter.state;
    } else {
        const auto parameter = effect.ReadParameter<ZuntBiquadFilterParameterVersion1>();
        channel_count = parameter.channel_count;
        state = parameter.state;
    }
    if (channel_count <= 0 || state > 2) {
        return;
    }
    // The parameter's channel maps hold six channels.
    const s8 channels = std::min(channel_count, static_cast<s8>(MaxEffectChannels));
    // State 0 asks for a reset of the filter, state 2 does not, and state 1 does so only while the
    // behavior lacks the state clear fix.
    const bool needs_init = state == 0 || (state == 1 && !behavior.IsBiquadFilterEffectStateClearBugFixed());
    const bool use_float = behavior.UseBiquadFilterFloatProcessing();
    for (s8 channel = 0; channel < channels; ++channel) {
        if (effect.IsEnabled()) {
            command_buffer.GenerateBiquadFilterCommand(node_id, effect, buffer_offset, channel, needs_init, use_float);
        } else {
            // A disabled filter still has to carry its input buffer to its output buffer, as the
            // two can differ. Without the copy, whatever reads the output would miss the signal.
            command_buffer.GenerateCopyMixBufferCommand(node_id, effect, buffer_offset, channel);
        }
    }
}

void CommandGenerator::GenerateLightLimiterEffectCommand(s16 buffer_offset, EffectInfoBase& effect, s32 node_id,
                                                         u32 effect_index) {
    const auto parameter = effect.ReadParameter<ZuntLightLimiterParameter>();
    const u8* state = effect.GetStateBuffer().data();
    const u64 workbuffer = effect.GetWorkbuffer(-1);
    // Version 2 adds the result state kept under the same index as the effect, which is why the
    // index is passed down to here. In both versions a disabled limiter still gets its call, with
    // the flag handed on.
    if (render_context.behavior->IsEffectInfoVersion2Supported()) {
        command_buffer.GenerateLightLimiterCommand(node_id, buffer_offset, parameter,
                                                   effect_context.GetDspSharedResultState(effect_index), state,
                                                   effect.IsEnabled(), workbuffer);
    } else {
        command_buffer.GenerateLightLimiterCommand(node_id, buffer_offset, parameter, state, effect.IsEnabled(),
                                                   workbuffer);
    }
}

// Sinks.

void CommandGenerator::GenerateSinkCommands() {
    if (sink_context.GetCount() == 0) {
        return;
    }
    // Sinks take their input from the final mix, so their records belong behind those of
    // GenerateFinalMixCommands.
    const s16 buffer_offset = mix_context.GetFinalMixInfo().buffer_offset;
    // All device sinks, then all circular buffer sinks.
    for (const auto type : {SinkInfoBase::Type::DeviceSink, SinkInfoBase::Type::CircularBufferSink}) {
        for (u32 i = 0; i < sink_context.GetCount(); ++i) {
            SinkInfoBase& sink = sink_context.GetInfo(i);
            if (!sink.IsUsed() || sink.GetType() != type) {
                continue;
            }
            // An upsampler is needed only if the list's rate is not 48000, and one already held by
            // the sink is kept. If none can be had the pointer stays null, and
            // GenerateDeviceSinkCommand then leaves out the upsample record.
            if (type == SinkInfoBase::Type::DeviceSink && command_header.sample_rate != 48000) {
                auto device = sink.ReadState<SinkInfoBase::DeviceState>();
                if (device.upsampler_info == nullptr && render_context.upsampler_manager != nullptr) {
                    device.upsampler_info = render_context.upsampler_manager->Allocate();
                    // The device state is a local copy, so the pointer must be written back.
                    // Otherwise GenerateDeviceSinkCommand would not find it, and the next frame
                    // would allocate another.
                    sink.WriteState(device);
                }
            }
            EntryAspect entry(*this, PerformanceEntryType::Sink, static_cast<s32>(sink.GetNodeId()));
            GenerateSinkCommand(buffer_offset, sink);
        }
    }
}

void CommandGenerator::GenerateSinkCommand(s16 buffer_offset, SinkInfoBase& sink) {
    if (sink.ShouldSkip()) {
        return;
    }
    switch (sink.GetType()) {
    case SinkInfoBase::Type::DeviceSink:
        GenerateDeviceSinkCommand(buffer_offset, sink);
        break;
    case SinkInfoBase::Type::CircularBufferSink:
        command_buffer.GenerateCircularBufferSinkCommand(static_cast<s32>(sink.GetNodeId()), sink, buffer_offset);
        break;
    default:
        LOG_ERROR(Service_Audio, "Invalid sink type {}", static_cast<u32>(sink.GetType()));
        break;
    }
    // Runs after the record has been built from the sink's current state. A sink turned away by
    // ShouldSkip is not updated.
    sink.UpdateForCommandGeneration();
}

// The order is down-mix, upsample, output, each working on what the one before it left. The
// down-mix needs both a two-channel output and the parameter's flag; otherwise the channels go on
// unchanged.
void CommandGenerator::GenerateDeviceSinkCommand(s16 buffer_offset, SinkInfoBase& sink) {
    const auto parameter = sink.ReadParameter<ZuntDeviceSinkParameter>();
    if (render_context.channels == 2 && parameter.downmix_enabled != 0) {
        command_buffer.GenerateDownMix6chTo2chCommand(NoNodeId, parameter.inputs, buffer_offset,
                                                      parameter.downmix_coeff);
    }
    const auto device = sink.ReadState<SinkInfoBase::DeviceState>();
    if (device.upsampler_info != nullptr) {
        command_buffer.GenerateUpsampleCommand(NoNodeId, buffer_offset, *device.upsampler_info,
                                               parameter.input_count, parameter.inputs, command_header.buffer_count,
                                               command_header.sample_count, command_header.sample_rate);
    }
    command_buffer.GenerateDeviceSinkCommand(NoNodeId, buffer_offset, sink,
                                             static_cast<u32>(render_context.session_id),
                                             command_header.samples_buffer);
}

} // namespace AudioCore::Renderer
