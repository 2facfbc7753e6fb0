// The draw profile (RT_PROFILE_DRAWS): process-wide counters that the draw
// translation and the reads behind it add to, reported per draw every
// 50000 draws.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <string>

namespace rt::nvn {

inline constexpr uint32_t kProfilePhases = 11;
inline constexpr uint32_t kProfileParts = 18;
extern const char* const kPartNames[kProfileParts];

using ProfileCount = std::atomic<uint64_t>;

struct DrawProfile {
    std::array<ProfileCount, kProfilePhases> phase_ns{};
    std::array<ProfileCount, kProfilePhases> phase_bytes{};
    ProfileCount writes_scanned{0};
    ProfileCount draws{0};
    ProfileCount snapshot_hits{0}, snapshot_misses{0};
    std::array<std::array<ProfileCount, kProfileParts>, kProfilePhases> part_ns{};
    ProfileCount snapshot_stale{0}, snapshot_unusable{0};
    ProfileCount stream_bytes{0}, streams_partial{0}, streams{0};
    // Page copies.
    ProfileCount filled_reads{0}, filling_reads{0}, blocks_reserved{0}, copied_bytes{0}, fallback_reads{0};
    ProfileCount stale_blocks{0}, blocks_not_holding{0}, blocks_too_early{0};
    std::array<ProfileCount, 6> stale_by_kind{}; // by the write's kind
    std::array<ProfileCount, kProfilePhases> shifted_blocks{};
    // The buffer cache.
    ProfileCount cache_served{0}, cache_pages_reused{0}, cache_pages_copied{0}, cache_copied_bytes{0};
    ProfileCount cache_pending{0}, cache_no_room{0}, cache_too_early{0};
    ProfileCount cache_made{0}, cache_evicted{0};
    // The cache check (counted whenever it is on; never reset).
    ProfileCount check_compared{0}, check_differ{0}, check_missed{0};
};

extern DrawProfile g_profile;

// RT_PROFILE_DRAWS (set, any value; read once).
bool ProfileDrawsOn();

// Times the phases of one draw or dispatch (or its bookkeeping) while the
// draw profile is on or a heavy phase table is kept (t_heavy_phases): the
// scope runs `first` until PhaseSwitch or a PhaseScope changes the phase;
// each phase's time goes to the profile and the table.
class DrawPhases {
public:
    explicit DrawPhases(uint32_t first);
    ~DrawPhases();
    DrawPhases(const DrawPhases&) = delete;
    DrawPhases& operator=(const DrawPhases&) = delete;

private:
    bool saved_timing_;
    uint32_t saved_phase_;
};

// Adds the bytes of one guest read to the running phase's figure.
void ProfileReadBytes(uint64_t bytes);
// Whether parts are timed now (the draw profile is on or a heavy phase
// table is kept); adds the time of part `part` under the running phase.
bool PartsTimed();
void ProfilePart(uint32_t part, uint64_t ns);
// The parts (kPartNames).
enum Part : uint32_t {
    kPartGuestRead = 0,
    kPartOverlay = 1,
    kPartVisibleParts = 2,
    kPartNote = 3,
    kPartGpuCopies = 4,
    kPartRangeStats = 5,
    kPartLookup = 6,
    kPartView = 7,
    kPartPageSearch = 8,
    kPartWriteSetup = 9,
    kPartKey = 10,
    kPartChecks = 11,
    kPartC0 = 12,
    kPartC2 = 13,
    kPartUniform = 14,
    kPartC1 = 15,
    kPartUniformHit = 16,
    kPartUniformSmall = 17,
};

// Times one part of the running phase for a scope (while parts are timed).
class PartTimer {
public:
    explicit PartTimer(uint32_t part);
    ~PartTimer();
    // Charges the scope to another part (known only once it has run).
    void ChargeTo(uint32_t part) { part_ = part; }
    // Ends the timing before the scope does (once; the destructor then
    // adds nothing).
    void End();
    PartTimer(const PartTimer&) = delete;
    PartTimer& operator=(const PartTimer&) = delete;

private:
    uint32_t part_;
    uint64_t start_;
};

// One draw counted as drawn; every 50000th logs the profile per draw.
void ProfileDrawDone();
// A kilobyte figure as the profile prints it: rounded half up to one
// decimal, then the first five characters of its six-decimal form.
std::string ProfileKb(double kb);

} // namespace rt::nvn
