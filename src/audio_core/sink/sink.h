// What the audio core asks of a host sink: streams between its producers and
// a host device. The runtime supplies the sink (its host sink plays through
// the host's audio device or paces silently).
#pragma once

#include <string>

#include "audio_core/sink/sink_stream.h"
#include "common/common_types.h"

namespace Core {
class System;
}

namespace AudioCore::Sink {

class Sink {
public:
    virtual ~Sink() = default;

    // Removes and destroys the stream; an unknown stream changes nothing.
    virtual void CloseStream(SinkStream* stream) = 0;
    virtual void CloseStreams() = 0;
    // A new stream owned by the sink, paused until its Start.
    virtual SinkStream* AcquireSinkStream(Core::System& system, u32 channels, const std::string& name,
                                          StreamType type) = 0;
    virtual f32 GetDeviceVolume() const = 0;
    virtual void SetDeviceVolume(f32 volume) = 0;
    virtual void SetSystemVolume(f32 volume) = 0;

    u32 device_channels = 2;
    u32 system_channels = 2;
};

} // namespace AudioCore::Sink
