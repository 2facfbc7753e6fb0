#include "video_core/dirty_flags.h"

namespace VideoCommon::Dirty {

namespace {

// The 3D engine's vertex streams: 4 words each from 0x700 (format, address
// high and low, divisor) and 2-word limits from 0x7C0.
constexpr std::size_t kVertexStreams = 0x700;
constexpr std::size_t kVertexStreamLimits = 0x7C0;

} // Anonymous namespace

void SetupDirtyFlags(Tegra::Control::DirtyTables& tables) {
    // Each vertex buffer has its own flag; the second table marks the group.
    for (std::size_t k = 0; k < 32; ++k) {
        const u8 flag = static_cast<u8>(VertexBuffer0 + k);
        FillBlock(tables[0], kVertexStreams + 4 * k, 3, flag);
        FillBlock(tables[0], kVertexStreamLimits + 2 * k, 2, flag);
        FillBlock(tables[1], kVertexStreams + 4 * k, 3, VertexBuffers);
        FillBlock(tables[1], kVertexStreamLimits + 2 * k, 2, VertexBuffers);
    }
}

} // namespace VideoCommon::Dirty
