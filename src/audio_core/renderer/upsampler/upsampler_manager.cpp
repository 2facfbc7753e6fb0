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
        if (s32* output = OutputArea()) {
            // The same area for every record, as the DSP expects.
            info.samples_per_channel = SampleCount;
            info.samples_buffer = output;
        }
        return &info;
    }
    return nullptr;
}

s32* UpsamplerManager::OutputArea() const {
    // The upsample command writes a slot for each input index below six,
    // whatever the mix-buffer count: the whole six slots must fit.
    if (workbuffer.size() >= OutputOffset + OutputSize) {
        return workbuffer.data() + OutputOffset;
    }
    if (workbuffer.size() >= OutputSize) {
        return workbuffer.data();
    }
    return nullptr;
}

void UpsamplerManager::Free(UpsamplerInfo* info) {
    std::scoped_lock guard{lock};
    info->enabled = false;
}

} // namespace AudioCore::Renderer
