/*
 * Turns voices, mixes, effects and sinks into a packed list of command records laid end to end in
 * a caller-supplied byte span. Nearly every generator follows the same path: Begin places a
 * cleared record at the end of the list, the generator fills its body, and Finish estimates its
 * cost and advances the size, count and total time. Those running totals are shared by all
 * generators, so records have to be finished one at a time. Addresses in a body are translated
 * through a memory pool, while mix buffer indices have the caller's offset already added.
 * CapacityFor works out beforehand how many bytes a renderer's worst frame can need.
 */
#include "audio_core/renderer/command/command_buffer.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "audio_core/renderer/effect/effect_info_base.h"
#include "audio_core/renderer/mix/mix_info.h"
#include "audio_core/renderer/sink/sink_info_base.h"
#include "audio_core/renderer/upsampler/upsampler_info.h"
#include "audio_core/renderer/voice/voice_info.h"
#include "audio_core/renderer/voice/voice_state.h"
#include "common/logging/log.h"

namespace AudioCore::Renderer {

namespace {

// Effect biquad coefficients: x 16384, clamped, toward zero.
s16 ToQ14(f32 value) {
    // Examples: -0.5 gives -8192, 1.5 gives 24576, and 2.0 gives 32768, which no longer fits and
    // becomes 32767.
    const f32 scaled = value * 16384.0f;
    // The comparison is negated so that NaN, which fails every ordered comparison, also enters
    // this branch; casting NaN to an integer would be undefined behaviour.
    if (!(scaled >= -32768.0f)) {
        return std::isnan(scaled) ? s16{0} : s16{-32768};
    }
    return scaled > 32767.0f ? s16{32767} : static_cast<s16>(scaled);
}

// A down-mix coefficient in Q16; the sink's parameter is the game's, so a
// value no 64-bit integer holds saturates (NaN gives 0).
s64 ToQ16(f32 value) {
    // Widening first keeps the product exact and finite, since a double holds any f32 times 65536.
    // The later cast drops the fraction: 0.707 scales to about 46333.95 and is stored as 46333.
    const double scaled = static_cast<double>(value) * 65536.0;
    if (std::isnan(scaled)) {
        return 0;
    }
    constexpr double Limit = 9.2233720368547748e18; // 2^63
    // The two bounds differ on purpose. 2^63 is one past the largest s64, so it must saturate,
    // while -2^63 is itself a valid s64 and may go through the cast.
    return scaled >= Limit ? INT64_MAX : scaled < -Limit ? INT64_MIN : static_cast<s64>(scaled);
}

// Besides naming the accepted layouts, this bounds the loops that run to the game's channel count
// and write into six-entry index arrays, so it has to be checked before them.
bool IsEffectChannelCount(u32 count) {
    return count == 1 || count == 2 || count == 4 || count == 6;
}

// Six-channel effects of older revisions take their channels as 0, 1, 4,
// 5, 2, 3.
void SwapSurroundPairs(std::array<s16, 6>& indices) {
    // Two plain swaps are enough: positions 2 and 3 trade with 4 and 5, and the first two channels
    // stay put. Applying it twice restores the order, so it must run once per array.
    std::swap(indices[2], indices[4]);
    std::swap(indices[3], indices[5]);
}

// A voice's wave buffers as the data-source records carry them.
void FillWaveBuffers(std::array<CommandWaveBuffer, 4>& out, const VoiceInfo& voice) {
    // All four slots are copied whether or not the voice has queued them; nothing here decides
    // which buffer is played.
    for (size_t i = 0; i < out.size(); ++i) {
        const auto& in = voice.wavebuffers[i];
        auto& wb = out[i];
        wb.buffer = CommandBuffer::BufferAddress(in.buffer);
        wb.buffer_size = in.buffer.GetSize();
        // A wave buffer may come without a context. The record's context address and size then
        // keep their initial values instead of being translated from a null address.
        if (in.context.GetCpuAddress() != 0) {
            wb.context = CommandBuffer::BufferAddress(in.context);
            wb.context_size = in.context.GetSize();
        }
        wb.start_offset = static_cast<u32>(in.start_offset);
        wb.end_offset = static_cast<u32>(in.end_offset);
        wb.loop_start_offset = in.loop_start_offset;
        wb.loop_end_offset = in.loop_end_offset;
        wb.loop_count = in.loop_count;
        wb.loop = in.loop;
        wb.stream_ended = in.stream_ended;
    }
}

// The fields every data-source record shares.
template <typename Body>
void FillDataSourceHead(Body& body, const VoiceInfo& voice, s16 buffer_offset, s8 channel) {
    // Sets only what all data-source bodies have in common. Channel index and count, the voice
    // state and any ADPCM data are left to the caller, because the record versions differ there.
    body.src_quality = static_cast<u8>(voice.src_quality);
    // Each channel of a voice writes its own mix buffer: with an offset of 24, channel 1 goes to
    // buffer 25.
    body.output_index = static_cast<s16>(buffer_offset + channel);
    // Only the low two flag bits reach the record; higher bits of the voice's flags are dropped.
    body.flags = static_cast<u16>(voice.flags & 3);
    body.sample_rate = voice.sample_rate;
    body.pitch = voice.pitch;
    FillWaveBuffers(body.wave_buffers, voice);
}

// Keeps the voice's coefficients in the form they are stored in, with no scaling. The overload is
// picked by the parameter type, so fixed and float filters are converted by the same call.
BiquadFixedParameter ToRecord(const VoiceInfo::BiquadFilterParameter& p) {
    BiquadFixedParameter out{};
    out.enable = p.enabled;
    out.b = p.b;
    out.a = p.a;
    return out;
}

BiquadFloatParameter ToRecord(const VoiceInfo::BiquadFilterParameter2& p) {
    BiquadFloatParameter out{};
    out.enable = p.enabled;
    out.b = p.b;
    out.a = p.a;
    return out;
}

// The in/out block and parameter copy of a channel effect record, when its
// channel count is 1, 2, 4 or 6 and its state translated; else the body
// stays zero. Six channels of older revisions take 0, 1, 4, 5, 2, 3.
template <typename Body>
bool FillChannelEffect(Body& body, EffectInfoBase& effect, s16 buffer_offset, u64 state, bool remap_six) {
    // Only the leading part of the parameter is read here, as the channel effects share that
    // layout: a channel count followed by input and output indices.
    const auto head = effect.ReadParameter<ZuntChannelEffectHead>();
    // Both tests come before any write, so a refused effect leaves no half-filled body. The false
    // result tells the caller to skip its own extra fields too, such as the workbuffer.
    if (!IsEffectChannelCount(head.channel_count) || state == 0) {
        return false;
    }
    // Entries past the channel count are not written. A stereo effect with inputs 4 and 5 and an
    // offset of 24 stores 28 and 29 and leaves the other four alone.
    for (size_t i = 0; i < head.channel_count; ++i) {
        body.inputs[i] = static_cast<s16>(buffer_offset + head.inputs[i]);
        body.outputs[i] = static_cast<s16>(buffer_offset + head.outputs[i]);
    }
    // Inputs and outputs are reordered together; swapping just one of them would send a channel's
    // sound to another speaker. The raw parameter copied below keeps the game's own order.
    if (head.channel_count == 6 && remap_six) {
        SwapSurroundPairs(body.inputs);
        SwapSurroundPairs(body.outputs);
    }
    // The length comes from the record, so the effect's parameter storage has to be at least as
    // large as the body's parameter array.
    std::memcpy(body.parameter.data(), effect.GetParameter().data(), body.parameter.size());
    body.state = state;
    body.effect_enabled = effect.IsEnabled();
    return true;
}

} // namespace

// The pool, estimator and behavior are kept for use by later calls and the list is a view of the
// caller's memory, so all of them have to outlive this object.
CommandBuffer::CommandBuffer(std::span<u8> list_, u32 sample_count_, u32 sample_rate_, MemoryPoolInfo& pool_,
                             const ICommandProcessingTimeEstimator& estimator_, const BehaviorInfo& behavior_)
    : list(list_), sample_count(sample_count_), sample_rate(sample_rate_), pool(pool_), estimator(estimator_),
      behavior(behavior_) {}

// An upper bound built from the inside out: per channel, per voice, per mix, per effect, per sink
// and per splitter destination. A generator that starts emitting more records for one of these
// needs its term raised here, or full frames will begin to lose commands.
u64 CommandBuffer::CapacityFor(const AudioRendererParameterInternal& params) {
    constexpr u64 kBracket = 2 * sizeof(PerformanceCommand);
    constexpr u64 kDataSource = std::max({sizeof(PcmInt16DataSourceVersion1Command), sizeof(PcmInt16DataSourceVersion2Command),
                                          sizeof(PcmFloatDataSourceVersion1Command), sizeof(PcmFloatDataSourceVersion2Command),
                                          sizeof(AdpcmDataSourceVersion1Command), sizeof(AdpcmDataSourceVersion2Command)});
    // Eight single ramps are larger than one grouped record.
    constexpr u64 kVoiceMix = std::max<u64>(8 * sizeof(MixRampCommand), sizeof(MixRampGroupedCommand));
    // One channel of a voice at its most expensive. The two biquads are either separate records or
    // one multi-tap record, never both, so the larger choice is counted rather than the sum.
    constexpr u64 kChannel = sizeof(DepopPrepareCommand) + kDataSource +
                             std::max<u64>(2 * sizeof(BiquadFilterCommand), sizeof(MultiTapBiquadFilterCommand)) +
                             sizeof(VolumeRampCommand) + kVoiceMix;
    // Six is the largest channel count allowed for, and the performance bracket is paid once per
    // voice, not once per channel.
    constexpr u64 kVoice = kBracket + 6 * kChannel;
    // The worst mix sends each of 24 buffers to each of 24 others, which makes 576 mix records.
    constexpr u64 kMix = kBracket + sizeof(DepopForMixBuffersCommand) + 24 * 24 * sizeof(MixCommand);
    // An effect has a single type at a time, so the largest type decides. Types that work channel
    // by channel count one record for each channel or buffer they may touch.
    constexpr u64 kEffect =
        kBracket + std::max({24 * sizeof(MixCommand), 24 * sizeof(AuxCommand), 24 * sizeof(CaptureCommand),
                             6 * sizeof(BiquadFilterCommand), 6 * sizeof(CopyMixBufferCommand), sizeof(ReverbCommand),
                             sizeof(I3dl2ReverbCommand), sizeof(DelayCommand), sizeof(CompressorCommand),
                             sizeof(LightLimiterVersion1Command), sizeof(LightLimiterVersion2Command)});
    // A device sink may need a down-mix and an upsample ahead of its own record, so those three
    // add up; a circular buffer sink is the alternative to them.
    constexpr u64 kSink = kBracket + std::max<u64>(sizeof(DownMix6chTo2chCommand) + sizeof(UpsampleCommand) +
                                                       sizeof(DeviceSinkCommand),
                                                   sizeof(CircularBufferSinkCommand));
    // Covers the depop, ramp and mix records that a splitter destination can add on top of what
    // the voices and mixes already count.
    constexpr u64 kDestination = 6 * sizeof(DepopPrepareCommand) + kVoiceMix + 24 * sizeof(MixCommand);
    const u64 effects = params.effects;
    // One node is the detail target: a voice's 24 brackets, or the final
    // mix's 24 volumes and its effects.
    const u64 details = kBracket * (24 + 1 + effects);
    // The count is signed. Converting a negative value straight to u64 would give a number near
    // 2^64 and wreck the total, so it counts as none.
    const u64 destinations = params.splitter_destinations < 0 ? 0 : static_cast<u64>(params.splitter_destinations);
    // The extra mix is the final one, which is not part of sub_mixes. The u64 constants make the
    // products 64-bit, so large counts do not wrap at 32 bits.
    return ListHeaderSize + sizeof(ClearMixBufferCommand) + kVoice * params.voices +
           kMix * (u64{params.sub_mixes} + 1) + kEffect * effects + kSink * params.sinks +
           kDestination * destinations + details;
}

// Hands out the next record without claiming its space: size_used moves only in Finish. A second
// Begin before that returns the same bytes and wipes the first record, so the two calls must pair
// up.
template <typename T>
T& CommandBuffer::Begin(CommandId id, s32 node_id) {
    // Makes the fallback below possible for every record type; a new command larger than the
    // overflow area fails to compile here.
    static_assert(sizeof(T) <= sizeof(overflow));
    // A record that would fill the list to its last byte is refused as well. With 1000 bytes and
    // 900 used, a 100-byte record goes aside while a 99-byte one is placed.
    if (size_used + sizeof(T) >= list.size()) {
        // Built aside and not counted (Finish knows it by its address).
        if (dropped++ == 0) {
            // Logged for the first dropped record only, so a full list gives one message rather
            // than one per command.
            LOG_ERROR(Service_Audio, "Command list full at {} bytes: the frame's further commands are left out",
                      size_used);
        }
        std::memset(overflow.data(), 0, sizeof(T));
        // The caller gets a real, cleared object and can fill it as usual, so generators need no
        // failure path of their own. The next dropped record reuses the same storage.
        return *std::construct_at(reinterpret_cast<T*>(overflow.data()));
    }
    u8* at = list.data() + size_used;
    // Clears padding as well as fields, so no bytes of an earlier frame remain in the list.
    // Generators rely on this when they leave fields unset.
    std::memset(at, 0, sizeof(T));
    T* command = std::construct_at(reinterpret_cast<T*>(at));
    command->magic = kCommandMagic;
    command->enabled = true;
    command->type = static_cast<u8>(id);
    // The size is how a reader steps to the next record, and Finish uses it to advance the list,
    // so it must stay the full size of the record type.
    command->size = static_cast<s16>(sizeof(T));
    command->node_id = static_cast<u32>(node_id);
    return *command;
}

// Must come after the body is complete, because the estimator is handed the finished record and
// its answer is stored in the record's own header.
template <typename T>
void CommandBuffer::Finish(T& command) {
    // Overflow records leave the size, count and time totals untouched, so those describe only
    // what is really in the list.
    if (reinterpret_cast<u8*>(&command) == overflow.data()) {
        return;
    }
    command.estimated_process_time = estimator.Estimate(command);
    estimated_process_time += command.estimated_process_time;
    // The size field is signed 16-bit. Going through u16 restores sizes above 32767: 40000 is held
    // as -25536 and would otherwise move the position backwards.
    size_used += static_cast<u16>(command.size);
    count++;
}

// Shared by the four PCM generators. Version 1 callers name the pool that translates the voice
// state, while version 2 callers pass this buffer's own pool; the wave buffers do not depend on
// that choice.
template <typename T>
void CommandBuffer::GeneratePcm(CommandId id, s32 node_id, const MemoryPoolInfo& state_pool, const VoiceInfo& voice,
                                const VoiceState& voice_state, s16 buffer_offset, s8 channel) {
    auto& command = Begin<T>(id, node_id);
    FillDataSourceHead(command.body, voice, buffer_offset, channel);
    command.body.channel_index = channel;
    command.body.channel_count = voice.channel_count;
    command.body.voice_state = state_pool.Translate(reinterpret_cast<u64>(&voice_state), sizeof(VoiceState));
    Finish(command);
}

void CommandBuffer::GeneratePcmInt16Version1Command(s32 node_id, const MemoryPoolInfo& state_pool,
                                                    const VoiceInfo& voice, const VoiceState& voice_state,
                                                    s16 buffer_offset, s8 channel) {
    GeneratePcm<PcmInt16DataSourceVersion1Command>(CommandId::DataSourcePcmInt16Version1, node_id, state_pool,
                                                   voice, voice_state, buffer_offset, channel);
}

void CommandBuffer::GeneratePcmInt16Version2Command(s32 node_id, const VoiceInfo& voice,
                                                    const VoiceState& voice_state, s16 buffer_offset, s8 channel) {
    GeneratePcm<PcmInt16DataSourceVersion2Command>(CommandId::DataSourcePcmInt16Version2, node_id, pool, voice,
                                                   voice_state, buffer_offset, channel);
}

void CommandBuffer::GeneratePcmFloatVersion1Command(s32 node_id, const MemoryPoolInfo& state_pool,
                                                    const VoiceInfo& voice, const VoiceState& voice_state,
                                                    s16 buffer_offset, s8 channel) {
    GeneratePcm<PcmFloatDataSourceVersion1Command>(CommandId::DataSourcePcmFloatVersion1, node_id, state_pool,
                                                   voice, voice_state, buffer_offset, channel);
}

void CommandBuffer::GeneratePcmFloatVersion2Command(s32 node_id, const VoiceInfo& voice,
                                                    const VoiceState& voice_state, s16 buffer_offset, s8 channel) {
    GeneratePcm<PcmFloatDataSourceVersion2Command>(CommandId::DataSourcePcmFloatVersion2, node_id, pool, voice,
                                                   voice_state, buffer_offset, channel);
}

// Unlike the PCM records this one gets no channel index or count, which is why it does not go
// through GeneratePcm. It also carries the voice's separate data region.
void CommandBuffer::GenerateAdpcmVersion1Command(s32 node_id, const MemoryPoolInfo& state_pool,
                                                 const VoiceInfo& voice, const VoiceState& voice_state,
                                                 s16 buffer_offset, s8 channel) {
    auto& command = Begin<AdpcmDataSourceVersion1Command>(CommandId::DataSourceAdpcmVersion1, node_id);
    FillDataSourceHead(command.body, voice, buffer_offset, channel);
    command.body.voice_state = state_pool.Translate(reinterpret_cast<u64>(&voice_state), sizeof(VoiceState));
    command.body.data_address = BufferAddress(voice.data_address);
    command.body.data_size = voice.data_address.GetSize();
    Finish(command);
}

void CommandBuffer::GenerateAdpcmVersion2Command(s32 node_id, const VoiceInfo& voice, const VoiceState& voice_state,
                                                 s16 buffer_offset, s8 channel) {
    auto& command = Begin<AdpcmDataSourceVersion2Command>(CommandId::DataSourceAdpcmVersion2, node_id);
    FillDataSourceHead(command.body, voice, buffer_offset, channel);
    command.body.channel_index = channel;
    command.body.channel_count = voice.channel_count;
    // Uses this buffer's own pool, where version 1 uses the one it was given.
    command.body.voice_state = Translate(&voice_state, sizeof(VoiceState));
    command.body.data_address = BufferAddress(voice.data_address);
    command.body.data_size = voice.data_address.GetSize();
    Finish(command);
}

void CommandBuffer::GenerateBiquadFilterCommand(s32 node_id, const VoiceInfo& voice, const VoiceState& voice_state,
                                                s16 buffer_offset, s8 channel, u32 biquad_index,
                                                bool use_float_processing) {
    auto& command = Begin<BiquadFilterCommand>(CommandId::BiquadFilter, node_id);
    // A voice has two filters; masking keeps any index inside both arrays, so 2 selects filter 0
    // again.
    const size_t index = biquad_index & 1;
    auto& body = command.body;
    body.input = static_cast<s16>(buffer_offset + channel);
    // The filter works in place on the channel's mix buffer, so a second filter for the same
    // channel picks up the first one's result.
    body.output = body.input;
    body.parameter = ToRecord(voice.biquads[index]);
    // The fixed-point coefficients are filled in either way. The float set is added only when the
    // voice supplies one, and the marker tells the reader whether that set holds anything.
    if (voice.use_float_biquads) {
        body.parameter_float = ToRecord(voice.biquads_float[index]);
        body.has_float_coefficients = 1;
    }
    body.state = Translate(&voice_state.biquad_states[index], 64);
    // The flag is inverted: a filter that has not run yet asks for its state to be reset. The
    // voice itself is const here, so marking it initialized is up to the caller.
    body.needs_init = !voice.biquad_initialized[index];
    body.use_float_processing = use_float_processing;
    Finish(command);
}

void CommandBuffer::GenerateMultitapBiquadFilterCommand(s32 node_id, const VoiceInfo& voice,
                                                        const VoiceState& voice_state, s16 buffer_offset,
                                                        s8 channel) {
    auto& command = Begin<MultiTapBiquadFilterCommand>(CommandId::MultiTapBiquadFilter, node_id);
    auto& body = command.body;
    body.input = static_cast<s16>(buffer_offset + channel);
    body.output = body.input;
    // Both filters travel in one record, each with its own coefficients, state and reset flag, so
    // one may start fresh while the other carries on.
    for (size_t i = 0; i < 2; ++i) {
        body.parameters[i] = ToRecord(voice.biquads[i]);
        if (voice.use_float_biquads) {
            body.parameters_float[i] = ToRecord(voice.biquads_float[i]);
        }
        body.states[i] = Translate(&voice_state.biquad_states[i], 64);
        body.needs_init[i] = !voice.biquad_initialized[i];
    }
    body.has_float_coefficients = voice.use_float_biquads;
    body.filter_tap_count = 2;
    Finish(command);
}

void CommandBuffer::GenerateClearMixCommand(s32 node_id) {
    // Needs no body; the command's type and header say everything.
    Finish(Begin<ClearMixBufferCommand>(CommandId::ClearMixBuffer, node_id));
}

void CommandBuffer::GenerateVolumeCommand(s32 node_id, s16 buffer_offset, s16 input_index, f32 volume,
                                          u8 precision) {
    auto& command = Begin<VolumeCommand>(CommandId::Volume, node_id);
    command.body.precision = precision;
    // Input and output are the same buffer, and the offset is added here. The ramp version below
    // expects an index that already includes it, so the two are not called alike.
    command.body.input_index = static_cast<s16>(buffer_offset + input_index);
    command.body.output_index = static_cast<s16>(buffer_offset + input_index);
    command.body.prev_volume_or_volume = volume;
    Finish(command);
}

void CommandBuffer::GenerateVolumeRampCommand(s32 node_id, const VoiceInfo& voice, s16 buffer_index, u8 precision) {
    auto& command = Begin<VolumeRampCommand>(CommandId::VolumeRamp, node_id);
    command.body.precision = precision;
    command.body.input_index = buffer_index;
    command.body.output_index = buffer_index;
    // The ramp runs from the volume of the previous update to the current one, so the voice's
    // prev_volume must not be overwritten before this is called.
    command.body.prev_volume_or_volume = voice.prev_volume;
    command.body.volume = voice.volume;
    Finish(command);
}

void CommandBuffer::GenerateMixCommand(s32 node_id, s16 input_index, s16 output_index, s16, f32 volume,
                                       u8 precision) {
    auto& command = Begin<MixCommand>(CommandId::Mix, node_id);
    command.body.precision = precision;
    // Both indices are stored as given; the caller has to pass absolute buffer numbers.
    command.body.input_index = input_index;
    command.body.output_index = output_index;
    command.body.prev_volume_or_volume = volume;
    Finish(command);
}

void CommandBuffer::GenerateMixRampCommand(s32 node_id, s16, s16 input_index, s16 output_index, f32 volume,
                                           f32 prev_volume, u64 prev_samples, u8 precision) {
    // Silence that stays silent needs no work, so no record is emitted and the command count does
    // not grow. A fade from 0.5 to 0 still passes, as the ramp down has to be heard.
    if (volume == 0.0f && prev_volume == 0.0f) {
        return;
    }
    auto& command = Begin<MixRampCommand>(CommandId::MixRamp, node_id);
    command.body.precision = precision;
    command.body.input_index = input_index;
    command.body.output_index = output_index;
    command.body.prev_volume = prev_volume;
    command.body.volume = volume;
    command.body.previous_sample = prev_samples;
    Finish(command);
}

void CommandBuffer::GenerateMixRampGroupedCommand(s32 node_id, s16 buffer_count, s16 input_index, s16 output_index,
                                                  std::span<const f32> volumes, std::span<const f32> prev_volumes,
                                                  u64 prev_samples, u8 precision) {
    auto& command = Begin<MixRampGroupedCommand>(CommandId::MixRampGrouped, node_id);
    command.body.precision = precision;
    command.body.buffer_count = buffer_count;
    // The copy stops at the shortest of the count, both volume spans and the record's 24 entries.
    // A negative count clamps to zero, so the cast to an unsigned size cannot turn it into a huge
    // one.
    const size_t n = std::min({static_cast<size_t>(std::clamp<s16>(buffer_count, 0, 24)), volumes.size(),
                               prev_volumes.size()});
    for (size_t i = 0; i < n; ++i) {
        // One source is spread over consecutive outputs: with an output index of 10 and six
        // buffers, the same input feeds buffers 10 to 15, each with its own pair of volumes.
        command.body.inputs[i] = input_index;
        command.body.outputs[i] = static_cast<s16>(output_index + static_cast<s16>(i));
        command.body.prev_volumes[i] = prev_volumes[i];
        command.body.volumes[i] = volumes[i];
    }
    command.body.previous_samples = prev_samples;
    Finish(command);
}

void CommandBuffer::GenerateDepopPrepareCommand(s32 node_id, const VoiceState& voice_state,
                                                std::span<const s32> buffer, s16 buffer_count, s16 buffer_offset,
                                                bool was_playing) {
    auto& command = Begin<DepopPrepareCommand>(CommandId::DepopPrepare, node_id);
    // The record takes its place in the list even for a voice that was not playing, but is marked
    // disabled.
    command.enabled = was_playing;
    for (s16 i = 0; i < 24; ++i) {
        // All 24 indices are filled regardless of how many buffers are in use; buffer_count below
        // carries that number.
        command.body.inputs[static_cast<size_t>(i)] = static_cast<s16>(buffer_offset + i);
    }
    command.body.previous_samples = Translate(voice_state.previous_samples.data(), 96);
    command.body.buffer_count = buffer_count;
    // A negative buffer count is treated as zero. Without that it would become an enormous byte
    // length when widened to u64.
    command.body.depop_buffer = Translate(buffer.data(), static_cast<u64>(std::max<s16>(buffer_count, 0)) * 4);
    Finish(command);
}

void CommandBuffer::GenerateDepopForMixBuffersCommand(s32 node_id, const MixInfo& mix,
                                                      std::span<const s32> depop_buffer) {
    auto& command = Begin<DepopForMixBuffersCommand>(CommandId::DepopForMixBuffers, node_id);
    command.body.input = mix.buffer_offset;
    command.body.count = mix.buffer_count;
    // The decay depends on the mix's own sample rate; any rate other than 48000 shares the second
    // value.
    command.body.decay = mix.sample_rate == 48000 ? 31529 : 30923;
    command.body.depop_buffer =
        Translate(depop_buffer.data(), static_cast<u64>(std::max<s16>(mix.buffer_count, 0)) * 4);
    Finish(command);
}

void CommandBuffer::GenerateBiquadFilterCommand(s32 node_id, EffectInfoBase& effect, s16 buffer_offset, s8 channel,
                                                bool needs_init, bool use_float_processing) {
    auto& command = Begin<BiquadFilterCommand>(CommandId::BiquadFilter, node_id);
    // The channel selects one of six index entries, so values outside 0 to 5 are pulled to the
    // nearest end before they are used as a subscript.
    const auto c = static_cast<size_t>(std::clamp<s8>(channel, 0, 5));
    auto& body = command.body;
    // The two parameter layouts differ in type: version 2 holds floats, which are converted to
    // Q14, while version 1 already holds fixed-point values and is copied. Both end up in the same
    // fixed fields, so the layout has to match what the game was told it may send.
    if (behavior.IsEffectInfoVersion2Supported()) {
        const auto p = effect.ReadParameter<ZuntBiquadFilterParameterVersion2>();
        body.input = static_cast<s16>(buffer_offset + p.inputs[c]);
        body.output = static_cast<s16>(buffer_offset + p.outputs[c]);
        for (size_t i = 0; i < 3; ++i) {
            body.parameter.b[i] = ToQ14(p.b[i]);
        }
        for (size_t i = 0; i < 2; ++i) {
            body.parameter.a[i] = ToQ14(p.a[i]);
        }
    } else {
        const auto p = effect.ReadParameter<ZuntBiquadFilterParameterVersion1>();
        body.input = static_cast<s16>(buffer_offset + p.inputs[c]);
        body.output = static_cast<s16>(buffer_offset + p.outputs[c]);
        std::copy_n(p.b, 3, body.parameter.b.begin());
        std::copy_n(p.a, 2, body.parameter.a.begin());
    }
    body.state = Translate(effect.GetStateBuffer().data() + 32 * c, 64);
    body.needs_init = needs_init;
    body.use_float_processing = use_float_processing;
    Finish(command);
}

void CommandBuffer::GenerateReverbCommand(s32 node_id, EffectInfoBase& effect, s16 buffer_offset,
                                          bool long_size_pre_delay_supported) {
    auto& command = Begin<ReverbCommand>(CommandId::Reverb, node_id);
    const u64 state = Translate(effect.GetStateBuffer().data(), 864);
    // A bad channel count or an untranslatable state still yields a record, only with an empty
    // body and effect_enabled unset. The channel swap applies while the mapping change is not in
    // force.
    if (FillChannelEffect(command.body, effect, buffer_offset, state, !behavior.IsReverbChannelMappingChanged())) {
        command.body.workbuffer = effect.GetWorkbuffer(-1);
        command.body.long_size_pre_delay_supported = long_size_pre_delay_supported;
    }
    Finish(command);
}

void CommandBuffer::GenerateDelayCommand(s32 node_id, EffectInfoBase& effect, s16 buffer_offset) {
    auto& command = Begin<DelayCommand>(CommandId::Delay, node_id);
    const u64 state = Translate(effect.GetStateBuffer().data(), 344);
    // Follows the reverb's pattern but asks about the delay's own mapping change; each effect type
    // has a separate switch.
    if (FillChannelEffect(command.body, effect, buffer_offset, state, !behavior.IsDelayChannelMappingChanged())) {
        command.body.workbuffer = effect.GetWorkbuffer(-1);
    }
    Finish(command);
}

void CommandBuffer::GenerateI3dl2ReverbCommand(s32 node_id, EffectInfoBase& effect, s16 buffer_offset) {
    auto& command = Begin<I3dl2ReverbCommand>(CommandId::I3dl2Reverb, node_id);
    const u64 state = Translate(effect.GetStateBuffer().data(), 1088);
    // The I3DL2 reverb has its own mapping switch too, so it must not borrow the plain reverb's.
    if (FillChannelEffect(command.body, effect, buffer_offset, state,
                          !behavior.IsI3dl2ReverbChannelMappingChanged())) {
        command.body.workbuffer = effect.GetWorkbuffer(-1);
    }
    Finish(command);
}

void CommandBuffer::GenerateCompressorCommand(s16 buffer_offset, EffectInfoBase& effect, s32 node_id) {
    auto& command = Begin<CompressorCommand>(CommandId::Compressor, node_id);
    const u64 state = Translate(effect.GetStateBuffer().data(), 64);
    // The compressor's channels are never reordered, whatever the revision, and it has no
    // workbuffer to add, so the result needs no check.
    FillChannelEffect(command.body, effect, buffer_offset, state, false);
    Finish(command);
}

void CommandBuffer::GenerateAuxCommand(s32 node_id, EffectInfoBase& effect, s16 input_index, s16 output_index,
                                       s16 buffer_offset, u32 update_count, u32 count_max, u32 write_offset) {
    auto& command = Begin<AuxCommand>(CommandId::Aux, node_id);
    // Sound goes out through the send buffer and comes back through the return buffer, so both
    // must be mapped. If either address is zero the body stays empty and the effect counts as not
    // enabled.
    if (effect.GetSendBuffer() != 0 && effect.GetReturnBuffer() != 0) {
        auto& body = command.body;
        body.input = static_cast<s16>(buffer_offset + input_index);
        body.output = static_cast<s16>(buffer_offset + output_index);
        body.send_buffer_info = effect.GetSendBufferInfo();
        body.return_buffer_info = effect.GetReturnBufferInfo();
        body.send_buffer = effect.GetSendBuffer();
        body.return_buffer = effect.GetReturnBuffer();
        body.count_max = count_max;
        body.write_offset = write_offset;
        body.update_count = update_count;
        body.effect_enabled = effect.IsEnabled();
    }
    Finish(command);
}

void CommandBuffer::GenerateCaptureCommand(s32 node_id, EffectInfoBase& effect, s16 input_index, s16 output_index,
                                           s16 buffer_offset, u32 update_count, u32 count_max, u32 write_offset) {
    auto& command = Begin<CaptureCommand>(CommandId::Capture, node_id);
    // Capture only sends, so a missing return buffer does not matter here.
    if (effect.GetSendBuffer() != 0) {
        auto& body = command.body;
        body.input = static_cast<s16>(buffer_offset + input_index);
        body.output = static_cast<s16>(buffer_offset + output_index);
        body.send_buffer_info = effect.GetSendBufferInfo();
        body.send_buffer = effect.GetSendBuffer();
        body.count_max = count_max;
        body.write_offset = write_offset;
        body.update_count = update_count;
        body.effect_enabled = effect.IsEnabled();
    }
    Finish(command);
}

void CommandBuffer::GenerateCopyMixBufferCommand(s32 node_id, EffectInfoBase& effect, s16 buffer_offset, s8 channel) {
    auto& command = Begin<CopyMixBufferCommand>(CommandId::CopyMixBuffer, node_id);
    const auto head = effect.ReadParameter<ZuntChannelEffectHead>();
    const auto c = static_cast<size_t>(std::clamp<s8>(channel, 0, 5));
    // Copies one channel per record; an effect with several channels needs one call for each.
    command.body.input_index = static_cast<s16>(buffer_offset + head.inputs[c]);
    command.body.output_index = static_cast<s16>(buffer_offset + head.outputs[c]);
    Finish(command);
}

void CommandBuffer::GenerateDownMix6chTo2chCommand(s32 node_id, std::span<const s8> inputs, s16 buffer_offset,
                                                   std::span<const f32> down_mix_coeff) {
    auto& command = Begin<DownMix6chTo2chCommand>(CommandId::DownMix6chTo2ch, node_id);
    for (size_t i = 0; i < std::min<size_t>(6, inputs.size()); ++i) {
        command.body.inputs[i] = static_cast<s16>(buffer_offset + inputs[i]);
        // The down-mix writes back over its inputs, so outputs repeat the same buffer numbers.
        // Spans shorter than six leave the remaining entries as Begin set them.
        command.body.outputs[i] = command.body.inputs[i];
    }
    for (size_t k = 0; k < std::min<size_t>(4, down_mix_coeff.size()); ++k) {
        // Stored as fixed point: a coefficient of 0.5 becomes 32768 and 1.0 becomes 65536.
        command.body.down_mix_coeff[k] = ToQ16(down_mix_coeff[k]);
    }
    Finish(command);
}

namespace {

// The limiter's channels and parameter; false leaves the body zero.
template <typename Body>
bool FillLightLimiter(Body& body, const ZuntLightLimiterParameter& parameter, s16 buffer_offset, u64 state) {
    // Same gate as for the other channel effects, but the parameter comes from the caller rather
    // than from an effect object, and channels are never reordered.
    if (!IsEffectChannelCount(parameter.head.channel_count) || state == 0) {
        return false;
    }
    for (size_t i = 0; i < parameter.head.channel_count; ++i) {
        body.inputs[i] = static_cast<s16>(buffer_offset + parameter.head.inputs[i]);
        body.outputs[i] = static_cast<s16>(buffer_offset + parameter.head.outputs[i]);
    }
    std::memcpy(body.parameter.data(), &parameter, body.parameter.size());
    body.state = state;
    return true;
}

} // namespace

void CommandBuffer::GenerateLightLimiterCommand(s32 node_id, s16 buffer_offset,
                                                const ZuntLightLimiterParameter& parameter, const u8* state,
                                                bool enabled, u64 workbuffer) {
    auto& command = Begin<LightLimiterVersion1Command>(CommandId::LightLimiterVersion1, node_id);
    // Evaluated before the body is touched; a state that translates to 0 leaves workbuffer and
    // effect_enabled unset as well.
    if (FillLightLimiter(command.body, parameter, buffer_offset, Translate(state, 264))) {
        command.body.workbuffer = workbuffer;
        command.body.effect_enabled = enabled;
    }
    Finish(command);
}

void CommandBuffer::GenerateLightLimiterCommand(s32 node_id, s16 buffer_offset,
                                                const ZuntLightLimiterParameter& parameter,
                                                const EffectResultState& statistics, const u8* state, bool enabled,
                                                u64 workbuffer) {
    auto& command = Begin<LightLimiterVersion2Command>(CommandId::LightLimiterVersion2, node_id);
    if (FillLightLimiter(command.body, parameter, buffer_offset, Translate(state, 264))) {
        command.body.workbuffer = workbuffer;
        // The result address is given only when the game asked for statistics; 0 stands for no
        // result block.
        command.body.result_state = parameter.statistics_enabled != 0 ? Translate(&statistics, 48) : 0;
        command.body.effect_enabled = enabled;
    }
    Finish(command);
}

void CommandBuffer::GenerateUpsampleCommand(s32 node_id, s16 buffer_offset, UpsamplerInfo& upsampler,
                                            u32 input_count, std::span<const s8> inputs, s16 buffer_count,
                                            u32 sample_count, u32 sample_rate) {
    auto& command = Begin<UpsampleCommand>(CommandId::Upsample, node_id);
    // The upsampler holds six inputs.
    const u32 count = std::min({input_count, static_cast<u32>(upsampler.inputs.size()), static_cast<u32>(inputs.size())});
    // The inputs are written into the upsampler, not the record, because the record only points at
    // them. The upsampler therefore has to stay alive and unchanged until the list has been
    // processed.
    upsampler.input_count = count;
    for (u32 i = 0; i < count; ++i) {
        upsampler.inputs[i] = static_cast<s16>(buffer_offset + inputs[i]);
    }
    // The command writes a slot per input index below six: the whole area.
    const u64 samples_bytes = u64{upsampler.samples_per_channel} * UpsamplerSlots * sizeof(s32);
    command.body.samples_buffer = Translate(upsampler.samples_buffer, samples_bytes);
    command.body.inputs = Translate(upsampler.inputs.data(), sizeof(upsampler.inputs));
    command.body.buffer_count = buffer_count;
    command.body.source_sample_count = sample_count;
    command.body.source_sample_rate = sample_rate;
    command.body.upsampler_info = Translate(&upsampler, sizeof(UpsamplerInfo));
    Finish(command);
}

void CommandBuffer::GenerateDeviceSinkCommand(s32 node_id, s16 buffer_offset, const SinkInfoBase& sink,
                                              u32 session_id, std::span<s32> samples_buffer) {
    auto& command = Begin<DeviceSinkCommand>(CommandId::DeviceSink, node_id);
    const auto parameter = sink.ReadParameter<ZuntDeviceSinkParameter>();
    const auto state = sink.ReadState<SinkInfoBase::DeviceState>();
    auto& body = command.body;
    std::memcpy(body.name.data(), parameter.name, body.name.size());
    // The name is copied at full length from the game's parameter and may lack a terminator, so
    // the last byte is forced to zero at the cost of one character.
    body.name.back() = '\0';
    // The record holds six inputs; the sink keeps no more.
    const u32 inputs = std::min(parameter.input_count, SinkInfoBase::MaxInputs);
    body.input_count = inputs;
    // Tracks the highest buffer the sink reads, which sets how much of the upsampler's area must
    // be reachable. Starting at 0 means at least one slot is covered even without inputs.
    s16 largest = 0;
    for (u32 i = 0; i < inputs; ++i) {
        body.inputs[i] = static_cast<s16>(buffer_offset + parameter.inputs[i]);
        largest = std::max(largest, body.inputs[i]);
    }
    if (const UpsamplerInfo* upsampler = state.upsampler_info) {
        // The upsampler's area has six slots; an index past them reads none.
        const u64 slots = std::min<u64>(u64(largest + 1), UpsamplerSlots);
        const u64 samples = slots * upsampler->samples_per_channel;
        body.sample_buffer = Translate(upsampler->samples_buffer, samples * sizeof(s32));
        body.sample_count = samples;
    } else {
        // Without an upsampler the sink reads straight from the mix buffers, so the whole span is
        // handed over and the highest index plays no part.
        body.sample_buffer = Translate(samples_buffer.data(), samples_buffer.size_bytes());
        body.sample_count = samples_buffer.size();
    }
    body.session_id = session_id;
    Finish(command);
}

void CommandBuffer::GenerateCircularBufferSinkCommand(s32 node_id, const SinkInfoBase& sink, s16 buffer_offset) {
    auto& command = Begin<CircularBufferSinkCommand>(CommandId::CircularBufferSink, node_id);
    const auto parameter = sink.ReadParameter<ZuntCircularBufferSinkParameter>();
    const auto state = sink.ReadState<SinkInfoBase::CircularBufferState>();
    // The record holds six inputs; the sink keeps no more.
    const u32 inputs = std::min(parameter.input_count, SinkInfoBase::MaxInputs);
    command.body.input_count = inputs;
    for (u32 i = 0; i < inputs; ++i) {
        command.body.inputs[i] = static_cast<s16>(buffer_offset + parameter.inputs[i]);
    }
    // The address comes from the sink's state, where the mapping is kept, while the size is taken
    // from the game's parameter.
    command.body.address = BufferAddress(state.address_info);
    command.body.size = parameter.size;
    // A copy of the position at the time of the call; it is not advanced here, so the caller has
    // to generate the command before moving the sink on.
    command.body.pos = state.current_pos;
    Finish(command);
}

// Used in pairs around other commands, which is what the brackets in CapacityFor pay for. The
// state tells the two ends apart and the node id ties them to the measured object.
void CommandBuffer::GeneratePerformanceCommand(s32 node_id, PerformanceState state,
                                               const PerformanceEntryAddresses& entry_addresses) {
    auto& command = Begin<PerformanceCommand>(CommandId::Performance, node_id);
    command.body.state = static_cast<u32>(state);
    command.body.entry_address = entry_addresses;
    Finish(command);
}

} // namespace AudioCore::Renderer
