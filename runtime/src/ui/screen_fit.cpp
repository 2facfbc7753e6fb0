// Time texts and how a picture is fitted to a window.
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "ui/screen_logic.h"

namespace rt::ui {

std::string MinSec(double seconds) {
    // Whole seconds, rounded half up; nonsense (NaN, negative, beyond any
    // build) shows as 0:00 or the largest count instead of overflowing.
    const double rounded = std::isnan(seconds) ? 0.0 : std::floor(seconds + 0.5);
    const long long s = static_cast<long long>(std::clamp(rounded, 0.0, 1e12));
    char text[48];
    std::snprintf(text, sizeof text, "%lld:%02lld", s / 60, s % 60);
    return text;
}

TexRange CoverRange(float view_w, float view_h, float pic_w, float pic_h) {
    const float a = view_w / view_h;
    const float b = pic_w / pic_h;
    if (a > b) {
        const float v = (1.0f - b / a) * 0.5f;
        return {0.0f, v, 1.0f, 1.0f - v};
    }
    const float u = (1.0f - a / b) * 0.5f;
    return {u, 0.0f, 1.0f - u, 1.0f};
}

Rect SeedCrop(int win_w, int win_h, int pic_w, int pic_h) {
    // Compared and computed in wide integers: W / H > w / h as W*h > w*H.
    // A crop is at least one pixel wide and high, so that a tiny picture in
    // a long window still scales instead of leaving an empty rectangle.
    const long long W = win_w, H = win_h, w = pic_w, h = pic_h;
    if (W * h > w * H) {
        const int c = std::max(1, static_cast<int>(H * w / W));
        return {0, (pic_h - c) / 2, pic_w, c};
    }
    const int c = std::max(1, static_cast<int>(W * h / H));
    return {(pic_w - c) / 2, 0, c, pic_h};
}

} // namespace rt::ui
