/*
 * Translates texture descriptors, render and depth target registers, 2D engine surfaces and copy
 * operands into the one ImageInfo form. The format is settled first, because row widths and layer
 * layouts depend on it, and the scaling flags come last, because they depend on the block shape
 * and the height. Pitch-linear images get a row pitch and the flush policy instead of a block
 * shape. The layer stride is calculated for block-linear textures and copy operands, read from
 * registers for block-linear render targets and depth buffers, and left at 0 for 2D engine
 * surfaces.
 */
#include "video_core/texture_cache/image_info.h"

#include "common/assert.h"
#include "common/settings.h"
#include "video_core/texture_cache/format_lookup_table.h"
#include "video_core/texture_cache/samples_helper.h"
#include "video_core/texture_cache/util.h"

namespace VideoCommon {

namespace {

using Tegra::Texture::TextureType;
using Tegra::Texture::TICHeaderVersion;
using ZirerOvod::Surface::PixelFormat;
using Maxwell3D = Tegra::Engines::Maxwell3D;

// Pitch-linear images are flushed eagerly unless reactive flushing is on.
void SetPitchLinearFlags(ImageInfo& info) {
    const bool eager = !Settings::values.use_reactive_flushing.GetValue();
    info.forced_flush = eager;
    info.dma_download = eager;
}

// The arguments are log2 values: a height_log2 of 4 means blocks 16 GOBs tall. A depth of 0 means
// one GOB deep, which is what the can_rescale tests below look for.
Extent3D BlockOf(u32 width_log2, u32 height_log2, u32 depth_log2) {
    return {.width = width_log2, .height = height_log2, .depth = depth_log2};
}

// Texture type 1 and its promotions: a layered 2D, cube or 1D texture is an
// array of its kind.
TextureType PromotedTextureType(const Tegra::Texture::TICEntry& config) {
    const TextureType type = config.texture_type;
    // A base layer above 0 promotes even a single layer, because the image then also has to hold
    // the layers before it.
    if (config.Depth() <= 1 && config.BaseLayer() == 0) {
        return type;
    }
    switch (type) {
    case TextureType::Texture2D:
        return TextureType::Texture2DArray;
    case TextureType::TextureCubemap:
        return TextureType::TextureCubeArray;
    case TextureType::Texture1D:
        return TextureType::Texture1DArray;
    // 3D textures end up here unchanged, as their depth counts slices and not layers.
    default:
        return type;
    }
}

// The image is described from layer 0 on, not from the first layer the descriptor selects, so
// base_layer is added to the count. An array of depth 4 at base layer 2 becomes an image of 6
// layers.
void SetTextureTypeShape(ImageInfo& info, const Tegra::Texture::TICEntry& config) {
    const u32 base_layer = config.BaseLayer();
    switch (PromotedTextureType(config)) {
    case TextureType::Texture1D:
        // PromotedTextureType turns a 1D texture with a base layer above 0 into an array, so this
        // case sees only base layer 0.
        ASSERT(config.BaseLayer() == 0);
        info.type = ImageType::e1D;
        info.size.width = config.Width();
        info.resources.layers = 1;
        break;
    case TextureType::Texture1DArray:
        info.type = ImageType::e1D;
        info.size.width = config.Width();
        info.resources.layers = static_cast<s32>(config.Depth() + base_layer);
        break;
    case TextureType::Texture2D:
    case TextureType::Texture2DNoMipmap:
        ASSERT(config.Depth() == 1);
        // The one case that can yield a Linear image; the texture descriptor constructor then
        // returns before any layer layout is calculated.
        info.type = config.IsPitchLinear() ? ImageType::Linear : ImageType::e2D;
        info.can_rescale = !config.IsPitchLinear();
        info.size.width = config.Width();
        info.size.height = config.Height();
        // base_layer can be above 0 here only for Texture2DNoMipmap, which is not promoted to an
        // array.
        info.resources.layers = static_cast<s32>(base_layer + 1);
        break;
    case TextureType::Texture2DArray:
        info.type = ImageType::e2D;
        info.can_rescale = true;
        info.size.width = config.Width();
        info.size.height = config.Height();
        info.resources.layers = static_cast<s32>(config.Depth() + base_layer);
        break;
    case TextureType::TextureCubemap:
        ASSERT(config.Depth() == 1);
        info.type = ImageType::e2D;
        info.size.width = config.Width();
        info.size.height = config.Height();
        info.resources.layers = static_cast<s32>(base_layer + 6);
        break;
    case TextureType::TextureCubeArray:
        UNIMPLEMENTED_IF(config.load_store_hint != 0);
        info.type = ImageType::e2D;
        info.size.width = config.Width();
        info.size.height = config.Height();
        // Depth counts whole cubes of six faces here, while base_layer counts faces: 2 cubes at
        // base layer 6 make 18 layers.
        info.resources.layers = static_cast<s32>(base_layer + config.Depth() * 6);
        break;
    case TextureType::Texture3D:
        ASSERT(config.BaseLayer() == 0);
        info.type = ImageType::e3D;
        info.size.width = config.Width();
        info.size.height = config.Height();
        // The depth belongs to the size and so shrinks with each level, while the layer count
        // stays 1.
        info.size.depth = config.Depth();
        info.resources.layers = 1;
        break;
    case TextureType::Texture1DBuffer:
        info.type = ImageType::Buffer;
        info.size.width = config.Width();
        info.resources.layers = 1;
        break;
    default:
        ASSERT_MSG(false, "Invalid texture_type={}", static_cast<u32>(config.texture_type.Value()));
        break;
    }
}

// Layer stride and size of a block-linear image; an image without a format
// (an operand the cache cannot describe) has no layout.
void SetLayerLayout(ImageInfo& info) {
    if (info.format == PixelFormat::Invalid) {
        return;
    }
    info.layer_stride = CalculateLayerStride(info);
    info.layer_size = CalculateLayerSize(info);
}

} // namespace

// The layout calculations near the end take the whole object, so format, block shape, levels, size
// and the multisample scaling must all be final before them.
ImageInfo::ImageInfo(const Tegra::Texture::TICEntry& config) noexcept {
    format = PixelFormatFromTextureInfo(config.format, config.r_type, config.g_type, config.b_type, config.a_type,
                                        config.srgb_conversion);
    const auto msaa_mode = config.msaa_mode.Value();
    samples = static_cast<u32>(NumSamples(msaa_mode));
    // max_mip_level is the index of the last level, so 0 means one level.
    resources.levels = static_cast<s32>(config.max_mip_level.Value() + 1);
    if (config.IsPitchLinear()) {
        pitch = config.Pitch();
        SetPitchLinearFlags(*this);
    } else if (config.IsBlockLinear()) {
        block = BlockOf(config.block_width, config.block_height, config.block_depth);
    }
    tile_width_spacing = config.tile_width_spacing;
    sparse = config.is_sparse;
    if (config.texture_type != TextureType::Texture2D && config.texture_type != TextureType::Texture2DNoMipmap) {
        ASSERT(!config.IsPitchLinear());
    }
    SetTextureTypeShape(*this, config);
    // Sizes are kept in samples, not pixels: with 2x2 samples per pixel, 1280x720 is stored as
    // 2560x1440. MakeShrinkImageCopies and MakeReinterpretImageCopies shift the size back down.
    if (samples > 1) {
        size.width *= static_cast<u32>(NumSamplesX(msaa_mode));
        size.height *= static_cast<u32>(NumSamplesY(msaa_mode));
    }
    // The pitch shares its storage with the block shape, so the block must not be read for a
    // Linear image. Returning here also leaves the layer stride at 0.
    if (type == ImageType::Linear) {
        can_rescale = false;
        can_downscale = false;
        return;
    }
    layer_stride = CalculateLayerStride(*this);
    layer_size = CalculateLayerSize(*this);
    if (can_rescale) {
        // Up to this point can_rescale says only that the texture type allows it. Now the image
        // must also have one level and blocks one GOB deep. A colour texture 256 high is refused,
        // while a depth texture of that height passes.
        const bool tall_or_not_color = size.height > 288 ||
                                       ZirerOvod::Surface::GetFormatType(format) !=
                                           ZirerOvod::Surface::FormatType::Color;
        can_rescale = block.depth == 0 && resources.levels == 1 && tall_or_not_color;
    }
    can_downscale = size.height > 512;
}

ImageInfo::ImageInfo(const Maxwell3D::Regs::RenderTargetConfig& ct, Tegra::Texture::MsaaMode msaa_mode) noexcept {
    format = ZirerOvod::Surface::PixelFormatFromRenderTargetFormat(ct.format);
    if (ct.tile_mode.is_pitch_linear) {
        ASSERT(ct.tile_mode.dim_control == Maxwell3D::Regs::TileMode::DimensionControl::DefineArraySize);
        type = ImageType::Linear;
        // For a pitch-linear target the width register holds the row length in bytes: 5120 at 4
        // bytes per texel gives a width of 1280.
        pitch = ct.width;
        size = Extent3D{
            .width = pitch / ZirerOvod::Surface::BytesPerBlock(format),
            .height = ct.height,
            .depth = 1,
        };
        SetPitchLinearFlags(*this);
        return;
    }
    size.width = ct.width;
    size.height = ct.height;
    // The register counts units of 4 bytes. Widening comes before the multiplication, because
    // 0x40000000 times 4 would wrap to 0 in 32 bits.
    layer_stride = u64{ct.array_pitch} * 4;
    layer_size = layer_stride;
    samples = static_cast<u32>(NumSamples(msaa_mode));
    block = BlockOf(ct.tile_mode.block_width, ct.tile_mode.block_height, ct.tile_mode.block_depth);
    // The same depth register means slices for a 3D target and array layers for a 2D one.
    if (ct.tile_mode.dim_control == Maxwell3D::Regs::TileMode::DimensionControl::DefineDepthSize) {
        type = ImageType::e3D;
        size.depth = ct.depth;
    } else {
        type = ImageType::e2D;
        resources.layers = static_cast<s32>(ct.depth.Value());
        can_rescale = block.depth == 0 && size.height > 288;
        can_downscale = size.height > 512;
    }
}

ImageInfo::ImageInfo(const Maxwell3D::Regs::Zeta& zt, const Maxwell3D::Regs::ZetaSize& zt_size,
                     Tegra::Texture::MsaaMode msaa_mode) noexcept {
    format = ZirerOvod::Surface::PixelFormatFromDepthFormat(zt.format);
    size.width = zt_size.width;
    size.height = zt_size.height;
    resources.levels = 1;
    layer_stride = u64{zt.array_pitch} * 4;
    layer_size = layer_stride;
    samples = static_cast<u32>(NumSamples(msaa_mode));
    block = BlockOf(zt.tile_mode.block_width, zt.tile_mode.block_height, zt.tile_mode.block_depth);
    if (zt.tile_mode.is_pitch_linear) {
        ASSERT(zt.tile_mode.dim_control == Maxwell3D::Regs::TileMode::DimensionControl::DefineArraySize);
        type = ImageType::Linear;
        // Has to follow the assignment of block above, which would otherwise overwrite the pitch
        // in the shared storage. A width of 1280 at 4 bytes gives a pitch of 5120.
        pitch = size.width * ZirerOvod::Surface::BytesPerBlock(format);
        SetPitchLinearFlags(*this);
    } else if (zt.tile_mode.dim_control == Maxwell3D::Regs::TileMode::DimensionControl::DefineDepthSize) {
        ASSERT(zt_size.dim_control == Maxwell3D::Regs::ZetaSize::DimensionControl::ArraySizeIsOne);
        type = ImageType::e3D;
        size.depth = zt_size.depth;
    } else {
        type = ImageType::e2D;
        // There is no minimum height here, unlike for colour render targets.
        can_rescale = block.depth == 0;
        can_downscale = size.height > 512;
        // zt_size.depth counts layers only when the size register does not fix the array at one.
        resources.layers = zt_size.dim_control == Maxwell3D::Regs::ZetaSize::DimensionControl::ArraySizeIsOne
                               ? 1
                               : static_cast<s32>(zt_size.depth.Value());
    }
}

ImageInfo::ImageInfo(const Tegra::Engines::Fermi2D::Surface& config) noexcept {
    UNIMPLEMENTED_IF_MSG(config.layer != 0, "Surface layer is not zero");
    format = ZirerOvod::Surface::PixelFormatFromRenderTargetFormat(config.format);
    if (config.linear == Tegra::Engines::Fermi2D::MemoryLayout::Pitch) {
        type = ImageType::Linear;
        // The width comes from the pitch and not from config.width, so it covers the whole row
        // including any padding.
        size = Extent3D{
            .width = config.pitch / ZirerOvod::Surface::BytesPerBlock(format),
            .height = config.height,
            .depth = 1,
        };
        pitch = config.pitch;
        SetPitchLinearFlags(*this);
        return;
    }
    // No layer stride is calculated on this path. It stays 0, which IsLayerStrideCompatible
    // accepts against any other stride.
    block = BlockOf(config.block_width, config.block_height, config.block_depth);
    // The kind is inferred from the block shape: blocks more than one GOB deep are taken as 3D.
    // The size still has a depth of 1, so a single slice is described.
    type = config.block_depth > 0 ? ImageType::e3D : ImageType::e2D;
    size = Extent3D{.width = config.width, .height = config.height, .depth = 1};
    can_rescale = block.depth == 0 && size.height > 288;
    can_downscale = size.height > 512;
}

ImageInfo::ImageInfo(const Tegra::DMA::ImageOperand& config) noexcept {
    // The operand gives only a texel size, so an unsigned integer format of that size stands in
    // for the real one. Any other size leaves the format Invalid, and SetLayerLayout then leaves
    // the stride and layer size at 0.
    switch (config.bytes_per_pixel) {
    case 1:
        format = PixelFormat::R8_UINT;
        break;
    case 2:
        format = PixelFormat::R8G8_UINT;
        break;
    case 4:
        format = PixelFormat::A8B8G8R8_UINT;
        break;
    case 8:
        format = PixelFormat::R16G16B16A16_UINT;
        break;
    case 16:
        format = PixelFormat::R32G32B32A32_UINT;
        break;
    default:
        UNIMPLEMENTED();
        break;
    }
    block = BlockOf(config.params.block_width, config.params.block_height, config.params.block_depth);
    type = config.params.block_depth > 0 ? ImageType::e3D : ImageType::e2D;
    size = Extent3D{.width = config.width, .height = config.height, .depth = config.depth};
    resources.levels = 1;
    resources.layers = 1;
    samples = 1;
    // Takes the whole object, so it has to run after the format, block, size and counts are set.
    SetLayerLayout(*this);
    can_rescale = block.depth == 0 && size.height > 288;
    can_downscale = size.height > 512;
}

} // namespace VideoCommon
