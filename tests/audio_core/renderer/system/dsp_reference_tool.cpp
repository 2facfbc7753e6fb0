// Renders a scene through the renderer system frame by frame and dumps, for
// each frame, the command list the system generated, the memory its records
// point at (the session's work buffer and the game's waves) before and after
// the DSP ran the list, and the device-sink blocks; dsp_reference.py runs the
// same lists in exact integers and compares every byte.
//
// Usage: audio_core_dsp_reference_tool <scene> <out file>
//   scenes: rev8_48k (version 2 sources, Q23 volumes, a sub-mix, down-mix,
//   circular-buffer sink), rev4_32k (version 1 sources, Q15, upsampled,
//   six device inputs on two mix buffers)
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "audio_core/adsp/apps/audio_renderer/command_list_processor.h"
#include "audio_core/renderer/command/command_list_header.h"
#include "audio_core/renderer/command/resample/resample.h"
#include "audio_core/renderer/system/system.h"
#include "common/logging/backend.h"
#include "core/core.h"
#include "core/hle/kernel/k_process.h"
#include "memory/memory.h"
#include "render_scene.h"
#include "service_bench.h"

namespace DspReferenceTool {

using AudioCore::ADSP::AudioRenderer::CommandListProcessor;
using AudioCore::Renderer::System;
using RenderScene::Scene;

constexpr u64 kGame = 0x60000000;
constexpr u64 kGameSize = 0x40000;

Kernel::KProcess g_process;
std::vector<std::pair<u32, std::vector<s16>>> g_blocks;

// A small deterministic generator for the waves.
struct Random {
    u64 state;
    u32 Next() {
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        return static_cast<u32>(state >> 33);
    }
    s32 Range(s32 low, s32 high) { return low + static_cast<s32>(Next() % static_cast<u32>(high - low + 1)); }
};

// The game's memory for the waves, filled from its start.
struct GameMemory {
    u64 used = 0;
    u64 Put(const void* data, u64 size) {
        const u64 address = kGame + used;
        rt::g_mem.Write(address, data, size);
        used = (used + size + 63) & ~u64{63};
        return address;
    }
};

std::vector<s16> Sine(u32 frames, u32 channels, double cycles_per_frame, Random& noise) {
    std::vector<s16> out(size_t{frames} * channels);
    for (u32 i = 0; i < frames; ++i) {
        for (u32 c = 0; c < channels; ++c) {
            const double v = std::sin(6.283185307179586 * cycles_per_frame * (c + 1) * i) * 20000.0;
            out[size_t{i} * channels + c] = static_cast<s16>(v + noise.Range(-3000, 3000));
        }
    }
    // Full-scale samples at both ends of the range.
    out[3] = 32767;
    out[4] = -32768;
    return out;
}

RenderScene::Wave WaveOf(u64 address, u64 size, s32 end) {
    RenderScene::Wave wave;
    wave.address = address;
    wave.size = size;
    wave.end = end;
    return wave;
}

// ADPCM frames of random nibbles with headers naming pairs 0 to 7 and
// scales 0 to 11, one coefficient table and a context.
struct Adpcm {
    u64 data, data_size, coefficients, context;
    s32 samples;
};

Adpcm MakeAdpcm(GameMemory& game, Random& random, u32 frames) {
    std::vector<u8> bytes(size_t{frames} * 8);
    for (u32 f = 0; f < frames; ++f) {
        bytes[f * 8] = static_cast<u8>((random.Next() % 8) << 4 | random.Next() % 12);
        for (u32 b = 1; b < 8; ++b) {
            bytes[f * 8 + b] = static_cast<u8>(random.Next());
        }
    }
    const s16 table[16] = {2048, 0, 3900, -1900, 1800, 300, 4096, -2048, -1000, 500, 2600, -800, 0, 2048, 3000, -1500};
    const u8 context[6] = {0x23, 0x00, 0x10, 0x01, 0xF0, 0xFF};
    Adpcm adpcm{};
    adpcm.data = game.Put(bytes.data(), bytes.size());
    adpcm.data_size = bytes.size();
    adpcm.coefficients = game.Put(table, sizeof(table));
    adpcm.context = game.Put(context, sizeof(context));
    adpcm.samples = static_cast<s32>(frames * 14);
    return adpcm;
}

using FrameChange = void (*)(Scene&, u32 frame);

struct Built {
    Scene scene;
    u32 frames;
    FrameChange change;
};

// 48000 Hz, REV8: version 2 sources, Q23 volumes, a 12-buffer final mix
// (grouped ramps), a 2-buffer sub-mix with a disabled filter (copies), a
// voice stopped at frame 3 (depop), a volume change (ramps), the down-mix
// and both sinks.
Built Rev8Scene(GameMemory& game) {
    Random random{0x5eed};
    Scene s;
    s.revision = RenderScene::Revision(8);
    s.voice_capacity = 8;
    RenderScene::Mix final_mix;
    final_mix.buffer_count = 12;
    final_mix.volume = 0.95f;
    RenderScene::Mix sub;
    sub.mix_id = 1;
    sub.buffer_count = 2;
    sub.volume = 0.9f;
    sub.destination = 0;
    sub.volumes[0][0] = 1.0f;
    sub.volumes[0][2] = 0.5f;
    sub.volumes[1][1] = 0.75f;
    s.mixes = {final_mix, sub};

    // PCM 16-bit mono at 32000 Hz into the sub-mix, looping twice over a
    // sub-range, played count reset at the loop point.
    const auto mono = Sine(700, 1, 0.011, random);
    RenderScene::Voice v0;
    v0.sample_rate = 32000;
    v0.mix_id = 1;
    v0.flags = 1;
    v0.mix_volumes[0][0] = 0.7f;
    v0.mix_volumes[0][1] = 0.3f;
    auto looped = WaveOf(game.Put(mono.data(), mono.size() * 2), mono.size() * 2, 300);
    looped.loop = true;
    looped.loop_count = 2;
    looped.loop_start = 100;
    looped.loop_end = 250;
    auto tail = WaveOf(looped.address, looped.size, 700);
    tail.start = 300;
    tail.stream_ended = true;
    v0.waves = {looped, tail};

    // PCM 16-bit stereo at pitch 1.25 (the middle table), high quality,
    // into the final mix, its volume falling at frame 2.
    const auto stereo = Sine(2000, 2, 0.007, random);
    RenderScene::Voice v1;
    v1.channels = 2;
    v1.pitch = 1.25f;
    v1.quality = 1;
    v1.volume = 0.8f;
    v1.mix_volumes[0][0] = 1.0f;
    v1.mix_volumes[0][4] = 0.25f;
    v1.mix_volumes[1][1] = 1.0f;
    v1.mix_volumes[1][9] = 0.125f;
    v1.waves = {WaveOf(game.Put(stereo.data(), stereo.size() * 2), stereo.size() * 2, 2000)};

    // Float at 22050 Hz, low quality, pitch 0.9; out-of-range and NaN
    // samples saturate.
    std::vector<f32> floats(1200);
    for (size_t i = 0; i < floats.size(); ++i) {
        floats[i] = static_cast<f32>(std::sin(0.05 * static_cast<double>(i)) * 0.8 + random.Range(-100, 100) / 1000.0);
    }
    floats[10] = 1.0f;
    floats[11] = -1.0f;
    floats[12] = 2.0f;
    floats[13] = std::numeric_limits<f32>::quiet_NaN();
    floats[14] = 1e10f;
    RenderScene::Voice v2;
    v2.format = 5;
    v2.sample_rate = 22050;
    v2.pitch = 0.9f;
    v2.quality = 2;
    for (u32 b = 0; b < 12; ++b) {
        v2.mix_volumes[0][b] = 0.1f * static_cast<f32>(b % 5);
    }
    v2.waves = {WaveOf(game.Put(floats.data(), floats.size() * 4), floats.size() * 4, 1200)};
    v2.waves[0].loop = true;
    v2.waves[0].loop_count = -1;
    v2.waves[0].loop_end = 1200;

    // ADPCM at 48000 Hz, pitch 2.0 (the third table), into the sub-mix;
    // stopped at frame 3.
    const Adpcm adpcm = MakeAdpcm(game, random, 200);
    RenderScene::Voice v3;
    v3.format = 6;
    v3.pitch = 2.0f;
    v3.mix_id = 1;
    v3.mix_volumes[0][0] = 0.6f;
    v3.mix_volumes[0][1] = 0.9f;
    v3.codec_address = adpcm.coefficients;
    v3.codec_size = 32;
    auto adpcm_wave = WaveOf(adpcm.data, adpcm.data_size, adpcm.samples);
    adpcm_wave.start = 5;
    adpcm_wave.context_address = adpcm.context;
    adpcm_wave.context_size = 6;
    v3.waves = {adpcm_wave};

    // PCM 16-bit with pitch and rate conversion skipped.
    RenderScene::Voice v4;
    v4.flags = 2;
    v4.volume = 0.5f;
    v4.mix_volumes[0][3] = 1.0f;
    v4.waves = {WaveOf(looped.address, looped.size, 700)};

    s.voices = {v0, v1, v2, v3, v4};
    // A disabled biquad filter on the sub-mix: copies, its channels crossed.
    ZuntEffectInParameter filter{};
    filter.type = 6;
    filter.mix_id = 1;
    ZuntBiquadFilterParameterVersion1 parameter{};
    parameter.inputs[0] = 0;
    parameter.inputs[1] = 1;
    parameter.outputs[0] = 1;
    parameter.outputs[1] = 0;
    parameter.channel_count = 2;
    std::memcpy(filter.parameter, &parameter, sizeof(parameter));
    s.effects = {filter};
    s.device.input_count = 6;
    s.device.downmix = true;
    s.circular.used = true;
    s.circular.size = 2000; // not a multiple of a block: the last stops at the end
    s.circular.address = game.Put(std::vector<u8>(2000).data(), 2000);
    s.circular.input_count = 2;
    s.circular.inputs = {0, 2, 0, 0, 0, 0};
    return {s, 6, [](Scene& scene, u32 frame) {
                if (frame == 2) {
                    scene.voices[1].volume = 0.4f;
                    scene.voices[1].mix_volumes[0][0] = 0.5f;
                }
                if (frame == 3) {
                    scene.voices[3].playing = false;
                }
            }};
}

// 32000 Hz, REV4: version 1 sources (looping for ever), Q15 volumes, the
// upsampler, six device inputs on a 2-buffer final mix.
Built Rev4Scene(GameMemory& game) {
    Random random{0xa11ce};
    Scene s;
    s.revision = RenderScene::Revision(4);
    s.sample_rate = 32000;
    s.sample_count = 160;
    s.voice_capacity = 4;
    RenderScene::Mix final_mix;
    final_mix.buffer_count = 2;
    final_mix.sample_rate = 32000;
    final_mix.volume = 0.8f;
    s.mixes = {final_mix};

    const Adpcm adpcm = MakeAdpcm(game, random, 60);
    RenderScene::Voice v0;
    v0.format = 6;
    v0.sample_rate = 32000;
    v0.mix_volumes[0][0] = 1.0f;
    v0.codec_address = adpcm.coefficients;
    v0.codec_size = 32;
    auto adpcm_wave = WaveOf(adpcm.data, adpcm.data_size, adpcm.samples);
    adpcm_wave.loop = true;
    adpcm_wave.loop_count = 1; // version 1 loops for ever anyway
    adpcm_wave.context_address = adpcm.context;
    adpcm_wave.context_size = 6;
    v0.waves = {adpcm_wave};

    const auto mono = Sine(500, 1, 0.013, random);
    RenderScene::Voice v1;
    v1.volume = 0.7f;
    v1.mix_volumes[0][0] = 0.5f;
    v1.mix_volumes[0][1] = 1.0f;
    auto wave = WaveOf(game.Put(mono.data(), mono.size() * 2), mono.size() * 2, 500);
    wave.loop = true;
    v1.waves = {wave};

    std::vector<f32> floats(900);
    for (size_t i = 0; i < floats.size(); ++i) {
        floats[i] = static_cast<f32>(std::cos(0.03 * static_cast<double>(i)) * 0.6);
    }
    RenderScene::Voice v2;
    v2.format = 5;
    v2.channels = 2;
    v2.sample_rate = 44100;
    v2.quality = 1;
    v2.mix_volumes[0][0] = 1.0f;
    v2.mix_volumes[1][1] = 1.0f;
    v2.waves = {WaveOf(game.Put(floats.data(), floats.size() * 4), floats.size() * 4, 450)};
    v2.waves[0].loop = true;

    s.voices = {v0, v1, v2};
    s.device.input_count = 6;
    return {s, 6, [](Scene& scene, u32 frame) {
                if (frame == 4) {
                    scene.voices[1].volume = 0.2f;
                }
            }};
}

void SectionHeader(FILE* out, const char* tag, u64 address, u64 size) {
    std::fwrite(tag, 1, 4, out);
    std::fwrite(&address, 8, 1, out);
    std::fwrite(&size, 8, 1, out);
}

void Section(FILE* out, const char* tag, u64 address, const void* data, u64 size) {
    SectionHeader(out, tag, address, size);
    if (size != 0) {
        std::fwrite(data, 1, size, out);
    }
}

void Tables(FILE* out) {
    using AudioCore::Renderer::SrcQuality;
    // Ratios choosing lut2, lut1 and lut0.
    const s64 ratios[3] = {0x8000, 0x9000, 0x10000};
    for (const SrcQuality quality : {SrcQuality::Medium, SrcQuality::High}) {
        for (u32 t = 0; t < 3; ++t) {
            std::vector<f32> rows;
            for (u32 phase = 0; phase < 128; ++phase) {
                const auto row = AudioCore::Renderer::ResampleRow(quality, ratios[t], phase);
                rows.insert(rows.end(), row.begin(), row.end());
            }
            Section(out, "TABL", static_cast<u64>(quality) * 3 + (2 - t), rows.data(), rows.size() * 4);
        }
    }
}

int Run(const std::string& name, const char* path) {
    // The renderer's errors on the console (standard output, apart from the dump).
    Common::Log::Initialize();
    Common::Log::SetColorConsoleBackendEnabled(true);
    rt::bench::Bench bench;
    rt::g_mem.UnmapRange(kGame, kGameSize);
    rt::g_mem.Map(kGame, kGameSize, rt::kRead | rt::kWrite, rt::kind::kNormal, "dsp reference game memory");
    GameMemory game;
    Built built = name == "rev8_48k" ? Rev8Scene(game) : name == "rev4_32k" ? Rev4Scene(game) : Built{};
    if (built.frames == 0) {
        std::fprintf(stderr, "unknown scene %s\n", name.c_str());
        return 2;
    }
    Scene& scene = built.scene;
    scene.pool_address = kGame;
    scene.pool_size = kGameSize;

    const auto params = scene.Parameters();
    const u64 size = System::GetWorkBufferSize(params);
    System system(Core::System::GetInstance(), Kernel::KEvent([](bool) {}));
    if (const u32 result = system.Initialize(params, bench.Reserve(size), size, &g_process, 0, 0); result != 0) {
        std::fprintf(stderr, "Initialize failed: 0x%X\n", result);
        return 1;
    }
    FILE* out = std::fopen(path, "wb");
    if (out == nullptr) {
        std::perror(path);
        return 1;
    }
    Tables(out);
    const std::span<u8> work = system.GetWorkBuffer();
    std::vector<u8> list(0x20000);
    std::vector<u8> game_bytes(kGameSize);
    for (u32 frame = 0; frame < built.frames; ++frame) {
        built.change(scene, frame);
        const auto input = scene.Update();
        std::vector<u8> output(scene.OutputSize());
        if (const u32 result = system.Update(input, {}, output); result != 0) {
            std::fprintf(stderr, "frame %u: update failed: 0x%X\n", frame, result);
            return 1;
        }
        std::fill(list.begin(), list.end(), u8{0});
        system.GenerateCommand(list, list.size());

        SectionHeader(out, "FRAM", frame, 0);
        const auto dump = [&](const char* list_tag, const char* work_tag, const char* game_tag) {
            rt::g_mem.Read(kGame, game_bytes.data(), game_bytes.size());
            Section(out, list_tag, reinterpret_cast<u64>(list.data()), list.data(), list.size());
            Section(out, work_tag, reinterpret_cast<u64>(work.data()), work.data(), work.size());
            Section(out, game_tag, kGame, game_bytes.data(), game_bytes.size());
        };
        dump("LIST", "WORK", "GAME");

        CommandListProcessor processor;
        processor.Initialize(Core::System::GetInstance(), g_process, reinterpret_cast<u64>(list.data()),
                             list.size(), nullptr);
        processor.append_sink_block = [](const CommandListProcessor&, std::span<s16> block, u32 channels) {
            g_blocks.emplace_back(channels, std::vector<s16>(block.begin(), block.end()));
        };
        g_blocks.clear();
        processor.Process(0);
        if (processor.processed_command_count != processor.command_count) {
            std::fprintf(stderr, "frame %u: %u of %u commands ran\n", frame, processor.processed_command_count,
                         processor.command_count);
            return 1;
        }
        dump("ALST", "AWRK", "AGAM");
        for (const auto& [channels, block] : g_blocks) {
            Section(out, "SINK", channels, block.data(), block.size() * 2);
        }
    }
    std::fclose(out);
    system.Finalize();
    return 0;
}

} // namespace DspReferenceTool

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s <rev8_48k|rev4_32k> <out file>\n", argv[0]);
        return 2;
    }
    return DspReferenceTool::Run(argv[1], argv[2]);
}
