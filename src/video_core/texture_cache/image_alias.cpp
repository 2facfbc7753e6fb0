// Alias links between two cached images over the same guest memory.
#include <algorithm>

#include "common/assert.h"
#include "common/logging/log.h"
#include "video_core/surface.h"
#include "video_core/texture_cache/image_overlap.h"
#include "video_core/texture_cache/util.h"

namespace VideoCommon {

namespace {

// A level's size in blocks of the image's format.
Extent3D LevelBlocks(const ImageInfo& info, u32 level) {
    // Shrinks to the level first, then counts blocks rounded up: a level 10 texels wide with
    // 4-wide blocks has 3. Depth is not divided, as blocks are flat.
    const Extent3D mip = MipSize(info.size, level);
    const u32 tile_width = ZirerOvod::Surface::DefaultBlockWidth(info.format);
    const u32 tile_height = ZirerOvod::Surface::DefaultBlockHeight(info.format);
    return {
        .width = (mip.width + tile_width - 1) / tile_width,
        .height = (mip.height + tile_height - 1) / tile_height,
        .depth = mip.depth,
    };
}

bool IsValidSide(const ImageInfo& info, const SubresourceLayers& subresource, const Offset3D& offset,
                 const Extent3D& extent) {
    if (subresource.base_level < 0 || subresource.base_level >= info.resources.levels) {
        return false;
    }
    // The sum is 64-bit so a large layer count cannot wrap past the check. The range may end
    // exactly at the last layer.
    if (subresource.base_layer < 0 ||
        static_cast<s64>(subresource.base_layer) + subresource.num_layers > info.resources.layers) {
        return false;
    }
    const Extent3D mip = MipSize(info.size, static_cast<u32>(subresource.base_level));
    return s64{offset.x} + extent.width <= mip.width && s64{offset.y} + extent.height <= mip.height &&
           s64{offset.z} + extent.depth <= mip.depth;
}

// Both sides are checked against the same extent, each at its own level and offset.
bool IsValidCopy(const ImageInfo& dst, const ImageInfo& src, const ImageCopy& copy) {
    return IsValidSide(src, copy.src_subresource, copy.src_offset, copy.extent) &&
           IsValidSide(dst, copy.dst_subresource, copy.dst_offset, copy.extent);
}

} // namespace

// Links two images of the same type, where rhs must begin inside lhs. Each side gets a record with
// the other's id and the copies that bring the other's contents into it. On false, neither image
// has been changed.
bool AddImageAlias(ImageBase& lhs, ImageBase& rhs, ImageId lhs_id, ImageId rhs_id) {
    static constexpr auto OPTIONS = RelaxedOptions::Size | RelaxedOptions::Format;
    ASSERT(lhs.info.type == rhs.info.type);
    std::optional<SubresourceBase> base;
    if (lhs.info.type == ImageType::Linear) {
        base = SubresourceBase{.level = 0, .layer = 0};
    } else {
        // Finds which level and layer of lhs begins at the address of rhs. Nothing is found if rhs
        // does not start inside lhs, so the order of the arguments matters.
        base = FindSubresource(rhs.info, lhs, rhs.gpu_addr, OPTIONS, false, true);
    }
    if (!base) {
        LOG_ERROR(HW_GPU, "Image alias should have been flipped");
        return false;
    }
    // Level 0 of rhs pairs with base->level of lhs. If lhs has 10 levels, the base is 3 and rhs
    // has 5, then min(7, 5) = 5 levels are linked.
    const s32 num_levels = std::min(lhs.info.resources.levels - base->level, rhs.info.resources.levels);
    AliasedImage lhs_alias{.copies = {}, .id = rhs_id};
    AliasedImage rhs_alias{.copies = {}, .id = lhs_id};
    // Without the clamp, a negative count would turn into a huge size_t.
    lhs_alias.copies.reserve(static_cast<size_t>(std::max(num_levels, 0)));
    rhs_alias.copies.reserve(static_cast<size_t>(std::max(num_levels, 0)));
    const bool rhs_is_3d = rhs.info.type == ImageType::e3D;
    const bool lhs_is_3d = lhs.info.type == ImageType::e3D;
    for (s32 level = 0; level < num_levels; ++level) {
        const s32 lhs_level = base->level + level;
        const Extent3D lhs_blocks = LevelBlocks(lhs.info, static_cast<u32>(lhs_level));
        const Extent3D rhs_blocks = LevelBlocks(rhs.info, static_cast<u32>(level));
        // Counting in blocks lets formats with different block sizes line up: a 64x64 level with
        // 4x4 blocks and a 16x16 level of single texels both measure 16x16.
        const Extent3D extent{
            .width = std::min(lhs_blocks.width, rhs_blocks.width),
            .height = std::min(lhs_blocks.height, rhs_blocks.height),
            .depth = std::min(lhs_blocks.depth, rhs_blocks.depth),
        };
        s32 num_layers = 1;
        s32 lhs_layer = 0;
        s32 z = 0;
        if (rhs_is_3d) {
            // For 3D images the base layer is a depth slice, so it becomes the z offset and the
            // layer stays 0.
            num_layers = lhs_is_3d ? 1 : std::min(lhs.info.resources.layers - base->layer, 1);
            z = base->layer;
        } else {
            // Takes the layers both have: with 6 in lhs, base layer 2 and 8 in rhs, min(4, 8) = 4
            // are copied, starting at layer 2 of lhs.
            num_layers = std::min(lhs_is_3d ? 1 : lhs.info.resources.layers - base->layer,
                                  rhs.info.resources.layers);
            lhs_layer = base->layer;
        }
        const ImageCopy to_lhs{
            .src_subresource = {.base_level = level, .base_layer = 0, .num_layers = num_layers},
            .dst_subresource = {.base_level = lhs_level, .base_layer = lhs_layer, .num_layers = num_layers},
            .src_offset = {0, 0, 0},
            .dst_offset = {0, 0, z},
            .extent = extent,
        };
        // The same region in the other direction, built from to_lhs so the two cannot drift apart.
        const ImageCopy to_rhs{
            .src_subresource = to_lhs.dst_subresource,
            .dst_subresource = to_lhs.src_subresource,
            .src_offset = to_lhs.dst_offset,
            .dst_offset = to_lhs.src_offset,
            .extent = extent,
        };
        ASSERT_MSG(IsValidCopy(lhs.info, rhs.info, to_lhs), "Invalid RHS to LHS copy");
        ASSERT_MSG(IsValidCopy(rhs.info, lhs.info, to_rhs), "Invalid LHS to RHS copy");
        lhs_alias.copies.push_back(to_lhs);
        rhs_alias.copies.push_back(to_rhs);
    }
    ASSERT(lhs_alias.copies.empty() == rhs_alias.copies.empty());
    // No common level means no copies, and an alias without copies is not recorded.
    if (lhs_alias.copies.empty()) {
        return false;
    }
    // Both records are added together at the end, so a link is never left on one side only.
    lhs.aliases.push_back(std::move(lhs_alias));
    rhs.aliases.push_back(std::move(rhs_alias));
    // Cleared on both sides, as both alias lists have just grown.
    lhs.flags &= ~ImageFlagBits::RescaleVerified;
    rhs.flags &= ~ImageFlagBits::RescaleVerified;
    return true;
}

} // namespace VideoCommon
