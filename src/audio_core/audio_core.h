// The audio core's top object: the audio manager and the output and input
// sinks and the emulated DSP over the output sink. One per process,
// reached through Core::System::AudioCore(); the runtime builds it (its
// constructor decides whether the host's audio device is used).
#pragma once

#include <memory>
#include <optional>

#include "audio_core/adsp/adsp.h"
#include "audio_core/audio_manager.h"
#include "audio_core/sink/sink.h"

namespace Core {
class System;
}

namespace AudioCore {

class AudioCore {
public:
    explicit AudioCore(Core::System& system);
    ~AudioCore();
    AudioCore(const AudioCore&) = delete;
    AudioCore& operator=(const AudioCore&) = delete;

    // The constructor made the sinks.
    void CreateSinks() {}
    void Shutdown();

    AudioManager& GetAudioManager() { return *audio_manager; }
    Sink::Sink& GetOutputSink() { return *output_sink; }
    Sink::Sink& GetInputSink() { return *input_sink; }
    ::AudioCore::ADSP::ADSP& ADSP() { return *adsp; }

private:
    std::optional<AudioManager> audio_manager;
    std::unique_ptr<Sink::Sink> output_sink;
    std::unique_ptr<Sink::Sink> input_sink;
    std::optional<::AudioCore::ADSP::ADSP> adsp;
};

} // namespace AudioCore
