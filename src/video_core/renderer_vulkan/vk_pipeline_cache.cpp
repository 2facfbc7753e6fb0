/*
 * Hashes and compares the two pipeline keys as raw bytes, the graphics key only over its Size()
 * bytes, with the stipple state left to the fixed state's own methods.
 */
#include <cstring>

#include "common/cityhash.h"
#include "video_core/renderer_vulkan/vk_pipeline_cache.h"

namespace Vulkan {

u64 ComputePipelineCacheKey::Hash() const noexcept {
    return Common::CityHash64(reinterpret_cast<const char*>(this), sizeof *this);
}

bool ComputePipelineCacheKey::operator==(const ComputePipelineCacheKey& rhs) const noexcept {
    return std::memcmp(this, &rhs, sizeof *this) == 0;
}

u64 GraphicsPipelineCacheKey::Hash() const noexcept {
    return state.HashStipple(Common::CityHash64(reinterpret_cast<const char*>(this), Size()));
}

// Has to cover the same state as Hash(), since equal keys must hash alike.
bool GraphicsPipelineCacheKey::operator==(const GraphicsPipelineCacheKey& rhs) const noexcept {
    return std::memcmp(this, &rhs, Size()) == 0 && state.StippleEqual(rhs.state);
}

} // namespace Vulkan
