/*
 * Sizes a profile's four per-record arrays together for a new part and later trims them together,
 * so one index fits them all.
 */
#include "nvn/heavy_profile.h"

namespace rt::nvn {

thread_local HeavyPhaseTotals* t_heavy_phases = nullptr;
thread_local uint64_t* t_heavy_reuse = nullptr;

void HeavyProfile::Reset(bool on_now, uint64_t records) {
    on = on_now ? 1 : 0;
    translate_ns = 0;
    // A profile that is off holds empty arrays, which makes a later CutTo a no-op.
    const std::size_t n = on_now ? static_cast<size_t>(records) : 0;
    record_ns.assign(n, 0);
    driver_ns.assign(n, 0);
    reuse.assign(n, 0);
    pass_open.assign(n, 0);
    phases = {};
    driver = {};
    reuse_count = 0;
    dispatches.clear();
}

void HeavyProfile::CutTo(uint64_t records) {
    // Only shrinks: from 100 entries, 40 keeps the first 40 and 200 changes nothing.
    if (records >= record_ns.size()) return;
    const auto n = static_cast<std::size_t>(records);
    record_ns.resize(n);
    driver_ns.resize(n);
    reuse.resize(n);
    pass_open.resize(n);
}

} // namespace rt::nvn
