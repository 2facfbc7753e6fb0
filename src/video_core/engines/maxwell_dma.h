// The copy engine's description of a block-linear image operand of a copy.
#pragma once

#include "common/bit_field.h"
#include "common/common_types.h"

namespace Tegra::DMA {

struct ImageOperand {
    u32 bytes_per_pixel;
    union {
        u32 params_word{};
        Common::BitField<0, 4> block_width;
        Common::BitField<4, 4> block_height;
        Common::BitField<8, 4> block_depth;
    } params;
    u32 width;
    u32 height;
    u32 depth;
    u32 layer;
    u32 x;
    u32 y;
    u64 address;
};

} // namespace Tegra::DMA
