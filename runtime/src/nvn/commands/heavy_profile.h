// The heavy-submission profile: what the submit path and retirement record
// of one traced part for the heavy-submission output (heavy_*.csv), and the
// thread-local pointers through which the Vulkan call timers and the draw
// translation add to the part being translated.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "nvn/commands/driver_timers.h"

namespace rt::nvn {

// The record kinds of the profile: draws (ops 26, 27), dispatches (29, 36)
// and everything else.
inline constexpr uint32_t kHeavyKinds = 3;
// The translation phases and the timed parts within a phase (the draw
// profile's tables); a phase row holds the phase's time, then each part's.
inline constexpr uint32_t kHeavyPhases = 11;
inline constexpr uint32_t kHeavyParts = 18;
using HeavyPhaseRow = std::array<uint64_t, 1 + kHeavyParts>;
using HeavyPhaseTable = std::array<HeavyPhaseRow, kHeavyPhases>;
inline constexpr uint32_t kHeavyReuseKinds = 16;
inline constexpr uint32_t kHeavyReadKinds = 5;
inline constexpr uint32_t kHeavyReadStats = 4;
// Records per stretch of a part (one chunk timestamp each).
inline constexpr uint32_t kHeavyStretch = 32;

// How often a draw's inputs repeat the previous draw's, by reuse kind, and
// the guest reads by read kind and statistic as (reads, bytes).
struct HeavyReuse {
    std::array<uint64_t, kHeavyReuseKinds> all_count{};
    std::array<uint64_t, kHeavyReuseKinds> same_count{};
    std::array<uint64_t, kHeavyReuseKinds> all_ns{};
    std::array<uint64_t, kHeavyReuseKinds> same_ns{};
    std::array<std::array<std::array<uint64_t, 2>, kHeavyReadStats>, kHeavyReadKinds> reads{};
};

// One dispatch record of a profiled part; the six counters from
// write_fills to writes grow across its translation.
struct HeavyDispatch {
    uint32_t record = 0;      // index within the part
    uint64_t hash = 0;        // compute program, 0 when it opened no GPU part
    uint64_t write_fills = 0; // bytes filled into shader-written buffers
    uint64_t read_fills = 0;  // bytes filled for shader reads
    uint64_t gpu_parts = 0;   // of those, bytes copied on the GPU from earlier results
    uint64_t to_device = 0;   // bytes compute shaders write into device memory
    uint64_t from_device = 0; // bytes copied back from device memory
    uint32_t writes = 0;      // shader-written buffers set up
    uint32_t write_first = 0; // the part's write-backs before it
    uint32_t write_end = 0;   // and after it
    int32_t gpu_part = -1;    // its timestamp pair among the part's; -1: none
};

struct HeavyProfile {
    bool on = false;
    uint64_t translate_ns = 0;
    // Per record, saturated.
    std::vector<uint32_t> record_cpu_ns;
    std::vector<uint32_t> record_driver_ns;
    std::vector<uint16_t> record_driver_calls;
    std::vector<uint8_t> record_pass_open;
    std::array<HeavyPhaseTable, kHeavyKinds> phases{};
    HeavyReuse reuse;
    DriverTimes driver; // timed Vulkan calls of the part (t_driver points here)
    std::vector<HeavyDispatch> dispatches;

    // Cleared for a new part of `records` records; on only when asked for
    // and the threshold is above 0, the per-record arrays sized then.
    void Reset(bool on_now, uint64_t records);
    // The per-record arrays cut back to the records translated.
    void CutTo(uint64_t records);
};

// A write-back of a heavy part compared with the guest bytes it replaced.
struct HeavyWrite {
    uint64_t bytes = 0;
    uint64_t changed = 0; // bytes that differed
    uint64_t first = 0;   // offsets of the first and last differing byte
    uint64_t last = 0;
};

// The kind of a record's op: 0 draw, 1 dispatch, 2 other.
uint8_t HeavyKindOf(uint16_t op);

// Null unless a profiled part is being translated on this thread: the
// phase table of the current record's kind, and the part's reuse record.
extern thread_local HeavyPhaseTable* t_heavy_phases;
extern thread_local HeavyReuse* t_heavy_reuse;

// Name tables; "?" past their ends. HeavyReadStatName takes the index of a
// u64 in a read kind's row of eight (pair i / 2).
const char* HeavyKindName(unsigned kind);
const char* HeavyPhaseName(unsigned phase);
const char* HeavyPartName(unsigned part);
const char* HeavyReuseName(unsigned kind);
const char* HeavyReadKindName(unsigned kind);
const char* HeavyReadStatName(unsigned index);

// A retired profiled part: heavy ones (translation or GPU time at the
// threshold) are written to heavy_subs.csv, heavy_stretches.csv and
// heavy_dispatches.csv, the others summed per second of run time.
void HeavyRetired(uint32_t queue, uint64_t submission, uint64_t first, double gpu_ms, const HeavyProfile& profile,
                  const std::vector<double>& stretch_gpu_ms, uint32_t stretch, const std::vector<double>& part_gpu_ms,
                  const std::vector<uint8_t>& kinds, const std::vector<HeavyWrite>& writes);

} // namespace rt::nvn
