// The part timers of the draw translation: each timed part of a phase adds
// its time to the draw profile (RT_PROFILE_DRAWS) and, while a profiled
// part is translated on the thread, to its heavy profile.
#include <chrono>

#include "nvn/commands/draw_profile.h"
#include "nvn/commands/heavy_profile.h"
#include "nvn/services.h"

namespace rt::nvn {

namespace {

uint64_t SteadyNs() {
    return static_cast<uint64_t>(
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count());
}

bool PartTimersOn() {
    static const bool on = ProfileDrawsOn() || HeavyMs() > 0;
    return on;
}

} // namespace

uint64_t HeavyPartStart() { return PartTimersOn() ? SteadyNs() : 0; }

// The same accounts as the draw translation's PartTimer.
void HeavyPartEnd(uint32_t part, uint64_t start) {
    if (start == 0 || part >= kHeavyParts) return;
    ProfilePart(part, SteadyNs() - start);
}

} // namespace rt::nvn
