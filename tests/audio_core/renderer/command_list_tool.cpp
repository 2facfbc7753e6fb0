// Writes the command list oracle's scripted frame: every record kind once
// (the voice biquad in both forms, a mix ramp that mixes nothing, two device
// sinks), from objects set up as command_list.py describes them.
// Usage: command_list_tool revision output. The renderer's work buffer is an
// arena that the DSP sees at 0x40000000; the game's pool lies at CPU
// 0x10000, DSP 0x80010000. Prints "name address" for the addresses the
// objects of other parts choose (ring info and buffers), then the record
// count.
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <vector>

#include "audio_core/renderer/command/command_buffer.h"
#include "audio_core/renderer/effect/effect_info_base.h"
#include "audio_core/renderer/mix/mix_info.h"
#include "audio_core/renderer/sink/sink_info_base.h"
#include "audio_core/renderer/upsampler/upsampler_info.h"
#include "audio_core/renderer/voice/voice_info.h"
#include "audio_core/renderer/voice/voice_state.h"

namespace {

using namespace AudioCore::Renderer;

constexpr u64 ArenaDsp = 0x40000000;
constexpr u64 GameCpu = 0x10000;
constexpr u64 GameDsp = 0x80010000;

// Offsets in the arena.
constexpr size_t VoiceStateAt = 0x100;
// The depop area holds 24 s32 values, 0x60 bytes, so it ends at 0x460, below the statistics at
// 0x500. An area that grows must still end before the next offset, because nothing checks for
// overlap.
constexpr size_t DepopAt = 0x400;
constexpr size_t StatisticsAt = 0x500;
constexpr size_t LimiterStateAt = 0x600;
constexpr size_t UpsamplerAt = 0x800;
constexpr size_t UpsamplerSamplesAt = 0x1000;
// The device sinks get 1600 s32 samples here, 0x1900 bytes, so the span ends at 0x3900, below the
// effects at 0x4000.
constexpr size_t SamplesAt = 0x2000;
constexpr size_t EffectsAt = 0x4000;

// Zero-filled static storage, so areas that are never constructed, such as the depop values and
// the limiter state, start as zeros. The offsets above are multiples of 0x100, so each area starts
// on a 64-byte boundary too.
alignas(64) std::array<u8, 0x10000> arena{};

// Gives a typed pointer to a byte offset in the arena. It constructs nothing and checks no bounds:
// the caller uses construct_at where the type needs it.
template <typename T>
T* In(size_t offset) {
    return reinterpret_cast<T*>(arena.data() + offset);
}

// Builds a game address that already knows its pool, for the voice, whose fields are set here
// without a PoolMapper. Offsets are the same on both sides of the pool: CPU 0x10100 is DSP
// 0x80010100.
AddressInfo Game(MemoryPoolInfo& pool, u64 cpu, u64 size) {
    AddressInfo info(cpu, size);
    info.SetPool(&pool);
    return info;
}

// Fills the fields by hand, mostly with values that differ from one another, so a record that
// takes a neighbouring field by mistake changes the bytes written.
void SetUpVoice(VoiceInfo& voice, MemoryPoolInfo& game) {
    voice.src_quality = SrcQuality::High;
    voice.flags = 7; // the record keeps the low two bits
    voice.sample_rate = 32000;
    voice.pitch = 1.25f;
    voice.channel_count = 2;
    voice.volume = 0.75f;
    voice.prev_volume = 0.5f;
    auto& wb = voice.wavebuffers[0];
    // The sizes fit together: 0x80 samples of two 16-bit channels are 0x200 bytes, and the buffer
    // ends at 0x300, where the context starts.
    wb.buffer = Game(game, GameCpu + 0x100, 0x200);
    wb.context = Game(game, GameCpu + 0x300, 0x40);
    wb.start_offset = 1;
    wb.end_offset = 0x80;
    wb.loop_start_offset = 2;
    wb.loop_end_offset = 0x70;
    wb.loop_count = 3;
    wb.loop = true;
    // Outside every pool and not force-mapped: address 0; no context.
    voice.wavebuffers[1].buffer = AddressInfo(0x90000, 0x100);
    voice.wavebuffers[1].end_offset = 0x10;
    voice.wavebuffers[1].loop_count = -1;
    voice.wavebuffers[1].stream_ended = true;
    voice.data_address = Game(game, GameCpu + 0x600, 0x20);
    voice.biquads[0] = {true, {100, -200, 300}, {-400, 500}};
    voice.biquads[1] = {true, {1, 2, 3}, {4, 5}};
    // The float coefficients are different numbers from the fixed-point ones above, so the record
    // shows which set it was filled from.
    voice.biquads_float[0] = {true, {0.5f, 0.25f, 0.125f}, {-0.5f, 0.0625f}};
    voice.biquads_float[1] = {true, {1.0f, 2.0f, 3.0f}, {4.0f, 5.0f}};
    voice.use_float_biquads = true;
    // The two filters differ here as well, so reading the flag of the wrong filter shows in the
    // record.
    voice.biquad_initialized = {true, false};
}

// Each effect's record as the game sends it; the state byte is 0 already.
EffectInfoBase& MakeEffect(size_t slot, EffectInfoBase::Type type, const void* parameter, size_t size,
                           u64 workbuffer, MemoryPoolInfo& game) {
    // The cast comes before the addition, so slot counts whole EffectInfoBase objects, not bytes.
    // The stride printed at the end of main is this same step.
    auto* at = In<EffectInfoBase>(EffectsAt) + slot;
    std::construct_at(at);
    // The object must exist before ResetEffect gives it its type. From here on the returned
    // reference is used, not the pointer to the base object.
    auto& effect = ResetEffect(at, type);
    EffectInfoBase::InParameterVersion2 in{};
    in.type = static_cast<u8>(type);
    in.is_new = 1;
    in.enabled = 1;
    in.workbuffer_address = workbuffer;
    // A work buffer takes 0x1000 bytes. The callers' addresses, GameCpu + 0x8000, 0x9000, 0xA000
    // and 0xB000, are that far apart, so a larger size would make them overlap.
    in.workbuffer_size = workbuffer != 0 ? 0x1000 : 0;
    // The size is not checked against the parameter field. The largest use known at a glance is
    // the biquad's, which copies the whole 160-byte array.
    std::memcpy(in.parameter, parameter, size);
    EffectInfoBase::ErrorInfo error{};
    // The mapper is given the game pool alone, so work buffer, send and return addresses have to
    // lie in CPU 0x10000 to 0x1FFFF to be found in it.
    effect.Update(error, in, PoolMapper(nullptr, &game, 1, false));
    return effect;
}

// Makes the part that several effects share. Inputs are buffers 0 to 5 and outputs follow from
// output_base: Head(2, 12) gives outputs 12 to 17. Six entries are filled even when fewer channels
// are in use.
ZuntChannelEffectHead Head(u16 channels, s8 output_base) {
    ZuntChannelEffectHead head{};
    for (s8 i = 0; i < 6; ++i) {
        head.inputs[i] = i;
        head.outputs[i] = static_cast<s8>(output_base + i);
    }
    head.channel_count_max = 6;
    head.channel_count = channels;
    return head;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s revision output\n", argv[0]);
        return 2;
    }
    BehaviorInfo behavior;
    // Base 0 lets the revision be written in decimal or, with 0x, in hexadecimal. A leading 0
    // means octal.
    behavior.SetUserLibRevision(static_cast<u32>(std::strtoul(argv[1], nullptr, 0)));
    MemoryPoolInfo work;
    // Addresses inside the arena differ from run to run, but their offsets do not. Through this
    // pool the voice state at offset 0x100 is DSP 0x40000100, so the list does not depend on where
    // the process was loaded.
    work.SetCpuAddress(reinterpret_cast<u64>(arena.data()), arena.size());
    work.SetDspAddress(ArenaDsp);
    MemoryPoolInfo game;
    game.SetCpuAddress(GameCpu, 0x10000);
    game.SetDspAddress(GameDsp);

