// A renderer scene for tools and tests that drive the whole renderer system:
// the parameters, one memory pool over the game's waves, voices of any
// format into a final mix and an optional sub-mix, a device sink and an
// optional circular-buffer sink, and the update block the game would send
// for it (the game's record layouts), with effect records as the scene gives
// them. No splitters or performance frames.
#pragma once

#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "audio_core/common/audio_renderer_parameter.h"
#include "audio_core/renderer/game_records.h"
#include "common/common_types.h"

namespace RenderScene {

// Turns a plain description of voices, mixes, effects and sinks into what a renderer needs:
// creation parameters, an output buffer size and a binary input block for each update. Fill in a
// Scene, take Parameters and OutputSize from it once its capacity, effects, mixes and sinks are
// settled, then call Update once per audio frame. Those three methods work out record counts from
// the same fields, so a change of count in one must be made in the others. Update is the only
// method that changes the scene: it clears the flag that marks records as new.
constexpr u32 Revision(u32 n) {
    // The number is added to the top byte: Revision(8) is 0x38564552, and RevisionNumber takes
    // 0x30 off that byte to get 8 back.
    return 0x30564552u + (n << 24);
}

// Addresses and size are in bytes, while start and end count samples per channel: the bench's
// 32000 stereo 16-bit samples have size 128000 and end 32000.
struct Wave {
    u64 address{};
    u64 size{};
    s32 start{};
    s32 end{};
    bool loop{};
    s32 loop_count{};
    u32 loop_start{};
    u32 loop_end{};
    bool stream_ended{};
    u64 context_address{};
    u64 context_size{};
};

// A voice can have one or two channels, as mix_volumes has only two rows and Update reads one row
// per channel.
struct Voice {
    u8 format = 2; // 2 PCM 16-bit, 5 float, 6 ADPCM
    u32 channels = 1;
    u32 sample_rate = 48000;
    f32 pitch = 1.0f;
    f32 volume = 1.0f;
    u8 quality = 0;
    u8 flags = 0;
    s32 priority = 10;
    s32 mix_id = 0;
    bool playing = true;
    // Per channel: the volume into each buffer of the destination mix.
    std::array<std::array<f32, 24>, 2> mix_volumes{};
    std::vector<Wave> waves; // at most 4
    u64 codec_address{};
    u64 codec_size{};
};

// A sub-mix has to set its destination, for example to 0 for the default final mix; left alone it
// names no mix.
struct Mix {
    s32 mix_id = 0;
    u32 buffer_count = 2;
    u32 sample_rate = 48000;
    f32 volume = 1.0f;
    s32 destination = 0x7FFFFFFF; // none (the final mix)
    std::array<std::array<f32, 24>, 24> volumes{};
};

struct DeviceSink {
    u32 input_count = 2;
    std::array<s8, 6> inputs{0, 1, 2, 3, 4, 5};
    bool downmix = false;
    std::array<f32, 4> coefficients{1.0f, 0.707f, 0.5f, 0.707f};
};

struct CircularSink {
    bool used = false;
    u64 address{};
    u32 size{};
    u32 input_count = 2;
    std::array<s8, 6> inputs{0, 1, 2, 3, 4, 5};
};

struct Scene {
    u32 revision = Revision(8);
    u32 sample_rate = 48000;
    // 240 samples at 48000 Hz make a 5 ms frame.
    u32 sample_count = 240;
    // Stereo voices use two channel resources each, so 64 of them need a capacity of 128 even
    // though only 64 voice records are in use.
    u32 voice_capacity = 8; // renderer voices (and channel resources)
    u64 pool_address{};
    u64 pool_size{};
    std::vector<Voice> voices;
    std::vector<Mix> mixes; // [0] is the final mix
    DeviceSink device;
    CircularSink circular;
    // Sent as they are, new on the first update (or when the record says so:
    // a slot given another type).
    std::vector<ZuntEffectInParameter> effects;
    // True until the first Update has built its block. While true, the pool asks to be attached,
    // voices and effects go out as new and waves are queued. Set it again only for a renderer that
    // has seen none of this scene.
    bool first = true;

    u32 RevisionNumber() const { return (revision >> 24) - 0x30; }

    // Buffers are summed over the final mix and the sub-mixes: a stereo final mix with one stereo
    // sub-mix gives 4.
    u32 MixBufferCount() const {
        u32 count = 0;
        for (const Mix& mix : mixes) {
            count += mix.buffer_count;
        }
        return count;
    }

    AudioCore::AudioRendererParameterInternal Parameters() const {
        AudioCore::AudioRendererParameterInternal p{};
        p.sample_rate = sample_rate;
        p.sample_count = sample_count;
        p.mixes = MixBufferCount();
        // The final mix is not a sub-mix, hence the minus one. The scene must hold at least that
        // mix, since an empty list would wrap to 0xFFFFFFFF.
        p.sub_mixes = static_cast<u32>(mixes.size()) - 1;
        p.voices = voice_capacity;
        p.sinks = circular.used ? 2 : 1;
        p.effects = static_cast<u32>(effects.size());
        p.execution_mode = 1; // manual: two output channels, no voice dropping
        p.revision = revision;
        return p;
    }

