// The emulated GPU's compositor as the display path sees it: the system
// shims set it when the GPU comes up, so the display path (beneath them)
// reaches the renderer without linking the shims. Unset, nothing is
// composed or waited for here and the callers keep their own way.
#pragma once

#include <vector>

#include "frontend/gpu_display.h"

namespace rt::gpu {

struct Compositor {
    // Each returns false when it did nothing (no renderer that draws).
    bool (*compose)(const std::vector<DisplayLayer>& layers) = nullptr;
    bool (*wait_for_fences)(const std::vector<DisplayFence>& fences) = nullptr;
};

void SetCompositor(const Compositor& compositor);

// False when no compositor is set or it did nothing.
bool ComposeThroughCompositor(const std::vector<DisplayLayer>& layers);
bool WaitThroughCompositor(const std::vector<DisplayFence>& fences);

} // namespace rt::gpu
