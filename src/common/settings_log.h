// The text of the settings dump that LogSettings writes.
#pragma once

#include <string>

namespace Settings::detail {

// One line per setting, "MC Group.key: canonical value": 'M' when the
// value differs from the default, 'C' when a per-game value is in force.
// Modified settings come first, the last one walked at the top; the web
// service token is never listed.
std::string SettingsDumpText();

} // namespace Settings::detail
