// Audio frames through the renderer system: 64 stereo 16-bit voices at
// 32000 Hz (one looping wave buffer each) into a stereo final mix at
// 48000 Hz and a device sink. Each frame the game's update is applied, the
// system generates its command list and the DSP's processor runs it; the
// DSP time (and the update and generation times beside it) per 5 ms frame,
// mean and p99, against a plain loop mixing the same samples.
//
// Built over the audio core's host-memory shims (guest addresses are host
// pointers); run from a build without sanitizers (figures in docs/audio.md).
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "../frame_timer.h"
#include "audio_core/adsp/apps/audio_renderer/command_list_processor.h"
#include "audio_core/renderer/system/system.h"
#include "common/logging/backend.h"
#include "core/core.h"
#include "core/hle/kernel/k_process.h"
#include "render_scene.h"

namespace {

constexpr u32 kVoices = 64;
constexpr u32 kFrames = 2000;
constexpr u32 kRate = 32000;

void DropBlock(const AudioCore::ADSP::AudioRenderer::CommandListProcessor&, std::span<s16>, u32) {}

struct AlignedFree {
    void operator()(void* p) const { std::free(p); }
};

} // namespace

int main() {
    // The renderer's errors on the console.
    Common::Log::Initialize();
    Common::Log::SetColorConsoleBackendEnabled(true);
    // One second of a stereo 440 Hz sine, in "game memory" (a page-aligned
    // host block, the pool's range).
    const size_t wave_bytes = size_t{kRate} * 2 * sizeof(s16);
    const size_t pool_bytes = (wave_bytes + 4095) / 4096 * 4096; // pools are whole pages
    std::unique_ptr<s16, AlignedFree> game(static_cast<s16*>(std::aligned_alloc(4096, pool_bytes)));
    std::vector<s16> wave(size_t{kRate} * 2);
    for (size_t i = 0; i < kRate; ++i) {
        const auto s = static_cast<s16>(8000 * std::sin(2 * M_PI * 440.0 * double(i) / kRate));
        wave[2 * i] = s;
        wave[2 * i + 1] = s;
    }
    std::memcpy(game.get(), wave.data(), wave_bytes);

    RenderScene::Scene scene;
    scene.voice_capacity = kVoices * 2; // one channel resource per voice channel
    scene.pool_address = reinterpret_cast<u64>(game.get());
    scene.pool_size = pool_bytes;
    scene.mixes = {RenderScene::Mix{}};
    for (u32 v = 0; v < kVoices; ++v) {
        RenderScene::Voice voice;
        voice.channels = 2;
        voice.sample_rate = kRate;
        voice.mix_volumes[0][0] = 0.25f;
        voice.mix_volumes[1][1] = 0.25f;
        RenderScene::Wave buffer;
        buffer.address = scene.pool_address;
        buffer.size = wave_bytes;
        buffer.end = static_cast<s32>(kRate);
        buffer.loop = true;
        buffer.loop_count = -1;
        buffer.loop_end = kRate;
        voice.waves = {buffer};
        scene.voices.push_back(voice);
    }

    const auto params = scene.Parameters();
    const u64 size = AudioCore::Renderer::System::GetWorkBufferSize(params);
    std::unique_ptr<u8, AlignedFree> transfer(static_cast<u8*>(std::aligned_alloc(4096, (size + 4095) / 4096 * 4096)));
    Kernel::KProcess process;
    AudioCore::Renderer::System system(Core::System::GetInstance(), Kernel::KEvent([](bool) {}));
    if (const u32 result = system.Initialize(params, reinterpret_cast<u64>(transfer.get()), size, &process, 0, 0);
        result != 0) {
        std::fprintf(stderr, "Initialize failed: 0x%X\n", result);
        return 1;
    }

    std::vector<u8> list(0x40000);
    std::vector<u8> output(scene.OutputSize());
    AudioCore::ADSP::AudioRenderer::CommandListProcessor processor;
    std::vector<double> host_us, dsp_us, total_us;
    u32 commands = 0;
    for (u32 frame = 0; frame < kFrames; ++frame) {
        // Update and generation run on the game's and the manager's threads,
        // the list on the DSP's: timed apart.
        const auto start = std::chrono::steady_clock::now();
        const auto input = scene.Update();
        if (system.Update(input, {}, output) != 0) {
            std::fprintf(stderr, "frame %u: update failed\n", frame);
            return 1;
        }
        system.GenerateCommand(list, list.size());
        host_us.push_back(FrameTimer::MicrosecondsSince(start));
        const auto dsp_start = std::chrono::steady_clock::now();
        processor.Initialize(Core::System::GetInstance(), process, reinterpret_cast<u64>(list.data()), list.size(),
                             nullptr);
        processor.append_sink_block = DropBlock;
        processor.Process(0);
        dsp_us.push_back(FrameTimer::MicrosecondsSince(dsp_start));
        total_us.push_back(FrameTimer::MicrosecondsSince(start));
        commands = processor.processed_command_count;
    }
    const FrameTimer::Stats dsp = FrameTimer::Summarise(dsp_us);
    const FrameTimer::Stats host = FrameTimer::Summarise(host_us);
    const FrameTimer::Stats total = FrameTimer::Summarise(total_us);

    FrameTimer::PlainMix reference{wave, kVoices, 240};
    const FrameTimer::Stats plain = FrameTimer::Time(kFrames, [&] { reference.Frame(); });

    std::printf("renderer system, 64 stereo voices 32000 -> 48000 Hz, device sink, %u commands a frame:\n",
                commands);
    std::printf("  DSP (the list processed):   mean %.1f us, p99 %.1f us per 5 ms frame\n", dsp.mean_us, dsp.p99_us);
    std::printf("  update and generation:      mean %.1f us, p99 %.1f us\n", host.mean_us, host.p99_us);
    std::printf("  whole frame:                mean %.1f us, p99 %.1f us\n", total.mean_us, total.p99_us);
    std::printf("plain loop mixing the same samples: mean %.1f us, p99 %.1f us\n", plain.mean_us, plain.p99_us);
    volatile s32 keep = reference.mix[0];
    (void)keep;
    system.Finalize();
    return 0;
}
