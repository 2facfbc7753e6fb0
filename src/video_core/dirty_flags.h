// The dirty flags every renderer shares (numbers below 52), installed into
// a channel's two 3D dirty tables. Renderers add their own above them.
#pragma once

#include <algorithm>

#include "common/common_types.h"
#include "video_core/control/channel_state.h"

namespace VideoCommon::Dirty {

enum : u8 {
    NullEntry = 0,

    Descriptors,

    RenderTargets,
    RenderTargetControl,
    ColorBuffer0,
    ColorBuffer1,
    ColorBuffer2,
    ColorBuffer3,
    ColorBuffer4,
    ColorBuffer5,
    ColorBuffer6,
    ColorBuffer7,
    ZetaBuffer,
    RescaleViewports,
    RescaleScissors,

    VertexBuffers,
    VertexBuffer0,
    VertexBuffer31 = VertexBuffer0 + 31,

    IndexBuffer,

    Shaders,

    // Set by the texture cache whenever it rebuilds the render targets.
    DepthBiasGlobal,

    LastCommonEntry = 52,
};
static_assert(ZetaBuffer == 12 && VertexBuffers == 15 && IndexBuffer == 48 && DepthBiasGlobal == 50);

// Marks registers [begin, begin + num) with `flag` in `table`.
inline void FillBlock(Tegra::Control::DirtyTable& table, std::size_t begin, std::size_t num,
                      u8 flag) {
    std::fill_n(table.begin() + begin, num, flag);
}

// The same in both tables.
inline void FillBlock(Tegra::Control::DirtyTables& tables, std::size_t begin, std::size_t num,
                      u8 flag_a, u8 flag_b) {
    FillBlock(tables[0], begin, num, flag_a);
    FillBlock(tables[1], begin, num, flag_b);
}

// Writes the common entries; every other entry keeps its value.
void SetupDirtyFlags(Tegra::Control::DirtyTables& tables);

} // namespace VideoCommon::Dirty
