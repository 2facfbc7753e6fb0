/*
 * Turns keys and raw gamepad axes into stick vectors of one scale with y up, so that Longer can
 * compare a keyboard stick with a gamepad's by length.
 */
#include "frontend/input_sticks.h"

#include <algorithm>
#include <cmath>

namespace rt::input {
namespace {

constexpr double kDeadZone = 0.1;

int32_t Scaled(double unit) { return static_cast<int32_t>(std::lround(std::clamp(unit, -1.0, 1.0) * kFullAxis)); }

} // namespace

Stick KeyStick(bool up, bool down, bool left, bool right) {
    const int x = (right ? 1 : 0) - (left ? 1 : 0);
    const int y = (up ? 1 : 0) - (down ? 1 : 0);
    const int32_t k = x != 0 && y != 0 ? kDiagonalAxis : kFullAxis;
    return {x * k, y * k};
}

Stick PadStick(int axis_x, int axis_y) {
    const double x = axis_x / static_cast<double>(kFullAxis);
    const double y = -axis_y / static_cast<double>(kFullAxis);
    const double m = std::sqrt(x * x + y * y);
    if (m < kDeadZone) {
        return {};
    }
    // Stretches the length, then divides by m so that x and y keep their direction: m = 0.55 gives
    // 0.5 / 0.55. The early return ensures m is not zero here.
    const double f = std::min((m - kDeadZone) / (1.0 - kDeadZone), 1.0) / m;
    return {Scaled(x * f), Scaled(y * f)};
}

bool Longer(const Stick& candidate, const Stick& current) {
    const auto squared = [](const Stick& s) {
        return static_cast<int64_t>(s.x) * s.x + static_cast<int64_t>(s.y) * s.y;
    };
    return squared(candidate) > squared(current);
}

} // namespace rt::input
