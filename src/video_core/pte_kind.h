// The page kind of a GPU mapping: how the memory is laid out.
#pragma once

#include "common/common_types.h"

namespace Tegra {

// 0xFF is invalid (no kind); 0x00 and 0xFD are pitch-linear kinds; every
// other value counts as a block-linear kind.
enum class PTEKind : u8 {
    INVALID = 0xFF,
    PITCH = 0x00,
    GENERIC_16BX2 = 0xFE,
    PITCH_NO_SWIZZLE = 0xFD,
};

} // namespace Tegra
