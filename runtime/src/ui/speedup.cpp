// The speed-up: while the chosen pad button is held, the world's time
// dilation is multiplied by the chosen factor.
#include <atomic>
#include <bit>
#include <cstdlib>
#include <string>

#include "frontend/input.h"
#include "guest_abi.h"
#include "hle/hle.h"
#include "options.h"
#include "rt.h"
#include "ui/code_check.h"
#include "ui/game_hooks.h"
#include "ui/ui.h"

namespace rt::speedup {
namespace {

// Wraps the game's time-dilation function and scales its result while a button is held. Install
// reads the factor and button from the options and sets the override; TimeDilation then tests the
// pad on each call through g_buttons, a reader that ReadButtonsWith can swap.
constexpr uint64_t kTimeDilation = 0xAF53BE8;

struct ButtonName {
    const char* name;
    uint64_t bit;
};

constexpr ButtonName kButtons[] = {
    {"rstick", 0x20}, {"lstick", 0x10}, {"zl", 0x100}, {"zr", 0x200}, {"l", 0x40}, {"r", 0x80}, {"minus", 0x800},
};

// Both are set before the override is installed, and the hook only reads them. A button mask of 0
// never counts as held.
float g_factor = 1.0f;
uint64_t g_button = 0;
std::atomic<bool> g_told{false};

uint64_t PadButtons() { return input::Current().buttons; }
std::atomic<ButtonReader> g_buttons{PadButtons};

void TimeDilation(GuestContext* context, void*) {
    hle::CallOriginal(context, kTimeDilation);
    if ((g_buttons.load()() & g_button) == 0) return;
    // The original leaves its float in the low 32 bits of v0: a factor of 2 turns 0.5 into 1.0.
    // The rest of the register is zeroed, as a scalar float write does on AArch64.
    const float dilation = std::bit_cast<float>(static_cast<uint32_t>(context->vreg[0][0]));
    context->vreg[0][0] = std::bit_cast<uint32_t>(g_factor * dilation);
    context->vreg[0][1] = 0;
    if (!g_told.exchange(true)) Log("speed-up: held (x%g)", static_cast<double>(g_factor));
}

} // namespace

void ReadButtonsWith(ButtonReader reader) { g_buttons = reader; }

void Install() {
    const char* speed = options::Get("RT_SPEEDUP");
    if (speed == nullptr || std::string(speed) == "off") return;
    g_factor = std::strtof(speed, nullptr);
    const char* chosen = options::Get("RT_SPEEDUP_BUTTON");
    const std::string button = chosen != nullptr ? chosen : "rstick";
    for (const ButtonName& entry : kButtons) {
        if (button == entry.name) g_button = entry.bit;
    }
    if (!code_check::Matches("speed-up", {kTimeDilation})) return;
    hle::OverrideGuestFunction(code_check::Hex(kTimeDilation), TimeDilation, nullptr);
    Log("speed-up: on (x%g while %s is held; RT_SPEEDUP, RT_SPEEDUP_BUTTON)", static_cast<double>(g_factor),
        button.c_str());
}

} // namespace rt::speedup
