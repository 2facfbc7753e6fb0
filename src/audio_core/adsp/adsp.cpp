/*
 * Brings up the Opus app with a mailbox handshake, while the renderer app is only constructed
 * here; a failed handshake is logged and construction carries on, so both apps exist either way.
 */
#include "audio_core/adsp/adsp.h"

#include "common/logging/log.h"

namespace AudioCore::ADSP {

ADSP::ADSP(Core::System& system, Sink::Sink& sink,
           const std::function<void(OpusDecoder::OpusDecoder&)>& before_opus_start) {
    audio_renderer.emplace(system, sink);
    opus_decoder.emplace(system);
    if (before_opus_start) {
        before_opus_start(*opus_decoder);
    }
    opus_decoder->Send(Direction::Dsp, OpusDecoder::StartRequest);
    if (opus_decoder->Receive(Direction::Host) != OpusDecoder::StartOK) {
        LOG_ERROR(Service_Audio, "OpusDecoder failed to initialize.");
    }
}

ADSP::~ADSP() {
    opus_decoder.reset();
    audio_renderer.reset();
}

} // namespace AudioCore::ADSP
