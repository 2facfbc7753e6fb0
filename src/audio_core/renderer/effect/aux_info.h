// The aux send and return: two rings in game memory.
#pragma once

#include "audio_core/renderer/effect/effect_info_base.h"

namespace AudioCore::Renderer {

class AuxInfo : public EffectInfoBase {
public:
    AuxInfo() : EffectInfoBase(Type::Aux) {}

    void Update(ErrorInfo& error, const InParameterVersion1& in, const PoolMapper& mapper) override;
    void Update(ErrorInfo& error, const InParameterVersion2& in, const PoolMapper& mapper) override;
    void UpdateForCommandGeneration() override;
    u64 GetWorkbuffer(s32 index) override;
};
static_assert(sizeof(AuxInfo) == sizeof(EffectInfoBase));

} // namespace AudioCore::Renderer
