// The 2D engine (class 0x902D): a scaled, optionally filtered copy of a
// rectangle between two surfaces, started by the last word of the source
// origin. The renderer's rasterizer is offered each blit first; the
// software blitter does the ones it declines.
#pragma once

#include <array>
#include <memory>

#include "common/bit_field.h"
#include "common/common_types.h"
#include "video_core/engines/engine_interface.h"
#include "video_core/engines/render_target_format.h"

namespace Tegra {
class MemoryManager;
}
namespace ZirerOvod {
class RasterizerInterface;
}

namespace Tegra::Engines {

namespace Blitter {
class SoftwareBlitEngine;
}

class Fermi2D final : public EngineInterface {
public:
    static constexpr u32 NUM_REGS = 600;

    enum Method : u32 {
        DST_SURFACE = 0x080,
        SRC_SURFACE = 0x08C,
        CLIP_ENABLE = 0x0A4,
        OPERATION = 0x0AB,
        SAMPLE_MODE = 0x223,
        DST_X0 = 0x22C,
        DST_Y0 = 0x22D,
        DST_WIDTH = 0x22E,
        DST_HEIGHT = 0x22F,
        DU_DX = 0x230, // low word; the high word follows
        DV_DY = 0x232,
        SRC_X0 = 0x234,
        SRC_Y0 = 0x236,
        SRC_Y0_HIGH = 0x237, // a write starts the blit
    };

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

    // One blit: rectangles end exclusive, the source in whole texels.
    struct Config {
        Operation operation;
        Filter filter;
        bool force_accelerate; // the texture cache must do it, creating images
        s32 dst_x0;
        s32 dst_y0;
        s32 dst_x1;
        s32 dst_y1;
        s32 src_x0;
        s32 src_y0;
        s32 src_x1;
        s32 src_y1;
    };

    explicit Fermi2D(MemoryManager& memory_manager);
    ~Fermi2D() override;

    void BindRasterizer(ZirerOvod::RasterizerInterface* rasterizer);

    void CallMethod(Core::System& system, u32 method, u32 argument, bool is_last_call) override;
    void CallMultiMethod(Core::System& system, u32 method, const u32* base_start, u32 amount,
                         u32 methods_pending) override;
    // Deferred writes are stored without blitting.
    void ConsumeSinkImpl(Core::System& system) override;

    u32 Reg(u32 method) const { return method < NUM_REGS ? regs[method] : 0; }

private:
    bool StoreRegister(u32 method, u32 argument);
    void Blit();
    Surface SurfaceAt(u32 method) const;
    s64 Reg64(u32 method) const;

    std::array<u32, NUM_REGS> regs{};
    MemoryManager& memory_manager;
    ZirerOvod::RasterizerInterface* rasterizer = nullptr;
    std::unique_ptr<Blitter::SoftwareBlitEngine> sw_blitter;
};

} // namespace Tegra::Engines
