// The start screen's and the seed-run screen's decisions that need no
// window: when the screen is shown, what the option rows show and store,
// the time texts, how a picture is fitted to a window, the mods rows and
// the address that opens the mods folder.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "options.h"

namespace rt::ui {

// Wanted with the window and the NVN layer's state given.
bool WantedWith(int argc, char** argv, bool window_open, bool nvn_enabled);

// The pieces of text between separators, without the empty ones.
std::vector<std::string> Split(const std::string& text, char separator);

// A choice row's values and labels (an empty label: accepted, not offered).
struct Choice {
    std::vector<std::string> values;
    std::vector<std::string> labels;
};
Choice ChoiceOf(const options::Option& option);
// The drop-down's preview text for the current value.
std::string Preview(const Choice& choice, const std::string& current);
// The entries offered, as (value, label), in order.
std::vector<std::pair<std::string, std::string>> Offered(const Choice& choice);

inline constexpr int kMinWidth = 320, kMinHeight = 180, kMaxSide = 16384;
// The normalised size ("1920x1080") a size-row text stands for, or nothing
// when it is no size: optional blanks and sign before each number, the
// numbers separated by one "x", nothing after the height, the width in
// 320..16384 and the height in 180..16384.
std::optional<std::string> NormalSize(const std::string& text);
// The size row's message for a refused text.
std::string SizeError(const std::string& text);

// m:ss of seconds rounded to the nearest whole second (minutes unwrapped).
std::string MinSec(double seconds);

// Texture coordinates that cover a W x H viewport with a w x h picture,
// keeping its proportions and cropping equally on both sides.
struct TexRange {
    float u0, v0, u1, v1;
};
TexRange CoverRange(float view_w, float view_h, float pic_w, float pic_h);

// The part of a w x h picture that fits a W x H window's proportions,
// around the picture's centre.
struct Rect {
    int x, y, w, h;
};
Rect SeedCrop(int win_w, int win_h, int pic_w, int pic_h);

// One row of the mods page.
struct ModRow {
    std::string name;
    bool can_toggle = true; // false: a code patch that is not built in
    bool checked = false;  // the box as drawn
    bool selected = false; // the name is in the stored selection (kept on a toggle)
    std::string note;
};
struct ModFacts {
    std::function<bool(const std::string&)> has_code;  // rt::mods::HasExefs
    std::function<bool(const std::string&)> has_files; // rt::mods::HasRomfs
};
// The names listed: built-in mods and mod folders, once each, byte order,
// without the frame-rate mod.
std::vector<std::string> ModNames(const std::vector<std::string>& built_mods,
                                  const std::vector<std::string>& folders);
// The enabled names of a stored RT_MODS value among the listed names.
std::vector<std::string> EnabledOf(const std::string& stored, const std::vector<std::string>& names);
std::vector<ModRow> ModRows(const std::vector<std::string>& built_mods, const std::vector<std::string>& folders,
                            const std::string& stored, bool can_build, const ModFacts& facts);
// The RT_MODS value after the box of `toggled` was set to `state`.
std::string ToggledSelection(const std::vector<ModRow>& rows, const std::string& toggled, bool state);

// "file://" and the percent-encoded absolute path of the folder.
std::string FolderUrl(const std::string& path);

// A picture in memory, 4 bytes per pixel: R, G, B, A.
struct Picture {
    int width = 0, height = 0;
    std::vector<uint8_t> rgba;
};
// Loads a PNG (or another picture stb_image reads); nothing, with *error
// filled, when it cannot.
std::optional<Picture> LoadPicture(const std::string& path, std::string* error);

} // namespace rt::ui
