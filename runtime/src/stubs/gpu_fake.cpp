// The recording stand-in of the emulated GPU's display calls.
#include "stubs/gpu_fake.h"

#include <mutex>
#include <thread>

#include "frontend/gpu_compositor.h"
#include "frontend/gpu_present.h"

namespace rt::gpu::fake {
namespace {

struct State {
    std::mutex mutex;
    Calls calls;
    std::chrono::milliseconds composite_delay{0};
    bool renderer_draws = false;
};

// Never destroyed: the presenter thread may still call in while the
// process exits.
State& Fake() {
    static State* state = new State;
    return *state;
}

} // namespace

Calls Recorded() {
    std::lock_guard lock(Fake().mutex);
    return Fake().calls;
}

void ClearRecorded() {
    std::lock_guard lock(Fake().mutex);
    Fake().calls = {};
}

void SetCompositeDelay(std::chrono::milliseconds delay) {
    std::lock_guard lock(Fake().mutex);
    Fake().composite_delay = delay;
}

void SetRendererDraws(bool draws) {
    std::lock_guard lock(Fake().mutex);
    Fake().renderer_draws = draws;
}

} // namespace rt::gpu::fake

namespace rt::gpu {

using fake::Fake;

void WaitForFences(const std::vector<DisplayFence>& fences) {
    if (WaitThroughCompositor(fences)) return;
    std::lock_guard lock(Fake().mutex);
    Fake().calls.fence_waits.push_back(fences);
}

bool Composite(const std::vector<DisplayLayer>& layers, const std::vector<DisplayFence>& fences,
               const std::string& capture_path) {
    // The emulated GPU composes once it is up (its renderer draws; composite
    // captures are not served there yet, so RendererDraws stays false).
    if (ComposeThroughCompositor(layers)) return false;
    std::chrono::milliseconds delay;
    bool draws;
    {
        std::lock_guard lock(Fake().mutex);
        Fake().calls.composites.push_back({layers, fences, capture_path});
        delay = Fake().composite_delay;
        draws = Fake().renderer_draws;
    }
    std::this_thread::sleep_for(delay);
    {
        std::lock_guard lock(Fake().mutex);
        ++Fake().calls.composites_finished;
    }
    return draws && !capture_path.empty();
}

bool RendererDraws() {
    std::lock_guard lock(Fake().mutex);
    return Fake().renderer_draws;
}

uint32_t SyncpointGuestValue(uint32_t) { return 0; }
uint32_t SyncpointHostValue(uint32_t) { return 0; }

} // namespace rt::gpu
