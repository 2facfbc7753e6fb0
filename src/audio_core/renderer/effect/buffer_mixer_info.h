// The buffer mixer: pairs of mix buffers with a volume each.
#pragma once

#include "audio_core/renderer/effect/effect_info_base.h"

namespace AudioCore::Renderer {

class BufferMixerInfo : public EffectInfoBase {
public:
    BufferMixerInfo() : EffectInfoBase(Type::Mix) {}

    void Update(ErrorInfo& error, const InParameterVersion1& in, const PoolMapper& mapper) override;
    void Update(ErrorInfo& error, const InParameterVersion2& in, const PoolMapper& mapper) override;
    void UpdateForCommandGeneration() override;
};
static_assert(sizeof(BufferMixerInfo) == sizeof(EffectInfoBase));

} // namespace AudioCore::Renderer
