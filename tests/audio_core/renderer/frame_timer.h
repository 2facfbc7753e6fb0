// Timing of audio frames for the DSP benchmarks, and their named reference:
// a plain loop adding the same stereo samples with a volume (no decoding,
// no resampling, no command list).
#pragma once

#include <algorithm>
#include <chrono>
#include <vector>

#include "common/common_types.h"

namespace FrameTimer {

struct Stats {
    double mean_us;
    double p99_us;
};

// Mean and 99th percentile of per-frame times in microseconds.
inline Stats Summarise(std::vector<double> us) {
    std::sort(us.begin(), us.end());
    double sum = 0;
    for (double v : us) sum += v;
    return {sum / static_cast<double>(us.size()), us[us.size() * 99 / 100]};
}

inline double MicrosecondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count();
}

template <typename F>
Stats Time(u32 frames, F&& frame) {
    std::vector<double> us;
    us.reserve(frames);
    for (u32 f = 0; f < frames; ++f) {
        const auto start = std::chrono::steady_clock::now();
        frame();
        us.push_back(MicrosecondsSince(start));
    }
    return Summarise(std::move(us));
}

// Adds voices x 2 channels of samples_per_frame samples of an interleaved
// stereo wave into a stereo mix at volume 1/4, frame after frame.
struct PlainMix {
    const std::vector<s16>& wave;
    u32 voices;
    u32 samples_per_frame;
    std::vector<s32> mix = std::vector<s32>(2 * size_t{samples_per_frame});
    size_t position = 0;

    void Frame() {
        std::fill(mix.begin(), mix.end(), 0);
        for (u32 v = 0; v < voices * 2; ++v) {
            for (u32 i = 0; i < samples_per_frame; ++i) {
                mix[(v % 2) * samples_per_frame + i] += wave[(position + i * 2 + v % 2) % wave.size()] / 4;
            }
        }
        position = (position + size_t{samples_per_frame} * 2) % wave.size();
    }
};

} // namespace FrameTimer
