/*
 * Compares the 64-bit CityHash functions with Abseil's over generated buffers, and checks the
 * 128-bit ones by changing one byte at a time. The buffers are deterministic, so a failure can be
 * repeated from the length in its message.
 */
#include <string>
#include <vector>

#include <absl/hash/internal/city.h>
#include <gtest/gtest.h>

#include "common/cityhash.h"

namespace {

std::vector<char> Bytes(std::size_t len, unsigned salt) {
    std::vector<char> data(len);
    for (std::size_t i = 0; i < len; ++i) {
        // For length 2 and salt 1 the bytes are 14 + 1 = 15 and 131 + 15 = 146. The length is part
        // of the sum so that a buffer is not just a longer copy of the one before it.
        data[i] = static_cast<char>((i * 131 + len * 7 + salt) & 0xff);
    }
    return data;
}

TEST(CityHash, EmptyInputHashesToK2) {
    EXPECT_EQ(Common::CityHash64("", 0), 0x9ae16a3b2f90404fULL);
    EXPECT_EQ(Common::HashLen0to16("", 0), 0x9ae16a3b2f90404fULL);
}

// Abseil's CityHash (Debian's libabsl) is version 1.1 too: every length
// class 0, 1-3, 4-7, 8-16, 17-32, 33-64 and the 64-byte loop, seeded or not.
TEST(CityHash, SixtyFourBitHashesAgreeWithAbseilOnEveryLengthClass) {
    for (unsigned salt : {1u, 0x5au, 0xffu}) {
        for (std::size_t len = 0; len <= 256; ++len) {
            // At length 0 the vector is empty and data() may be null, so the hashes must not read
            // through it.
            const auto data = Bytes(len, salt);
            ASSERT_EQ(Common::CityHash64(data.data(), len),
                      absl::hash_internal::CityHash64(data.data(), len))
                << "length " << len;
            ASSERT_EQ(Common::CityHash64WithSeed(data.data(), len, 0x1234567890abcdefULL),
                      absl::hash_internal::CityHash64WithSeed(data.data(), len,
                                                              0x1234567890abcdefULL))
                << "length " << len;
            ASSERT_EQ(Common::CityHash64WithSeeds(data.data(), len, 7, 11),
                      absl::hash_internal::CityHash64WithSeeds(data.data(), len, 7, 11))
                << "length " << len;
        }
    }
    const std::string long_text(100000, 'z');
    EXPECT_EQ(Common::CityHash64(long_text.data(), long_text.size()),
              absl::hash_internal::CityHash64(long_text.data(), long_text.size()));
}

// No packaged 128-bit reference: check that the seed and every input byte
// reach the result on both sides of the 128-byte switch to the long path.
TEST(CityHash, OneHundredTwentyEightBitHashesDependOnEveryByteAndTheSeed) {
    // The lengths lie around 16 and 128, and around 144 because CityHash128 takes the first 16
    // bytes of longer input as its seed: 144 leaves 128 for the rest, 143 leaves 127.
    for (std::size_t len : {0u, 1u, 16u, 17u, 127u, 128u, 143u, 144u, 145u, 300u}) {
        auto data = Bytes(len, 3);
        const Common::u128 base = Common::CityHash128(data.data(), len);
        const Common::u128 seeded = Common::CityHash128WithSeed(data.data(), len, {1, 2});
        EXPECT_NE(base, seeded) << "length " << len;
        for (std::size_t i = 0; i < len; ++i) {
            data[i] = static_cast<char>(data[i] ^ 1);
            ASSERT_NE(Common::CityHash128(data.data(), len), base)
                << "length " << len << ", byte " << i;
            // The second flip restores the byte, so each round differs from base in one byte only.
            data[i] = static_cast<char>(data[i] ^ 1);
        }
    }
}

} // namespace
