#include "video_core/textures/texture.h"

#include <algorithm>

#include "common/settings.h"

namespace Tegra::Texture {

namespace {

// A sampler with anisotropy code 0 that still gets the setting's
// anisotropy: trilinear minification without a reduction, depth compare or
// minimum LOD clamp, and with a maximum LOD clamp of at least 1.
bool TakesDefaultAnisotropy(const TSCEntry& tsc) {
    const bool has_max_lod = (tsc.max_lod_clamp.Value() >> 8) != 0;
    return tsc.min_filter == TextureFilter::Linear && tsc.mipmap_filter != TextureMipmapFilter::None &&
           tsc.reduction_filter == SamplerReduction::WeightedAverage && !tsc.depth_compare_enabled &&
           tsc.min_lod_clamp.Value() == 0 && has_max_lod;
}

} // namespace

float TSCEntry::MaxAnisotropy() const noexcept {
    const s32 code = static_cast<s32>(max_anisotropy.Value());
    if (code == 0 && !TakesDefaultAnisotropy(*this)) {
        return 1.0f;
    }
    const auto mode = Settings::values.max_anisotropy.GetValue();
    s32 addend = 0;
    switch (mode) {
    case Settings::AnisotropyMode::Automatic: {
        const auto& resolution = Settings::values.resolution_info;
        addend = static_cast<s32>(resolution.up_scale.load() >> resolution.down_shift.load());
        break;
    }
    case Settings::AnisotropyMode::None:
        return 1.0f;
    default:
        if (static_cast<u32>(mode) <= static_cast<u32>(Settings::AnisotropyMode::X64)) {
            addend = static_cast<s32>(mode);
        } else {
            addend = 1; // unknown modes leave the exponent at the code
        }
        break;
    }
    const s32 exponent = code + addend - 1;
    // A negative exponent (code 0 under a scale below 1) allows no anisotropy.
    if (exponent <= 0) {
        return 1.0f;
    }
    return static_cast<float>(1u << std::min(exponent, 31));
}

} // namespace Tegra::Texture
