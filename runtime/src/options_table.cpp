// The player options' table.
#include "options.h"

namespace rt::options {

// Builds the table of options once, on the first call, and hands each caller a reference to that
// same const object, so the entries never change during the run. In an entry, accepted values and
// display labels are two separate "|" lists matched purely by position, and free-text entries
// leave the labels empty.
const std::vector<Option>& All() {
    // A value added to, removed from or moved within the third column needs the same change in the
    // fourth. For RT_ANISOTROPY, value "1" pairs with "Default" and "2" with "2x". A trailing "|"
    // gives the last value an empty label: RT_RES has eight values, and "4k" pairs with the empty
    // eighth label after "2160p (4K)".
    static const std::vector<Option> table = {
        {"RT_RES", "Resolution", "auto|360p|540p|720p|1080p|1440p|2160p|4k",
         "Auto|360p|540p|720p|1080p|1440p|2160p (4K)|", "720p"},
        {"RT_AA", "Anti-aliasing", "fxaa|smaa|none|off", "FXAA|SMAA|Off|", "fxaa"},
        {"RT_WINDOW", "Window mode", "windowed|borderless", "Windowed|Borderless", "windowed"},
        {"RT_WINDOW_SIZE", "Window size", "<width>x<height>", "", "1280x720"},
        {"RT_FPS", "Frame rate", "30|60|uncapped", "30|60|Uncapped", "30"},
        {"RT_VSYNC", "VSync", "on|off", "On|Off", "on"},
        {"RT_BLOOM", "Bloom", "veryhigh|high|medium|low|verylow|off", "Very high|High|Medium|Low|Very low|Off",
         "veryhigh"},
        {"RT_FILM_GRAIN", "Film grain", "on|off", "On|Off", "on"},
        {"RT_VIGNETTE", "Vignette", "on|off", "On|Off", "on"},
        {"RT_AUTO_EXPOSURE", "Auto exposure", "on|off", "On|Off", "on"},
        {"RT_CHROMATIC_ABERRATION", "Chromatic aberration", "on|off", "On|Off", "on"},
        {"RT_LENS_FLARE", "Lens flare", "on|off", "On|Off", "on"},
        {"RT_ANISOTROPY", "Texture filtering", "1|2|4|8|16", "Default|2x|4x|8x|16x", "1"},
        {"RT_CVARS", "Console variables", "<name>=<value>[;...]", "", ""},
        {"RT_SPEEDUP", "Speed-up", "off|2x|3x|5x|10x", "Off|2x|3x|5x|10x", "off"},
        {"RT_SPEEDUP_BUTTON", "Speed-up button", "rstick|lstick|zl|zr|l|r|minus",
         "R stick click|L stick click|ZL|ZR|L|R|Minus", "rstick"},
        {"RT_BUTTONS", "Button layout", "positions|labels", "Switch positions|Controller labels", "positions"},
        {"RT_LANGUAGE", "Language", "en-US|en-GB|fr|fr-CA|de|it|es|es-419|nl|pt-BR|ja|ko|zh-Hans|zh-Hant",
         "English (US)|English (UK)|French|French (Canada)|German|Italian|Spanish|Spanish (Latin America)|Dutch|"
         "Portuguese (Brazil)|Japanese|Korean|Chinese (Simplified)|Chinese (Traditional)",
         "en-US"},
        {"RT_DEBUG", "Debug mode", "off|on", "Off|On", "off"},
        {"RT_MODS", "Mods", "<mod>[,<mod>...]|all|none", "", "none"},
        {"RT_GAME_DIR", "Game files", "<folder>", "", ""},
        {"RT_BUILD_DIR", "Build folder", "<folder>", "", ""},
    };
    // The reference refers to a function-local static, so it stays valid after the call.
    return table;
}

} // namespace rt::options