    VoiceInfo voice;
    SetUpVoice(voice, game);
    // The state lies in the arena because commands refer to it by DSP address, and the work pool
    // can translate only what lies inside it.
    auto& state = *std::construct_at(In<VoiceState>(VoiceStateAt));
    std::span<s32> depop(In<s32>(DepopAt), 24);

    // Effects: biquad, delay, aux, reverb, I3DL2 reverb, capture, compressor.
    std::array<u8, 160> p{};
    // The revision decides which parameter layout the effect reads, so the bytes must be laid out
    // to match. Dividing the integers below by 16384 gives the float values (8192 is 0.5, -24576
    // is -1.5), except the third, which is 1.0 there and 2.0 here.
    if (behavior.IsEffectInfoVersion2Supported()) {
        ZuntBiquadFilterParameterVersion2 biquad{{0, 1}, {2, 3}, {}, {0.5f, -0.25f, 2.0f}, {-1.5f, 0.75f}, 2, 0, {}};
        std::memcpy(p.data(), &biquad, sizeof(biquad));
    } else {
        ZuntBiquadFilterParameterVersion1 biquad{{0, 1}, {2, 3}, {8192, -4096, 16384}, {-24576, 12288}, 2, 0};
        std::memcpy(p.data(), &biquad, sizeof(biquad));
    }
    auto& biquad = MakeEffect(0, EffectInfoBase::Type::BiquadFilter, p.data(), p.size(), 0, game);
    ZuntDelayParameter delay{Head(6, 6), 100, 50, 48000, 1, 2, 3, 4, 5, 6, 0, {}};
    auto& delay_effect = MakeEffect(1, EffectInfoBase::Type::Delay, &delay, sizeof(delay), GameCpu + 0x8000, game);
    ZuntAuxParameter aux{};
    // Each output is one above its input (0 to 1, 23 to 24), so a command that mixed up the two
    // lists would carry different indices.
    for (s8 i = 0; i < 24; ++i) {
        aux.inputs[i] = i;
        aux.outputs[i] = static_cast<s8>(i + 1);
    }
    aux.mix_buffer_count = 2;
    aux.count_max = 0x100;
    aux.send_buffer_address = GameCpu + 0x2000;
    aux.return_buffer_address = GameCpu + 0x3000;
    auto& aux_effect = MakeEffect(2, EffectInfoBase::Type::Aux, &aux, sizeof(aux), 0, game);
    ZuntReverbParameter reverb{Head(6, 8), 48000, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 0, {}};
    auto& reverb_effect =
        MakeEffect(3, EffectInfoBase::Type::Reverb, &reverb, sizeof(reverb), GameCpu + 0x9000, game);
    ZuntI3dl2ReverbParameter i3dl2{Head(4, 10), {}, 48000, 0.5f, 1.5f, 2.5f, 3.5f, 4.5f, 5.5f, 6.5f,
                                   7.5f, 8.5f, 9.5f, 10.5f, 11.5f, 0, {}};
    auto& i3dl2_effect =
        MakeEffect(4, EffectInfoBase::Type::I3dl2Reverb, &i3dl2, sizeof(i3dl2), GameCpu + 0xA000, game);
    // MakeEffect copied the parameters for the aux effect into a record of its own, so changing
    // the count here affects the capture effect and not the earlier one.
    aux.mix_buffer_count = 1;
    auto& capture_effect = MakeEffect(5, EffectInfoBase::Type::Capture, &aux, sizeof(aux), 0, game);
    ZuntCompressorParameter compressor{Head(2, 12), {}, 0.5f, 2.0f, {}, 0.25f, 0.125f, 0.0625f, 1.5f, 0, 1, {}};
    auto& compressor_effect = MakeEffect(6, EffectInfoBase::Type::Compressor, &compressor, sizeof(compressor),
                                         GameCpu + 0xB000, game);

