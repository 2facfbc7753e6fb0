// The NVN layer's shader, command and diagnostic services until their units
// land: the installers and the profiler do nothing, the test modes stop the
// run naming their variable, and the tap keeps only its shadow registry.
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "nvn/heavy_profile.h"
#include "nvn/nvn.h"
#include "rt.h"
#include "nvn/services.h"
#include "nvn/translator.h"
#include "nvn/cmdbuf.h"

namespace rt::nvn {

uint32_t HeavyMs() { return 0; }
void InstallDriverTimers(const Vulkan::vk::DeviceDispatch&) {}
uint64_t HeavyPartStart() { return 0; }
void HeavyPartEnd(uint32_t, uint64_t) {}
void InstallCaptureShadows() {}

// The heavy-submission output keeps nothing until it lands.
void HeavyRetired(uint32_t, uint64_t, uint64_t, double, const HeavyProfile&, const std::vector<double>&, uint32_t,
                  const std::vector<double>&, const std::vector<uint8_t>&, const std::vector<WriteComparison>&) {}

// The draw translation declines every record until it lands.
bool TranslateDrawRecord(Translator&, Op, const uint8_t*, uint32_t) { return false; }

void RunDiffTest(GuestContext*) { Fatal("nvn: RT_NVN_DIFFTEST: the differential test is not implemented yet"); }
void RunShaderTest(const std::string&) { Fatal("nvn: RT_NVN_SHADERTEST: the shader test is not implemented yet"); }
void RunSeedOnly() { Fatal("nvn: RT_NVN_SEED_ONLY: the seed-only run is not implemented yet"); }

} // namespace rt::nvn

namespace rt::nvn::tap {

namespace {

std::mutex g_shadows_mu;

std::map<std::string, std::vector<Shadow>>& Shadows() {
    static std::map<std::string, std::vector<Shadow>> shadows;
    return shadows;
}

} // namespace

void Init() {}

void AddShadow(const char* name, Shadow shadow) {
    std::lock_guard lock(g_shadows_mu);
    Shadows()[name].push_back(shadow);
}

void RunShadows(const char* name, const GuestContext& before, const GuestContext& after) {
    std::vector<Shadow> shadows;
    {
        std::lock_guard lock(g_shadows_mu);
        const auto it = Shadows().find(name);
        if (it != Shadows().end()) shadows = it->second;
    }
    for (const Shadow shadow : shadows) shadow(name, before, after);
}

} // namespace rt::nvn::tap
