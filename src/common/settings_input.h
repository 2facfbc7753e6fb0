// Input members of the registry. Nothing in this system reads them; they
// keep the registry's layout whole and start empty.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "common/common_types.h"

namespace Settings {

// One player's controller configuration.
struct PlayerInput {
    u32 controller_type{};
    bool connected{};
    std::array<std::string, 22> buttons{};
    std::array<std::string, 2> analogs{};
    std::array<std::string, 2> motions{};
    u32 body_color_left{};
    u32 body_color_right{};
    u32 button_color_left{};
    u32 button_color_right{};
    u32 vibration_strength{};
    u32 vibration_enabled{};
    std::string profile_name{};
    u32 use_system_vibrator{};
    u32 reserved{};
};

// A global value and a per-game value of one input configuration.
template <typename T>
struct InputSetting {
    bool use_global{true};
    T global{};
    T custom{};
};

struct DebugPadInputs {
    std::array<std::string, 22> buttons{};
    std::array<std::string, 2> analogs{};
};

struct TouchInput {
    bool enabled{};
    u32 device_index{};
    std::string device{};
    s32 min_x{};
    s32 min_y{};
    s32 max_x{};
    s32 max_y{};
};

// A named list of buttons that act as touch points.
struct TouchFromButtonMap {
    std::string name{};
    std::vector<std::string> buttons{};
};

} // namespace Settings
