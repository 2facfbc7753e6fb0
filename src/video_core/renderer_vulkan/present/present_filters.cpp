/*
 * Fills two constant tables with plain function pointers: the display pair reads the settings anew
 * on each call, so a changed setting shows at the next query, while the capture pair returns
 * constants and does not look at the settings.
 */
#include "video_core/renderer_vulkan/present/present_filters.h"

#include "common/settings.h"

namespace Vulkan {
namespace {

Settings::ScalingFilter GetScalingFilter() {
    return Settings::values.scaling_filter.GetValue();
}

Settings::AntiAliasing GetAntiAliasing() {
    return Settings::values.anti_aliasing.GetValue();
}

Settings::ScalingFilter GetScalingFilterForAppletCapture() {
    return Settings::ScalingFilter::Bilinear;
}

Settings::AntiAliasing GetAntiAliasingForAppletCapture() {
    return Settings::AntiAliasing::None;
}

} // namespace

const PresentFilters PresentFiltersForDisplay{&GetScalingFilter, &GetAntiAliasing};
const PresentFilters PresentFiltersForAppletCapture{&GetScalingFilterForAppletCapture,
                                                    &GetAntiAliasingForAppletCapture};

} // namespace Vulkan
