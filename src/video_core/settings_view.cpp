/*
 * Hands out one process-wide settings object, built on first use.
 */
#include "video_core/settings_view.h"

namespace VideoCore::SettingsView {

Values& Get() {
    static Values values;
    return values;
}

} // namespace VideoCore::SettingsView
