/*
 * Runs both record versions through the shared channel effect path, with the reverb layout's 68
 * bytes and its state byte at 64.
 */
#include "audio_core/renderer/effect/reverb_info.h"

#include <cstddef>

namespace AudioCore::Renderer {

namespace {

constexpr u32 kStateOffset = offsetof(ZuntReverbParameter, state);

} // namespace

void ReverbInfo::Update(ErrorInfo& error, const InParameterVersion1& in, const PoolMapper& mapper) {
    UpdateChannelEffect(error, in, mapper, sizeof(ZuntReverbParameter), kStateOffset);
}

void ReverbInfo::Update(ErrorInfo& error, const InParameterVersion2& in, const PoolMapper& mapper) {
    UpdateChannelEffect(error, in, mapper, sizeof(ZuntReverbParameter), kStateOffset);
}

void ReverbInfo::UpdateForCommandGeneration() {
    MarkUsage();
    // Marks the parameter consumed, which lets the next record's state byte replace it.
    parameter[kStateOffset] = 2;
}

u64 ReverbInfo::GetWorkbuffer(s32) {
    // The index is ignored, as there is one buffer.
    return enabled ? workbuffers[0].GetReference(true) : 0;
}

} // namespace AudioCore::Renderer
