// What the display path calls of the emulated GPU: the nvmap handles the
// game's graphic buffers live in, the host1x syncpoints of their fences and
// the composition of one frame.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "frontend/gpu_display.h"

namespace rt::gpu {

// Blocks until every fence with an id of 0 or more has reached its value.
void WaitForFences(const std::vector<DisplayFence>& fences);

// Composites the layers once the fences are reached. With a capture path,
// the Vulkan renderer and no save pending, first asks for the composited
// image to be saved there and answers true; otherwise answers false.
bool Composite(const std::vector<DisplayLayer>& layers, const std::vector<DisplayFence>& fences,
               const std::string& capture_path);

// True when the renderer draws (Vulkan): composite captures are possible.
bool RendererDraws();

// Current guest and host values of a host1x syncpoint (for traces).
uint32_t SyncpointGuestValue(uint32_t id);
uint32_t SyncpointHostValue(uint32_t id);

} // namespace rt::gpu

namespace rt {

// The guest address and size of an nvmap handle; false for an unknown id.
bool NvMapLookup(uint32_t id, uint64_t* address, uint64_t* size);
// Pins the handle's memory for the GPU: its device address, or 0 when the
// id is unknown or has no memory.
uint64_t NvMapPin(uint32_t id);
// Unpins a known handle; nothing for an unknown one.
void NvMapUnpin(uint32_t id);

} // namespace rt
