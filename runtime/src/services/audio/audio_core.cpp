// The audio core's top object as the runtime builds it: the audio manager,
// the output sink on the host's audio device (when wanted and SDL starts),
// the input sink, which is always paced and silent, and the emulated DSP
// over the output sink. The system shim
// hands out the one instance.
#include "audio_core/audio_core.h"

#include <string>

#include "core/core.h"

#include "rt.h"
#include "services/audio/host_sink.h"
#include "services/audio/sdl_audio.h"

namespace AudioCore {
namespace {

// Starts SDL's audio when host output is wanted; whether it is available.
bool StartHostOutput() {
    if (!rt::audio::HostOutputWanted()) {
        return false;
    }
    std::string error;
    if (!rt::audio::sdl::Init(&error)) {
        rt::Log("audio: no host audio (SDL: %s); silent", error.c_str());
        return false;
    }
    rt::Log("audio: host output through SDL, driver %s", rt::audio::sdl::Driver().c_str());
    return true;
}

} // namespace

AudioCore::AudioCore(Core::System& system) {
    audio_manager.emplace();
    output_sink = std::make_unique<rt::audio::HostSink>(StartHostOutput());
    input_sink = std::make_unique<rt::audio::HostSink>(false);
    adsp.emplace(system, *output_sink);
}

AudioCore::~AudioCore() {
    Shutdown();
    adsp.reset();
    input_sink.reset();
    output_sink.reset();
    audio_manager.reset();
}

void AudioCore::Shutdown() {
    if (audio_manager.has_value()) {
        audio_manager->Shutdown();
    }
}

} // namespace AudioCore

::AudioCore::AudioCore& Core::System::AudioCore() {
    static ::AudioCore::AudioCore audio_core(*this);
    return audio_core;
}
