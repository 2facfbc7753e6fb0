// Above 30 fps the sequencer's repeater events miss updates whose range
// lies inside one 1/30 s tick. Such an update is run again from the start of
// its tick, with the two trigger functions silenced meanwhile.
#include <atomic>
#include <cstring>

#include "guest_abi.h"
#include "hle/hle.h"
#include "memory/memory.h"
#include "rt.h"
#include "ui/code_check.h"
#include "ui/game_hooks.h"
#include "ui/ui.h"

namespace rt::sequencer_fix {
namespace {

// Wraps the sequencer's update function and its two trigger functions. FlatUpdate reads the swept
// range from guest memory and asks TickWithin whether it lies inside one tick; if so, it moves the
// lower bound to that tick, runs the original and puts the bound back. TriggerImport stands in for
// both trigger functions and drops their calls while t_skip_triggers is set on the calling thread.
constexpr uint64_t kUpdate = 0x9E4F7E0;
constexpr uint64_t kTriggerImport = 0x9F7A3B4;
constexpr uint64_t kTriggerExport = 0x9F7A728;
constexpr uint64_t kBoundBytes = 12;
constexpr uint64_t kDirectionOffset = 32;

thread_local bool t_skip_triggers = false;
std::atomic<uint64_t> g_moved{0};

// Type is in byte 0, frame at 4 and sub-frame at 8; memcpy because the buffer need not be aligned.
Bound Decode(const uint8_t* bytes) {
    Bound bound;
    bound.type = bytes[0];
    std::memcpy(&bound.frame, bytes + 4, 4);
    std::memcpy(&bound.sub_frame, bytes + 8, 4);
    return bound;
}

// A not-a-number sub-frame counts as not 0.0.
bool Whole(float sub_frame) { return sub_frame == 0.0f; }

void FlatUpdate(GuestContext* context, void*) {
    // Taken before the original runs, since a call may change x4.
    const uint64_t range = context->x[4];
    uint8_t old_lower[kBoundBytes];
    uint8_t old_upper[kBoundBytes];
    uint8_t direction = 0;
    g_mem.Read(range, old_lower, kBoundBytes);
    g_mem.Read(range + kBoundBytes, old_upper, kBoundBytes);
    g_mem.Read(range + kDirectionOffset, &direction, 1);
    const Bound lower = Decode(old_lower);
    const Bound upper = Decode(old_upper);
    const std::optional<int32_t> tick = TickWithin(lower, upper, direction);
    if (!tick.has_value()) {
        hle::CallOriginal(context, kUpdate);
        return;
    }
    // Type 1, the tick as frame, and sub-frame 0.0 from the zero fill.
    uint8_t from_tick[kBoundBytes] = {1};
    std::memcpy(from_tick + 4, &*tick, 4);
    g_mem.Write(range, from_tick, kBoundBytes);
    const uint64_t moved = g_moved.fetch_add(1) + 1;
    if (code_check::Noteworthy(moved)) {
        Log("sequencer fix: update #%llu swept (%d+%g, %d+%g] within tick %d: from the tick",
            static_cast<unsigned long long>(moved), lower.frame, static_cast<double>(lower.sub_frame), upper.frame,
            static_cast<double>(upper.sub_frame), *tick);
    }
    t_skip_triggers = true;
    hle::CallOriginal(context, kUpdate);
    t_skip_triggers = false;
    g_mem.Write(range, old_lower, kBoundBytes);
}

void TriggerImport(GuestContext* context, void* user) {
    if (t_skip_triggers) return;
    hle::CallOriginal(context, reinterpret_cast<uintptr_t>(user));
}

} // namespace

// From 10+0.5 to 10+0.75, reach is 11 and low is 1, so 11 <= 11 holds and the tick is 10. From
// 10+0.5 to 11+0.0 with upper type 1, reach is 12 and there is no tick. The sums are 64-bit so
// that the largest frame plus 1 does not overflow.
std::optional<int32_t> TickWithin(const Bound& lower, const Bound& upper, uint8_t direction) {
    if (direction != 0 || lower.type == 2 || upper.type == 2) return std::nullopt;
    const bool later = upper.frame > lower.frame || (upper.frame == lower.frame && upper.sub_frame > lower.sub_frame);
    if (!later) return std::nullopt;
    const int64_t up = upper.type == 1 || !Whole(upper.sub_frame) ? 1 : 0;
    const int64_t low = lower.type == 0 || !Whole(lower.sub_frame) ? 1 : 0;
    const int64_t reach = static_cast<int64_t>(upper.frame) + up;
    if (!(lower.frame < reach && reach <= lower.frame + low)) return std::nullopt;
    return static_cast<int32_t>(reach - 1);
}

void Install() {
    if (!code_check::Matches("sequencer fix", {kUpdate, kTriggerImport, kTriggerExport})) return;
    hle::OverrideGuestFunction(code_check::Hex(kUpdate), FlatUpdate, nullptr);
    // The address travels as user data, so one wrapper can call the right original.
    for (const uint64_t trigger : {kTriggerImport, kTriggerExport}) {
        hle::OverrideGuestFunction(code_check::Hex(trigger), TriggerImport, reinterpret_cast<void*>(trigger));
    }
    Log("sequencer fix: on (repeater events every frame above 30 fps)");
}

} // namespace rt::sequencer_fix
