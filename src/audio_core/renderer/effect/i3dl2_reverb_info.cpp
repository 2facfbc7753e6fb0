/*
 * Runs both record versions through the shared channel effect path, with the I3DL2 layout's 76
 * bytes and its state byte at 72.
 */
#include "audio_core/renderer/effect/i3dl2_reverb_info.h"

#include <cstddef>

namespace AudioCore::Renderer {

namespace {

constexpr u32 kStateOffset = offsetof(ZuntI3dl2ReverbParameter, state);

} // namespace

void I3dl2ReverbInfo::Update(ErrorInfo& error, const InParameterVersion1& in, const PoolMapper& mapper) {
    UpdateChannelEffect(error, in, mapper, sizeof(ZuntI3dl2ReverbParameter), kStateOffset);
}

void I3dl2ReverbInfo::Update(ErrorInfo& error, const InParameterVersion2& in, const PoolMapper& mapper) {
    UpdateChannelEffect(error, in, mapper, sizeof(ZuntI3dl2ReverbParameter), kStateOffset);
}

void I3dl2ReverbInfo::UpdateForCommandGeneration() {
    MarkUsage();
    // Marks the parameter consumed; until this runs, a pending 0 or 1 outlives further updates.
    parameter[kStateOffset] = 2;
}

u64 I3dl2ReverbInfo::GetWorkbuffer(s32) {
    // A disabled effect reports 0 even though its buffer stays attached.
    return enabled ? workbuffers[0].GetReference(true) : 0;
}

} // namespace AudioCore::Renderer
