/*
 * Turns the RT_RES option and the window's height into the scale and size of the internal picture.
 * Choose resolves the option to a row of a fixed table, may raise its factor to a whole one, and
 * stores the result in g_scale with an explanatory line in g_line. Get and LogChoice only read
 * those two, so before Choose has run they give the 1x default and log nothing. The factor stays
 * an integer fraction, numerator / 2^shift, so that sizes are computed without rounding error.
 */
#include "resolution.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "docked.h"
#include "env.h"
#include "options.h"
#include "rt.h"

namespace rt::resolution {
namespace {

struct Choice {
    const char* name;
    int height;
    uint32_t numerator;
    uint32_t shift;
};

constexpr Choice kChoices[] = {
    {"360p", 360, 1, 1},   {"540p", 540, 3, 2},   {"720p", 720, 1, 0},
    {"1080p", 1080, 3, 1}, {"1440p", 1440, 2, 0}, {"2160p", 2160, 3, 0},
};

constexpr uint32_t kGameWidth = 1280;
constexpr uint32_t kGameHeight = 720;

Scale g_scale;
std::string g_line;

// The reference points into the constant table, so it outlives the call. Fatal does not return,
// which is why nothing follows it.
const Choice& Named(const std::string& name) {
    for (const Choice& choice : kChoices) {
        if (name == choice.name) {
            return choice;
        }
    }
    // The option's own check admits only the names above, "auto" and "4k".
    Fatal("resolution: no choice named %s", name.c_str());
}

// The choice's name for a value of RT_RES ("auto" picks by the window).
std::string ChoiceName(const std::string& value, int window_height) {
    if (value == "4k") {
        return "2160p";
    }
    if (value != "auto") {
        return value;
    }
    // "auto" takes the largest of three steps that the window reaches: 1200 gives 1080p. No window
    // (0) ends at 720p, and 360p, 540p and 2160p are never picked here.
    if (window_height >= 1440) {
        return "1440p";
    }
    return window_height >= 1080 ? "1080p" : "720p";
}

// A scale above 1 that is not whole (1080p's 1.5) is drawn at the next whole
// factor and shrunk to the window, unless RT_RES_EXACT asks for it as named.
bool RaiseToWhole(uint32_t& numerator, uint32_t& shift) {
    const uint32_t unit = 1u << shift;
    const bool fractional = (numerator & (unit - 1)) != 0;
    // Scales below 1 stay as they are: 540p is 3/4, so unit 4 >= numerator 3. Of the table's rows
    // only 1080p gets past this test.
    if (env::On("RT_RES_EXACT") || !fractional || unit >= numerator) {
        return false;
    }
    // Rounds up: 1080p's 3/2 becomes (3 + 2 - 1) >> 1 = 2, drawn at 2560x1440.
    numerator = (numerator + unit - 1) >> shift;
    shift = 0;
    return true;
}

// Text beyond 511 characters is cut off.
std::string Format(const char* format, auto... args) {
    char text[512];
    std::snprintf(text, sizeof(text), format, args...);
    return text;
}

} // namespace

void Choose(int window_height) {
    const char* option = options::Get("RT_RES");
    const std::string value = option != nullptr ? option : "720p";
    const std::string name = ChoiceName(value, window_height);
    const Choice& choice = Named(name);
    uint32_t numerator = choice.numerator;
    uint32_t shift = choice.shift;
    const bool raised = RaiseToWhole(numerator, shift);
    // Multiplying before the shift keeps the fraction: 540p gives 3 * 1280 >> 2 = 960 by 3 * 720
    // >> 2 = 540, where 3 >> 2 alone would be 0.
    g_scale = {numerator, shift, (numerator * kGameWidth) >> shift, (numerator * kGameHeight) >> shift,
               static_cast<float>(numerator) / static_cast<float>(1u << shift)};
    const bool whole_one = numerator == 1 && shift == 0;
    if (ReportDocked() && !whole_one) {
        Fatal("resolution: RT_RES=%s with RT_DOCKED (factors are on 720p)", value == "auto" ? "auto" : name.c_str());
    }
    const std::string window = window_height > 0 ? Format("window %d pixels high", window_height) : "no window";
    const std::string drawn =
        raised ? Format(", %s drawn at %ux and shrunk to the window (RT_RES_EXACT=1: %s as named)", name.c_str(),
                        numerator, name.c_str())
               : "";
    // The line is kept, not logged, so LogChoice can write it later. It reports the size after
    // raising, so 1080p may show 2560x1440.
    g_line = Format("resolution: internal %ux%u (%gx the game's 1280x720; RT_RES=%s, %s%s)%s", g_scale.width,
                    g_scale.height, static_cast<double>(g_scale.scale), option != nullptr ? option : "unset",
                    window.c_str(), drawn.c_str(), whole_one ? "" : "; the NVN layer scales (RT_GPU=nvn)");
}

Scale Get() { return g_scale; }

void LogChoice() {
    if (!g_line.empty()) {
        Log("%s", g_line.c_str());
    }
}

} // namespace rt::resolution
