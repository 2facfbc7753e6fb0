// The descriptor of a guest image: format, kind, size, levels and layers,
// block-linear or pitch-linear layout, layer stride, samples and the
// policy flags of the cache. Built from each place where the GPU names an
// image: a texture descriptor, a render target, the depth buffer, a 2D
// engine surface and a copy-engine operand.
#pragma once

#include "common/common_types.h"
#include "video_core/engines/fermi_2d.h"
#include "video_core/engines/maxwell_3d.h"
#include "video_core/engines/maxwell_dma.h"
#include "video_core/surface.h"
#include "video_core/texture_cache/types.h"
#include "video_core/textures/texture.h"

namespace VideoCommon {

struct ImageInfo {
    ImageInfo() = default;
    explicit ImageInfo(const Tegra::Texture::TICEntry& config) noexcept;
    explicit ImageInfo(const Tegra::Engines::Maxwell3D::Regs::RenderTargetConfig& ct,
                       Tegra::Texture::MsaaMode msaa_mode) noexcept;
    explicit ImageInfo(const Tegra::Engines::Maxwell3D::Regs::Zeta& zt,
                       const Tegra::Engines::Maxwell3D::Regs::ZetaSize& zt_size,
                       Tegra::Texture::MsaaMode msaa_mode) noexcept;
    explicit ImageInfo(const Tegra::Engines::Fermi2D::Surface& config) noexcept;
    explicit ImageInfo(const Tegra::DMA::ImageOperand& config) noexcept;

    ZirerOvod::Surface::PixelFormat format = ZirerOvod::Surface::PixelFormat::Invalid;
    ImageType type = ImageType::e1D;
    SubresourceCount resources{.levels = 1, .layers = 1};
    Extent3D size{1, 1, 1};
    // Block-linear images: log2 of the block size in GOBs. Pitch-linear
    // images keep the row pitch in bytes in the same storage.
    union {
        Extent3D block{0, 0, 0};
        u32 pitch;
    };
    // Layout sizes are 64-bit: guest descriptors can describe images past
    // 4 GiB, which the cache must be able to see and refuse.
    u64 layer_stride = 0;
    u64 layer_size = 0;
    u32 samples = 1;
    u32 tile_width_spacing = 0;
    bool can_rescale = false;
    bool can_downscale = false;
    bool forced_flush = false;
    bool dma_download = false;
    bool sparse = false;
};

} // namespace VideoCommon
