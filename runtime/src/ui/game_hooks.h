// The pieces of the game hooks that their tests reach besides Install: the
// overrides' decisions apart from the guest memory they read.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace rt::sequencer_fix {

// One bound of an evaluation range: type 0 exclusive, 1 inclusive, 2 open.
struct Bound {
    uint8_t type = 0;
    int32_t frame = 0;
    float sub_frame = 0.0f;
};

// The tick a forward range lies in without reaching a whole frame number;
// nothing when the range must pass unchanged.
std::optional<int32_t> TickWithin(const Bound& lower, const Bound& upper, uint8_t direction);

} // namespace rt::sequencer_fix

namespace rt::bt_pacing {

inline constexpr float kThreshold = 0.031333335f; // 1/30 s - 2 ms

} // namespace rt::bt_pacing

namespace rt::speedup {

// Where the override reads the held buttons: the pad state by default; the
// tests give their own.
using ButtonReader = uint64_t (*)();
void ReadButtonsWith(ButtonReader reader);

} // namespace rt::speedup

namespace rt::cvars {

using Wanted = std::vector<std::pair<std::string, std::string>>;

// The console variables the effect options and RT_CVARS ask for, in order.
Wanted WantedByOptions();

} // namespace rt::cvars
