// Sample counts of the hardware's multisample modes: the count and the
// horizontal and vertical factors by which a multisampled image is stored
// wider and taller.
#pragma once

#include <utility>

#include "common/assert.h"
#include "common/common_types.h"
#include "video_core/textures/texture.h"

namespace VideoCommon {

namespace detail {

struct SampleLayout {
    int samples;
    int x;
    int y;
};

inline SampleLayout LayoutOf(Tegra::Texture::MsaaMode msaa_mode) {
    using Tegra::Texture::MsaaMode;
    switch (msaa_mode) {
    case MsaaMode::Msaa1x1:
        return {1, 1, 1};
    case MsaaMode::Msaa2x1:
    case MsaaMode::Msaa2x1_D3D:
        return {2, 2, 1};
    case MsaaMode::Msaa2x2:
    case MsaaMode::Msaa2x2_VC4:
    case MsaaMode::Msaa2x2_VC12:
        return {4, 2, 2};
    case MsaaMode::Msaa4x2:
    case MsaaMode::Msaa4x2_D3D:
    case MsaaMode::Msaa4x2_VC8:
    case MsaaMode::Msaa4x2_VC24:
        return {8, 4, 2};
    case MsaaMode::Msaa4x4:
        return {16, 4, 4};
    }
    ASSERT_MSG(false, "Invalid MSAA mode={}", static_cast<int>(msaa_mode));
    return {1, 1, 1};
}

} // namespace detail

// Base-2 logarithms of the horizontal and vertical factors of a sample
// count.
inline std::pair<int, int> SamplesLog2(int num_samples) {
    switch (num_samples) {
    case 1:
        return {0, 0};
    case 2:
        return {1, 0};
    case 4:
        return {1, 1};
    case 8:
        return {2, 1};
    case 16:
        return {2, 2};
    }
    ASSERT_MSG(false, "Invalid number of samples={}", num_samples);
    return {0, 0};
}

inline int NumSamples(Tegra::Texture::MsaaMode msaa_mode) {
    return detail::LayoutOf(msaa_mode).samples;
}

inline int NumSamplesX(Tegra::Texture::MsaaMode msaa_mode) {
    return detail::LayoutOf(msaa_mode).x;
}

inline int NumSamplesY(Tegra::Texture::MsaaMode msaa_mode) {
    return detail::LayoutOf(msaa_mode).y;
}

} // namespace VideoCommon
