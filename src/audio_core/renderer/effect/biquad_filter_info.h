// The biquad filter: its parameter in the layout of the record version.
#pragma once

#include "audio_core/renderer/effect/effect_info_base.h"

namespace AudioCore::Renderer {

class BiquadFilterInfo : public EffectInfoBase {
public:
    BiquadFilterInfo() : EffectInfoBase(Type::BiquadFilter) {}

    void Update(ErrorInfo& error, const InParameterVersion1& in, const PoolMapper& mapper) override;
    void Update(ErrorInfo& error, const InParameterVersion2& in, const PoolMapper& mapper) override;
    void UpdateForCommandGeneration() override;
};
static_assert(sizeof(BiquadFilterInfo) == sizeof(EffectInfoBase));

} // namespace AudioCore::Renderer
