// Block-linear layout of the GPU's images: bytes are grouped in GOBs (64
// bytes wide, 8 rows high, 512 bytes), GOBs are stacked into blocks
// 2^block_height GOBs high and 2^block_depth GOBs deep, and blocks follow
// each other row by row. These pure functions move whole images and
// rectangles between that layout and the linear (pitch) layout and compute
// the sizes involved. block_height and block_depth are base-2 logarithms.
#pragma once

#include <cstddef>
#include <span>

#include "common/common_types.h"

namespace Tegra::Texture {

// One side of a rectangle copy reached through calls instead of as one
// span, for sides too large to hold whole: Size() bytes, read and written
// in the order the element walk moves them. Elements that follow each
// other on both sides inside one kRunPage-aligned page of each are joined:
// the first moves alone, the rest with one read and one write of at most
// kRunPage bytes. A side must therefore not let further reads and writes
// inside a page it was just read or written in change what the other side
// sees (a side caching pages keeps that page until the next page is asked
// for).
class SubrectSide {
public:
    static constexpr std::size_t kRunPage = 4096;
    // Bytes one rectangle moves between two sides at most (a 64 MiB
    // surface: 4096 x 4096 of 4 bytes), and between two sides sharing memory
    // (8 MiB: only a guest copying a surface onto itself does that); the
    // walk stops there.
    static constexpr u64 kMaxSideBytes = u64{1} << 26;
    static constexpr u64 kMaxSharedSideBytes = u64{1} << 23;
    virtual ~SubrectSide() = default;
    virtual std::size_t Size() const = 0;
    virtual void Read(std::size_t offset, u8* out, std::size_t count) = 0;
    virtual void Write(std::size_t offset, const u8* in, std::size_t count) = 0;
};

inline constexpr u32 kGobSizeXShift = 6; // 64 bytes
inline constexpr u32 kGobSizeYShift = 3; // 8 rows
inline constexpr u32 kGobSizeShift = 9;  // 512 bytes

// Byte offset in a block-linear surface of byte x of row y of slice z, the
// surface's block-linear rows being stride bytes long and height rows high.
u32 BlockLinearOffset(u32 x, u32 y, u32 z, u32 stride, u32 height, u32 block_height, u32 block_depth);

// Whole images: the linear side is packed (rows of bytes_per_pixel x width
// bytes, slices of height rows); the block-linear rows are the width rounded
// up to 2^stride_alignment elements.
void UnswizzleTexture(std::span<u8> output, std::span<const u8> input, u32 bytes_per_pixel, u32 width,
                      u32 height, u32 depth, u32 block_height, u32 block_depth, u32 stride_alignment);
void SwizzleTexture(std::span<u8> output, std::span<const u8> input, u32 bytes_per_pixel, u32 width,
                    u32 height, u32 depth, u32 block_height, u32 block_depth, u32 stride_alignment);

// Rectangles: extent_x elements of line_count lines, at origin_x, origin_y
// of a width x height x depth surface; linear lines are pitch bytes apart,
// linear slices height x pitch bytes. Element sizes 1, 2, 3, 4, 6, 8, 12
// and 16 bytes; any other size is a soft assertion and moves nothing.
void SwizzleSubrect(std::span<u8> output, std::span<const u8> input, u32 bytes_per_pixel, u32 width,
                    u32 height, u32 depth, u32 origin_x, u32 origin_y, u32 extent_x, u32 line_count,
                    u32 block_height, u32 block_depth, u32 pitch);
void UnswizzleSubrect(std::span<u8> output, std::span<const u8> input, u32 bytes_per_pixel, u32 width,
                      u32 height, u32 depth, u32 origin_x, u32 origin_y, u32 extent_x, u32 line_count,
                      u32 block_height, u32 block_depth, u32 pitch);
// The same rectangles between two sides reached through calls; an element
// moves only when it lies wholly inside both sides. With sides_apart (the
// two share no memory, so no read can see a write) reads and writes that
// run on join whatever their pages, a linear row moving in one call. False
// when the walk stopped at kMaxSideBytes (kMaxSharedSideBytes without
// sides_apart), the rest of the rectangle left unmoved.
bool SwizzleSubrect(SubrectSide& output, SubrectSide& input, u32 bytes_per_pixel, u32 width, u32 height,
                    u32 depth, u32 origin_x, u32 origin_y, u32 extent_x, u32 line_count, u32 block_height,
                    u32 block_depth, u32 pitch, bool sides_apart);
bool UnswizzleSubrect(SubrectSide& output, SubrectSide& input, u32 bytes_per_pixel, u32 width, u32 height,
                      u32 depth, u32 origin_x, u32 origin_y, u32 extent_x, u32 line_count, u32 block_height,
                      u32 block_depth, u32 pitch, bool sides_apart);

// Bytes of a surface: linear, or block-linear with rows rounded up to 64
// bytes, height to whole blocks and depth to whole blocks (32-bit result).
u32 CalculateSize(bool tiled, u32 bytes_per_pixel, u32 width, u32 height, u32 depth, u32 block_height,
                  u32 block_depth);

// Byte offset of the GOB holding element (dst_x, dst_y) of a surface one
// block deep.
u32 GetGOBOffset(u32 width, u32 height, u32 dst_x, u32 dst_y, u32 block_height, u32 bytes_per_pixel);

} // namespace Tegra::Texture
