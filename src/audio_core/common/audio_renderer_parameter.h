// The game's renderer parameters, 52 bytes as the game sends them when it
// opens a renderer; the renderer's state is sized from these counts.
#pragma once

#include <cstddef>

#include "common/common_types.h"

namespace AudioCore {

struct AudioRendererParameterInternal {
    u32 sample_rate;
    u32 sample_count;
    u32 mixes;
    u32 sub_mixes;
    u32 voices;
    u32 sinks;
    u32 effects;
    u32 perf_frames;
    u8 voice_drop_enabled;
    u8 unused0;
    u8 rendering_device;
    u8 execution_mode;
    u32 splitter_infos;
    s32 splitter_destinations;
    u32 unused1;
    u32 revision;
};
static_assert(sizeof(AudioRendererParameterInternal) == 52);
static_assert(offsetof(AudioRendererParameterInternal, splitter_infos) == 36);
static_assert(offsetof(AudioRendererParameterInternal, revision) == 48);

} // namespace AudioCore
