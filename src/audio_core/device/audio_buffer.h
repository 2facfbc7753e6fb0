// One buffer of the game's samples as an audio-out session tracks it:
// its span of the session's sample frames, when it was released, where its
// samples lie in guest memory, the game's tag and the size in bytes.
#pragma once

#include "common/common_types.h"

namespace AudioCore {

struct AudioBuffer {
    u64 start_timestamp = 0;
    u64 end_timestamp = 0;
    u64 played_timestamp = 0;
    u64 samples = 0; // guest address of the samples
    u64 tag = 0;
    u64 size = 0;
};
static_assert(sizeof(AudioBuffer) == 48);

} // namespace AudioCore
