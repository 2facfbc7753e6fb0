#include "common/settings.h"

namespace Settings {

Values values;

void RestoreGlobalState(bool is_powered_on) {
    // Per-game values stay in force while a program runs.
    if (is_powered_on) {
        return;
    }
    for (const auto& restore : values.linkage.restore_functions) {
        restore();
    }
}

} // namespace Settings
