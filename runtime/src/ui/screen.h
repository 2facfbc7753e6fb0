// The start screen's state and the pieces its pages share.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "platform/posix.h"

namespace rt::ui {

struct Background; // the picture behind the pages (background.cpp)

struct Screen {
    std::vector<std::string> built_mods;
    bool can_build = false;
    bool ready = true;
    std::string reason;
    int64_t last_check = 0;
    Background* background = nullptr;
    uint32_t page = 0; // 0 start, 1 settings, 2 mods, 3 build
    bool leave = false;
    std::array<char, 32> size_text{};
    std::string size_error;
    std::map<std::string, std::string> folder_notes;
    std::map<std::string, std::array<char, 1024>> folder_text;
    std::string build_key;
    bool focus_first = true;
    bool seed_handed_over = false;
    std::string error;
};

inline constexpr float kErrorColour[4] = {1.0f, 0.55f, 0.4f, 1.0f};
inline constexpr float kBaseFontSize = 20.0f;
inline constexpr float kDim = 0.72f;

void GoTo(Screen& screen, uint32_t page);
void CheckReady(Screen& screen, bool force);
void Back(Screen& screen);
// Adds the screens' fonts to the current ImGui context: the TrueType font
// at RT_UI_FONT (default Debian's DejaVu Sans) at the base size, and at
// twice it for titles; without the file, the built-in bitmap font (one log
// line).
void AddScreenFonts();
// The page title in twice the base size (the title font, or the base font
// scaled), then a small gap (fonts.cpp).
void Title(const char* text);
void ErrorText(const std::string& text);
// The game folder, "|", the build folder.
std::string CurrentBuildKey();

void SettingsPage(Screen& screen);
void ModsPage(Screen& screen);
void BuildPage(Screen& screen);

// The picture behind the start screen's pages, uploaded for the UI's
// Vulkan backend; null without one.
Background* LoadBackground();
void DrawBackground(Background* background, float dim);
// The command buffer the UI's draw data is being recorded into (for the
// background's draw callback); a VkCommandBuffer.
void SetRecordingCommandBuffer(void* command_buffer);
// A Vulkan function of the NVN layer's device (or instance), or null.
void* VulkanFunction(const char* name);
void FreeBackground(Background* background);
std::string BackgroundPath();

// The folder dialog: runs "zenity --file-selection --directory" on a
// thread of its own; a picked folder waits for the row of `option`.
void BrowseFolder(const std::string& option, const std::string& start);
// The folder picked for the option, taken once.
bool TakePickedFolder(const std::string& option, std::string* folder);
// What the dialog's callback does with its list (null: the dialog failed).
void OnFolderPicked(const std::string* option, const std::vector<std::string>* files);

// The screens' frame clock: steady time in nanoseconds, and a sleep on it.
inline int64_t NowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}
inline void SleepNs(int64_t ns) {
    platform::SleepUntil(std::chrono::steady_clock::now() + std::chrono::nanoseconds(ns));
}

} // namespace rt::ui
