// The push constants of the window pass: a matrix from window pixels to
// clip space and the four corners of one layer's screen rectangle.
#pragma once

#include <array>

#include "common/common_types.h"

namespace Vulkan {

struct ScreenRectVertex {
    std::array<f32, 2> position; // window pixels
    std::array<f32, 2> tex_coord; // normalised
};

struct PresentPushConstants {
    std::array<f32, 16> modelview_matrix; // column-major 4x4
    std::array<ScreenRectVertex, 4> vertices; // strip order
};
static_assert(sizeof(PresentPushConstants) == 128, "the window pass pushes exactly 128 bytes");

} // namespace Vulkan
