// The one decision of the run between the NVN layer and the game's own NVN
// driver on the emulated GPU (RT_GPU).
#include <mutex>
#include <string>

#include "env.h"
#include "hle/load.h"
#include "nvn/nvn.h"
#include "rt.h"

namespace rt::nvn {

namespace {

// "auto": the layer unless the tap watches the game's driver, or a symbol
// list names no single nvnBootstrapLoader (no SDK for the layer to replace).
bool AutoChoice() {
    if (env::Get("RT_NVN_TAP").has_value()) return false;
    return !HaveSymbols() || FindSymbol("nvnBootstrapLoader").size() == 1;
}

} // namespace

bool Enabled() {
    static std::once_flag once;
    static bool enabled = false;
    std::call_once(once, [] {
        const std::string value = env::Get("RT_GPU").value_or("auto");
        if (value == "nvn") {
            enabled = true;
        } else if (value == "driver") {
            enabled = false;
        } else if (value == "auto") {
            enabled = AutoChoice();
        } else {
            Fatal("RT_GPU=%s: expected auto, driver or nvn", value.c_str());
        }
        Log("gpu: %s (RT_GPU=%s)", enabled ? "the NVN layer" : "the driver seam (video_core)", value.c_str());
    });
    return enabled;
}

} // namespace rt::nvn
