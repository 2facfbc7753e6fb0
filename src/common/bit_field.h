// Bit fields of hardware records made of 32-bit words. A record keeps its
// words as `std::array<u32, N> raw` in an anonymous union beside its fields;
// every field is a view of the same words (a common initial sequence), so a
// field reads and writes its bits of the raw words in place:
//
//     union {
//         std::array<u32, 2> raw{};
//         Common::WordBitField<2, 1, 4, 3, Kind> kind; // word 1, bits 4-6
//     };
#pragma once

#include <array>
#include <cstddef>
#include <type_traits>

#include "common/common_types.h"

namespace Common {

template <std::size_t Words, std::size_t Word, std::size_t Position, std::size_t Bits, typename T = u32>
struct WordBitField {
    static_assert(Word < Words && Bits > 0 && Position + Bits <= 32, "field outside its word");

    std::array<u32, Words> words;

    static constexpr u32 MASK = Bits == 32 ? 0xFFFFFFFFu : ((1u << Bits) - 1u);

    constexpr T Value() const {
        const u32 bits = (words[Word] >> Position) & MASK;
        if constexpr (std::is_same_v<T, bool>) {
            return bits != 0;
        } else {
            return static_cast<T>(bits);
        }
    }

    constexpr operator T() const {
        return Value();
    }

    constexpr WordBitField& operator=(T value) {
        const u32 bits = static_cast<u32>(value) & MASK;
        words[Word] = (words[Word] & ~(MASK << Position)) | (bits << Position);
        return *this;
    }
};

// A field of a one-word record.
template <std::size_t Position, std::size_t Bits, typename T = u32>
using BitField = WordBitField<1, 0, Position, Bits, T>;

} // namespace Common
