// The arithmetic of the pad's sticks: keys to a stick, a gamepad's axes to
// a stick with its dead zone, and which of two sources wins.
#pragma once

#include <cstdint>

namespace rt::input {

struct Stick {
    int32_t x = 0; // -32767..32767, to the right
    int32_t y = 0; // -32767..32767, up
    bool operator==(const Stick&) const = default;
};

// Full deflection of one axis, and of each axis on a diagonal (a vector of
// length 32767).
inline constexpr int32_t kFullAxis = 32767;
inline constexpr int32_t kDiagonalAxis = 23170;

// Four direction keys; opposite keys cancel.
Stick KeyStick(bool up, bool down, bool left, bool right);

// A gamepad's raw axes (y grows downward) through a radial dead zone of 0.1
// whose edge maps to 0, stretched so full deflection is 32767.
Stick PadStick(int axis_x, int axis_y);

// True when the candidate replaces the current value: strictly longer.
bool Longer(const Stick& candidate, const Stick& current);

} // namespace rt::input
