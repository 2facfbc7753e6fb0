// Until the settings registry is linked in, every setting reads as its
// default.
#include "common/logging/log_settings.h"

namespace Common::Log {

std::string LogFilterSetting() {
    return "*:Info";
}

bool FlushLineSetting() {
    return false;
}

bool UseDebugAssertsSetting() {
    return false;
}

bool CensorUsernameSetting() {
    return true;
}

bool ExtendedLoggingSetting() {
    return false;
}

} // namespace Common::Log
