// One pixel of the X screen (the root window), read with ImageMagick's
// import: the outside view of what a window shows.
#pragma once

#include <array>
#include <optional>

#include "common/common_types.h"

namespace VkBench {

// The RGB colour of the screen pixel at (x, y); none when import failed.
std::optional<std::array<int, 3>> ScreenPixel(u32 x, u32 y);

} // namespace VkBench
