// The logger's settings, read from the settings registry at each use.
#include "common/logging/log_settings.h"

#include "common/settings.h"

namespace Common::Log {

std::string LogFilterSetting() {
    return Settings::values.log_filter.GetValue();
}

bool FlushLineSetting() {
    return Settings::values.flush_line.GetValue();
}

bool UseDebugAssertsSetting() {
    return Settings::values.use_debug_asserts.GetValue();
}

bool CensorUsernameSetting() {
    return Settings::values.censor_username.GetValue();
}

bool ExtendedLoggingSetting() {
    return Settings::values.extended_logging.GetValue();
}

} // namespace Common::Log
