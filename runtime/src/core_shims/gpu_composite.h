// What the display path asks of the emulated GPU: waiting for a frame's
// fences, composing its layers (with an optional PNG capture of the
// composed image), whether the renderer draws, and syncpoint values for
// its traces. Every call but RendererDraws needs the GPU up: the display
// path only presents buffers it has pinned, and pinning brings it up.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "frontend/gpu_display.h"

namespace rt::gpu {

// Blocks until the guest value of every fence's syncpoint (id 0 or more)
// has reached its value, in order. A fence naming a syncpoint that does not
// exist is logged and skipped.
void WaitForFences(const std::vector<DisplayFence>& fences);

// Hands the layers to the GPU, which composes them at once (no fences) or
// once the fences are reached, and returns when the GPU has taken them.
// With a capture path, the Vulkan renderer and no capture pending, first
// asks the renderer for the composed image, saved as a 1280x720 PNG at the
// path, and answers true; otherwise answers false.
bool Composite(const std::vector<DisplayLayer>& layers, const std::vector<DisplayFence>& fences,
               const std::string& capture_path);

// True when the renderer setting is Vulkan: composite captures are possible.
bool RendererDraws();

// Current guest and host values of a host1x syncpoint (atomic reads, for
// traces); 0 for an id of 192 or more, which names no syncpoint.
uint32_t SyncpointGuestValue(uint32_t id);
uint32_t SyncpointHostValue(uint32_t id);

} // namespace rt::gpu
