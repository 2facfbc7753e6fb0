// The default probabilities of the VP9 format, as the decoder's own table
// (Vp9EntropyProbs, 1972 bytes).
#pragma once

#include <array>

#include "common/common_types.h"

namespace Tegra::Decoders {

inline constexpr std::size_t kVp9EntropyProbsSize = 1972;

extern const std::array<u8, kVp9EntropyProbsSize> kVp9DefaultProbs;

} // namespace Tegra::Decoders
