// The heavy-submission profile: what the submit path and retirement record
// of one traced part for the diagnostics' heavy-submission output, and the
// thread-local pointers through which the Vulkan call timers and the draw
// translation add to the part being translated.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "nvn/driver_timers.h"

namespace rt::nvn {

// The record kinds of the profile: draws (ops 26, 27), dispatches (29, 36)
// and everything else.
inline constexpr uint32_t kHeavyKinds = 3;
// Phase slots that the draw translation numbers within a kind.
inline constexpr uint32_t kHeavyPhases = 16;
using HeavyPhaseTotals = std::array<uint64_t, kHeavyPhases>;

// One dispatch of a heavy part.
struct HeavyDispatch {
    uint32_t record = 0; // index within the part
    uint64_t key = 0;    // compute program key
    int32_t timed = -1;  // index among the part's timed dispatches
    uint64_t writes_before = 0;
    uint64_t writes_after = 0;
    std::array<uint64_t, 7> copy_growth{}; // growth of each copy statistic across it
};

struct HeavyProfile {
    uint8_t on = 0;
    uint64_t translate_ns = 0;
    std::vector<uint32_t> record_ns;
    std::vector<uint32_t> driver_ns;
    std::vector<uint16_t> reuse;
    std::vector<uint8_t> pass_open;
    std::array<HeavyPhaseTotals, kHeavyKinds> phases{};
    DriverTimes driver; // timed Vulkan calls of the part (t_driver points here)
    uint64_t reuse_count = 0;
    std::vector<HeavyDispatch> dispatches;

    // Cleared for a new part; the per-record arrays sized for it.
    void Reset(bool on_now, uint64_t records);
    // The per-record arrays cut back to the records translated.
    void CutTo(uint64_t records);
};

// A write-back compared with the guest bytes it replaced.
struct WriteComparison {
    uint64_t size = 0;
    uint64_t differing = 0;
    uint64_t first = 0;
    uint64_t last = 0;
};

// Null unless a heavy part is being translated on this thread.
extern thread_local HeavyPhaseTotals* t_heavy_phases;
extern thread_local uint64_t* t_heavy_reuse;

// A retired heavy part's GPU times handed to the heavy-submission output.
void HeavyRetired(uint32_t queue, uint64_t submission, uint64_t first_record, double gpu_ms,
                  const HeavyProfile& profile, const std::vector<double>& stretch_ms, uint32_t records_per_stretch,
                  const std::vector<double>& dispatch_ms, const std::vector<uint8_t>& record_classes,
                  const std::vector<WriteComparison>& comparisons);

} // namespace rt::nvn
