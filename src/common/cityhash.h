// CityHash version 1.1: fast non-cryptographic 64-bit and 128-bit hashes
// of byte ranges, read as little-endian words. Used for cache keys.
#pragma once

#include <cstddef>
#include <utility>

#include "common/common_types.h"

namespace Common {

// Low half first.
using u128 = std::pair<u64, u64>;

[[nodiscard]] u64 CityHash64(const char* buf, std::size_t len);
[[nodiscard]] u64 CityHash64WithSeed(const char* buf, std::size_t len, u64 seed);
[[nodiscard]] u64 CityHash64WithSeeds(const char* buf, std::size_t len, u64 seed0, u64 seed1);
[[nodiscard]] u128 CityHash128(const char* s, std::size_t len);
[[nodiscard]] u128 CityHash128WithSeed(const char* s, std::size_t len, u128 seed);
// The hash of inputs of 0 to 16 bytes.
[[nodiscard]] u64 HashLen0to16(const char* s, std::size_t len);

} // namespace Common
