#include "audio_core/renderer/effect/biquad_filter_info.h"

#include <cstddef>

namespace AudioCore::Renderer {

void BiquadFilterInfo::Update(ErrorInfo& error, const InParameterVersion1& in, const PoolMapper&) {
    TakeCommon(in, sizeof(ZuntBiquadFilterParameterVersion1));
    parameter_version2 = false;
    error = {};
}

void BiquadFilterInfo::Update(ErrorInfo& error, const InParameterVersion2& in, const PoolMapper&) {
    TakeCommon(in, sizeof(ZuntBiquadFilterParameterVersion2));
    parameter_version2 = true;
    error = {};
}

// The state byte of the layout the last record used (the generator reads the
// same layout) becomes 2; the coefficients stay as the game sent them.
void BiquadFilterInfo::UpdateForCommandGeneration() {
    MarkUsage();
    const size_t state_offset = parameter_version2 ? offsetof(ZuntBiquadFilterParameterVersion2, state)
                                                   : offsetof(ZuntBiquadFilterParameterVersion1, state);
    parameter[state_offset] = 2;
}

} // namespace AudioCore::Renderer
