#include "audio_core/renderer/effect/compressor_info.h"

#include <cstddef>

namespace AudioCore::Renderer {

namespace {

constexpr u32 kStateOffset = offsetof(ZuntCompressorParameter, state);

} // namespace

// Version 1 records carry no compressor: the slot stays as it is and the
// error record as the caller set it.
void CompressorInfo::Update(ErrorInfo&, const InParameterVersion1&, const PoolMapper&) {}

void CompressorInfo::Update(ErrorInfo& error, const InParameterVersion2& in, const PoolMapper&) {
    TakeCommon(in, sizeof(ZuntCompressorParameter));
    error = {};
}

void CompressorInfo::UpdateForCommandGeneration() {
    MarkUsage();
    parameter[kStateOffset] = 2;
}

// The compressor attaches no work buffer.
u64 CompressorInfo::GetWorkbuffer(s32) {
    return enabled ? workbuffers[0].GetReference(true) : 0;
}

} // namespace AudioCore::Renderer
