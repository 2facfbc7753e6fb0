// The NVN layer's start-up and exit calls until the layer lands: RT_GPU is
// checked as the layer does (no symbols are loaded yet, so "auto" is the
// layer), everything else does nothing.
#include <mutex>
#include <string>

#include "env.h"
#include "nvn/nvn.h"
#include "rt.h"

namespace rt::nvn {

bool Enabled() {
    static std::once_flag once;
    static bool enabled = false;
    std::call_once(once, [] {
        const auto gpu = env::Get("RT_GPU");
        const std::string value = gpu.value_or("auto");
        if (value == "nvn" || value == "driver") {
            enabled = value == "nvn";
        } else if (value == "auto") {
            enabled = !env::Get("RT_NVN_TAP").has_value();
        } else {
            Fatal("RT_GPU=%s: expected auto, driver or nvn", value.c_str());
        }
        Log("gpu: %s (RT_GPU=%s)", enabled ? "the NVN layer" : "the driver seam (video_core)", value.c_str());
    });
    return enabled;
}

void Init() {}

void SavePipelineCacheAtExit() {}

} // namespace rt::nvn

namespace rt::nvn::tap {

void Init() {}

} // namespace rt::nvn::tap
