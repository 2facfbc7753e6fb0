// Layout arithmetic of guest images: how many bytes an image covers in
// guest memory, where each level, layer and 3D slice begins, how large its
// host copies are once unswizzled or converted, and which block-linear
// block shape each level really uses.
//
// Every size and offset is computed in 64 bits and saturates at the u64
// maximum instead of wrapping: guest descriptors can describe images far
// past 4 GiB, and such an image must be seen as too large (see
// FitsGuestAddressSpace), never handed out with a wrapped size.
#pragma once

#include <array>
#include <limits>

#include <boost/container/small_vector.hpp>

#include "common/common_types.h"
#include "video_core/surface.h"
#include "video_core/texture_cache/image_info.h"
#include "video_core/texture_cache/types.h"

namespace VideoCommon {

using LevelArray = std::array<u64, MAX_MIP_LEVELS>;

// The largest image layout the cache keeps: sizes and offsets of guest
// images are 32-bit.
inline constexpr u64 MAX_GUEST_SIZE = std::numeric_limits<u32>::max();

[[nodiscard]] constexpr bool FitsGuestAddressSpace(u64 size) noexcept {
    return size <= MAX_GUEST_SIZE;
}

[[nodiscard]] Extent3D MipSize(Extent3D size, u32 level);

// The block shape (log2 GOBs) that a level really uses.
[[nodiscard]] Extent3D MipBlockSize(const ImageInfo& info, u32 level);

[[nodiscard]] LevelArray CalculateMipLevelSizes(const ImageInfo& info) noexcept;
[[nodiscard]] LevelArray CalculateMipLevelOffsets(const ImageInfo& info) noexcept;

[[nodiscard]] u64 CalculateLayerSize(const ImageInfo& info) noexcept;
[[nodiscard]] u64 CalculateLayerStride(const ImageInfo& info) noexcept;

[[nodiscard]] u64 CalculateGuestSizeInBytes(const ImageInfo& info) noexcept;
[[nodiscard]] u64 CalculateUnswizzledSizeBytes(const ImageInfo& info) noexcept;
[[nodiscard]] u64 CalculateConvertedSizeBytes(const ImageInfo& info) noexcept;
[[nodiscard]] u32 ConvertedBytesPerBlock(ZirerOvod::Surface::PixelFormat format) noexcept;

// Log2 of the row alignment, in blocks, of a level's swizzle.
[[nodiscard]] u32 CalculateLevelStrideAlignment(const ImageInfo& info, u32 level);

// 3D images: one entry per slice of every level, level by level.
[[nodiscard]] boost::container::small_vector<u64, 16> CalculateSliceOffsets(const ImageInfo& info);
[[nodiscard]] boost::container::small_vector<SubresourceBase, 16> CalculateSliceSubresources(
    const ImageInfo& info);
[[nodiscard]] u32 NumSlices(const ImageInfo& info) noexcept;

// A level's extent in blocks, padded to whole block-linear blocks.
[[nodiscard]] Extent3D BlockLinearAlignedSize(const ImageInfo& info, u32 level);
// Width (padded to 32 bytes) and height of a pitch-linear image in blocks.
[[nodiscard]] Extent2D PitchLinearAlignedSize(const ImageInfo& info);

} // namespace VideoCommon
