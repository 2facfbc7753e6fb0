// What the applet service offers the rest of the runtime besides
// ReportDocked (docked.h).
#pragma once

#include <cstdint>

namespace rt {

// Appends a message code to the applet message queue and signals its event.
void AppletPostMessage(uint32_t message);

} // namespace rt