    // The limiter does not go through MakeEffect. Its commands take the parameters, the state and
    // a work buffer address directly.
    ZuntLightLimiterParameter limiter{Head(2, 2), {}, 0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 7, 9, 0, 1, 0, 0, 1};
    auto* limiter_state = In<u8>(LimiterStateAt);
    auto* statistics = In<EffectResultState>(StatisticsAt);

    // The upsampler and both device sinks (one with it, one without).
    auto& upsampler = *std::construct_at(In<UpsamplerInfo>(UpsamplerAt));
    upsampler.samples_buffer = In<s32>(UpsamplerSamplesAt);
    upsampler.samples_per_channel = 160;
    std::array<SinkInfoBase, 3> sinks;
    ZuntSinkInParameter sink_in{};
    sink_in.type = 1;
    sink_in.in_use = 1;
    ZuntDeviceSinkParameter device{};
    std::strcpy(device.name, "MainAudioOut");
    device.input_count = 3;
    // The inputs are out of order (1, 3, 0), so a record that sorted or renumbered them would
    // differ.
    device.inputs[0] = 1;
    device.inputs[1] = 3;
    device.inputs[2] = 0;
    std::memcpy(sink_in.parameter, &device, sizeof(device));
    // Only the first two sinks are device sinks. The third is rebuilt below as type 2, once
    // sink_in holds the ring parameters.
    for (size_t i = 0; i < 2; ++i) {
        EffectInfoBase::ErrorInfo error{};
        ZuntSinkOutStatus out{};
        RebuildSink(&sinks[i], 1).Update(error, out, sink_in, PoolMapper(nullptr, &game, 1, false));
    }
    // This is written after RebuildSink and Update have set up the sink. sinks[1] keeps the state
    // those calls left, which gives the case without an upsampler.
    sinks[0].WriteState(SinkInfoBase::DeviceState{&upsampler});
    ZuntCircularBufferSinkParameter ring{};
    ring.address = GameCpu + 0x4000;
    ring.size = 0x800;
    ring.input_count = 2;
    ring.sample_count = 160;
    ring.inputs[0] = 0;
    ring.inputs[1] = 1;
    ring.in_use = 1;
    sink_in.type = 2;
    std::memcpy(sink_in.parameter, &ring, sizeof(ring));
    {
        EffectInfoBase::ErrorInfo error{};
        ZuntSinkOutStatus out{};
        RebuildSink(&sinks[2], 2).Update(error, out, sink_in, PoolMapper(nullptr, &game, 1, false));
    }

