// A sink copying chosen mix buffers as 16-bit samples into a ring in the
// game's memory.
#pragma once

#include "audio_core/renderer/sink/sink_info_base.h"

namespace AudioCore::Renderer {

class CircularBufferSinkInfo : public SinkInfoBase {
public:
    using Parameter = ZuntCircularBufferSinkParameter;

    CircularBufferSinkInfo() : SinkInfoBase(Type::CircularBufferSink) {}

    void CleanUp() override;
    void Update(ErrorInfo& error, OutStatus& out, const InParameter& in, const PoolMapper& mapper) override;
    void UpdateForCommandGeneration() override;
};
static_assert(sizeof(CircularBufferSinkInfo) == sizeof(SinkInfoBase));

} // namespace AudioCore::Renderer
