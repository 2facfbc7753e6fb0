// The reuse census: for every draw, which of its inputs (targets, pipeline,
// constant buffers, resources, vertex and index data, fixed-function
// state) are the same as for the translator's previous draw, counted with
// the translation time of the phase each input costs, into the heavy
// profile's record of the part being translated (t_heavy_reuse and
// t_heavy_phases, heavy_profile.h); without them nothing is counted.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <unordered_map>
#include <utility>
#include <vector>

#include "nvn/commands/draw_profile.h"
#include "nvn/commands/heavy_profile.h"

namespace rt::nvn {

struct DrawRecord;
struct GraphicsPipeline;
struct TargetSet;
struct Translator;

inline constexpr uint32_t kReuseKinds = kHeavyReuseKinds;
// Kinds 0 to 10 are named by the phases; the rest:
inline constexpr uint32_t kReuseCbufsButDrawWords = 11;
inline constexpr uint32_t kReuseC0 = 12;
inline constexpr uint32_t kReuseC2 = 13;
inline constexpr uint32_t kReuseUniforms = 14;
inline constexpr uint32_t kReuseNoGpuWrite = 15;

// The read probe's kinds (0 uniform, 1 vertex, 2 index, 3 texel, 4
// storage buffer) and, per kind, four {reads, bytes} pairs of the heavy
// profile's reuse record (HeavyReuse::reads).
inline constexpr uint32_t kReadKinds = kHeavyReadKinds;
enum ReadStat : uint32_t { kReadsAll = 0, kReadsUnchanged = 1, kReadsChanged = 2, kReadsWindowUnchanged = 3 };

// The read probe of a translation: writes counted per 64 KiB block, and
// the signature of each range (and 128 KiB uniform window) at its last read.
struct ReadProbe {
    uint64_t scanned = 0;
    uint64_t big = 0; // writes of size 0 or at least 16 MiB
    std::unordered_map<uint64_t, uint32_t> block_counts;
    std::map<std::pair<uint64_t, uint64_t>, uint64_t> reads;
    std::unordered_map<uint64_t, uint64_t> windows;
};

// What a translator keeps of its previous draw, and its read probe.
struct ReuseCensus {
    std::array<uint64_t, kReuseKinds> previous{};
    bool has_previous = false;
    std::vector<uint8_t> c0_copy;
    ReadProbe probe;
};

// RT_PROFILE_READS: on when set, not empty and not starting with "0".
bool ProfileReadsOn();
// The signature of the probe's block counts over a range.
uint64_t BlocksSig(const ReadProbe& probe, uint64_t address, uint64_t size);

// The phase totals of the kept phase table now (zeros without one); a
// draw takes them at its start for NoteReuse.
std::array<uint64_t, kProfilePhases> ReusePhaseTotals();

// Counts one draw into the census; called at the end of every draw.
void NoteReuse(Translator& t, const DrawRecord& record, const GraphicsPipeline& pipeline, const TargetSet& targets,
               const std::array<uint64_t, kProfilePhases>& phase_start);

} // namespace rt::nvn
