/*
 * Adds an input to an output while the volume moves by a fixed step per sample, and decides which
 * precisions the mix and volume commands accept.
 */
#include "audio_core/renderer/command/mix/mix_ramp.h"

#include <algorithm>

#include "audio_core/renderer/command/mix_buffer_access.h"

namespace AudioCore::Renderer {

template <u32 Q>
s32 ApplyMixRamp(std::span<s32> output, std::span<const s32> input, f32 volume, f32 ramp, u32 count) {
    s64 fixed_volume = VolumeToFixed(volume, Q);
    const s64 fixed_ramp = ramp == 0.0f ? 0 : VolumeToFixed(ramp, Q);
    const size_t n = std::min<size_t>({count, output.size(), input.size()});
    s64 product = 0;
    for (size_t i = 0; i < n; ++i) {
        product = WrappingMul(input[i], fixed_volume);
        output[i] = NarrowFixed(WrappingAdd(s64{output[i]} << Q, product), Q);
        // Stepping after use means volume 0 with ramp 0.25 applies 0, 0.25, 0.5, 0.75 over 4
        // samples.
        fixed_volume = WrappingAdd(fixed_volume, fixed_ramp);
    }
    return n == 0 ? 0 : NarrowFixed(product, Q);
}

// Other files can link only to these variants, so keep them matched with IsSupportedPrecision.
template s32 ApplyMixRamp<15>(std::span<s32>, std::span<const s32>, f32, f32, u32);
template s32 ApplyMixRamp<23>(std::span<s32>, std::span<const s32>, f32, f32, u32);

bool IsSupportedPrecision(u8 precision) {
    return precision == 15 || precision == 23;
}

} // namespace AudioCore::Renderer
