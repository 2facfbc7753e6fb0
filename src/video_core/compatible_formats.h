// The view and copy compatibility relations of pixel formats, held as
// constant 112 x 112 bit matrices (one 128-bit row per format, the low word
// for columns 0-63). Each matrix is symmetric and reflexive.
#pragma once

#include <array>

#include "common/common_types.h"
#include "video_core/surface.h"

namespace ZirerOvod::Surface {

using CompatibilityRow = std::array<u64, 2>;
using CompatibilityTable = std::array<CompatibilityRow, NUM_PIXEL_FORMATS>;

// The views a format may take with (BGR_TABLE) and without (NO_BGR_TABLE)
// host support for BGR views of the 32-bit class.
extern const CompatibilityTable VIEW_BGR_TABLE;
extern const CompatibilityTable VIEW_NO_BGR_TABLE;
// The formats a format may be copied to or from (the two are equal).
extern const CompatibilityTable COPY_BGR_TABLE;
extern const CompatibilityTable COPY_NO_BGR_TABLE;

} // namespace ZirerOvod::Surface
