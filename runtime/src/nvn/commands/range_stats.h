// Range statistics (RT_NVN_RANGE_STATS): how much of what a frame copies
// for its draws was already copied, at the same or another address, in
// the frames just before. Four frames of history and a sampled frame are
// kept out of every 60; the comparison is logged at the next frame 0.
#pragma once

#include <cstdint>

namespace rt::nvn {

// RT_NVN_RANGE_STATS: on when set, not empty and not starting with "0".
bool RangeStatsOn();

// Notes one copied read of the current frame (rt::perf::Frames).
void RangeStatsNote(uint64_t address, uint64_t size, bool with_gpu_parts);
// The same for a given frame number (the tests' entry).
void RangeStatsNoteAt(uint64_t frame, uint64_t address, uint64_t size, bool with_gpu_parts);

} // namespace rt::nvn
