// CPU decoders of one 4x4 block of the block-compressed formats BC1 to BC7.
//
// Each call decodes the block at `src` into an image `width` texels wide and
// `height` rows high whose texel (x, y) is at `dst` (rows `width` texels
// apart). Texels of the block that fall outside the image are not written.
// Output texels: RGBA8 for BC1, BC2, BC3 and BC7; R8 for BC4; RG8 for BC5;
// RGBA16F for BC6H. The functions keep no state and allocate nothing.
#pragma once

#include <cstddef>
#include <cstdint>

namespace bcn {

void DecodeBc1(const std::uint8_t* src, std::uint8_t* dst, std::size_t x, std::size_t y, std::size_t width,
               std::size_t height);
void DecodeBc2(const std::uint8_t* src, std::uint8_t* dst, std::size_t x, std::size_t y, std::size_t width,
               std::size_t height);
void DecodeBc3(const std::uint8_t* src, std::uint8_t* dst, std::size_t x, std::size_t y, std::size_t width,
               std::size_t height);
void DecodeBc4(const std::uint8_t* src, std::uint8_t* dst, std::size_t x, std::size_t y, std::size_t width,
               std::size_t height, bool is_signed);
void DecodeBc5(const std::uint8_t* src, std::uint8_t* dst, std::size_t x, std::size_t y, std::size_t width,
               std::size_t height, bool is_signed);
// Reserved modes give opaque black (0, 0, 0, 1.0).
void DecodeBc6(const std::uint8_t* src, std::uint8_t* dst, std::size_t x, std::size_t y, std::size_t width,
               std::size_t height, bool is_signed);
// A first byte of 0 names no mode and gives transparent black.
void DecodeBc7(const std::uint8_t* src, std::uint8_t* dst, std::size_t x, std::size_t y, std::size_t width,
               std::size_t height);

} // namespace bcn
