// A renderer's whole graph for command generation, set up through the
// objects' own update steps: two voices (one routed to the sub-mix, one
// through a splitter to the sub-mix and the final mix), a sub-mix with a
// reverb and a biquad filter feeding the final mix, a device sink and a
// circular-buffer sink, and optionally performance metrics. Generate() runs
// one frame's generation in the renderer system's order.
#pragma once

#include <cstring>
#include <memory>
#include <vector>

#include "audio_core/common/audio_renderer_parameter.h"
#include "audio_core/renderer/command/command_generator.h"
#include "audio_core/renderer/performance/performance_manager.h"
#include "audio_core/renderer/sink/sink_context.h"
#include "audio_core/renderer/upsampler/upsampler_manager.h"
#include "renderer_records.h"
#include "update_fixture.h"

namespace GeneratorFixture {

using namespace AudioCore::Renderer;
using VoiceFixture::PoolCpu;

// The top hex digit tells the kind of object and the low bits carry its index, so VoiceNode(1) is
// 0x10000001. The three kinds differ in that digit, which lets a test pick out all voice records
// with the mask 0xF0000000.
constexpr u32 VoiceNode(u32 id) {
    return 0x10000000u | id;
}
constexpr u32 MixNode(u32 id) {
    return 0x20000000u | id;
}
constexpr u32 SinkNode(u32 id) {
    return 0x40000000u | id;
}

// Which parts of the graph a frame has.
struct Options {
    // Also decides which effect parameter layout SetUpEffects and Effect use.
    u32 revision = 11;
    u32 sample_rate = 32000;
    bool voices = true;
    // Turning this off, or voices or circular_sink, still sets the objects up and only clears
    // their in_use flag. Turning effects off leaves both effect slots untouched.
    bool sub_mix = true;
    bool effects = true;
    bool circular_sink = true;
    bool performance = true;
    f32 final_volume = 0.5f;
};

// Has to equal the sum of the buffer counts given in SetUpMixes. Voice buffers start right after
// these, at index 4.
constexpr s16 MixBufferCount = 4; // final mix 2 + sub-mix 2

// The members hold pointers to one another (the context to the behaviour, the upsamplers to their
// manager), so a Frame has to stay where it was constructed and not be copied or moved.
struct Frame {
    explicit Frame(const Options& options_)
        : options(options_), r(Counts(), options.revision), upsamplers(2), upsampler_manager(upsamplers) {
        // Everything the graph maps lies in this pool: wave buffers at 0x100 and 0x400, the
        // circular buffer at 0x4000 and the reverb's work buffer at 0x8000 to 0x9000. Both
        // addresses must be set before the SetUp calls, which map through Mapper().
        r.pools[0].SetCpuAddress(PoolCpu, VoiceFixture::PoolSize);
        r.pools[0].SetDspAddress(VoiceFixture::PoolDsp);
        // The renderer's own pool: every host address as itself.
        work_pool.SetCpuAddress(1, 0x7FFFFFFFFFFFFFFF);
        work_pool.SetDspAddress(1);
        for (auto& upsampler : upsamplers) {
            upsampler.manager = &upsampler_manager;
            upsampler.samples_per_channel = 240;
            // Both upsamplers share one buffer. That suffices while a single device sink needs
            // one.
            upsampler.samples_buffer = upsampler_samples.data();
        }
        // The splitter and the effects come before the mixes, because each mix's Update and the
        // sort that follows read them.
        SetUpSplitter();
        SetUpEffects();
        SetUpMixes();
        SetUpVoices();
        SetUpSinks();
        if (options.performance) {
            // These counts follow the graph built above and size the metrics buffer, so an added
            // voice, sink or effect has to be counted here too.
            perf_params.voices = 2;
            perf_params.sinks = 2;
            perf_params.sub_mixes = 1;
            perf_params.effects = 2;
            perf_buffer.resize(PerformanceManager::FrameSize(perf_params, 2) * 3);
            performance.Initialize(perf_buffer, perf_buffer.size(), perf_params, 2, work_pool);
            // Voice 0 gets a nested pair of performance commands around each processing step;
            // voice 1 has only the outer pair.
            performance.SetDetailTarget(VoiceNode(0));
        }
        context.session_id = 0;
        context.channels = 2;
        context.mix_buffer_count = MixBufferCount;
        context.behavior = &r.behavior;
        context.depop_buffer = depop;
        context.upsampler_manager = &upsampler_manager;
        context.memory_pool_info = &work_pool;
        header.samples_buffer = samples;
        // Four mix buffers and six more for voice channels make ten, the number that samples has
        // room for.
        header.buffer_count = MixBufferCount + 6;
        // Both rates give a 5 ms frame: 240 / 48000 and 160 / 32000. Any other rate also gets 160
        // samples.
        header.sample_count = options.sample_rate == 48000 ? 240 : 160;
        header.sample_rate = options.sample_rate;
    }

