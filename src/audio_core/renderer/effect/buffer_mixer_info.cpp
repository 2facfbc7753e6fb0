/*
 * Keeps a buffer mixer slot in step with the game's record: either version copies the 148
 * parameter bytes and clears the error, as no memory is attached.
 */
#include "audio_core/renderer/effect/buffer_mixer_info.h"

namespace AudioCore::Renderer {

void BufferMixerInfo::Update(ErrorInfo& error, const InParameterVersion1& in, const PoolMapper&) {
    TakeCommon(in, sizeof(ZuntBufferMixerParameter));
    error = {};
}

void BufferMixerInfo::Update(ErrorInfo& error, const InParameterVersion2& in, const PoolMapper&) {
    TakeCommon(in, sizeof(ZuntBufferMixerParameter));
    error = {};
}

void BufferMixerInfo::UpdateForCommandGeneration() {
    MarkUsage();
}

} // namespace AudioCore::Renderer
