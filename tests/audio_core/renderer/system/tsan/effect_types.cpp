// A renderer session playing a looping stereo voice into its final mix,
// whose one effect slot changes type delay -> reverb -> none while the
// game's updates arrive every millisecond (several per 5 ms frame), for the
// given seconds (default 5). The manager's thread generates the lists and
// the DSP's thread runs them on the slot's state area, so a type change
// lands while the previous list may still run there. Under ThreadSanitizer
// any race ends the run; the exit code is 0 when every update was accepted
// and frames kept coming.
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include "../render_scene.h"
#include "audio_core/renderer/system/manager.h"
#include "audio_core/renderer/system/renderer.h"
#include "core/core.h"
#include "core/hle/kernel/k_process.h"

namespace EffectTypesTsan {

struct AlignedFree {
    void operator()(void* p) const { std::free(p); }
};

constexpr u32 kRate = 48000;
constexpr size_t kWaveBytes = size_t{kRate} * 2 * sizeof(s16);
constexpr size_t kEffectWorkBytes = 0x10000;

ZuntChannelEffectHead StereoInPlace() {
    ZuntChannelEffectHead head{};
    head.inputs[0] = head.outputs[0] = 0;
    head.inputs[1] = head.outputs[1] = 1;
    head.channel_count_max = 2;
    head.channel_count = 2;
    return head;
}

template <typename Parameter>
ZuntEffectInParameter Record(u8 type, const Parameter& p, u64 work, bool enabled = true) {
    static_assert(sizeof(Parameter) <= sizeof(ZuntEffectInParameter::parameter));
    ZuntEffectInParameter in{};
    in.type = type;
    in.enabled = enabled;
    in.mix_id = 0; // the final mix
    in.workbuffer_address = work;
    in.workbuffer_size = kEffectWorkBytes;
    in.process_order = 0;
    std::memcpy(in.parameter, &p, sizeof(p));
    return in;
}

// The slot's record for each step of the cycle: a 50 ms delay with
// feedback, a reverb, a free slot.
std::array<ZuntEffectInParameter, 3> Cycle(u64 work) {
    ZuntDelayParameter delay{};
    delay.head = StereoInPlace();
    delay.delay_time_max = 100;
    delay.delay_time = 50;
    delay.sample_rate = 48 << 14;
    delay.in_gain = delay.wet_gain = delay.dry_gain = 0x4000;
    delay.feedback_gain = 0x2000;
    ZuntReverbParameter reverb{};
    reverb.head = StereoInPlace();
    reverb.sample_rate = 48 << 14;
    reverb.early_mode = reverb.late_mode = 1;
    reverb.early_gain = reverb.late_gain = reverb.base_gain = 0x3000;
    reverb.decay_time = 2 << 14;
    reverb.high_freq_decay_ratio = 0x2000;
    reverb.wet_gain = reverb.dry_gain = 0x4000;
    return {Record(3, delay, work), Record(4, reverb, work), ZuntEffectInParameter{}};
}

int Run(int seconds) {
    using namespace std::chrono_literals;
    // Game memory: one second of a 440 Hz sine, then the effect's work buffer.
    const size_t pool_bytes = (kWaveBytes + kEffectWorkBytes + 4095) / 4096 * 4096;
    std::unique_ptr<u8, AlignedFree> game(static_cast<u8*>(std::aligned_alloc(4096, pool_bytes)));
    std::memset(game.get(), 0, pool_bytes);
    auto* wave = reinterpret_cast<s16*>(game.get());
    for (size_t i = 0; i < kRate; ++i) {
        wave[2 * i] = wave[2 * i + 1] = static_cast<s16>(8000 * std::sin(2 * M_PI * 440.0 * double(i) / kRate));
    }

    RenderScene::Scene scene;
    scene.voice_capacity = 2;
    scene.pool_address = reinterpret_cast<u64>(game.get());
    scene.pool_size = pool_bytes;
    scene.mixes = {RenderScene::Mix{}};
    RenderScene::Voice voice;
    voice.channels = 2;
    voice.mix_volumes[0][0] = 0.5f;
    voice.mix_volumes[1][1] = 0.5f;
    voice.waves = {RenderScene::Wave{.address = scene.pool_address,
                                     .size = kWaveBytes,
                                     .end = static_cast<s32>(kRate),
                                     .loop = true,
                                     .loop_count = -1,
                                     .loop_end = kRate}};
    scene.voices = {voice};
    const auto cycle = Cycle(scene.pool_address + kWaveBytes);
    scene.effects = {cycle[0]};

    auto params = scene.Parameters();
    params.execution_mode = 0; // the manager's thread renders
    const u64 size = AudioCore::Renderer::System::GetWorkBufferSize(params);
    std::unique_ptr<u8, AlignedFree> transfer(static_cast<u8*>(std::aligned_alloc(4096, (size + 4095) / 4096 * 4096)));
    static Kernel::KProcess process;
    Core::System& core = Core::System::GetInstance();
    AudioCore::Renderer::Manager manager(core);
    std::atomic<int> frames_signalled{0};
    AudioCore::Renderer::Renderer renderer(core, manager, Kernel::KEvent([&](bool set) {
                                               if (set) frames_signalled.fetch_add(1);
                                           }));
    if (const u32 result = renderer.Initialize(params, reinterpret_cast<u64>(transfer.get()), size, &process, 0,
                                               manager.GetSessionId());
        result != 0) {
        std::fprintf(stderr, "Initialize failed: 0x%X\n", result);
        return 2;
    }
    std::vector<u8> output(scene.OutputSize());
    if (renderer.RequestUpdate(scene.Update(), {}, output) != 0) return 3;
    renderer.Start();

    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    u64 updates = 0;
    while (std::chrono::steady_clock::now() < end) {
        // A new type every third update, sent as a new effect.
        scene.effects[0] = cycle[(updates / 3) % cycle.size()];
        scene.effects[0].is_new = updates % 3 == 0;
        if (const u32 result = renderer.RequestUpdate(scene.Update(), {}, output); result != 0) {
            std::fprintf(stderr, "update %llu failed: 0x%X\n", static_cast<unsigned long long>(updates), result);
            return 4;
        }
        ++updates;
        std::this_thread::sleep_for(1ms);
    }
    const u64 frames = renderer.GetSystem().GetFramesElapsed();
    renderer.Finalize();
    std::printf("%llu updates (%llu type changes), %llu frames, %d frame events\n",
                static_cast<unsigned long long>(updates), static_cast<unsigned long long>(updates / 3),
                static_cast<unsigned long long>(frames), frames_signalled.load());
    return frames >= 10u * static_cast<u64>(seconds) ? 0 : 5;
}

} // namespace EffectTypesTsan

int main(int argc, char** argv) {
    return EffectTypesTsan::Run(argc > 1 ? std::atoi(argv[1]) : 5);
}
