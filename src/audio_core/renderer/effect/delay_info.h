// The delay: a channel effect with a work buffer.
#pragma once

#include "audio_core/renderer/effect/effect_info_base.h"

namespace AudioCore::Renderer {

class DelayInfo : public EffectInfoBase {
public:
    DelayInfo() : EffectInfoBase(Type::Delay) {}

    void Update(ErrorInfo& error, const InParameterVersion1& in, const PoolMapper& mapper) override;
    void Update(ErrorInfo& error, const InParameterVersion2& in, const PoolMapper& mapper) override;
    void UpdateForCommandGeneration() override;
    u64 GetWorkbuffer(s32 index) override;
};
static_assert(sizeof(DelayInfo) == sizeof(EffectInfoBase));

} // namespace AudioCore::Renderer
