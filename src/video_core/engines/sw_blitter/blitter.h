// The 2D engine's blits done on the CPU, straight on guest memory: the
// source rectangle is taken out of a pitch or block-linear surface,
// resampled to the destination rectangle (nearest or bilinear), converted
// between formats through four floats per pixel, and stored.
#pragma once

#include <memory>

#include "video_core/engines/fermi_2d.h"

namespace Tegra {
class MemoryManager;
}

namespace Tegra::Engines::Blitter {

class SoftwareBlitEngine {
public:
    explicit SoftwareBlitEngine(MemoryManager& memory_manager);
    ~SoftwareBlitEngine();
    SoftwareBlitEngine(const SoftwareBlitEngine&) = delete;
    SoftwareBlitEngine& operator=(const SoftwareBlitEngine&) = delete;

    // Always true: a blit that cannot be done (rectangles outside their
    // surfaces) is reported and skipped.
    bool Blit(const Fermi2D::Surface& src, const Fermi2D::Surface& dst, const Fermi2D::Config& config);

private:
    MemoryManager& memory_manager;
    struct BlitEngineImpl;
    std::unique_ptr<BlitEngineImpl> impl;
};

} // namespace Tegra::Engines::Blitter
