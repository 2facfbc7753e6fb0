// A sink handing chosen mix buffers to the host audio device.
#pragma once

#include "audio_core/renderer/sink/sink_info_base.h"

namespace AudioCore::Renderer {

class DeviceSinkInfo : public SinkInfoBase {
public:
    using Parameter = ZuntDeviceSinkParameter;

    DeviceSinkInfo() : SinkInfoBase(Type::DeviceSink) {}

    void CleanUp() override;
    void Update(ErrorInfo& error, OutStatus& out, const InParameter& in, const PoolMapper& mapper) override;
};
static_assert(sizeof(DeviceSinkInfo) == sizeof(SinkInfoBase));

} // namespace AudioCore::Renderer
