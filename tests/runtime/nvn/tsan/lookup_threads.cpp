// Eight draw threads looking up four pipeline keys a thousand times each
// while the first builds run on two builder threads, under
// ThreadSanitizer: every lookup of a key gets its key's one variant, built
// once, and its handle to bind. The lookup and the builder are the layer's
// own code; the build, the device and guest memory are fakes below (a
// build takes a few milliseconds and records one constant-buffer read, so
// every hit checks a read and the code fingerprints).
#include <array>
#include <chrono>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "nvn/pipelines/cbuf_words.h"
#include "nvn/commands/draw_profile.h"
#include "nvn/pipelines/pipeline_build.h"
#include "nvn/pipelines/pipeline_libraries.h"
#include "nvn/pipelines/pipeline_lookup.h"
#include "nvn/pipelines/pipeline_stats.h"
#include "nvn/pipelines/pipeline_threads.h"
#include "nvn/pipelines/shaders.h"
#include "nvn/pipelines/stage_build.h"
#include "nvn/pipelines/stages_alone.h"
#include "nvn/vk_core.h"
#include "rt.h"

// ---- Fakes of what the lookup and the builder call ----

namespace rt {

namespace lookup_fakes {
void PrintLine(const char* prefix, const char* format, va_list args) {
    std::fputs(prefix, stderr);
    std::vfprintf(stderr, format, args);
    std::fputc('\n', stderr);
}
} // namespace lookup_fakes

using lookup_fakes::PrintLine;

void Log(const char* format, ...) {
    va_list args;
    va_start(args, format);
    PrintLine("[rt] ", format, args);
    va_end(args);
}

void Fatal(const char* format, ...) {
    va_list args;
    va_start(args, format);
    PrintLine("[rt] FATAL: ", format, args);
    va_end(args);
    std::_Exit(kFatalExitCode);
}

std::pair<int64_t, double> Uptime() { return {0, 0.0}; }

} // namespace rt

namespace rt::nvn {

constexpr uint32_t kWord = 7;
std::atomic<uint32_t> g_builds{0};

void Build(GraphicsPipeline& pipeline, const RenderState& state, uint32_t, const TargetSet&, const ClipModes&) {
    std::this_thread::sleep_for(std::chrono::milliseconds(3));
    pipeline.stages.push_back({0, state.graphics_stages[0].stage, {}, 1, nullptr});
    pipeline.cbuf_reads.push_back({0, 3, 0x40, kWord});
    const uint32_t number = g_builds.fetch_add(1) + 1;
    pipeline.to_bind.store(reinterpret_cast<VkPipeline>(uintptr_t{0x1000} * number));
}

uint32_t CbufWord(const RenderState&, uint32_t, uint32_t, uint32_t) { return kWord; }
bool TypeHolds(const GraphicsPipeline::TypeRead&, const RenderState&) { return true; }
std::array<uint64_t, 4> Fingerprint(const ProgramStage& stage) { return {stage.code, 1, 2, 3}; }
std::vector<uint8_t> ReadCode(const ProgramStage&) { return {}; }
uint64_t StageHash(const ProgramStage& stage) { return stage.code; }
ClipModes DeviceClipModes(uint64_t) { return {0, 0}; }

thread_local int32_t t_cache_hit = -1;
BuildNotes& ThisThreadsBuildNotes() {
    thread_local BuildNotes notes;
    return notes;
}
Totals& TheTotals() {
    static Totals totals;
    return totals;
}
void Totals::CountBuild(bool graphics_pipeline, uint64_t ns) {
    (graphics_pipeline ? graphics : compute) += 1;
    total_ns += ns;
}
Disk& TheDisk() {
    static Disk disk;
    return disk;
}
VkPipelineCache DiskCache() { return VK_NULL_HANDLE; }
// No seed folder in this program: the lookup's start of seeding does nothing.
void StartSeed(bool, bool) {}
bool ForgetStoredStages(const GraphicsPipeline&) { return false; }
Libraries& TheLibraries() {
    static Libraries libraries;
    return libraries;
}
std::mutex& TranslatorLock() {
    static std::mutex lock;
    return lock;
}
VkDescriptorSetLayout EmptySetLayout() { return VK_NULL_HANDLE; }
const Shader::Profile& ShaderProfile() {
    static const Shader::Profile profile{};
    return profile;
}
bool SupportedVertexFormat(VkFormat) { return true; }
// No profile here: the lookup's part timers time nothing.
PartTimer::PartTimer(uint32_t part) : part_(part), start_(0) {}
PartTimer::~PartTimer() = default;
void PartTimer::End() {}
// A core without a device: only the optimiser would use it, and linked
// pipelines are never built here.
VkCore& Vk() {
    static VkCore* const core = new VkCore;
    return *core;
}

} // namespace rt::nvn

namespace Vulkan::vk {
// Nothing here makes Vulkan objects: the handles stay null.
void Destroy(VkDevice, VkDescriptorSetLayout, const DeviceDispatch&) noexcept {}
void Destroy(VkDevice, VkDescriptorUpdateTemplate, const DeviceDispatch&) noexcept {}
void Destroy(VkDevice, VkPipelineLayout, const DeviceDispatch&) noexcept {}
void Destroy(VkDevice, VkPipeline, const DeviceDispatch&) noexcept {}
void Destroy(VkDevice, VkShaderModule, const DeviceDispatch&) noexcept {}
Pipeline Device::CreateGraphicsPipeline(const VkGraphicsPipelineCreateInfo&, VkPipelineCache) const { std::abort(); }
} // namespace Vulkan::vk

// ---- The run ----

int main() {
    constexpr uint32_t kKeys = 4, kThreads = 8, kLookups = 1000;
    std::array<std::unique_ptr<rt::nvn::RenderState>, kKeys> states;
    for (uint32_t key = 0; key < kKeys; ++key) {
        states[key] = std::make_unique<rt::nvn::RenderState>();
        states[key]->graphics_stages[0].present = true;
        states[key]->graphics_stages[0].stage.code = 0x80000000u + key * 0x1000u; // another key each
    }
    rt::nvn::TargetSet targets;
    std::array<std::vector<const rt::nvn::GraphicsPipeline*>, kThreads> seen;
    std::array<std::vector<VkPipeline>, kThreads> handles;
    std::vector<std::thread> threads;
    for (uint32_t t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (uint32_t i = 0; i < kLookups; ++i) {
                const auto& pipeline = rt::nvn::PipelineFor(*states[(t + i) % kKeys], 4, targets);
                seen[t].push_back(&pipeline);
                handles[t].push_back(pipeline.to_bind.load());
            }
        });
    }
    for (auto& thread : threads) thread.join();
    // Each key's first lookup on thread 0 names its variant.
    size_t wrong = 0, unbound = 0;
    for (uint32_t t = 0; t < kThreads; ++t) {
        for (uint32_t i = 0; i < kLookups; ++i) {
            wrong += seen[t][i] != seen[0][(t + i) % kKeys];
            unbound += handles[t][i] == VK_NULL_HANDLE;
        }
    }
    std::fprintf(stderr, "tsan lookups: %u lookups of %u keys, %u builds; %zu of another variant, %zu unbound\n",
                 kThreads * kLookups, kKeys, rt::nvn::g_builds.load(), wrong, unbound);
    return wrong == 0 && unbound == 0 && rt::nvn::g_builds.load() == kKeys ? 0 : 1;
}
