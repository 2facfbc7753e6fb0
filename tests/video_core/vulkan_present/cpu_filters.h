// CPU versions of the window filters' formulas, sampling a texture the way
// the window pass's samplers do (texel centres at half-texel positions,
// opaque black outside), for comparison with what the GPU drew.
#pragma once

#include <array>
#include <vector>

#include "common/settings_enums.h"
#include "present_fixture.h"

namespace CpuFilters {

using Vec4 = std::array<float, 4>;

class Texture {
public:
    explicit Texture(const PresentFixture::Pixels& pixels);

    // The texel, or opaque black outside the texture.
    Vec4 Texel(int x, int y) const;
    Vec4 Linear(float u, float v) const;
    Vec4 Nearest(float u, float v) const;

    int width;
    int height;

private:
    std::vector<Vec4> texels;
};

// The colour the filter gives at normalised position (u, v) for a screen
// rectangle of win_width x win_height window pixels.
Vec4 Filter(Settings::ScalingFilter filter, const Texture& texture, float u, float v, float win_width,
            float win_height);

} // namespace CpuFilters
