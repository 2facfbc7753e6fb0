// Pieces shared by the block decoders: a little-endian bit reader over one
// block and the clipped store of a block's texels into the output image.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>

namespace bcn::detail {

// Reads fields of a 16-byte block from bit 0 upwards.
class BlockBits {
public:
    explicit BlockBits(const std::uint8_t* block) {
        for (int i = 0; i < 8; ++i) {
            low |= std::uint64_t{block[i]} << (8 * i);
            high |= std::uint64_t{block[8 + i]} << (8 * i);
        }
    }

    std::uint32_t Read(unsigned count) {
        std::uint32_t value = 0;
        for (unsigned i = 0; i < count; ++i) {
            value |= Bit(position++) << i;
        }
        return value;
    }

    unsigned Position() const {
        return position;
    }

private:
    std::uint32_t Bit(unsigned index) const {
        if (index >= 128) {
            return 0;
        }
        const std::uint64_t word = index < 64 ? low : high;
        return static_cast<std::uint32_t>((word >> (index & 63)) & 1);
    }

    std::uint64_t low = 0;
    std::uint64_t high = 0;
    unsigned position = 0;
};

// Calls texel(i, j, out) for every texel (i, j) of the block that lies inside
// the image, `out` pointing at its place in the output.
template <std::size_t TexelBytes, typename TexelFn>
void StoreBlock(std::uint8_t* dst, std::size_t x, std::size_t y, std::size_t width, std::size_t height,
                TexelFn&& texel) {
    if (x >= width || y >= height) {
        return;
    }
    const std::size_t columns = std::min<std::size_t>(4, width - x);
    const std::size_t rows = std::min<std::size_t>(4, height - y);
    for (std::size_t j = 0; j < rows; ++j) {
        for (std::size_t i = 0; i < columns; ++i) {
            texel(i, j, dst + (j * width + i) * TexelBytes);
        }
    }
}

} // namespace bcn::detail
