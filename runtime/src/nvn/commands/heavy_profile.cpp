/*
 * Holds the state and helpers behind the heavy-submission profile: sizing and clearing a part's
 * counters, trimming them, and turning numeric indexes into names. Reset has to come before a
 * part's counters are filled, since it zeroes them, and CutTo afterwards, since it only shortens.
 * The name functions share one bounds-checked lookup and touch no profile state.
 */
#include "nvn/commands/heavy_profile.h"

#include "nvn/commands/buffer_cache.h"
#include "nvn/commands/draw_profile.h"
#include "nvn/services.h"

namespace rt::nvn {

thread_local HeavyPhaseTable* t_heavy_phases = nullptr;
thread_local HeavyReuse* t_heavy_reuse = nullptr;

// The header repeats these sizes as its own constants, so a phase or part added to the draw
// profile alone stops the build here.
static_assert(kHeavyPhases == kPhaseCount && kHeavyPhases == kProfilePhases && kHeavyParts == kProfileParts);

namespace {

const char* const kKindNames[kHeavyKinds] = {"draw", "dispatch", "other"};
// Position is the reuse kind. A name too many fails to compile, but one too few leaves a null
// pointer that Entry returns instead of "?".
const char* const kReuseNames[kHeavyReuseKinds] = {
    "targets", "pipeline", "cbufs", "storage", "texel", "textures", "images", "vertex", "index", "record", "bookkeeping",
    "cbufs but c0 draw words", "cbufs: c0", "cbufs: c2", "cbufs: c1 + uniform buffers", "no GPU write since"};
const char* const kReadKindNames[kHeavyReadKinds] = {"uniform", "vertex", "index", "texel", "storage"};
const char* const kReadStatNames[kHeavyReadStats] = {"all", "repeat clean", "repeat written", "window clean"};

template <size_t N>
const char* Entry(const char* const (&table)[N], unsigned index) {
    return index < N ? table[index] : "?";
}

} // namespace

void HeavyProfile::Reset(bool on_now, uint64_t records) {
    on = on_now && HeavyMs() > 0;
    translate_ns = 0;
    // When off, the per-record arrays become empty, so they must not be indexed by record without
    // checking on.
    const std::size_t n = on ? static_cast<size_t>(records) : 0;
    record_cpu_ns.assign(n, 0);
    record_driver_ns.assign(n, 0);
    record_driver_calls.assign(n, 0);
    record_pass_open.assign(n, 0);
    phases = {};
    reuse = {};
    driver = {};
    dispatches.clear();
}

void HeavyProfile::CutTo(uint64_t records) {
    // Without this return, resize would grow the arrays with zero records that were never
    // translated.
    if (records >= record_cpu_ns.size()) return;
    const auto n = static_cast<std::size_t>(records);
    record_cpu_ns.resize(n);
    record_driver_ns.resize(n);
    record_driver_calls.resize(n);
    record_pass_open.resize(n);
}

uint8_t HeavyKindOf(uint16_t op) {
    if (op == 26 || op == 27) return 0;
    if (op == 29 || op == 36) return 1;
    return 2;
}

const char* HeavyKindName(unsigned kind) { return Entry(kKindNames, kind); }
const char* HeavyPhaseName(unsigned phase) { return Entry(kPhaseNames, phase); }
const char* HeavyPartName(unsigned part) { return Entry(kPartNames, part); }
const char* HeavyReuseName(unsigned kind) { return Entry(kReuseNames, kind); }
const char* HeavyReadKindName(unsigned kind) { return Entry(kReadKindNames, kind); }
// Each statistic is a (reads, bytes) pair: indexes 4 and 5 both give entry 2, "repeat written",
// and 8 gives "?".
const char* HeavyReadStatName(unsigned index) { return Entry(kReadStatNames, index / 2); }

} // namespace rt::nvn
