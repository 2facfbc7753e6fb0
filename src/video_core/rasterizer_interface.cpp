/*
 * Gives renderers a default batched invalidation that passes ranges one by one, in order, to their
 * own InvalidateRegion override.
 */
#include "video_core/rasterizer_interface.h"

#include "common/settings.h"

namespace ZirerOvod {

void RasterizerInterface::InnerInvalidation(std::span<const std::pair<DAddr, std::size_t>> sequences) {
    // Checked once per call, so a batch is forwarded whole or dropped whole.
    if (Settings::values.skip_cpu_inner_invalidation.GetValue()) {
        return;
    }
    for (const auto& [address, size] : sequences) {
        InvalidateRegion(address, size, VideoCommon::CacheType::All);
    }
}

} // namespace ZirerOvod
