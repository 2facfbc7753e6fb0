// The internal resolution: the size the game's frames are drawn at, as a
// scale of the game's 1280x720 screen.
#pragma once

#include <cstdint>

namespace rt::resolution {

struct Scale {
    uint32_t numerator = 1; // scale = numerator / 2^shift
    uint32_t shift = 0;
    uint32_t width = 1280;  // the internal size
    uint32_t height = 720;
    float scale = 1.0f;
};

// Chooses the scale from RT_RES and the window's height in pixels (0: no
// window); a later call replaces the choice. Fatal when a scale other than 1
// meets docked mode.
void Choose(int window_height);

// The chosen scale (1x before any choice).
Scale Get();

// Logs the line that explains the last choice, if there was one.
void LogChoice();

} // namespace rt::resolution
