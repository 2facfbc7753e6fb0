/*
 * Runs both record versions through the shared channel effect path, which checks the channel
 * counts and attaches one work buffer.
 */
#include "audio_core/renderer/effect/delay_info.h"

#include <cstddef>

namespace AudioCore::Renderer {

namespace {

constexpr u32 kStateOffset = offsetof(ZuntDelayParameter, state);

} // namespace

void DelayInfo::Update(ErrorInfo& error, const InParameterVersion1& in, const PoolMapper& mapper) {
    UpdateChannelEffect(error, in, mapper, sizeof(ZuntDelayParameter), kStateOffset);
}

void DelayInfo::Update(ErrorInfo& error, const InParameterVersion2& in, const PoolMapper& mapper) {
    UpdateChannelEffect(error, in, mapper, sizeof(ZuntDelayParameter), kStateOffset);
}

void DelayInfo::UpdateForCommandGeneration() {
    MarkUsage();
    // 2 marks the parameter as consumed: only from then on does UpdateChannelEffect let the game's
    // state byte in.
    parameter[kStateOffset] = 2;
}

u64 DelayInfo::GetWorkbuffer(s32) {
    return enabled ? workbuffers[0].GetReference(true) : 0;
}

} // namespace AudioCore::Renderer
