/*
 * Constructing the core only logs that audio is silent.
 */
#include "stubs/audio_core.h"

#include "rt.h"

namespace AudioCore {

AudioCore::AudioCore(Core::System&) { rt::Log("audio: no host audio (no audio output in this program yet); silent"); }

} // namespace AudioCore
