#include "audio_core/renderer/upsampler/upsampler_manager.h"

namespace AudioCore::Renderer {

UpsamplerInfo* UpsamplerManager::Allocate() {
    std::scoped_lock guard{lock};
    for (auto& info : infos) {
        if (!info.enabled) {
            info.enabled = true;
            info.manager = this;
            return &info;
        }
    }
    return nullptr;
}

void UpsamplerManager::Free(UpsamplerInfo* info) {
    std::scoped_lock guard{lock};
    info->enabled = false;
}

} // namespace AudioCore::Renderer
