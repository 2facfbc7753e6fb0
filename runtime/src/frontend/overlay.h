// The frame overlay: a small box with the last second's frame statistics
// (and a flag number for a few seconds after a flag request), drawn by the
// runtime with its own bitmap font. The NVN presentation blends the box's
// pixels into the window image; the emulated GPU's display path shows it as
// one more display layer over a guest-memory surface.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "frontend/gpu_display.h"

namespace rt::overlay {

// The statistics box: its place in the frame and its premultiplied RGBA
// pixels (width x height x 4 bytes, rows top to bottom).
struct Box {
    uint32_t x = 16;
    uint32_t y = 16;
    uint32_t width = 384;
    uint32_t height = 64;
    std::vector<uint8_t> pixels;
};

// When the overlay is on: the box, redrawn when its contents changed;
// otherwise none. Called for every presented NVN frame, from one thread.
std::optional<Box> CurrentBox();

// When the overlay is on: the display layer showing the box's surface (set
// up on the first call, redrawn when its contents changed); otherwise none.
// Called for every frame the display service composes, from one thread.
std::optional<gpu::DisplayLayer> Layer();

// Shows "FLAG <n>" in the box for 3 seconds from now.
void ShowFlag(uint32_t flag);

} // namespace rt::overlay
