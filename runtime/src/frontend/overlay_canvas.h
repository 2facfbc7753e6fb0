// Drawing of the overlay's statistics box with the runtime's 5 x 7 bitmap
// font; the box module and tests draw with it.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "frontend/perf.h"

namespace rt::overlay {

inline constexpr uint32_t kBoxWidth = 384;
inline constexpr uint32_t kBoxHeight = 64;

// An RGBA picture, 4 bytes a pixel, rows top to bottom.
struct Canvas {
    uint32_t width;
    uint32_t height;
    std::vector<uint8_t> pixels;
};

// A canvas filled with black at 60 % opacity (0, 0, 0, 153).
Canvas BlankCanvas(uint32_t width, uint32_t height);

// Draws text in white from (x, y), every font pixel a scale x scale block,
// 6 font columns per character. Lower-case letters print as capitals; a
// character the font lacks prints as a space. Blocks outside the canvas are
// dropped.
void DrawText(Canvas& canvas, int x, int y, int scale, std::string_view text);

// The statistics box for one second's figures and a shown flag (0: none).
Canvas BoxCanvas(const perf::Second& second, uint32_t flag);

// What a drawing depends on: the whole second of uptime, and while a flag is
// shown its number in the upper 32 bits. A new key means a new drawing.
uint64_t DrawingKey(double now, uint32_t flag, double flag_until);

} // namespace rt::overlay
