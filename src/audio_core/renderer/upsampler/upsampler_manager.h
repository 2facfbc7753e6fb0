// Hands out the renderer's upsamplers and takes them back, under its lock.
#pragma once

#include <mutex>
#include <span>

#include "audio_core/renderer/upsampler/upsampler_info.h"

namespace AudioCore::Renderer {

class UpsamplerManager {
public:
    explicit UpsamplerManager(std::span<UpsamplerInfo> infos_) : infos(infos_) {}

    // A free upsampler, now enabled, or none.
    UpsamplerInfo* Allocate();
    void Free(UpsamplerInfo* info);

private:
    std::mutex lock;
    std::span<UpsamplerInfo> infos;
};

} // namespace AudioCore::Renderer