    std::vector<s32> effect_order(1);
    MixInfo mix(effect_order, 1, behavior);
    mix.buffer_offset = 2;
    mix.buffer_count = 4;
    mix.sample_rate = 32000;

    std::vector<u8> list(0x4000);
    const auto estimator = CreateCommandProcessingTimeEstimator(behavior, 160, 24);
    CommandBuffer buffer(list, 160, 32000, work, *estimator, behavior);
    // The running number is the first argument and repeats where one kind is written in two forms
    // (9, 11 and 19). The order of the calls is the order of the records, so moving one changes
    // the output.
    buffer.GeneratePcmInt16Version1Command(1, work, voice, state, 4, 1);
    buffer.GeneratePcmInt16Version2Command(2, voice, state, 4, 0);
    buffer.GeneratePcmFloatVersion1Command(3, work, voice, state, 4, 1);
    buffer.GeneratePcmFloatVersion2Command(4, voice, state, 4, 0);
    buffer.GenerateAdpcmVersion1Command(5, work, voice, state, 4, 1);
    buffer.GenerateAdpcmVersion2Command(6, voice, state, 4, 0);
    buffer.GenerateVolumeCommand(7, 2, 3, 0.25f, 23);
    buffer.GenerateVolumeRampCommand(8, voice, 9, 15);
    buffer.GenerateBiquadFilterCommand(9, voice, state, 4, 1, 1, true);
    buffer.GenerateBiquadFilterCommand(9, biquad, 2, 1, true, false);
    buffer.GenerateMixCommand(10, 5, 6, 99, 0.125f, 23);
    // The mix ramps take DSP addresses, so the sample's place in the voice state is translated
    // first: 4 bytes for one entry here, 12 for the three of the grouped ramp below.
    const u64 last_sample = work.Translate(reinterpret_cast<u64>(&state.previous_samples[3]), 4);
    buffer.GenerateMixRampCommand(11, 2, 5, 6, 0.0f, 0.0f, last_sample, 15); // mixes nothing
    buffer.GenerateMixRampCommand(11, 2, 5, 6, 0.5f, 0.0f, last_sample, 15);
    // Paired with the previous volumes, these give three cases: 0.25 to 1.0, silent at both ends,
    // and 0.0 to 0.5.
    const std::array<f32, 3> volumes{1.0f, 0.0f, 0.5f};
    const std::array<f32, 3> prev_volumes{0.25f, 0.0f, 0.0f};
    const u64 last_samples = work.Translate(reinterpret_cast<u64>(state.previous_samples.data()), 12);
    buffer.GenerateMixRampGroupedCommand(12, 3, 5, 8, volumes, prev_volumes, last_samples, 23);
    buffer.GenerateDepopPrepareCommand(13, state, depop, 6, 2, true);
    buffer.GenerateDepopForMixBuffersCommand(14, mix, depop);
    buffer.GenerateDelayCommand(15, delay_effect, 1);
    const std::array<s8, 2> upsample_inputs{0, 1};
    buffer.GenerateUpsampleCommand(16, 1, upsampler, 2, upsample_inputs, 10, 160, 32000);
    const std::array<s8, 6> downmix_inputs{0, 1, 2, 3, 4, 5};
    const std::array<f32, 4> coefficients{0.5f, 0.25f, 1.0f, -0.75f};
    buffer.GenerateDownMix6chTo2chCommand(17, downmix_inputs, 2, coefficients);
    buffer.GenerateAuxCommand(18, aux_effect, 1, 2, 3, 320, 0x100, 160);
    buffer.GenerateDeviceSinkCommand(19, 2, sinks[0], 5, std::span(In<s32>(SamplesAt), 1600));
    buffer.GenerateDeviceSinkCommand(19, 2, sinks[1], 5, std::span(In<s32>(SamplesAt), 1600));
    buffer.GenerateCircularBufferSinkCommand(20, sinks[2], 2);
    buffer.GenerateReverbCommand(21, reverb_effect, 1, true);
    buffer.GenerateI3dl2ReverbCommand(22, i3dl2_effect, 1);
    buffer.GeneratePerformanceCommand(23, PerformanceState::Start, {ArenaDsp + 0x3000, 8, 4, 12});
    buffer.GenerateClearMixCommand(24);
    buffer.GenerateCopyMixBufferCommand(25, biquad, 2, 0);
    // This address is already a DSP address and needs no pool. It starts where the compressor's
    // work buffer ends, 0xB000 + 0x1000.
    buffer.GenerateLightLimiterCommand(26, 1, limiter, limiter_state, true, GameDsp + 0xC000);
    buffer.GenerateLightLimiterCommand(27, 1, limiter, *statistics, limiter_state, true, GameDsp + 0xC000);
    buffer.GenerateMultitapBiquadFilterCommand(28, voice, state, 4, 1);
    buffer.GenerateCaptureCommand(29, capture_effect, 0, 1, 2, 160, 0x100, 0);
    // Here the running number, 30, is the last argument. In the other calls it is the first.
    buffer.GenerateCompressorCommand(1, compressor_effect, 30);

