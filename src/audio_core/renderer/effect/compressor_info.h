// The compressor: parameters from version 2 records only.
#pragma once

#include "audio_core/renderer/effect/effect_info_base.h"

namespace AudioCore::Renderer {

class CompressorInfo : public EffectInfoBase {
public:
    CompressorInfo() : EffectInfoBase(Type::Compressor) {}

    void Update(ErrorInfo& error, const InParameterVersion1& in, const PoolMapper& mapper) override;
    void Update(ErrorInfo& error, const InParameterVersion2& in, const PoolMapper& mapper) override;
    // Writes 2 into the state byte at offset 52; the next version 2 record copies the game's own
    // byte over it.
    void UpdateForCommandGeneration() override;
    u64 GetWorkbuffer(s32 index) override;
};
// ResetEffect builds this class inside an EffectInfoBase slot, so it may add no fields.
static_assert(sizeof(CompressorInfo) == sizeof(EffectInfoBase));

} // namespace AudioCore::Renderer
