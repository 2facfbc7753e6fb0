// The stand-in of the emulated GPU's display calls (gpu_present.h): once
// the emulated GPU is up, fences and compositions go to it
// (core_shims/gpu_composite.h); before that it records every fence wait and
// composition and composites nothing. Tests set a composite delay and read
// the calls. (The nvmap pins are nvmap's own, services/nvdrv.)
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "frontend/gpu_display.h"

namespace rt::gpu::fake {

struct CompositeCall {
    std::vector<DisplayLayer> layers;
    std::vector<DisplayFence> fences;
    std::string capture_path;
};

// A copy of everything recorded so far.
struct Calls {
    std::vector<std::vector<DisplayFence>> fence_waits;
    std::vector<CompositeCall> composites; // recorded when a composite starts
    uint64_t composites_finished = 0;
};

Calls Recorded();
// Forgets the recorded calls (the settings stay).
void ClearRecorded();

// How long each Composite takes (0 by default).
void SetCompositeDelay(std::chrono::milliseconds delay);
// What RendererDraws answers (false by default: no renderer).
void SetRendererDraws(bool draws);

} // namespace rt::gpu::fake
