/*
 * Sends both record versions through the shared ring update with the return ring switched off, so
 * work buffer 0 is the one it attaches.
 */
#include "audio_core/renderer/effect/capture_info.h"

namespace AudioCore::Renderer {

namespace {

constexpr bool kWithReturnRing = false;

} // namespace

void CaptureInfo::Update(ErrorInfo& error, const InParameterVersion1& in, const PoolMapper& mapper) {
    UpdateRingEffect(error, in, mapper, kWithReturnRing);
}

void CaptureInfo::Update(ErrorInfo& error, const InParameterVersion2& in, const PoolMapper& mapper) {
    UpdateRingEffect(error, in, mapper, kWithReturnRing);
}

void CaptureInfo::UpdateForCommandGeneration() {
    MarkUsage();
}

// An index other than 0 or 1 gives 0; the enabled flag plays no part here.
u64 CaptureInfo::GetWorkbuffer(s32 index) {
    if (index != 0 && index != 1) {
        return 0;
    }
    return workbuffers[static_cast<size_t>(index)].GetReference(true);
}

} // namespace AudioCore::Renderer
