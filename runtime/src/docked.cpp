// Whether the runtime tells the game that the console is docked: read by
// the applet and display services and by the internal resolution.
#include "docked.h"

#include <mutex>

#include "env.h"
#include "rt.h"

namespace rt {

bool ReportDocked() {
    static std::once_flag once;
    static bool docked = false;
    std::call_once(once, [] {
        docked = env::On("RT_DOCKED");
        if (docked) Log("am: reporting docked mode (RT_DOCKED)");
    });
    return docked;
}

} // namespace rt
