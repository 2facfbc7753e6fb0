// The dirty flags every renderer shares (numbers below 52), installed into
// a channel's two 3D dirty tables. Renderers add their own above them.
#pragma once

#include <algorithm>

#include "common/common_types.h"
#include "video_core/control/channel_state.h"

namespace VideoCommon::Dirty {

enum : u8 {
    NullEntry = 0,
    VertexBuffers = 15,
    VertexBuffer0 = 16,
    VertexBuffer31 = VertexBuffer0 + 31,
    LastCommonEntry = 52,
};

// Marks registers [begin, begin + num) with `flag` in `table`.
inline void FillBlock(Tegra::Control::DirtyTable& table, std::size_t begin, std::size_t num,
                      u8 flag) {
    std::fill_n(table.begin() + begin, num, flag);
}

void SetupDirtyFlags(Tegra::Control::DirtyTables& tables);

} // namespace VideoCommon::Dirty