    // Static because it runs in the constructor's initialiser list, while most members do not
    // exist yet.
    static UpdateFixture::Counts Counts() {
        UpdateFixture::Counts counts;
        counts.voices = 2;
        counts.effects = 2;
        counts.mixes = 2;
        counts.sinks = 2;
        counts.mix_buffers = MixBufferCount;
        return counts;
    }

    PoolMapper Mapper() { return PoolMapper(nullptr, r.pools.data(), 1, false); }

    // Splitter 0: destination 0 to the sub-mix (0.5), 1 to the final mix (0.25).
    void SetUpSplitter() {
        // Setup keeps referring to these vectors' elements, and tests read the results back from
        // them, so they must be filled first and never grow afterwards.
        splitter_infos.emplace_back(0);
        splitter_datas.emplace_back(0);
        splitter_datas.emplace_back(1);
        r.mixes.splitters.Setup(splitter_infos, 1, splitter_datas, 2, true, r.behavior);
        RendererRecords::Bytes section;
        RendererRecords::SplitterHeader(section, 1, 2);
        RendererRecords::SplitterInfo(section, 0, {0, 1});
        // The arguments start with destination id, mix id and volume: destination 0 goes to mix 1,
        // the sub-mix, and the next record sends destination 1 to mix 0.
        section.Put(RendererRecords::DataV1(0, 1, 0.5f, true));
        section.Put(RendererRecords::DataV1(1, 0, 0.25f, true));
        r.mixes.splitters.Update(section.data);
    }

    // Effect 0 a two-channel reverb, effect 1 a two-channel biquad filter,
    // both on the sub-mix in that order.
    void SetUpEffects() {
        if (!options.effects) {
            return;
        }
        auto record = [](u8 type, s32 order, u64 workbuffer) {
            EffectInfoBase::InParameterVersion1 in{};
            in.type = type;
            in.is_new = 1;
            in.enabled = 1;
            in.mix_id = 1;
            in.workbuffer_address = workbuffer;
            // An effect without a work buffer passes address 0 and so gets size 0 as well, as the
            // biquad filter does.
            in.workbuffer_size = workbuffer != 0 ? 0x1000 : 0;
            in.process_order = order;
            return in;
        };
        auto reverb_in = record(4, 0, PoolCpu + 0x8000);
        ZuntReverbParameter reverb{};
        reverb.head = {{0, 1}, {0, 1}, 2, 2};
        reverb.sample_rate = 48000;
        std::memcpy(reverb_in.parameter, &reverb, sizeof(reverb));
        Effect(0, EffectInfoBase::Type::Reverb, reverb_in);

        auto biquad_in = record(6, 1, 0);
        // The two versions lay the parameter out differently, with float or integer coefficients.
        // The first one is the same in both: 8192 is 0.5 x 16384.
        if (r.behavior.IsEffectInfoVersion2Supported()) {
            ZuntBiquadFilterParameterVersion2 biquad{{0, 1}, {0, 1}, {}, {0.5f, 0.0f, 0.0f}, {0.0f, 0.0f}, 2, 0, {}};
            std::memcpy(biquad_in.parameter, &biquad, sizeof(biquad));
        } else {
            ZuntBiquadFilterParameterVersion1 biquad{{0, 1}, {0, 1}, {8192, 0, 0}, {0, 0}, 2, 0};
            std::memcpy(biquad_in.parameter, &biquad, sizeof(biquad));
        }
        Effect(1, EffectInfoBase::Type::BiquadFilter, biquad_in);
    }

    void Effect(u32 index, EffectInfoBase::Type type, const EffectInfoBase::InParameterVersion1& in) {
        EffectInfoBase::ErrorInfo error{};
        auto& effect = ResetEffect(&r.effect_slots[index], type);
        const auto mapper = Mapper();
        if (r.behavior.IsEffectInfoVersion2Supported()) {
            EffectInfoBase::InParameterVersion2 in2{};
            // Copies only the part both versions share; whatever Version2 adds keeps its value
            // from the braces above.
            static_cast<ZuntEffectInParameter&>(in2) = in;
            effect.Update(error, in2, mapper);
        } else {
            effect.Update(error, in, mapper);
        }
    }

