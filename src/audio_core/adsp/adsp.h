// The emulated audio DSP: the renderer app and the Opus app, each on host
// threads of its own, reached by their clients only through mailboxes.
#pragma once

#include <functional>
#include <optional>

#include "audio_core/adsp/apps/audio_renderer/audio_renderer.h"
#include "audio_core/adsp/apps/opus/opus_decoder.h"

namespace AudioCore::ADSP {

class ADSP {
public:
    // Builds both apps and starts the Opus app. before_opus_start runs on
    // the Opus app just before its start handshake (tests disturb it).
    ADSP(Core::System& system, Sink::Sink& sink,
         const std::function<void(OpusDecoder::OpusDecoder&)>& before_opus_start = {});
    // The Opus app first, then the renderer app.
    ~ADSP();
    ADSP(const ADSP&) = delete;
    ADSP& operator=(const ADSP&) = delete;

    AudioRenderer::AudioRenderer& AudioRenderer() { return *audio_renderer; }
    OpusDecoder::OpusDecoder& OpusDecoder() { return *opus_decoder; }

private:
    std::optional<AudioRenderer::AudioRenderer> audio_renderer;
    std::optional<OpusDecoder::OpusDecoder> opus_decoder;
};

} // namespace AudioCore::ADSP
