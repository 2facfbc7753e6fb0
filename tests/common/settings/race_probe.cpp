// Mode switches and updates on some threads while others read the values
// they change, as the GPU, renderer and audio threads do. Built with
// ThreadSanitizer, which must report nothing.
#include <atomic>
#include <thread>
#include <vector>

#include "common/settings.h"

namespace {

// Runs two writer threads and four readers over the same settings, each for 20000 rounds. The
// writers step through five kinds of change; the readers sum the switches, the speed limit and the
// scaling values that follow from them. Each reader adds its sum to one atomic, and main joins
// every thread before turning a total of zero into exit code 1.
constexpr int kRounds = 20000;

void Switcher(int seed) {
    using namespace Settings;
    for (int i = 0; i < kRounds; ++i) {
        // Seeds 0 and 1 keep the writers one case apart: at i = 0 one toggles turbo, the other
        // standard.
        switch ((i + seed) % 5) {
        case 0:
            ToggleTurboMode();
            break;
        case 1:
            ToggleStandardMode();
            break;
        case 2:
            ToggleSlowMode();
            break;
        case 3:
            values.gpu_accuracy.SetValue(i % 2 ? GpuAccuracy::Low : GpuAccuracy::High);
            UpdateGPUAccuracy();
            break;
        default:
            values.resolution_setup.SetValue(static_cast<ResolutionSetup>(i % 13));
            UpdateRescalingInfo();
            break;
        }
    }
}

void Reader(std::atomic<unsigned>& sink) {
    using namespace Settings;
    unsigned seen = 0;
    for (int i = 0; i < kRounds; ++i) {
        seen += values.use_speed_limit.GetValue() ? 1 : 0;
        seen += static_cast<unsigned>(values.current_speed_mode.GetValue());
        seen += SpeedLimit();
        seen += IsGPULevelHigh() ? 1 : 0;
        const auto& info = values.resolution_info;
        seen += info.up_scale + info.down_shift + (info.active ? 1 : 0);
        seen += static_cast<unsigned>(info.up_factor * info.down_factor);
    }
    sink += seen;
}

} // namespace

int main() {
    std::atomic<unsigned> sink{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 2; ++t) {
        threads.emplace_back(Switcher, t);
    }
    for (int t = 0; t < 4; ++t) {
        // std::thread copies its arguments and an atomic can't be copied, hence std::ref.
        threads.emplace_back(Reader, std::ref(sink));
    }
    for (auto& thread : threads) {
        thread.join();
    }
    return sink.load() == 0 ? 1 : 0;
}
