// The audio ports the game connects to, registered at start-up: every
// connection gets a fresh service object.
#include "ipc/service.h"
#include "services/audio/audio_out_service.h"
#include "services/audio/audio_renderer_service.h"
#include "services/audio/hwopus_service.h"

namespace rt::audio {
namespace {

[[maybe_unused]] const bool g_registered = [] {
    RegisterServiceFactory("audout:u", [] { return std::make_shared<AudioOutManager>(); });
    RegisterServiceFactory("audren:u", [] { return std::make_shared<AudioRendererManager>(); });
    RegisterServiceFactory("hwopus", [] { return std::make_shared<HardwareOpusDecoderManager>(); });
    return true;
}();

} // namespace
} // namespace rt::audio
