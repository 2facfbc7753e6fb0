// NVN windows: the ring of textures the game renders into, acquisition of
// a texture, and the present that paces frames on a virtual 60 Hz grid,
// runs the debug keys and captures, and shows the texture in the host
// window.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "nvn/object.h"

namespace rt::nvn {

// One step of the console's display: 1/60 s.
inline constexpr int64_t kFrameNs = 16'666'666;

struct WindowSlot {
    int64_t off_screen = 0; // may be acquired again from then; INT64_MAX while on screen
    uint64_t queue = 0;     // guest address of the queue that presented it
    uint64_t submitted = 0; // that queue's submission count at the present
    bool acquired = false;
};

class Window final : public Object {
public:
    uint64_t address = 0;
    std::mutex mutex; // guards every member below
    uint64_t device = 0;
    uint64_t native_window = 0;
    std::vector<uint64_t> textures;
    int32_t active = 0;
    int32_t interval = 1;
    uint32_t next = 0;
    std::vector<WindowSlot> slots;
    int64_t base = 0;   // steady-clock ns of the first present: the grid's anchor
    int64_t target = 0; // when the last presented texture is on screen
    int32_t shown = -1;
    bool started = false;
    uint64_t presents = 0;
};

// The clock the pacing reads and sleeps on: the steady clock unless a test
// puts its own (empty functions bring the steady clock back).
struct PacingClock {
    std::function<int64_t()> now;
    std::function<void(int64_t)> sleep_until;
};
void SetPacingClock(PacingClock clock);

// When a present at `now` is on screen: the first point of the grid
// anchored at `base` not before one interval after `target` and not before
// `now`; `now` itself for an interval of 0 or less.
int64_t OnScreenTime(int64_t base, int64_t target, int64_t now, int32_t interval);

// The frame-rate mode of an RT_FPS value: 2 ("30"), 1 ("60"), 0
// ("uncapped"); an empty value is -1 when RT_PRESENT_INTERVAL is set, else
// "30". Anything else stops the run.
int32_t FpsModeOf(const std::string& value, bool present_interval_set);

// The frame numbers of an RT_CAPTURE text ("5,,7"): empty items skipped,
// leading blanks allowed, anything after the digits ignored; an item
// without digits is logged and skipped.
std::set<uint64_t> CaptureFrames(const std::string& text);

// Whether a texture of this NVN format can be captured, and whether its
// bytes are in R, G, B, A order (to be swapped for the PNG writer).
std::optional<bool> CaptureSwap(uint32_t format);

// The effective present interval for the game's interval (frame-rate mode
// and RT_PRESENT_INTERVAL applied).
int32_t PacedInterval(int32_t game_interval);

} // namespace rt::nvn

namespace rt::nvn {

// The present's frame steps after pacing (window_frame.cpp): the frame-rate
// mode and its key, then the debug keys, the draw-log window and the
// captures of frame `frame` presenting the texture at `texture`.
int32_t FpsInterval();
void CycleFpsOnKey(int32_t effective_interval);
void DebugKeysAndCaptures(uint64_t frame, uint64_t texture);

} // namespace rt::nvn
