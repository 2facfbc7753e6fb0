// The settings the logger and its log file read, one function each, so
// the logger has a single place where it meets the settings registry.
#pragma once

#include <string>

namespace Common::Log {

std::string LogFilterSetting();
bool FlushLineSetting();
bool UseDebugAssertsSetting();
bool CensorUsernameSetting();
bool ExtendedLoggingSetting();

} // namespace Common::Log
