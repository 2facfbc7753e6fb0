// Hands out the renderer's upsamplers and takes them back, under its lock.
// The records and their shared output area live in the renderer's work
// buffer; the manager owns neither.
#pragma once

#include <mutex>
#include <span>

#include "audio_core/renderer/upsampler/upsampler_info.h"

namespace AudioCore::Renderer {

class UpsamplerManager {
public:
    // Samples per channel of one upsampled frame, the output's six slots of
    // them, and where the output starts in the work buffer (after six
    // channels of input) when the work buffer holds it there.
    static constexpr u32 SampleCount = 240;
    static constexpr u32 OutputSize = SampleCount * UpsamplerSlots;
    static constexpr u32 OutputOffset = SampleCount * 6;

    UpsamplerManager(u32 count_, std::span<UpsamplerInfo> infos_, std::span<s32> workbuffer_)
        : count(count_), infos(infos_), workbuffer(workbuffer_) {}
    // Every record may be handed out, with no output area (tests).
    explicit UpsamplerManager(std::span<UpsamplerInfo> infos_)
        : count(static_cast<u32>(infos_.size())), infos(infos_) {}

    // The first free record, now enabled, or none when it lies at or past
    // the count.
    UpsamplerInfo* Allocate();
    // Where every record's output starts: OutputOffset into the work buffer
    // when all six slots fit behind it, else the work buffer's start (a
    // renderer with few mix buffers and one upsampler has less room than
    // OutputOffset + OutputSize); null when not even six slots fit.
    s32* OutputArea() const;
    void Free(UpsamplerInfo* info);

private:
    u32 count;
    std::span<UpsamplerInfo> infos;
    std::span<s32> workbuffer;
    std::mutex lock;
};

} // namespace AudioCore::Renderer
