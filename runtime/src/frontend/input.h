// The one pad the game sees, built from the host keyboard and every
// connected gamepad, and the one-shot debug keys.
#pragma once

#include <cstdint>

#include "frontend/sdl_layer.h"

namespace rt::input {

// Button bits in the console's pad layout.
enum Button : uint64_t {
    kA = 1u << 0,
    kB = 1u << 1,
    kX = 1u << 2,
    kY = 1u << 3,
    kStickL = 1u << 4,
    kStickR = 1u << 5,
    kL = 1u << 6,
    kR = 1u << 7,
    kZL = 1u << 8,
    kZR = 1u << 9,
    kPlus = 1u << 10,
    kMinus = 1u << 11,
    kLeft = 1u << 12,
    kUp = 1u << 13,
    kRight = 1u << 14,
    kDown = 1u << 15,
};

struct Pad {
    uint64_t buttons = 0;
    int32_t lx = 0; // -32767..32767, x to the right, y up
    int32_t ly = 0;
    int32_t rx = 0;
    int32_t ry = 0;
};

// Starts the gamepads (keyboard only when they cannot start), reads the
// mapping file of the working folder and opens the pads present. Called
// once by the window when it opens.
void Init();

// Handles one window event; on the main thread.
void OnEvent(const sdl::Event& event);

// A copy of the pad state; from any thread.
Pad Current();

// True when the bottom face button confirms on the start screen:
// RT_BUTTONS is "labels" and no pad is open or the first pad's bottom
// button is labelled A or Cross. Main thread only.
bool BottomConfirms();

// Each returns its one-shot flag and clears it.
bool TakeCaptureKey();
bool TakeToggleKey();
bool TakeFpsKey();
bool TakeFlagKey();

// The input service's per-frame pad update, which it sets at start-up; the
// NVN window's present runs it with the frame number (nothing while unset,
// as in a program without the services).
void SetFrameUpdate(void (*update)(uint64_t frame));
void FrameUpdate(uint64_t frame);

} // namespace rt::input
