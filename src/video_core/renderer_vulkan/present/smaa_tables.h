// What every morphological anti-aliasing pass shares: the area and search
// lookup tables (the reference's textures, kept in smaa_data/) and the
// SPIR-V of the three passes (edge detection, blending weights,
// neighbourhood blending). The vertex stages take no push constants: they
// read the target's size from the texture at binding 0.
#pragma once

#include <array>
#include <span>

#include "common/common_types.h"

namespace Vulkan {

inline constexpr u32 kSmaaAreaWidth = 160;
inline constexpr u32 kSmaaAreaHeight = 560;  // R8G8: 179,200 bytes
inline constexpr u32 kSmaaSearchWidth = 64;
inline constexpr u32 kSmaaSearchHeight = 16; // R8: 1,024 bytes
inline constexpr size_t kSmaaPasses = 3;

extern const std::array<u8, kSmaaAreaWidth * kSmaaAreaHeight * 2> areaTexBytes;
extern const std::array<u8, kSmaaSearchWidth * kSmaaSearchHeight> searchTexBytes;

// The vertex and fragment modules of pass 0, 1 or 2.
std::span<const u32> SmaaVertexShader(size_t pass);
std::span<const u32> SmaaFragmentShader(size_t pass);

} // namespace Vulkan
