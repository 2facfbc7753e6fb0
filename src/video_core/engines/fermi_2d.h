// The 2D engine's surface and blit descriptions, as far as the rasterizer
// interface names them; the engine itself fills in this class.
#pragma once

namespace Tegra::Engines {

class Fermi2D {
public:
    struct Surface;
    struct Config;
};

} // namespace Tegra::Engines