    // With 8 voices, no effects, one sink and revision 8 this is 64 + 512 + 128 + 0 + 32 + 16 +
    // 176 + 16 = 944 bytes.
    u32 OutputSize() const {
        const u32 sinks = circular.used ? 2 : 1;
        // The renderer info (elapsed frames) comes with revision 5.
        const u32 renderer_info = RevisionNumber() >= 5 ? 16 : 0;
        const auto pools = static_cast<u32>(effects.size()) + 4 * voice_capacity;
        return 64 + pools * 16 + voice_capacity * 16 + static_cast<u32>(effects.size()) * 16 + sinks * 32 + 16 + 176 +
               renderer_info;
    }

    // The next update block; the first one attaches the pool and queues the
    // waves, the later ones only change volumes and play states.
    std::vector<u8> Update() {
        std::vector<u8> out;
        // Appends the raw bytes of a record, so records must be trivially copyable. The offset is
        // taken before the resize, which may move the storage.
        const auto put = [&out](const auto& record) {
            const size_t at = out.size();
            out.resize(at + sizeof(record));
            std::memcpy(out.data() + at, &record, sizeof(record));
        };
        const bool dirty = RevisionNumber() >= 7;
        const u32 pools = static_cast<u32>(effects.size()) + 4 * voice_capacity;
        const u32 sinks = circular.used ? 2 : 1;
        ZuntUpdateInputHeader header{};
        header.revision = revision;
        // Each section size must equal the bytes the put calls below append for it. The sections
        // are written in another order than the sizes are set here: channel resources go before
        // voices, and the splitter header goes between effects and mixes.
        header.behaviour_size = sizeof(ZuntBehaviorInParameter);
        header.memory_pools_size = pools * sizeof(ZuntMemoryPoolInParameter);
        header.voices_size = voice_capacity * sizeof(ZuntVoiceInParameter);
        header.voice_resources_size = voice_capacity * sizeof(ZuntVoiceChannelResourceInParameter);
        header.effects_size = static_cast<u32>(effects.size() * sizeof(ZuntEffectInParameter));
        header.mixes_size = static_cast<u32>((dirty ? sizeof(ZuntDirtyMixHeader) : 0) +
                                             mixes.size() * sizeof(ZuntMixInParameter));
        header.sinks_size = sinks * sizeof(ZuntSinkInParameter);
        header.performance_size = sizeof(ZuntPerformanceInParameter);
        header.splitter_size = sizeof(ZuntSplitterInHeader);
        put(header);
        put(ZuntBehaviorInParameter{revision, {}, 0});

        for (u32 i = 0; i < pools; ++i) {
            ZuntMemoryPoolInParameter pool{};
            // Only the first pool carries memory; the rest are zeroed records that keep the
            // section at its full count.
            if (i == 0) {
                pool.address = pool_address;
                pool.size = pool_size;
                pool.state = first ? 4 : 5; // request attach, then attached
            }
            put(pool);
        }
        // One channel resource per voice channel, in voice order.
        std::vector<ZuntVoiceChannelResourceInParameter> resources(voice_capacity);
        std::vector<std::array<u32, 6>> resource_ids(voices.size());
        u32 next_resource = 0;
        for (size_t v = 0; v < voices.size(); ++v) {
            for (u32 c = 0; c < voices[v].channels; ++c) {
                auto& resource = resources.at(next_resource);
                resource.id = next_resource;
                resource.in_use = 1;
                std::memcpy(resource.mix_volumes, voices[v].mix_volumes[c].data(), sizeof(resource.mix_volumes));
                // Ids run on across voices: a stereo voice followed by a mono one gets 0 and 1,
                // then 2. The voice records below refer to their resources by these ids.
                resource_ids[v][c] = next_resource++;
            }
        }
        // Unused resources still carry their own index as id, with in_use left at zero.
        for (u32 i = next_resource; i < voice_capacity; ++i) {
            resources[i].id = i;
        }
        for (const auto& resource : resources) {
            put(resource);
        }
        // One record per slot of capacity; slots past the scene's voices carry only their id.
        for (u32 v = 0; v < voice_capacity; ++v) {
            ZuntVoiceInParameter in{};
            in.id = v;
            if (v < voices.size()) {
                const Voice& voice = voices[v];
                // Node ids hold the kind in the top digit and the index from bit 16 up, so voice 3
                // is 0x10030000 and mix 1 is 0x20010000.
                in.node_id = 0x10000000u | (v << 16);
                in.is_new = first;
                in.in_use = 1;
                in.play_state = voice.playing ? 0 : 1;
                in.sample_format = voice.format;
                in.sample_rate = voice.sample_rate;
                in.priority = voice.priority;
                in.channel_count = voice.channels;
                in.pitch = voice.pitch;
                in.volume = voice.volume;
                in.wave_buffer_count = static_cast<u32>(voice.waves.size());
                in.codec_address = voice.codec_address;
                in.codec_size = voice.codec_size;
                in.mix_id = voice.mix_id;
                in.splitter_id = 0xFFFFFFFFu;
                for (size_t w = 0; w < 4; ++w) {
                    ZuntWaveBufferInternal& buffer = in.wave_buffers[w];
                    // Empty slots are marked as already sent, so that they are not taken for fresh
                    // buffers.
                    buffer.sent_to_dsp = 1;
                    if (w >= voice.waves.size()) {
                        continue;
                    }
                    const Wave& wave = voice.waves[w];
                    buffer.address = wave.address;
                    buffer.size = wave.size;
                    buffer.start_offset = wave.start;
                    buffer.end_offset = wave.end;
                    buffer.loop = wave.loop;
                    buffer.stream_ended = wave.stream_ended;
                    buffer.loop_count = wave.loop_count;
                    buffer.loop_start = wave.loop_start;
                    buffer.loop_end = wave.loop_end;
                    buffer.context_address = wave.context_address;
                    buffer.context_size = wave.context_size;
                    // Zero marks a buffer as still to be queued. Later updates repeat the same
                    // waves with 1, which keeps them from being queued a second time; waves added
                    // after the first update are therefore not queued either.
                    buffer.sent_to_dsp = first ? 0 : 1;
                }
                for (u32 c = 0; c < voice.channels; ++c) {
                    in.channel_resource_ids[c] = resource_ids[v][c];
                }
                in.flags = voice.flags;
                in.src_quality = voice.quality;
            }
            put(in);
        }
        // The loop works on a copy, so is_new in the scene stays as the caller left it. A record
        // whose flag is set goes out as new on every update until the caller clears it.
        for (ZuntEffectInParameter effect : effects) {
            effect.is_new = first || effect.is_new != 0;
            put(effect);
        }
        ZuntSplitterInHeader splitter{};
        splitter.magic = ZUNT_SPLITTER_HEADER_MAGIC;
        put(splitter);

        // From revision 7 the mix section starts with this header, whose size is already counted
        // in mixes_size. All mixes are sent each time, changed or not.
        if (dirty) {
            ZuntDirtyMixHeader dirty_header{};
            dirty_header.magic = 0x4D495844; // "DXIM"
            dirty_header.mix_count = static_cast<u32>(mixes.size());
            put(dirty_header);
        }
        for (const Mix& mix : mixes) {
            ZuntMixInParameter in{};
            in.volume = mix.volume;
            in.sample_rate = mix.sample_rate;
            in.buffer_count = mix.buffer_count;
            in.in_use = 1;
            in.mix_id = mix.mix_id;
            in.node_id = 0x20000000u | (static_cast<u32>(mix.mix_id) << 16);
            std::memcpy(in.mix_volumes, mix.volumes.data(), sizeof(in.mix_volumes));
            in.dest_mix_id = mix.destination;
            in.dest_splitter_id = -1;
            put(in);
        }

        // The type tells how the raw parameter bytes are laid out: 1 for the device sink, 2 for
        // the circular buffer. Each parameter struct is filled on its own and then copied into
        // that area.
        ZuntSinkInParameter sink{};
        sink.type = 1;
        sink.in_use = 1;
        sink.node_id = 0x40000000u;
        ZuntDeviceSinkParameter parameter{};
        std::strcpy(parameter.name, "MainAudioOut");
        parameter.input_count = device.input_count;
        std::memcpy(parameter.inputs, device.inputs.data(), sizeof(parameter.inputs));
        parameter.downmix_enabled = device.downmix;
        std::memcpy(parameter.downmix_coeff, device.coefficients.data(), sizeof(parameter.downmix_coeff));
        std::memcpy(sink.parameter, &parameter, sizeof(parameter));
        put(sink);
        if (circular.used) {
            ZuntSinkInParameter ring{};
            ring.type = 2;
            ring.in_use = 1;
            ring.node_id = 0x40010000u;
            ZuntCircularBufferSinkParameter ring_parameter{};
            ring_parameter.address = circular.address;
            ring_parameter.size = circular.size;
            ring_parameter.input_count = circular.input_count;
            ring_parameter.sample_count = sample_count;
            std::memcpy(ring_parameter.inputs, circular.inputs.data(), sizeof(ring_parameter.inputs));
            ring_parameter.in_use = 1;
            std::memcpy(ring.parameter, &ring_parameter, sizeof(ring_parameter));
            put(ring);
        }
        put(ZuntPerformanceInParameter{});
        // Cleared only after every section has read it. A block that is built but never delivered
        // still uses up the first update, and the next one would not attach the pool or queue the
        // waves.
        first = false;
        return out;
    }
};

} // namespace RenderScene
