// The reverb: a channel effect with a work buffer.
#pragma once

#include "audio_core/renderer/effect/effect_info_base.h"

namespace AudioCore::Renderer {

class ReverbInfo : public EffectInfoBase {
public:
    ReverbInfo() : EffectInfoBase(Type::Reverb) {}

    void Update(ErrorInfo& error, const InParameterVersion1& in, const PoolMapper& mapper) override;
    void Update(ErrorInfo& error, const InParameterVersion2& in, const PoolMapper& mapper) override;
    // Must run after Update for a list: it derives the usage from the enabled flag that Update
    // stored.
    void UpdateForCommandGeneration() override;
    u64 GetWorkbuffer(s32 index) override;
};
// Keeps the class the size of a slot, since ResetEffect constructs it in place.
static_assert(sizeof(ReverbInfo) == sizeof(EffectInfoBase));

} // namespace AudioCore::Renderer