    // Mix 0 the final mix (2 buffers), mix 1 a sub-mix (2 buffers) feeding
    // it with the identity matrix.
    void SetUpMixes() {
        auto final_mix = r.mixes.Param(0, UnusedMixId, 2);
        final_mix.volume = options.final_volume;
        final_mix.node_id = MixNode(0);
        auto sub_mix = r.mixes.Param(1, 0, 2);
        sub_mix.node_id = MixNode(1);
        sub_mix.in_use = options.sub_mix ? 1 : 0;
        // The first index is the sub-mix's buffer, the second the final mix's. Only the two
        // diagonal pairs are non-zero, hence two mix commands instead of four.
        sub_mix.mix_volumes[0][0] = 1.0f;
        sub_mix.mix_volumes[1][1] = 1.0f;
        auto& mixes = r.mixes.context;
        for (const auto& in : {final_mix, sub_mix}) {
            mixes.GetInfo(in.mix_id).Update(mixes.GetEdgeMatrix(), in, r.effects, r.mixes.splitters, r.behavior);
        }
        // Sorting has to wait until both mixes have entered their edges. If the topological sort
        // reports failure, the plain sort sets the order.
        if (!mixes.TSortInfo(r.mixes.splitters)) {
            mixes.SortInfo();
        }
    }

    // Voice 0: PCM 16-bit to the sub-mix, both biquads on. Voice 1: PCM
    // float through splitter 0. Both started with one buffer queued.
    void SetUpVoices() {
        auto a = VoiceFixture::VoiceRecord(0, 0);
        a.play_state = 0;
        // The higher number is generated first, so voice 0 precedes voice 1 (priority 10) in the
        // list.
        a.priority = 20;
        a.mix_id = 1;
        // With both filters enabled, newer revisions can merge them into one multi-tap command
        // where older ones write two biquad commands.
        a.biquads[0].enable = 1;
        a.biquads[0].b[0] = 8192;
        a.biquads[1].enable = 1;
        a.biquads[1].b[0] = 4096;
        a.wave_buffer_count = 1;
        // The size matches the sample range: 0x80 samples of 2 bytes are 0x100 bytes. Voice 1's
        // float samples take 4 bytes each, hence 0x200.
        a.wave_buffers[0] = VoiceFixture::WaveBuffer(PoolCpu + 0x100, 0x100, 0, 0x80);
        a.wave_buffers[0].sent_to_dsp = 0;
        auto b = VoiceFixture::VoiceRecord(1, 1);
        b.play_state = 0;
        b.priority = 10;
        b.sample_format = 5;
        b.mix_id = UnusedVoiceMixId;
        b.splitter_id = 0;
        b.wave_buffer_count = 1;
        b.wave_buffers[0] = VoiceFixture::WaveBuffer(PoolCpu + 0x400, 0x200, 0, 0x80);
        b.wave_buffers[0].sent_to_dsp = 0;
        if (!options.voices) {
            a.in_use = 0;
            b.in_use = 0;
        }
        ApplyVoice(a);
        ApplyVoice(b);
        // Different volumes for the two destination buffers let a test tell their mix ramps apart.
        r.voices.resources[0].mix_volumes[0] = 1.0f;
        r.voices.resources[0].mix_volumes[1] = 0.5f;
        r.voices.resources[0].in_use = true;
        r.voices.resources[1].in_use = true;
        // Runs after both voices are applied, since it orders them by the priorities just set.
        r.voices.context.SortInfo();
    }

    void ApplyVoice(const ZuntVoiceInParameter& in) {
        VoiceInfo& voice = r.voices.context.GetInfo(in.id);
        // Handles single-channel voices: only the first channel resource's state is passed on.
        std::array<VoiceState*, 1> states{&r.voices.context.GetState(in.channel_resource_ids[0])};
        // The first entry takes the parameter error, the other eight those of the wave buffers.
        std::array<EffectInfoBase::ErrorInfo, 9> errors{};
        const auto mapper = Mapper();
        // Must precede the updates, or it would reset what they have just stored.
        if (in.is_new != 0) {
            voice.Initialize();
        }
        voice.UpdateParameters(errors[0], in, mapper, r.behavior);
        voice.UpdateWaveBuffers(std::span(errors).subspan(1), in, states, mapper, r.behavior);
        voice.in_use = in.in_use != 0;
    }

