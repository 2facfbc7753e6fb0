// The docked-mode answer of the applet service, until that service lands.
#include <mutex>

#include "docked.h"
#include "env.h"
#include "rt.h"

namespace rt {

bool ReportDocked() {
    static std::once_flag once;
    static bool docked = false;
    std::call_once(once, [] {
        docked = env::On("RT_DOCKED");
        if (docked) {
            Log("am: reporting docked mode (RT_DOCKED)");
        }
    });
    return docked;
}

} // namespace rt
