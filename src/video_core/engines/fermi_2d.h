// The 2D engine's description of a source or destination surface, as its
// registers hold it.
#pragma once

#include "common/bit_field.h"
#include "common/common_types.h"
#include "video_core/engines/render_target_format.h"

namespace Tegra::Engines {

class Fermi2D {
public:
    enum class MemoryLayout : u32 {
        BlockLinear = 0,
        Pitch = 1,
    };

    // Anything but Bilinear samples the nearest texel.
    enum class Filter : u32 {
        Point = 0,
        Bilinear = 1,
    };

    // SrcCopy is the only operation a native blit accepts.
    enum class Operation : u32 {
        SrcCopy = 3,
    };

    struct Surface {
        RenderTargetFormat format;
        MemoryLayout linear; // 1 pitch, anything else block linear
        union {
            u32 block_word{};
            Common::BitField<0, 4> block_width;
            Common::BitField<4, 4> block_height;
            Common::BitField<8, 4> block_depth;
        };
        u32 depth;
        u32 layer;
        u32 pitch;
        u32 width;
        u32 height;
        u32 address_high;
        u32 address_low;

        u64 Address() const {
            return static_cast<u64>(address_high) << 32 | address_low;
        }
    };
    static_assert(sizeof(Surface) == 0x28);

    // One blit as the engine hands it on; rectangles are signed with
    // exclusive ends, the source in whole texels.
    struct Config {
        Operation operation;
        Filter filter;
        bool force_accelerate; // the texture cache must do it, making images if needed
        s32 dst_x0;
        s32 dst_y0;
        s32 dst_x1;
        s32 dst_y1;
        s32 src_x0;
        s32 src_y0;
        s32 src_x1;
        s32 src_y1;
    };
};

} // namespace Tegra::Engines
