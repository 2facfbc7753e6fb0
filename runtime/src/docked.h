// Whether the runtime tells the game that the console is docked.
#pragma once

namespace rt {

// True when RT_DOCKED is set and begins with neither "0" nor the end of the
// text; decided at the first call and fixed for the run.
bool ReportDocked();

} // namespace rt
