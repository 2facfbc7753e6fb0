// The light limiter: a work buffer and statistics in the result state.
#pragma once

#include "audio_core/renderer/effect/effect_info_base.h"

namespace AudioCore::Renderer {

class LightLimiterInfo : public EffectInfoBase {
public:
    LightLimiterInfo() : EffectInfoBase(Type::LightLimiter) {}

    void Update(ErrorInfo& error, const InParameterVersion1& in, const PoolMapper& mapper) override;
    void Update(ErrorInfo& error, const InParameterVersion2& in, const PoolMapper& mapper) override;
    // Also clears the statistics reset byte, besides setting the state to 2.
    void UpdateForCommandGeneration() override;
    u64 GetWorkbuffer(s32 index) override;
    // Writes the neutral statistics, six zeros and six ones, into the first 48 bytes.
    void InitializeResultState(EffectResultState& result) override;
    // The context calls this with the CPU's state as destination and the DSP's as source.
    void UpdateResultState(EffectResultState& destination, EffectResultState& source) override;
};
// The class must fit the slot it is built in.
static_assert(sizeof(LightLimiterInfo) == sizeof(EffectInfoBase));

} // namespace AudioCore::Renderer
