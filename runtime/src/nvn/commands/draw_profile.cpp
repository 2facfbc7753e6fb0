/*
 * Collects time, byte and event counts while draws are translated and logs them as averages over
 * 50000 draws. PhaseSwitch charges the time since the last switch to the phase being left, and
 * PartTimer charges a stretch within the running phase; both add to the shared atomic counters and
 * to the thread's heavy phase table when one is kept. Phase times are charged only inside a
 * DrawPhases scope, whose timing state is per thread. ProfileDrawDone counts draws and, at each
 * report, drains the interval's counters to zero, while the draw count and the cache check figures
 * keep running.
 */
#include "nvn/commands/draw_profile.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "nvn/commands/buffer_cache.h"
#include "nvn/commands/heavy_profile.h"
#include "nvn/commands/queue.h"
#include "rt.h"

namespace rt::nvn {

// Indexed by the Part values, so the order must match the enum: kPartPageSearch is 8 and names
// "page search". A new part needs its name here, or the report would print a null string.
const char* const kPartNames[kProfileParts] = {
    "guest read", "overlay", "visible parts", "note",  "GPU copies", "range stats", "lookup", "view",        "page search",
    "write setup", "key",    "checks",        "c0",    "c2",         "uniform",     "c1",     "uniform hit", "uniform small"};

DrawProfile g_profile;

namespace {

using ull = unsigned long long;

constexpr uint64_t kReportEvery = 50000;
constexpr double kPerDraw = static_cast<double>(kReportEvery);

// The exchange reads and clears in one step, so time added meanwhile by another thread lands in
// the next report instead of being lost. 500,000,000 ns over the interval gives 10.0 us per draw.
// A second take in the same report would find the counter already drained.
double TakeUs(ProfileCount& counter) { return static_cast<double>(counter.exchange(0)) / 1000.0 / kPerDraw; }
double TakeKb(ProfileCount& counter) { return static_cast<double>(counter.exchange(0)) / 1024.0 / kPerDraw; }
ull Take(ProfileCount& counter) { return static_cast<ull>(counter.exchange(0)); }

std::string Format(const char* format, auto... values) {
    char buffer[512];
    std::snprintf(buffer, sizeof buffer, format, values...);
    return buffer;
}

// The phases text (with the parts line) of one report; the total time.
double PhaseTexts(std::string& phases, std::string& parts_line) {
    double total = 0.0;
    for (uint32_t p = 0; p < kProfilePhases; ++p) {
        const double time = TakeUs(g_profile.phase_ns[p]);
        const double kb = TakeKb(g_profile.phase_bytes[p]);
        total += time;
        double part_sum = 0.0;
        std::string part_text;
        for (uint32_t q = 0; q < kProfileParts; ++q) {
            const double part = TakeUs(g_profile.part_ns[p][q]);
            // Parts too small to print still count here, so "rest" is the phase time that no part
            // accounts for.
            part_sum += part;
            if (part >= 0.05) part_text += Format("%s%s %.1f", part_text.empty() ? "" : ", ", kPartNames[q], part);
        }
        if (!part_text.empty()) {
            part_text += Format(", rest %.1f", time - part_sum);
            parts_line += (parts_line.empty() ? "" : "; ") + std::string(kPhaseNames[p]) + ": " + part_text;
        }
        const std::string suffix = kb >= 0.05 ? " " + ProfileKb(kb) + " KB" : "";
        phases += Format("; %s %.1f us%s", kPhaseNames[p], time, suffix.c_str());
    }
    return total;
}

// The vertex streams behind the vertex item's kilobytes.
void InsertStreams(std::string& phases) {
    // Taken before the early returns below, so that counts from an interval without a vertex
    // figure do not spill into the next report.
    const std::string streams = Format(" (of %.1f KB bound; %llu of %llu streams copied in part)",
                                       TakeKb(g_profile.stream_bytes), Take(g_profile.streams_partial),
                                       Take(g_profile.streams));
    const size_t vertex = phases.find("; vertex ");
    if (vertex == std::string::npos) return;
    const size_t next = phases.find("; ", vertex + 2);
    const size_t kb = phases.find(" KB", vertex);
    // A " KB" found beyond the next item belongs to another phase: the vertex item prints no
    // kilobytes below 0.05. In "; vertex 1.2 us; x 0.3 us 4.0 KB" nothing is inserted.
    if (kb == std::string::npos || (next != std::string::npos && kb > next)) return;
    phases.insert(kb + 3, streams);
}

void LogCache() {
    DrawProfile& g = g_profile;
    const ull served = Take(g.cache_served), pending = Take(g.cache_pending), no_room = Take(g.cache_no_room),
              early = Take(g.cache_too_early);
    const ull reused = Take(g.cache_pages_reused), copied = Take(g.cache_pages_copied);
    const double kb = TakeKb(g.cache_copied_bytes);
    const ull made = Take(g.cache_made), evicted = Take(g.cache_evicted);
    if (served + pending + no_room + early == 0) return;
    Log("nvn draw profile buffer cache: %llu reads served (pages %llu reused, %llu copied: %.1f KB per draw); not "
        "served: %llu written in this or an earlier submission in flight, %llu no room, %llu placed too early; %llu "
        "entries made, %llu evicted; check: %llu compared, %llu differ (%llu pages MISSED)",
        served, reused, copied, kb, pending, no_room, early, made, evicted, static_cast<ull>(g.check_compared.load()),
        static_cast<ull>(g.check_differ.load()), static_cast<ull>(g.check_missed.load()));
}

void LogPageCopies() {
    DrawProfile& g = g_profile;
    const ull filled = Take(g.filled_reads), filling = Take(g.filling_reads), reserved = Take(g.blocks_reserved);
    const double kb = TakeKb(g.copied_bytes);
    const ull fallback = Take(g.fallback_reads), not_holding = Take(g.blocks_not_holding),
              early = Take(g.blocks_too_early), stale = Take(g.stale_blocks);
    ull by_kind[6];
    // The index order must agree with the kinds spelled out in the log text below, from ring to
    // counter.
    for (size_t k = 0; k < 6; ++k) by_kind[k] = Take(g.stale_by_kind[k]);
    std::string shifted;
    for (uint32_t p = 0; p < kProfilePhases; ++p) {
        const ull n = Take(g.shifted_blocks[p]);
        if (n != 0) shifted += Format("%s%s %llu", shifted.empty() ? "" : ", ", kPhaseNames[p], n);
    }
    if (filled + filling + fallback == 0) return;
    Log("nvn draw profile page copies: %llu reads all from filled pages, %llu reads filling pages, %llu blocks "
        "reserved, %.1f KB copied per draw, %llu reads fell back to their own copy; blocks passed over: %llu not "
        "holding the read, %llu placed too early, %llu stale (by the write's kind ring/bytes/fill/event/event "
        "add/counter: %llu/%llu/%llu/%llu/%llu/%llu)",
        filled, filling, reserved, kb, fallback, not_holding, early, stale, by_kind[0], by_kind[1], by_kind[2],
        by_kind[3], by_kind[4], by_kind[5]);
    if (!shifted.empty()) {
        Log("nvn draw profile page copies: blocks shifted off the page grid for a read's alignment: %s",
            shifted.c_str());
    }
}

thread_local bool t_phase_timing = false;
thread_local uint64_t t_phase_since = 0;

// A phase number past the range means no phase is running, and its time is dropped. In the heavy
// table column 0 holds a phase's whole time; ProfilePart fills the columns from 1.
void ChargePhase(uint32_t phase, uint64_t ns) {
    if (phase >= kProfilePhases) return;
    if (ProfileDrawsOn()) g_profile.phase_ns[phase] += ns;
    if (t_heavy_phases != nullptr) (*t_heavy_phases)[phase][0] += ns;
}

} // namespace

void PhaseSwitch(uint32_t phase) {
    if (t_phase_timing) {
        // One clock reading closes the old phase and opens the new one, so no time falls between
        // them.
        const uint64_t now = NowNs();
        ChargePhase(t_phase, now - t_phase_since);
        t_phase_since = now;
    }
    t_phase = phase;
}

DrawPhases::DrawPhases(uint32_t first) : saved_timing_(t_phase_timing), saved_phase_(t_phase) {
    // Inside an outer scope this charges the time so far to the outer phase. In an outermost scope
    // it must run before timing is turned on, or it would charge from a stale t_phase_since.
    PhaseSwitch(first);
    if (!t_phase_timing && (ProfileDrawsOn() || t_heavy_phases != nullptr)) {
        t_phase_timing = true;
        t_phase_since = NowNs();
    }
}

DrawPhases::~DrawPhases() {
    // Switching back comes first, while timing is still on, or the scope's last stretch would go
    // uncharged. An enclosing scope then resumes its own phase with timing left on.
    PhaseSwitch(saved_phase_);
    t_phase_timing = saved_timing_;
}

bool PartsTimed() { return ProfileDrawsOn() || t_heavy_phases != nullptr; }

void ProfilePart(uint32_t part, uint64_t ns) {
    if (t_phase >= kProfilePhases || part >= kProfileParts) return;
    if (ProfileDrawsOn()) g_profile.part_ns[t_phase][part] += ns;
    if (t_heavy_phases != nullptr) (*t_heavy_phases)[t_phase][1 + part] += ns;
}

// A start of 0 marks a timer that is not running, so the clock is not read when nothing collects
// parts.
PartTimer::PartTimer(uint32_t part) : part_(part), start_(PartsTimed() ? NowNs() : 0) {}

PartTimer::~PartTimer() { End(); }

void PartTimer::End() {
    // The time goes to the phase running now, not the one at construction, and to the part last
    // set by ChargeTo, which must therefore be called before this.
    if (start_ != 0) ProfilePart(part_, NowNs() - start_);
    start_ = 0;
}

void ProfileReadBytes(uint64_t bytes) {
    if (ProfileDrawsOn() && t_phase < kProfilePhases) g_profile.phase_bytes[t_phase] += bytes;
}

bool ProfileDrawsOn() {
    static const bool on = std::getenv("RT_PROFILE_DRAWS") != nullptr;
    return on;
}

std::string ProfileKb(double kb) {
    // 12.34 becomes floor(123.9) / 10 = 12.3, formatted as 12.300000 and cut to "12.30".
    const double rounded = std::floor(kb * 10.0 + 0.5) / 10.0;
    return Format("%.6f", rounded).substr(0, 5);
}

void ProfileDrawDone() {
    if (!ProfileDrawsOn()) return;
    // Each call gets a distinct count, so exactly one thread sees a given multiple of 50000 and
    // writes that report.
    const uint64_t n = ++g_profile.draws;
    if (n % kReportEvery != 0) return;
    std::string phases, parts_line;
    const double total = PhaseTexts(phases, parts_line);
    InsertStreams(phases);
    const double scanned = static_cast<double>(g_profile.writes_scanned.exchange(0)) / kPerDraw;
    const ull hits = Take(g_profile.snapshot_hits), misses = Take(g_profile.snapshot_misses),
              stale = Take(g_profile.snapshot_stale), unusable = Take(g_profile.snapshot_unusable);
    Log("nvn draw profile (t=%.1f s, per draw, %llu draws): %.1f us%s; earlier writes scanned %.0f; snapshot cache "
        "%llu hits / %llu misses (%llu stale, %llu at an unusable offset, the rest new in the submission)",
        Uptime().second, static_cast<ull>(n), total, phases.c_str(), scanned, hits, misses, stale, unusable);
    if (!parts_line.empty()) Log("nvn draw profile parts (us per draw): %s", parts_line.c_str());
    LogCache();
    LogPageCopies();
}

} // namespace rt::nvn
