// The capture: the aux send ring alone.
#pragma once

#include "audio_core/renderer/effect/effect_info_base.h"

namespace AudioCore::Renderer {

class CaptureInfo : public EffectInfoBase {
public:
    CaptureInfo() : EffectInfoBase(Type::Capture) {}

    void Update(ErrorInfo& error, const InParameterVersion1& in, const PoolMapper& mapper) override;
    void Update(ErrorInfo& error, const InParameterVersion2& in, const PoolMapper& mapper) override;
    void UpdateForCommandGeneration() override;
    // Unlike the delay's or reverb's, this one depends on the index.
    u64 GetWorkbuffer(s32 index) override;
};
// Slots lie side by side as EffectInfoBase and change class in place, so a field added here would
// run into the next slot.
static_assert(sizeof(CaptureInfo) == sizeof(EffectInfoBase));

} // namespace AudioCore::Renderer
