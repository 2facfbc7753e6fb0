// The display path's way into the emulated GPU once it is up with the
// Vulkan renderer (the null renderer draws nothing): the layers of
// one presented frame become framebuffer configurations the renderer
// composes, and fences are waited for on the GPU's syncpoints.
#pragma once

#include <vector>

#include "frontend/gpu_display.h"

namespace rt::gpu {

// Composes the layers on the GPU's renderer and returns once it has; false
// (nothing done) while the GPU is not up with the Vulkan renderer.
bool ComposeOnGpu(const std::vector<DisplayLayer>& layers);

// Blocks until the GPU reached every fence with an id of 0 or more; false
// (nothing waited for) while the GPU is not up with the Vulkan renderer. A fence naming a syncpoint
// that does not exist is logged and skipped.
bool WaitForFencesOnGpu(const std::vector<DisplayFence>& fences);

} // namespace rt::gpu
