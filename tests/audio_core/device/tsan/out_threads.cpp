// One audio-out session played for the given seconds (default 10) while
// the game's thread appends released buffers again, changes the volume and
// stops and starts the session every 50 ms; the audio manager's thread
// releases and registers, the tick and a consumer run on theirs. Under
// ThreadSanitizer any race ends the run; the exit code is 0 when tags came
// back in order and buffers kept flowing.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <thread>
#include <vector>

#include "audio_core/out/audio_out.h"
#include "audio_core/out/audio_out_manager.h"
#include "core/core.h"
#include "core/hle/kernel/k_process.h"

int main(int argc, char** argv) {
    using namespace std::chrono_literals;
    const auto seconds = std::chrono::seconds(argc > 1 ? std::atoi(argv[1]) : 10);
    Core::System& system = Core::System::GetInstance();
    AudioCore::AudioOut::Manager manager(system);
    if (manager.LinkToManager() != 0) return 2;
    u64 id = 0;
    if (manager.AcquireSessionId(id) != 0) return 3;
    std::atomic<int> signals{0};
    auto out = std::make_shared<AudioCore::AudioOut::Out>(system, manager, Kernel::KEvent([&](bool set) {
                                                              if (set) signals.fetch_add(1);
                                                          }),
                                                          id);
    static Kernel::KProcess process;
    if (out->GetSystem().Initialize("DeviceOut", {48000, 2, 0}, &process, 0) != 0) return 4;
    manager.SetSession(id, out, 0);

    std::vector<std::vector<s16>> samples(8, std::vector<s16>(2 * 240, 100));
    u64 next_tag = 1, expected_tag = 1, returned = 0;
    auto append = [&] {
        const auto& block = samples[next_tag % samples.size()];
        const AudioCore::AudioOut::AudioOutBuffer buffer{0, reinterpret_cast<u64>(block.data()), 960, 960, 0};
        if (out->AppendBuffer(buffer, next_tag) == 0) ++next_tag;
    };
    for (int i = 0; i < 6; ++i) append();
    const auto end = std::chrono::steady_clock::now() + seconds;
    int cycles = 0;
    while (std::chrono::steady_clock::now() < end) {
        if (out->StartSystem() != 0) return 5;
        const auto cycle_end = std::chrono::steady_clock::now() + 50ms;
        while (std::chrono::steady_clock::now() < cycle_end) {
            std::array<u64, 8> tags{};
            const u32 count = out->GetReleasedBuffers(tags);
            for (u32 i = 0; i < count; ++i) {
                if (tags[i] != expected_tag) {
                    std::fprintf(stderr, "tag %llu came back where %llu was due\n",
                                 static_cast<unsigned long long>(tags[i]),
                                 static_cast<unsigned long long>(expected_tag));
                    return 6;
                }
                ++expected_tag;
                ++returned;
                append();
            }
            out->SetVolume(cycles % 2 == 0 ? 1.0f : 0.5f);
            (void)out->GetPlayedSampleCount();
            std::this_thread::sleep_for(1ms);
        }
        out->StopSystem();
        ++cycles;
    }
    out->Free();
    out.reset();
    std::printf("%d start/stop cycles, %llu buffers returned, %d buffer events\n", cycles,
                static_cast<unsigned long long>(returned), signals.load());
    return returned > 0 && cycles > 10 ? 0 : 7;
}
