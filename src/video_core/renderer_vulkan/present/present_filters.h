// Where a screen blit takes its scaling filter and anti-aliasing mode from:
// the settings for the display, fixed values for the applet capture.
#pragma once

#include "common/settings_enums.h"

namespace Vulkan {

struct PresentFilters {
    Settings::ScalingFilter (*get_scaling_filter)();
    Settings::AntiAliasing (*get_anti_aliasing)();
};

// The current scaling_filter and anti_aliasing settings.
extern const PresentFilters PresentFiltersForDisplay;
// Always Bilinear, no anti-aliasing.
extern const PresentFilters PresentFiltersForAppletCapture;

} // namespace Vulkan
