// Prints the renderer's work-buffer size for each line of parameters read
// from standard input: the work-buffer oracle's C++ side. A line holds
// sample_rate sample_count mixes sub_mixes voices sinks effects perf_frames
// splitter_infos splitter_destinations revision.
#include <cinttypes>
#include <cstdio>

#include "audio_core/renderer/system/system.h"

int main() {
    AudioCore::AudioRendererParameterInternal params{};
    long long destinations = 0;
    while (std::scanf("%u %u %u %u %u %u %u %u %u %lld %u", &params.sample_rate, &params.sample_count,
                      &params.mixes, &params.sub_mixes, &params.voices, &params.sinks, &params.effects,
                      &params.perf_frames, &params.splitter_infos, &destinations, &params.revision) == 11) {
        params.splitter_destinations = static_cast<s32>(destinations);
        std::printf("%" PRIu64 "\n", AudioCore::Renderer::System::GetWorkBufferSize(params));
    }
    return 0;
}
