// The video decoder device's register file and codec selectors.
#pragma once

#include <array>

#include "common/common_types.h"

namespace Tegra::Host1x::NvdecCommon {

enum class VideoCodec : u64 {
    None = 0,
    H264 = 3,
    VP8 = 5,
    VP9 = 9,
};

// One u64 per method number. Address registers hold a GPU address of
// host1x's address space shifted right by 8.
struct NvdecRegisters {
    static constexpr u32 kNumRegisters = 0x200;
    static constexpr u32 kSetCodecId = 128;
    static constexpr u32 kExecute = 192;
    static constexpr u32 kPictureInfoOffset = 257;
    static constexpr u32 kFrameBitstreamOffset = 258;
    static constexpr u32 kLumaOffsets = 268;
    static constexpr u32 kChromaOffsets = 285;
    static constexpr u32 kNumSurfaces = 17;
    static constexpr u32 kVp9EntropyProbsOffset = 368;

    u64 LumaOffset(u32 index) const { return reg_array[kLumaOffsets + index]; }
    u64 ChromaOffset(u32 index) const { return reg_array[kChromaOffsets + index]; }

    std::array<u64, kNumRegisters> reg_array{};
};

} // namespace Tegra::Host1x::NvdecCommon
