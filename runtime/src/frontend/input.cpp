// The pad state is rebuilt whole on every input event: keyboard first, then
// each open gamepad in the order of its instance id, so no event order can
// leave a button stuck.
#include "frontend/input.h"

#include <atomic>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>

#include "env.h"
#include "frontend/input_sticks.h"
#include "options.h"
#include "rt.h"
#include "hle/hle.h"

namespace rt::input {
namespace {

constexpr const char* kMappingFile = "gamecontrollerdb.txt";
// A trigger pulled further than this presses ZL or ZR.
constexpr int kTriggerThreshold = 12288;

struct KeyButton {
    sdl::Key key;
    uint64_t button;
};

// W, A, S, D and I, J, K, L are absent because FromKeyboard reads them as the two sticks.
constexpr KeyButton kKeyButtons[] = {
    {sdl::Key::Z, kA},          {sdl::Key::X, kB},         {sdl::Key::C, kX},          {sdl::Key::V, kY},
    {sdl::Key::F, kStickL},     {sdl::Key::N, kStickR},    {sdl::Key::E, kL},          {sdl::Key::U, kR},
    {sdl::Key::Q, kZL},         {sdl::Key::O, kZR},        {sdl::Key::Return, kPlus},  {sdl::Key::Backspace, kMinus},
    {sdl::Key::Left, kLeft},    {sdl::Key::Up, kUp},       {sdl::Key::Right, kRight},  {sdl::Key::Down, kDown},
};

struct PadButtonBit {
    sdl::PadButton button;
    uint64_t bit;
};

// ZL and ZR are missing because the triggers are read as axes; PadButtons tests them against
// kTriggerThreshold.
constexpr PadButtonBit kPadButtons[] = {
    {sdl::PadButton::LeftShoulder, kL}, {sdl::PadButton::RightShoulder, kR},
    {sdl::PadButton::Start, kPlus},     {sdl::PadButton::Back, kMinus},
    {sdl::PadButton::LeftStick, kStickL}, {sdl::PadButton::RightStick, kStickR},
    {sdl::PadButton::DpadLeft, kLeft},  {sdl::PadButton::DpadUp, kUp},
    {sdl::PadButton::DpadRight, kRight}, {sdl::PadButton::DpadDown, kDown},
};

// Face buttons by position, as on the console: the right one is A.
constexpr PadButtonBit kFacePositions[] = {
    {sdl::PadButton::South, kB},
    {sdl::PadButton::East, kA},
    {sdl::PadButton::West, kY},
    {sdl::PadButton::North, kX},
};

// Open gamepads by instance id; touched on the main thread only.
std::map<int32_t, sdl::Gamepad*>& OpenPads() {
    static std::map<int32_t, sdl::Gamepad*> pads;
    return pads;
}

// Guards g_pad alone: Rebuild replaces it on the main thread while Current may be copying it on
// another.
std::mutex g_pad_lock;
Pad g_pad;

// One-shot requests: event handling sets a flag and the matching Take call clears it with an
// exchange, so one press reaches one taker. Presses that arrive before the flag is taken merge
// into one.
std::atomic<bool> g_capture_key{false};
std::atomic<bool> g_toggle_key{false};
std::atomic<bool> g_fps_key{false};
std::atomic<bool> g_flag_key{false};

bool TraceInput() {
    // Evaluated once, at the first rebuild; a later change of the variable has no effect.
    static const bool trace = env::Text("RT_TRACE_INPUT").starts_with("1");
    return trace;
}

bool ByLabels() {
    const char* layout = options::Get("RT_BUTTONS");
    return layout != nullptr && std::string(layout) == "labels";
}

// Maps lettered and shape labels to the same four bits. The 0 for an unknown label tells
// PadButtons to fall back to the button's position.
uint64_t LabelBit(sdl::ButtonLabel label) {
    switch (label) {
    case sdl::ButtonLabel::A:
    case sdl::ButtonLabel::Cross:
        return kA;
    case sdl::ButtonLabel::B:
    case sdl::ButtonLabel::Circle:
        return kB;
    case sdl::ButtonLabel::X:
    case sdl::ButtonLabel::Square:
        return kX;
    case sdl::ButtonLabel::Y:
    case sdl::ButtonLabel::Triangle:
        return kY;
    case sdl::ButtonLabel::Unknown:
        break;
    }
    return 0;
}

Pad FromKeyboard() {
    using sdl::Key;
    Pad pad;
    // Asks which keys are down now instead of tracking presses and releases, so a missed release
    // corrects itself at the next rebuild.
    for (const KeyButton& entry : kKeyButtons) {
        if (sdl::KeyHeld(entry.key)) {
            pad.buttons |= entry.button;
        }
    }
    // The arguments go up, down, left, right. W and D together give the left stick 23170, 23170; W
    // and S together cancel to 0.
    const Stick left = KeyStick(sdl::KeyHeld(Key::W), sdl::KeyHeld(Key::S), sdl::KeyHeld(Key::A), sdl::KeyHeld(Key::D));
    const Stick right = KeyStick(sdl::KeyHeld(Key::I), sdl::KeyHeld(Key::K), sdl::KeyHeld(Key::J), sdl::KeyHeld(Key::L));
    pad.lx = left.x;
    pad.ly = left.y;
    pad.rx = right.x;
    pad.ry = right.y;
    return pad;
}

uint64_t PadButtons(sdl::Gamepad* gamepad, bool by_labels) {
    uint64_t buttons = 0;
    for (const PadButtonBit& entry : kPadButtons) {
        if (sdl::PadButtonHeld(gamepad, entry.button)) {
            buttons |= entry.bit;
        }
    }
    for (const PadButtonBit& face : kFacePositions) {
        if (!sdl::PadButtonHeld(gamepad, face.button)) {
            continue;
        }
        // For a pad whose bottom button is labelled A, label mode yields kA where position mode
        // yields kB. A label without a bit keeps the positional one, so no held face button is
        // lost.
        const uint64_t labelled = by_labels ? LabelBit(sdl::Label(gamepad, face.button)) : 0;
        buttons |= labelled != 0 ? labelled : face.bit;
    }
    // The comparison is strict: a trigger at 12288 is still released, at 12289 it is pressed.
    if (sdl::PadAxisValue(gamepad, sdl::PadAxis::LeftTrigger) > kTriggerThreshold) {
        buttons |= kZL;
    }
    if (sdl::PadAxisValue(gamepad, sdl::PadAxis::RightTrigger) > kTriggerThreshold) {
        buttons |= kZR;
    }
    return buttons;
}

// The pad's stick replaces the current one only when strictly longer, so
// the keyboard wins ties, then the earlier pad.
void MergeStick(int32_t& x, int32_t& y, const Stick& candidate) {
    if (Longer(candidate, {x, y})) {
        x = candidate.x;
        y = candidate.y;
    }
}

// Starts from the keyboard alone and adds every open pad. Buttons are OR-ed, so one stays down
// while at least one source holds it; a stick is taken whole from its longest source, never
// summed. Runs on the main thread because it walks OpenPads without a lock.
void Rebuild() {
    Pad pad = FromKeyboard();
    const bool by_labels = ByLabels();
    for (const auto& [id, gamepad] : OpenPads()) {
        pad.buttons |= PadButtons(gamepad, by_labels);
        using sdl::PadAxis;
        MergeStick(pad.lx, pad.ly,
                   PadStick(sdl::PadAxisValue(gamepad, PadAxis::LeftX), sdl::PadAxisValue(gamepad, PadAxis::LeftY)));
        MergeStick(pad.rx, pad.ry,
                   PadStick(sdl::PadAxisValue(gamepad, PadAxis::RightX), sdl::PadAxisValue(gamepad, PadAxis::RightY)));
    }
    // Taken only after the devices have been read, so Current does not wait for those queries. It
    // also covers the trace's comparison with the previous buttons.
    std::lock_guard guard(g_pad_lock);
    if (TraceInput() && pad.buttons != g_pad.buttons) {
        Log("input: t=%.4f buttons 0x%llx", hle::TraceSeconds(), static_cast<unsigned long long>(pad.buttons));
    }
    g_pad = pad;
}

// A pad opened by Init may be announced again by a PadAdded event; the check keeps a second open
// from overwriting the handle that Disconnect must close.
void Connect(int32_t id) {
    if (OpenPads().contains(id)) {
        return;
    }
    sdl::Gamepad* gamepad = sdl::OpenGamepad(id);
    if (gamepad == nullptr) {
        return; // SDL cannot open it: ignored
    }
    OpenPads()[id] = gamepad;
    Log("input: controller connected: %s", sdl::GamepadName(gamepad).c_str());
}

void Disconnect(int32_t id) {
    const auto found = OpenPads().find(id);
    if (found == OpenPads().end()) {
        return;
    }
    // The name is read while the handle is still open. The entry must go as well, or the Rebuild
    // that follows this event would read a closed gamepad.
    Log("input: controller disconnected: %s", sdl::GamepadName(found->second).c_str());
    sdl::CloseGamepad(found->second);
    OpenPads().erase(found);
}

void DebugKey(const sdl::Event& event) {
    // Key repeats are skipped, so holding a key down raises its flag once.
    if (event.repeat || !options::Debug()) {
        return;
    }
    switch (event.key) {
    case sdl::Key::F9: g_capture_key = true; break;
    case sdl::Key::F10: g_toggle_key = true; break;
    case sdl::Key::F8: g_fps_key = true; break;
    case sdl::Key::F7: g_flag_key = true; break;
    default: break;
    }
}

void LoadMappings() {
    std::error_code ignored;
    // The overload with an error code does not throw, so a missing file ends the loading quietly.
    const std::filesystem::file_status status = std::filesystem::status(kMappingFile, ignored);
    if (!std::filesystem::exists(status)) {
        return;
    }
    // SDL would take the "size" of a folder or a device for the file's.
    if (!std::filesystem::is_regular_file(status)) {
        Log("input: %s: not a regular file", kMappingFile);
        return;
    }
    const int added = sdl::AddGamepadMappings(kMappingFile);
    if (added < 0) {
        Log("input: %s: %s", kMappingFile, sdl::Error().c_str());
    } else {
        Log("input: %s: %d controller mapping(s) added", kMappingFile, added);
    }
}

} // namespace

void Init() {
    std::string error;
    if (!sdl::InitGamepads(&error)) {
        Log("input: no game controllers (SDL_INIT_GAMEPAD failed: %s); keyboard only", error.c_str());
        return;
    }
    // Comes before any pad is opened, so the added mappings are already in place when Connect
    // runs.
    LoadMappings();
    const std::vector<int32_t> ids = sdl::Gamepads();
    // Init does not rebuild the state: Current returns a neutral pad until OnEvent handles its
    // first event.
    for (const int32_t id : ids) {
        Connect(id);
    }
    if (ids.empty()) {
        Log("input: no controller connected (keyboard: input)");
    }
}

// Applies the event's own effect first, then rebuilds, so a pad just added counts at once and one
// just removed no longer does. Event types that cannot change the pad return early and skip the
// rebuild.
void OnEvent(const sdl::Event& event) {
    using sdl::EventType;
    switch (event.type) {
    case EventType::KeyDown:
        DebugKey(event);
        break;
    case EventType::PadButtonDown:
        if (event.button == sdl::PadButton::Misc1 && options::Debug()) {
            g_flag_key = true;
        }
        break;
    case EventType::PadAdded:
        Connect(event.pad);
        break;
    case EventType::PadRemoved:
        Disconnect(event.pad);
        break;
    // These need no handling of their own, but the held keys, buttons or axes may have changed, so
    // they still reach Rebuild.
    case EventType::KeyUp:
    case EventType::PadAxisMotion:
    case EventType::PadButtonUp:
    case EventType::FocusGained:
    case EventType::FocusLost:
        break;
    default:
        return;
    }
    Rebuild();
}

// Copying under the lock keeps buttons and sticks from the same rebuild together.
Pad Current() {
    std::lock_guard guard(g_pad_lock);
    return g_pad;
}

bool BottomConfirms() {
    if (!ByLabels()) {
        return false;
    }
    if (OpenPads().empty()) {
        return true;
    }
    // The map is ordered by instance id, so the first pad is the open one with the lowest id, not
    // necessarily the one used last.
    const sdl::ButtonLabel label = sdl::Label(OpenPads().begin()->second, sdl::PadButton::South);
    return label == sdl::ButtonLabel::A || label == sdl::ButtonLabel::Cross;
}

bool TakeCaptureKey() { return g_capture_key.exchange(false); }
bool TakeToggleKey() { return g_toggle_key.exchange(false); }
bool TakeFpsKey() { return g_fps_key.exchange(false); }
bool TakeFlagKey() { return g_flag_key.exchange(false); }

namespace {
std::atomic<void (*)(uint64_t)> g_frame_update{nullptr};
} // namespace

void SetFrameUpdate(void (*update)(uint64_t frame)) { g_frame_update = update; }

void FrameUpdate(uint64_t frame) {
    // Loads the pointer once, so the null test and the call see the same value even if
    // SetFrameUpdate runs in between.
    if (auto* update = g_frame_update.load()) update(frame);
}

} // namespace rt::input