    std::printf("aux_send_info %#llx\naux_return_info %#llx\naux_send %#llx\naux_return %#llx\n",
                static_cast<unsigned long long>(aux_effect.GetSendBufferInfo()),
                static_cast<unsigned long long>(aux_effect.GetReturnBufferInfo()),
                static_cast<unsigned long long>(aux_effect.GetSendBuffer()),
                static_cast<unsigned long long>(aux_effect.GetReturnBuffer()));
    std::printf("capture_send_info %#llx\ncapture_send %#llx\n",
                static_cast<unsigned long long>(capture_effect.GetSendBufferInfo()),
                static_cast<unsigned long long>(capture_effect.GetSendBuffer()));
    std::printf("upsampler_inputs %#llx\n",
                static_cast<unsigned long long>(work.Translate(reinterpret_cast<u64>(upsampler.inputs.data()), 12)));
    // The first address is slot 0 itself and the second its state buffer. Their difference plus
    // slot times the stride printed next locates the state of any other effect.
    std::printf("effect_states %#llx %#llx\n",
                static_cast<unsigned long long>(ArenaDsp + EffectsAt),
                static_cast<unsigned long long>(
                    work.Translate(reinterpret_cast<u64>(biquad.GetStateBuffer().data()), 1)));
    std::printf("effect_stride %zu\ncount %u\n", sizeof(EffectInfoBase), buffer.GetCount());
    // Only the used part of the 0x4000-byte list is written. The temporary stream is flushed and
    // closed at the end of this statement.
    std::ofstream(argv[2], std::ios::binary)
        .write(reinterpret_cast<const char*>(list.data()), static_cast<std::streamsize>(buffer.GetSizeUsed()));
    return 0;
}
