// The stand-in of the emulated GPU's display calls (gpu_present.h) until
// the GPU is in this program: it records every call, composites nothing
// and knows the nvmap handles that were entered here. Tests (and test
// builds of ovit) enter handles, set a composite delay and read the calls.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "frontend/gpu_display.h"

namespace rt::gpu::fake {

struct NvMapHandle {
    uint64_t address = 0;
    uint64_t size = 0;
    uint64_t device_address = 0; // what NvMapPin answers (0: cannot pin)
};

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
    std::vector<uint32_t> pins;
    std::vector<uint32_t> unpins;
};

Calls Recorded();
// Forgets the recorded calls (the handles and settings stay).
void ClearRecorded();

void AddNvMap(uint32_t id, NvMapHandle handle);
// Forgets a handle, as when the game frees it.
void RemoveNvMap(uint32_t id);
// How long each Composite takes (0 by default).
void SetCompositeDelay(std::chrono::milliseconds delay);
// What RendererDraws answers (false by default: no renderer).
void SetRendererDraws(bool draws);

} // namespace rt::gpu::fake
