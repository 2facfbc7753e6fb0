#include "audio_core/renderer/upsampler/upsampler_manager.h"

namespace AudioCore::Renderer {

UpsamplerInfo* UpsamplerManager::Allocate() {
    std::scoped_lock guard{lock};
    if (count == 0) {
        return nullptr;
    }
    for (size_t index = 0; index < infos.size(); ++index) {
        auto& info = infos[index];
        if (info.enabled) {
            continue;
        }
        if (index >= count) {
            return nullptr;
        }
        info.manager = this;
        info.enabled = true;
        if (!workbuffer.empty()) {
            // The same area for every record, as the DSP expects.
            info.samples_per_channel = SampleCount;
            info.samples_buffer = workbuffer.data() + OutputOffset;
        }
        return &info;
    }
    return nullptr;
}

void UpsamplerManager::Free(UpsamplerInfo* info) {
    std::scoped_lock guard{lock};
    info->enabled = false;
}

} // namespace AudioCore::Renderer
