// Named happenings that input scripts can wait for (the first read of a
// RomFS file, ...).
#pragma once

#include <string>

namespace rt {

// Raises the event of that name.
void InputEvent(const std::string& name);

} // namespace rt
