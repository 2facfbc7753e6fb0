#include "bench_loader.h"
#include "interposer.h"

namespace VkBench {

const char* BenchLoaderPath() {
    return ZUNT_VK_BENCH_LOADER;
}

} // namespace VkBench

namespace {

// Before any test runs: the loader sees lavapipe alone, so no test picks
// another driver of the machine.
[[maybe_unused]] const bool g_lavapipe_only = [] {
    if (!VkBench::LavapipeManifest().empty()) {
        VkBench::UseLavapipeOnly();
    }
    return true;
}();

} // Anonymous namespace
