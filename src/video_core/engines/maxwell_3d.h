// Records of the 3D engine's register file that describe its render targets
// and depth buffer: the words as the engine's registers hold them.
#pragma once

#include "common/bit_field.h"
#include "common/common_types.h"
#include "video_core/engines/render_target_format.h"

namespace Tegra::Engines {

class Maxwell3D {
public:
    struct Regs {
        // Layout of a render target or depth buffer.
        struct TileMode {
            enum class DimensionControl : u32 {
                DefineArraySize = 0, // the depth register is an array size
                DefineDepthSize = 1, // the depth register is a 3D depth
            };
            union {
                u32 raw{};
                Common::BitField<0, 4> block_width;
                Common::BitField<4, 4> block_height;
                Common::BitField<8, 4> block_depth;
                Common::BitField<12, 1, bool> is_pitch_linear;
                Common::BitField<16, 1, DimensionControl> dim_control;
            };
        };
        static_assert(sizeof(TileMode) == 4);

        struct RenderTargetConfig {
            u32 address_high;
            u32 address_low;
            u32 width; // a pitch-linear target holds its row pitch in bytes here
            u32 height;
            RenderTargetFormat format;
            TileMode tile_mode;
            union {
                u32 depth_word{};
                Common::BitField<0, 16> depth;
            };
            u32 array_pitch; // layer stride in units of 4 bytes

            u64 Address() const {
                return static_cast<u64>(address_high) << 32 | address_low;
            }
        };

        struct Zeta {
            u32 address_high;
            u32 address_low;
            Tegra::DepthFormat format;
            TileMode tile_mode;
            u32 array_pitch; // layer stride in units of 4 bytes

            u64 Address() const {
                return static_cast<u64>(address_high) << 32 | address_low;
            }
        };

        struct ZetaSize {
            enum class DimensionControl : u32 {
                DepthDefinesArray = 0,
                ArraySizeIsOne = 1,
            };
            u32 width;
            u32 height;
            union {
                u32 depth_word{};
                Common::BitField<0, 16> depth;
                Common::BitField<16, 1, DimensionControl> dim_control;
            };
        };
    };
};

} // namespace Tegra::Engines