    // Sink 0 a two-input device sink, sink 1 a two-input circular buffer.
    void SetUpSinks() {
        ZuntSinkInParameter device_in{};
        device_in.type = 1;
        device_in.in_use = 1;
        device_in.node_id = SinkNode(0);
        ZuntDeviceSinkParameter device{};
        std::strcpy(device.name, "MainAudioOut");
        device.input_count = 2;
        device.inputs[0] = 0;
        device.inputs[1] = 1;
        std::memcpy(device_in.parameter, &device, sizeof(device));
        Sink(0, device_in);

        ZuntSinkInParameter ring_in{};
        ring_in.type = 2;
        ring_in.in_use = options.circular_sink ? 1 : 0;
        ring_in.node_id = SinkNode(1);
        ZuntCircularBufferSinkParameter ring{};
        ring.address = PoolCpu + 0x4000;
        ring.size = 0x800;
        ring.input_count = 2;
        // Fixed at 160, the header's sample count at the default 32000 Hz; it does not follow
        // options.sample_rate.
        ring.sample_count = 160;
        ring.inputs[0] = 0;
        ring.inputs[1] = 1;
        // The flag exists in the record and in the sink's own parameter, and the two are kept
        // equal.
        ring.in_use = ring_in.in_use;
        std::memcpy(ring_in.parameter, &ring, sizeof(ring));
        Sink(1, ring_in);
    }

    void Sink(u32 index, const ZuntSinkInParameter& in) {
        EffectInfoBase::ErrorInfo error{};
        ZuntSinkOutStatus out{};
        auto& sink = RebuildSink(&r.sink_slots[index], in.type);
        sink.Update(error, out, in, Mapper());
    }

    // One frame's list, in the renderer system's order.
    void Generate(const ICommandProcessingTimeEstimator& estimator) {
        // Zeroes the whole list so that nothing from an earlier frame remains. Voice, splitter and
        // sink state does carry over between calls, which tests of consecutive frames rely on.
        list.assign(0x8000, 0);
        CommandBuffer buffer(list, header.sample_count, header.sample_rate, work_pool, estimator, r.behavior);
        CommandGenerator generator(buffer, header, context, r.voices.context, r.mixes.context, r.effects, r.sinks,
                                   r.mixes.splitters, options.performance ? &performance : nullptr);
        // The order follows the signal: voices fill the mix buffers, the sub-mix processes its own
        // and adds them to the final mix, and the sinks read the result.
        generator.GenerateVoiceCommands();
        generator.GenerateSubMixCommands();
        generator.GenerateFinalMixCommands();
        generator.GenerateSinkCommands();
        // The buffer ends with this call, so its totals are kept here; Records() needs used to
        // know where to stop.
        used = buffer.GetSizeUsed();
        count = buffer.GetCount();
    }

    // (command id, node id) of every record, with each record's offset.
    struct Record {
        u8 id;
        u32 node;
        size_t offset;
    };
    std::vector<Record> Records() const {
        std::vector<Record> out;
        // Steps from record to record by the size each one stores: a record of 0x40 bytes at
        // offset 0x100 leads to 0x140. Every stored size must therefore be positive. Before the
        // first frame used is 0 and the result is empty.
        for (size_t at = CommandBuffer::ListHeaderSize; at < used;) {
            s16 size;
            u32 node;
            std::memcpy(&size, list.data() + at + 14, 2);
            std::memcpy(&node, list.data() + at + 20, 4);
            out.push_back({list[at + 13], node, at});
            at += static_cast<size_t>(size);
        }
        return out;
    }
    // Offsets count from the start of the list, so callers add a field's position to
    // Record::offset. T must be trivially copyable; memcpy spares it any alignment needs.
    template <typename T>
    T At(size_t offset) const {
        T value;
        std::memcpy(&value, list.data() + offset, sizeof(T));
        return value;
    }

    // Members are initialised in declaration order: options must stay ahead of r, which takes its
    // revision, and upsamplers ahead of upsampler_manager.
    Options options;
    UpdateFixture::Renderer r;
    std::vector<SplitterInfo> splitter_infos;
    std::vector<SplitterDestinationData> splitter_datas;
    std::vector<UpsamplerInfo> upsamplers;
    UpsamplerManager upsampler_manager;
    std::vector<s32> upsampler_samples = std::vector<s32>(6 * 240);
    MemoryPoolInfo work_pool;
    AudioCore::AudioRendererParameterInternal perf_params{};
    std::vector<u8> perf_buffer;
    PerformanceManager performance;
    std::vector<s32> depop = std::vector<s32>(MixBufferCount);
    // Ten buffers at the larger frame size, 2400 samples; a 160-sample frame needs 1600 of them.
    std::vector<s32> samples = std::vector<s32>(10 * 240);
    AudioCore::AudioRendererSystemContext context;
    CommandListHeader header{};
    std::vector<u8> list;
    u64 used{};
    u32 count{};
};

} // namespace GeneratorFixture
