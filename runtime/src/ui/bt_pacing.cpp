// Above 30 fps a behaviour tree would step on every frame; it takes a step
// at most once per 1/30 s of game time, a step that comes too early being
// held for a frame.
#include <unordered_map>
#include <atomic>
#include <bit>
#include <mutex>

#include "guest_abi.h"
#include "hle/hle.h"
#include "memory/memory.h"
#include "rt.h"
#include "ui/code_check.h"
#include "ui/game_hooks.h"
#include "ui/ui.h"

namespace rt::bt_pacing {
namespace {

constexpr uint64_t kTick = 0xB173DF0;
constexpr uint64_t kTickInside = 0xB173FA0;
constexpr uint64_t kAfterHeld = 0xA5AF880;
constexpr uint64_t kFlagsOffset = 627;
constexpr uint8_t kStepDue = 0x08;
constexpr uint64_t kCounterOffset = 644;
constexpr uint64_t kQuerySlot = 888; // byte offsets in the component's virtual table
constexpr uint64_t kResetSlot = 872;
constexpr double kWindowSeconds = 5.0;

std::mutex g_lock;
std::unordered_map<uint64_t, float> g_since; // seconds since the component's last step
std::atomic<uint64_t> g_steps{0};
std::atomic<uint64_t> g_held{0};
std::atomic<uint64_t> g_window_steps{0};
std::atomic<uint64_t> g_window_held{0};
std::atomic<double> g_window_start{0.0};

// Adds the frame's time; a due step comes too early below the threshold.
bool Held(uint64_t component, float delta, bool due) {
    std::lock_guard guard(g_lock);
    float& since = g_since.try_emplace(component, kThreshold).first->second;
    since += delta;
    if (!due) return false;
    if (since < kThreshold) return true;
    since = 0.0f;
    return false;
}

// One summary line per 5 s window in which something happened.
void ReportWindow() {
    const double now = Uptime().second;
    double start = g_window_start.load();
    if (now - start < kWindowSeconds || !g_window_start.compare_exchange_strong(start, now)) return;
    const uint64_t steps = g_window_steps.exchange(0);
    const uint64_t held = g_window_held.exchange(0);
    if (steps + held != 0) {
        Log("bt pacing: %.0f-%.0f s: %llu steps taken, %llu held a frame", start, now,
            static_cast<unsigned long long>(steps), static_cast<unsigned long long>(held));
    }
}

uint8_t Flags(uint64_t component) {
    uint8_t flags = 0;
    g_mem.Read(component + kFlagsOffset, &flags, 1);
    return flags;
}

void SetFlags(uint64_t component, uint8_t flags) { g_mem.Write(component + kFlagsOffset, &flags, 1); }

uint64_t Word(uint64_t address) {
    uint64_t word = 0;
    g_mem.Read(address, &word, sizeof word);
    return word;
}

// The tick without the tree's step, the step left due, and what the
// game's own tick does when it does not step.
void HoldStep(GuestContext* context, uint64_t component) {
    SetFlags(component, Flags(component) & ~kStepDue);
    hle::CallOriginal(context, kTick);
    SetFlags(component, Flags(component) | kStepDue);
    const uint32_t zero = 0;
    g_mem.Write(component + kCounterOffset, &zero, sizeof zero);
    const uint64_t table = Word(component);
    if ((hle::CallGuest(context, Word(table + kQuerySlot), {component}) & 1) == 0) {
        hle::CallGuest(context, Word(table + kResetSlot), {component, 1});
    }
    hle::CallGuestFp(context, kAfterHeld, {component}, {std::bit_cast<uint32_t>(0.0f)}, nullptr);
    g_window_held.fetch_add(1);
    const uint64_t held = g_held.fetch_add(1) + 1;
    if (code_check::Noteworthy(held)) {
        Log("bt pacing: step #%llu of a behaviour tree held one frame (%llu steps taken so far)",
            static_cast<unsigned long long>(held), static_cast<unsigned long long>(g_steps.load()));
    }
}

void TickComponent(GuestContext* context, void*) {
    const uint64_t component = context->x[0];
    const float delta = std::bit_cast<float>(static_cast<uint32_t>(context->vreg[0][0]));
    const bool due = (Flags(component) & kStepDue) != 0;
    const bool held = Held(component, delta, due);
    ReportWindow();
    if (held) {
        HoldStep(context, component);
        return;
    }
    if (due) {
        g_steps.fetch_add(1);
        g_window_steps.fetch_add(1);
    }
    hle::CallOriginal(context, kTick);
}

} // namespace

void Install() {
    if (!code_check::Matches("bt pacing", {kTick, kTickInside, kAfterHeld})) return;
    hle::OverrideGuestFunction(code_check::Hex(kTick), TickComponent, nullptr);
    Log("bt pacing: on (behaviour-tree steps at most every 1/30 s above 30 fps; RT_BT_PACING=0: off)");
}

} // namespace rt::bt_pacing
