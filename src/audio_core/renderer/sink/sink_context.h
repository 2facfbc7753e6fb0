// The renderer's sink slots, in its work buffer; the context owns none of it.
#pragma once

#include <new>
#include <span>

#include "audio_core/renderer/sink/sink_info_base.h"
#include "common/common_types.h"

namespace AudioCore::Renderer {

class SinkContext {
public:
    void Initialize(std::span<SinkInfoBase> sinks_, u32 count) {
        sink_infos = sinks_;
        sink_count = count;
    }
    // The slot may have changed class in place since the array was made.
    SinkInfoBase& GetInfo(u32 index) { return *std::launder(&sink_infos[index]); }
    u32 GetCount() const { return sink_count; }

private:
    std::span<SinkInfoBase> sink_infos;
    u32 sink_count{};
};

} // namespace AudioCore::Renderer
