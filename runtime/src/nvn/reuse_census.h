// The reuse census: for every draw, which of its inputs (targets, pipeline,
// constant buffers, resources, vertex and index data, fixed-function
// state) are the same as for the translator's previous draw, counted with
// the translation time of the phase each input costs. The heavy profile
// points the two thread-local pointers at its record of the part being
// translated; without them nothing is counted.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "nvn/draw_profile.h"

namespace rt::nvn {

struct DrawRecord;
struct GraphicsPipeline;
struct TargetSet;
struct Translator;

inline constexpr uint32_t kReuseKinds = 16;
// Kinds 0 to 10 are named by the phases; the rest:
inline constexpr uint32_t kReuseCbufsButDrawWords = 11;
inline constexpr uint32_t kReuseC0 = 12;
inline constexpr uint32_t kReuseC2 = 13;
inline constexpr uint32_t kReuseUniforms = 14;
inline constexpr uint32_t kReuseNoGpuWrite = 15;

// Per kind: draws counted, draws whose input was the same, and the time
// of the kind's phase over each.
struct ReuseCounts {
    std::array<uint64_t, kReuseKinds> all_count{};
    std::array<uint64_t, kReuseKinds> same_count{};
    std::array<uint64_t, kReuseKinds> all_ns{};
    std::array<uint64_t, kReuseKinds> same_ns{};
};

// Null unless a census is kept for the record being translated (with
// t_reuse_phases, draw_profile.h).
extern thread_local ReuseCounts* t_reuse_counts;

// What a translator keeps of its previous draw.
struct ReuseCensus {
    std::array<uint64_t, kReuseKinds> previous{};
    bool has_previous = false;
    std::vector<uint8_t> c0_copy;
};

// The phase totals of the kept phase table now (zeros without one); a
// draw takes them at its start for NoteReuse.
std::array<uint64_t, kProfilePhases> ReusePhaseTotals();

// Counts one draw into the census; called at the end of every draw.
void NoteReuse(Translator& t, const DrawRecord& record, const GraphicsPipeline& pipeline, const TargetSet& targets,
               const std::array<uint64_t, kProfilePhases>& phase_start);

} // namespace rt::nvn
