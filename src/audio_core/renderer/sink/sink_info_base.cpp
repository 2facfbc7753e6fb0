/*
 * Changes a sink slot's class in place, and gives a free slot its update, which only clears the
 * status and error.
 */
#include "audio_core/renderer/sink/sink_info_base.h"

#include <memory>
#include <new>

#include "audio_core/renderer/sink/circular_buffer_sink_info.h"
#include "audio_core/renderer/sink/device_sink_info.h"
#include "common/logging/log.h"

namespace AudioCore::Renderer {

void SinkInfoBase::Update(ErrorInfo& error, OutStatus& out, const InParameter&, const PoolMapper&) {
    out = {};
    error = {};
}

SinkInfoBase& RebuildSink(SinkInfoBase* slot, u8 type) {
    // The old class cleans up first: the new object starts with zeroed state, and an upsampler
    // still referenced there would be lost.
    std::launder(slot)->CleanUp();
    auto rebuild = [slot]<typename T>() -> SinkInfoBase& {
        // The new object takes over the old one's storage, so callers go on with the returned
        // reference.
        std::destroy_at(std::launder(slot));
        return *std::construct_at(reinterpret_cast<T*>(slot));
    };
    switch (static_cast<SinkInfoBase::Type>(type)) {
    case SinkInfoBase::Type::Invalid:
        return rebuild.operator()<SinkInfoBase>();
    case SinkInfoBase::Type::DeviceSink:
        return rebuild.operator()<DeviceSinkInfo>();
    case SinkInfoBase::Type::CircularBufferSink:
        return rebuild.operator()<CircularBufferSinkInfo>();
    }
    LOG_ERROR(Service_Audio, "Invalid sink type {}", type);
    return *std::launder(slot);
}

} // namespace AudioCore::Renderer
