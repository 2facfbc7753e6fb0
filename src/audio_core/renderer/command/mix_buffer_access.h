// What the DSP commands share: the fixed-point volume arithmetic and the
// way a record's buffer index reaches the processor's mix buffers. Indices
// come from the game's maps and counts, so every command asks here and
// skips a buffer that the list does not have.
#pragma once

#include <cmath>
#include <limits>
#include <span>

#include "common/common_types.h"

namespace AudioCore::ADSP::AudioRenderer {
class CommandListProcessor;
}

namespace AudioCore::Renderer {

// The mix buffer named by a record, or an empty span (logged once per list)
// when the index is outside 0 to buffer count - 1.
std::span<s32> MixBuffer(const ADSP::AudioRenderer::CommandListProcessor& processor, s64 index);

// Float to a signed 64-bit integer, truncating toward zero; out-of-range
// values saturate and NaN gives 0 (the game chooses these values).
inline s64 SaturateToS64(float value) {
    if (std::isnan(value)) {
        return 0;
    }
    if (value >= 9223372036854775808.0f) {
        return std::numeric_limits<s64>::max();
    }
    if (value < -9223372036854775808.0f) {
        return std::numeric_limits<s64>::min();
    }
    return static_cast<s64>(value);
}

// A float volume as a raw fixed-point value with q fraction bits; the
// multiplication is done in float.
inline s64 VolumeToFixed(float volume, u32 q) {
    return SaturateToS64(volume * static_cast<float>(1ULL << q));
}

// Products and sums wrap like the DSP's 64-bit registers.
inline s64 WrappingMul(s64 a, s64 b) {
    return static_cast<s64>(static_cast<u64>(a) * static_cast<u64>(b));
}
inline s64 WrappingAdd(s64 a, s64 b) {
    return static_cast<s64>(static_cast<u64>(a) + static_cast<u64>(b));
}

// A fixed-point sum with q fraction bits back to a sample: the half below
// is rounded by the bit under the point, the result keeps its low 32 bits.
inline s32 NarrowFixed(s64 sum, u32 q) {
    const s64 mask = (s64{1} << (q - 1)) - 1;
    return static_cast<s32>(WrappingAdd(sum, (sum >> 1) & mask) >> q);
}

inline s32 ClampToS16(s32 sample) {
    return sample < -32768 ? -32768 : (sample > 32767 ? 32767 : sample);
}

} // namespace AudioCore::Renderer
