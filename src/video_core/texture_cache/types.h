// The small value types of the texture cache: extents, offsets,
// subresources, the kinds of images and views, and the ids of cached
// objects.
#pragma once

#include "common/common_types.h"
#include "common/slot_vector.h"

namespace VideoCommon {

constexpr u32 MAX_MIP_LEVELS = 16;

// GPU virtual and CPU (device) addresses.
using GPUVAddr = u64;
using VAddr = u64;

// Slot 0 of each slot vector holds the null object.
using ImageId = Common::SlotId;
using ImageViewId = Common::SlotId;
using SamplerId = Common::SlotId;

enum class ImageType : u32 {
    e1D,
    e2D,
    e3D,
    Linear, // a two-dimensional pitch-linear image
    Buffer, // a texel buffer seen as an image
};

enum class ImageViewType : u32 {
    e1D,
    e2D,
    Cube,
    e3D,
    e1DArray,
    e2DArray,
    CubeArray,
    Rect,
    Buffer,
};

struct Extent2D {
    constexpr auto operator<=>(const Extent2D&) const noexcept = default;

    u32 width = 0;
    u32 height = 0;
};

struct Extent3D {
    constexpr auto operator<=>(const Extent3D&) const noexcept = default;

    u32 width = 0;
    u32 height = 0;
    u32 depth = 0;
};

struct Offset2D {
    constexpr auto operator<=>(const Offset2D&) const noexcept = default;

    s32 x = 0;
    s32 y = 0;
};

// A rectangle by two corners; end may lie before start (a mirrored blit).
struct Region2D {
    constexpr auto operator<=>(const Region2D&) const noexcept = default;

    Offset2D start;
    Offset2D end;
};

struct Offset3D {
    constexpr auto operator<=>(const Offset3D&) const noexcept = default;

    s32 x = 0;
    s32 y = 0;
    s32 z = 0;
};

struct SubresourceBase {
    constexpr auto operator<=>(const SubresourceBase&) const noexcept = default;

    s32 level = 0;
    s32 layer = 0;
};

struct SubresourceCount {
    constexpr auto operator<=>(const SubresourceCount&) const noexcept = default;

    s32 levels = 0;
    s32 layers = 0;
};

struct SubresourceRange {
    constexpr auto operator<=>(const SubresourceRange&) const noexcept = default;

    SubresourceBase base;
    SubresourceCount extent;
};

struct SubresourceLayers {
    constexpr auto operator<=>(const SubresourceLayers&) const noexcept = default;

    s32 base_level = 0;
    s32 base_layer = 0;
    s32 num_layers = 0;
};

} // namespace VideoCommon
