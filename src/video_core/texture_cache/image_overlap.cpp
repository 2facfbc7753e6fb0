/*
 * Decides how a guest image relates to one already cached, and builds the copies between such
 * images. FindSubresource, IsSubresource and IsSubCopy test whether a candidate lies inside a
 * cached image, while ResolveOverlap works out the start and the level and layer counts of one
 * image that would hold both. An address difference is turned into a level and layer, and sizes
 * are then compared at that level. A failed test gives an empty or false result. Pitch-linear
 * images must be kept away from the block-linear tests, which assert on them.
 */
#include "video_core/texture_cache/image_overlap.h"

#include <algorithm>

#include "common/assert.h"
#include "common/logging/log.h"
#include "video_core/surface.h"
#include "video_core/texture_cache/formatter.h"
#include "video_core/texture_cache/samples_helper.h"
#include "video_core/texture_cache/util.h"

namespace VideoCommon {

namespace {

using ZirerOvod::Surface::BytesPerBlock;
using ZirerOvod::Surface::FormatType;
using ZirerOvod::Surface::GetFormatType;
using ZirerOvod::Surface::IsViewCompatible;

constexpr u32 RoundUpToMultiple(u32 value, u32 alignment) {
    return (value + alignment - 1) / alignment * alignment;
}

// A negative count becomes 0, so the cast cannot turn it into a huge one.
u32 Levels(const ImageInfo& info) {
    return static_cast<u32>(std::max(info.resources.levels, 0));
}

// The level of an image whose offset inside a layer is offset.
std::optional<u32> LevelStartingAt(const ImageInfo& info, u64 offset) {
    // There is only a descriptor here and no ImageBase with a stored table, so the offsets are
    // calculated on each call.
    const LevelArray offsets = CalculateMipLevelOffsets(info);
    const u32 levels = std::min(Levels(info), MAX_MIP_LEVELS);
    for (u32 level = 0; level < levels; ++level) {
        // Only the exact start of a level matches; an offset in the middle of one ends in the
        // empty result.
        if (offsets[level] == offset) {
            return level;
        }
    }
    return std::nullopt;
}

// Whether the candidate's levels and layers (3D: slices) fit in the image
// from base on.
bool FitsFromBase(const ImageInfo& image, const ImageInfo& candidate, SubresourceBase base) {
    // A candidate with 3 levels placed at level 2 needs an image of at least 5 levels.
    if (image.resources.levels < base.level + candidate.resources.levels) {
        return false;
    }
    if (image.type == ImageType::e3D) {
        // The slice count shrinks with the level. Level 1 of an image 32 deep has 16 slices, so a
        // candidate of 4 slices fits at slice 12 but not at slice 13.
        const u32 mip_depth = MipSize(image.size, static_cast<u32>(base.level)).depth;
        return static_cast<s64>(mip_depth) >= static_cast<s64>(base.layer) + candidate.size.depth;
    }
    return image.resources.layers >= base.layer + candidate.resources.layers;
}

std::optional<OverlapResult> ResolveOverlapEqualAddress(const ImageInfo& new_info, GPUVAddr gpu_addr,
                                                        VAddr cpu_addr, const ImageBase& overlap, bool strict_size) {
    const ImageInfo& info = overlap.info;
    if (!IsBlockLinearSizeCompatible(new_info, info, 0, 0, strict_size)) {
        return std::nullopt;
    }
    // Both images begin at level 0 of layer 0, so their block shapes can be compared directly. The
    // merged image takes the larger of each count: 1 level with 6 layers and 5 levels with 1 layer
    // give 5 levels and 6 layers.
    if (new_info.block != info.block) {
        return std::nullopt;
    }
    return OverlapResult{
        .gpu_addr = gpu_addr,
        .cpu_addr = cpu_addr,
        .resources = {.levels = std::max(new_info.resources.levels, info.resources.levels),
                      .layers = std::max(new_info.resources.layers, info.resources.layers)},
    };
}

// The overlap starts inside the new image.
std::optional<OverlapResult> ResolveOverlapRightAddress(const ImageInfo& new_info, GPUVAddr gpu_addr,
                                                        VAddr cpu_addr, const ImageBase& overlap, bool strict_size) {
    const ImageInfo& info = overlap.info;
    // ResolveOverlap calls this only when the overlap has the higher address, so the difference is
    // at least 1 and cannot wrap.
    const u64 diff = overlap.gpu_addr - gpu_addr;
    s32 base_level = 0;
    s32 layers = 1;
    if (new_info.type == ImageType::e3D) {
        const auto slice_offsets = CalculateSliceOffsets(new_info);
        const auto it = std::ranges::find(slice_offsets, diff);
        if (it == slice_offsets.end()) {
            return std::nullopt;
        }
        // The subresource list runs parallel to the slice offsets, so the index found in one
        // selects the level and slice in the other.
        const SubresourceBase base = CalculateSliceSubresources(new_info)[static_cast<size_t>(
            it - slice_offsets.begin())];
        base_level = base.level;
        const u32 mip_depth = MipSize(new_info.size, static_cast<u32>(base.level)).depth;
        // The overlap's slices must all fit in the level they start in. A 3D merge can gain levels
        // but never depth.
        if (static_cast<u64>(base.layer) + info.size.depth > mip_depth) {
            return std::nullopt;
        }
    } else {
        const u64 layers_size = new_info.layer_stride * static_cast<u64>(std::max(new_info.resources.layers, 0));
        // A stride of 0 makes layers_size 0, and since diff is at least 1 the function returns
        // here before dividing by it. An overlap that starts exactly at the end passes and is
        // appended as further layers.
        if (diff > layers_size) {
            return std::nullopt;
        }
        // With a stride of 0x10000 and level 2 at 0xA000, a diff of 0x1A000 gives layer 1 and
        // level 2. An overlap of 3 layers then needs a merged image of at least 4.
        const u64 layer = diff / new_info.layer_stride;
        const std::optional<u32> level = LevelStartingAt(new_info, diff % new_info.layer_stride);
        if (!level) {
            return std::nullopt;
        }
        base_level = static_cast<s32>(*level);
        layers = std::max(new_info.resources.layers, static_cast<s32>(layer) + info.resources.layers);
    }
    // The overlap's level 0 is compared with the level of the new image it starts at, not with the
    // new image's level 0.
    if (!IsBlockLinearSizeCompatible(new_info, info, static_cast<u32>(base_level), 0, strict_size)) {
        return std::nullopt;
    }
    // The block shape can differ between levels, so the shape in use at this level is what has to
    // match the overlap's.
    if (MipBlockSize(new_info, static_cast<u32>(base_level)) != info.block) {
        return std::nullopt;
    }
    return OverlapResult{
        .gpu_addr = gpu_addr,
        .cpu_addr = cpu_addr,
        .resources = {.levels = std::max(new_info.resources.levels, base_level + info.resources.levels),
                      .layers = layers},
    };
}

// The new image starts inside the overlap: level L of the overlap is
// compared with level 0 of the new image, as the block shapes are.
std::optional<OverlapResult> ResolveOverlapLeftAddress(const ImageInfo& new_info, GPUVAddr gpu_addr,
                                                       const ImageBase& overlap, bool strict_size) {
    // An address in the middle of a level, or past the overlap's end, resolves to nothing and
    // rules out a merge.
    const std::optional<SubresourceBase> base = overlap.TryFindBase(gpu_addr);
    if (!base) {
        return std::nullopt;
    }
    const ImageInfo& info = overlap.info;
    const auto level = static_cast<u32>(base->level);
    if (!IsBlockLinearSizeCompatible(info, new_info, level, 0, strict_size)) {
        return std::nullopt;
    }
    if (MipBlockSize(info, level) != new_info.block) {
        return std::nullopt;
    }
    s32 layers = 1;
    if (info.type == ImageType::e3D) {
        const u32 mip_depth = MipSize(info.size, level).depth;
        // The new image has to fit in the slices left at this level, since the merge does not
        // deepen a 3D image.
        if (static_cast<u64>(base->layer) + new_info.size.depth > mip_depth) {
            return std::nullopt;
        }
    } else {
        // The merged image is the overlap, grown by the new image's layers
        // past its end.
        layers = std::max(info.resources.layers, base->layer + new_info.resources.layers);
    }
    // The merged image starts where the overlap starts, so the overlap's addresses are returned.
    // The new image's levels are counted from the base level: 3 levels starting at level 2 need 5.
    return OverlapResult{
        .gpu_addr = overlap.gpu_addr,
        .cpu_addr = overlap.cpu_addr,
        .resources = {.levels = std::max(new_info.resources.levels + base->level, info.resources.levels),
                      .layers = layers},
    };
}

std::pair<int, int> SampleShifts(const ImageInfo& info) {
    return SamplesLog2(static_cast<int>(info.samples));
}

// The product is taken in 64 bits before the shift. A value of 1280 with up_scale 3 and down_shift
// 1 gives 1920; a value of 1 with 1 and 1 would give 0 and is raised to 1, so no extent becomes
// empty.
u32 Scale(u32 value, u32 up_scale, u32 down_shift) {
    return std::max<u32>(static_cast<u32>((u64{value} * up_scale) >> down_shift), 1u);
}

bool IsNonColor(ZirerOvod::Surface::PixelFormat format) {
    return GetFormatType(format) != FormatType::Color;
}

} // namespace

bool IsBlockLinearSizeCompatible(const ImageInfo& lhs, const ImageInfo& rhs, u32 lhs_level, u32 rhs_level,
                                 bool strict_size) noexcept {
    ASSERT(lhs.type != ImageType::Linear);
    ASSERT(rhs.type != ImageType::Linear);
    // Strict mode compares the sizes in texels. Otherwise the sizes are first rounded up to the
    // block layout, so images of slightly different size match when they occupy the same blocks.
    // Depth is not compared in either mode and is left to the callers.
    if (strict_size) {
        const Extent3D lhs_size = MipSize(lhs.size, lhs_level);
        const Extent3D rhs_size = MipSize(rhs.size, rhs_level);
        return lhs_size.width == rhs_size.width && lhs_size.height == rhs_size.height;
    }
    const Extent3D lhs_size = BlockLinearAlignedSize(lhs, lhs_level);
    const Extent3D rhs_size = BlockLinearAlignedSize(rhs, rhs_level);
    return lhs_size.width == rhs_size.width && lhs_size.height == rhs_size.height;
}

bool IsBlockLinearSizeCompatibleBPPRelaxed(const ImageInfo& lhs, const ImageInfo& rhs, u32 lhs_level,
                                           u32 rhs_level) noexcept {
    ASSERT(lhs.type != ImageType::Linear);
    ASSERT(rhs.type != ImageType::Linear);
    const Extent3D lhs_size = MipSize(lhs.size, lhs_level);
    const Extent3D rhs_size = MipSize(rhs.size, rhs_level);
    // Rows are compared in bytes, so the formats may differ: 100 texels of 4 bytes make 400 and 55
    // texels of 8 bytes make 440, and both round up to 448. Heights of 57 and 64 match too, as
    // both round to 64.
    const u64 lhs_row = u64{lhs_size.width} * BytesPerBlock(lhs.format);
    const u64 rhs_row = u64{rhs_size.width} * BytesPerBlock(rhs.format);
    const auto align64 = [](u64 value) { return (value + 63) & ~u64{63}; };
    return align64(lhs_row) == align64(rhs_row) &&
           RoundUpToMultiple(lhs_size.height, 8) == RoundUpToMultiple(rhs_size.height, 8);
}

bool IsPitchLinearSameSize(const ImageInfo& lhs, const ImageInfo& rhs, bool strict_size) noexcept {
    ASSERT(lhs.type == ImageType::Linear);
    ASSERT(rhs.type == ImageType::Linear);
    if (strict_size) {
        return lhs.size.width == rhs.size.width && lhs.size.height == rhs.size.height;
    }
    const Extent2D lhs_size = PitchLinearAlignedSize(lhs);
    const Extent2D rhs_size = PitchLinearAlignedSize(rhs);
    return lhs_size == rhs_size;
}

bool IsLayerStrideCompatible(const ImageInfo& lhs, const ImageInfo& rhs) noexcept {
    // A stride of 0 means that none was set, as for 2D engine surfaces, and is accepted against
    // any other. Different strides still pass if the layer sizes are equal.
    if (lhs.layer_stride == 0 || rhs.layer_stride == 0 || lhs.layer_stride == rhs.layer_stride) {
        return true;
    }
    return lhs.layer_size == rhs.layer_size;
}

// Returns the level and layer at which the candidate sits in the image. The lookup comes first
// because the fit and size tests need its level. The options relax the format, sample and size
// tests separately, while the stride, type and fit tests always apply.
std::optional<SubresourceBase> FindSubresource(const ImageInfo& candidate, const ImageBase& image,
                                               GPUVAddr candidate_addr, RelaxedOptions options, bool broken_views,
                                               bool native_bgr) {
    const std::optional<SubresourceBase> base = image.TryFindBase(candidate_addr);
    if (!base) {
        return std::nullopt;
    }
    const ImageInfo& existing = image.info;
    if (True(options, RelaxedOptions::Format)) {
        // Even with the format relaxed, a 4-byte format does not match an 8-byte one.
        if (BytesPerBlock(existing.format) != BytesPerBlock(candidate.format)) {
            return std::nullopt;
        }
    } else if (!IsViewCompatible(existing.format, candidate.format, broken_views, native_bgr)) {
        return std::nullopt;
    }
    if (!IsLayerStrideCompatible(existing, candidate)) {
        return std::nullopt;
    }
    // FitsFromBase looks only at the cached image's type to choose between slices and layers, so
    // the types must be known to agree before it runs.
    if (existing.type != candidate.type) {
        return std::nullopt;
    }
    if (!True(options, RelaxedOptions::Samples) && existing.samples != candidate.samples) {
        return std::nullopt;
    }
    if (!FitsFromBase(existing, candidate, *base)) {
        return std::nullopt;
    }
    const bool strict_size = !True(options, RelaxedOptions::Size);
    if (!IsBlockLinearSizeCompatible(existing, candidate, static_cast<u32>(base->level), 0, strict_size)) {
        return std::nullopt;
    }
    return base;
}

bool IsSubresource(const ImageInfo& candidate, const ImageBase& image, GPUVAddr candidate_addr,
                   RelaxedOptions options, bool broken_views, bool native_bgr) {
    return FindSubresource(candidate, image, candidate_addr, options, broken_views, native_bgr).has_value();
}

// Looser than IsSubresource: format, type, sample count and layer stride are not compared. The
// start address, the fit from there and the row size in bytes decide.
bool IsSubCopy(const ImageInfo& candidate, const ImageBase& image, GPUVAddr candidate_addr) {
    const std::optional<SubresourceBase> base = image.TryFindBase(candidate_addr);
    if (!base) {
        return false;
    }
    if (!FitsFromBase(image.info, candidate, *base)) {
        return false;
    }
    return IsBlockLinearSizeCompatibleBPPRelaxed(image.info, candidate, static_cast<u32>(base->level), 0);
}

std::optional<OverlapResult> ResolveOverlap(const ImageInfo& new_info, GPUVAddr gpu_addr, VAddr cpu_addr,
                                            const ImageBase& overlap, bool strict_size, bool broken_views,
                                            bool native_bgr) {
    ASSERT(new_info.type != ImageType::Linear);
    ASSERT(overlap.info.type != ImageType::Linear);
    // Stride and format are tested once here, and the three helpers rely on that.
    if (!IsLayerStrideCompatible(new_info, overlap.info)) {
        return std::nullopt;
    }
    if (!IsViewCompatible(overlap.info.format, new_info.format, broken_views, native_bgr)) {
        return std::nullopt;
    }
    // The lower of the two addresses becomes the start of the merged image, which is why each case
    // has its own helper.
    if (gpu_addr == overlap.gpu_addr) {
        return ResolveOverlapEqualAddress(new_info, gpu_addr, cpu_addr, overlap, strict_size);
    }
    if (overlap.gpu_addr > gpu_addr) {
        return ResolveOverlapRightAddress(new_info, gpu_addr, cpu_addr, overlap, strict_size);
    }
    return ResolveOverlapLeftAddress(new_info, gpu_addr, overlap, strict_size);
}

// Gives both sides of a blit the same non-colour format when a cached image calls for it. A
// non-colour source decides for both sides; a non-colour destination does so only if no source
// image was found. With a cached colour source nothing changes, whatever the destination is.
void DeduceBlitImages(ImageInfo& dst_info, ImageInfo& src_info, const ImageBase* dst, const ImageBase* src) {
    if (src != nullptr && IsNonColor(src->info.format)) {
        src_info.format = src->info.format;
        dst_info.format = src->info.format;
        return;
    }
    if (dst != nullptr && src == nullptr && IsNonColor(dst->info.format)) {
        src_info.format = dst->info.format;
        dst_info.format = dst->info.format;
    }
}

// Makes one copy for each level of src, placing it in dst from base on, so level 0 of src lands at
// base.level.
ImageCopies MakeShrinkImageCopies(const ImageInfo& dst, const ImageInfo& src, SubresourceBase base, u32 up_scale,
                                  u32 down_shift) {
    ASSERT(dst.resources.levels >= src.resources.levels);
    const bool is_dst_3d = dst.type == ImageType::e3D;
    if (is_dst_3d) {
        ASSERT(src.type == ImageType::e3D);
        // A 3D source may have only one level, because every copy would use the same z offset and
        // the full source depth.
        ASSERT(src.resources.levels == 1);
    }
    const bool both_2d = src.type == ImageType::e2D && dst.type == ImageType::e2D;
    const auto [samples_x, samples_y] = SampleShifts(dst);
    ImageCopies copies;
    for (s32 level = 0; level < src.resources.levels; ++level) {
        const s32 dst_level = base.level + level;
        // The extent comes from the destination level. Stored sizes count samples, so the shifts
        // turn them back into pixels: 2560x1440 with shifts of 1 and 1 copies 1280x720.
        const Extent3D mip = MipSize(dst.size, static_cast<u32>(dst_level));
        const u32 width = mip.width >> samples_x;
        const u32 height = mip.height >> samples_y;
        ImageCopy& copy = copies.emplace_back();
        copy.src_subresource = {.base_level = level, .base_layer = 0, .num_layers = src.resources.layers};
        // In a 3D destination base.layer is a slice and is reached through the z offset, with the
        // layer fixed at 0. In other types it is an array layer.
        if (is_dst_3d) {
            copy.dst_subresource = {.base_level = dst_level, .base_layer = 0, .num_layers = 1};
            copy.dst_offset = {.x = 0, .y = 0, .z = base.layer};
        } else {
            copy.dst_subresource = {.base_level = dst_level, .base_layer = base.layer,
                                    .num_layers = src.resources.layers};
        }
        // The height is scaled only between 2D images; an up_scale of 2 would otherwise make the
        // height of a 1D image 2 instead of 1.
        copy.extent = {
            .width = Scale(width, up_scale, down_shift),
            .height = both_2d ? Scale(height, up_scale, down_shift) : height,
            .depth = is_dst_3d ? src.size.depth : mip.depth,
        };
    }
    return copies;
}

// Copies each level and layer onto the same place in the other image, so one descriptor serves for
// both sides and the offsets stay at their defaults.
ImageCopies MakeReinterpretImageCopies(const ImageInfo& src, u32 up_scale, u32 down_shift) {
    const auto [samples_x, samples_y] = SampleShifts(src);
    ImageCopies copies;
    for (s32 level = 0; level < src.resources.levels; ++level) {
        const Extent3D mip = MipSize(src.size, static_cast<u32>(level));
        ImageCopy& copy = copies.emplace_back();
        copy.src_subresource = {.base_level = level, .base_layer = 0, .num_layers = src.resources.layers};
        copy.dst_subresource = copy.src_subresource;
        copy.extent = {
            .width = Scale(mip.width >> samples_x, up_scale, down_shift),
            .height = Scale(mip.height >> samples_y, up_scale, down_shift),
            .depth = src.type == ImageType::e3D ? src.size.depth : mip.depth,
        };
    }
    return copies;
}

} // namespace VideoCommon
