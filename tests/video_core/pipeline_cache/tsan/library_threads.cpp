// Eight builder threads make pipelines that share every library part, at
// once, under ThreadSanitizer on lavapipe with the validation layers: each
// part is created and inserted into the shared library cache once at most
// per thread and stored once, every pipeline ends with the stored parts
// linked, and every build is counted by the shared shader notify.
#include <dlfcn.h>

#include <array>
#include <cstdio>
#include <memory>
#include <optional>
#include <vector>

#include "common/settings.h"
#include "common/thread_worker.h"
#include "log_capture.h"
#include "red_frag_spv.h"
#include "shader_compiler/shader_info.h"
#include "triangle_vert_spv.h"
#include "video_core/renderer_vulkan/vk_descriptor_pool.h"
#include "video_core/renderer_vulkan/pipelines/vk_graphics_pipeline.h"
#include "video_core/renderer_vulkan/vk_render_pass_cache.h"
#include "video_core/renderer_vulkan/vk_scheduler.h"
#include "video_core/renderer_vulkan/vk_shader_util.h"
#include "video_core/renderer_vulkan/vk_state_tracker.h"
#include "video_core/renderer_vulkan/vk_update_descriptor.h"
#include "video_core/shader_notify.h"
#include "video_core/vulkan_common/vulkan_debug_callback.h"
#include "video_core/vulkan_common/vulkan_device.h"
#include "video_core/vulkan_common/vulkan_instance.h"
#include "video_core/vulkan_common/vulkan_library.h"

namespace {

using namespace Vulkan;
// Used both as the number of worker threads and as the number of pipelines, so all the builds can
// run at the same time; the counts checked at the end are compared with it.
constexpr std::size_t BUILDERS = 8;

// Gives 1 for a failure and 0 otherwise so that Run can add the results up. It does not stop the
// run, so one run reports every check that fails.
int Check(bool condition, const char* what) {
    if (!condition) {
        std::fprintf(stderr, "failed: %s\n", what);
        return 1;
    }
    return 0;
}

// Run calls this once and hands the same key to all the pipelines, which is what makes their
// library parts coincide. The dynamic state bits come from the device's own features instead of
// being fixed here.
GraphicsPipelineCacheKey Key(const Device& device) {
    GraphicsPipelineCacheKey key{};
    auto& state = key.state;
    const DynamicFeatures features = MakeDynamicFeatures(device);
    state.extended_dynamic_state = features.has_extended_dynamic_state ? 1 : 0;
    state.extended_dynamic_state_2 = features.has_extended_dynamic_state_2 ? 1 : 0;
    state.topology = 4;
    state.polygon_mode = FixedPipelineState::PackPolygonMode(0x1B02);
    state.color_formats[0] = 0xD5;
    state.attachments[0].raw = 0xF;
    state.dynamic_state.rasterize_enable = 1;
    state.dynamic_state.depth_clamp_disabled = 1;
    // The non-zero hashes sit at 1 and 5 while Run fills the module slots 0 and 4: an index here
    // is one above the module's.
    key.unique_hashes = {0, 1, 0, 0, 0, 5};
    return key;
}

int Run() {
    // Switched on before the device and the pipelines exist, so nothing made below can see the old
    // value.
    Settings::values.use_graphics_pipeline_library.SetValue(true);
    const auto library = OpenLibrary();
    if (!library->IsOpen()) {
        std::fprintf(stderr, "no Vulkan loader\n");
        return 1;
    }
    vk::InstanceDispatch dld;
    const vk::Instance instance = CreateInstance(*library, dld, VK_API_VERSION_1_3,
                                                 Core::Frontend::WindowSystemType::Headless, true);
    const vk::DebugUtilsMessenger messenger = CreateDebugUtilsCallback(instance);
    // Optional so that the device can be destroyed by hand further down, while the instance and
    // the messenger still exist.
    std::optional<Device> device;
    device.emplace(*instance, vk::PhysicalDevice(instance.EnumeratePhysicalDevices().at(0), dld),
                   nullptr, dld);
    // Lines logged while the instance and the device were made are dropped; the loop at the end
    // judges what comes after this point.
    VkBench::ClearCapturedLines();
    int failures = Check(PipelineLibrariesUsable(*device), "lavapipe links libraries");
    {
        // This scope ends before the device is reset, because the objects in it are built on the
        // device.
        StateTracker state_tracker;
        Scheduler scheduler(*device, state_tracker);
        DescriptorPool pool(*device, scheduler);
        UpdateDescriptorQueue queue(*device);
        RenderPassCache render_passes(*device);
        vk::PipelineCache driver_cache;
        GraphicsPipelineLibraryCache library_cache;
        Common::StatefulThreadWorker<void> optimizer{0, "VkPipelineOptimize"};
        ZirerOvod::ShaderNotify shader_notify;
        // The pipelines get pointers to these two, so they are declared outside the builders'
        // scope and outlive the worker threads.
        Shader::Info vertex{};
        Shader::Info fragment{};
        fragment.writes_frag_color[0] = true;
        const GraphicsPipelineCacheKey key = Key(*device);
        // Holds pointers because push_back may move the elements while earlier builds are still
        // running; the pipelines themselves stay at their addresses.
        std::vector<std::unique_ptr<GraphicsPipeline>> pipelines;
        {
            Common::StatefulThreadWorker<void> builders{BUILDERS, "VkPipelineBuilder"};
            for (std::size_t index = 0; index < BUILDERS; ++index) {
                // Modules are moved into a pipeline, so each round makes its own pair. The hashes
                // passed below, 0x11 and 0x55, stay the same.
                std::array<vk::ShaderModule, 5> modules;
                modules[0] = BuildShader(*device, TRIANGLE_VERT_SPV);
                modules[4] = BuildShader(*device, RED_FRAG_SPV);
                const std::array<const Shader::Info*, 5> infos{&vertex, nullptr, nullptr, nullptr,
                                                               &fragment};
                pipelines.push_back(std::make_unique<GraphicsPipeline>(
                    scheduler, driver_cache, &shader_notify, *device, pool, queue, &builders,
                    nullptr, render_passes, library_cache, optimizer, key, false,
                    std::move(modules), std::array<u64, 5>{0x11, 0, 0, 0, 0x55}, infos));
            }
            // The counters and handles below are read after this wait, when no build is still
            // changing them.
            builders.WaitForRequests();
        }
        failures += Check(shader_notify.BuildsStarted() == BUILDERS &&
                              shader_notify.BuildsCompleted() == BUILDERS,
                          "every build counted as started and ended");
        for (const auto& pipeline : pipelines) {
            failures += Check(pipeline->IsBuilt() && !pipeline->HasFailed(), "built");
            failures += Check(pipeline->HasLibraryParts(), "library parts");
            failures += Check(pipeline->Handle() != VK_NULL_HANDLE, "fast-linked");
        }
        const auto unique = library_cache.UniqueParts();
        // Threads may miss the same part together. If two of the eight do, compile_attempts is 2
        // and hits is 6: the sum is still 8, and the cache must still hold one part.
        for (std::size_t part = 0; part < NUM_LIBRARY_PARTS; ++part) {
            failures += Check(unique[part] == 1, "one library per part");
            failures += Check(library_cache.hits[part] + library_cache.compile_attempts[part] ==
                                  BUILDERS,
                              "every builder looked each part up once");
        }
        failures += Check(library_cache.links_completed[0] == BUILDERS, "one link each");
        pipelines.clear();
        failures += Check(scheduler.Finish(), "Finish");
    }
    // Destroyed before the log is read, so that messages about objects left alive at this point
    // count as failures too.
    device.reset();
    for (const VkBench::LogLine& line : VkBench::CapturedLines()) {
        if (line.level >= Common::Log::Level::Warning) {
            std::fprintf(stderr, "%s: %s\n", line.function.c_str(), line.message.c_str());
            ++failures;
        }
    }
    // The count is reduced to 0 or 1 because an exit status keeps just the low eight bits: 256
    // failures would read as success.
    return failures == 0 ? 0 : 1;
}

} // namespace

int main() {
    // ThreadSanitizer must not see the libraries its suppressions name
    // unloaded: hold them for the whole run.
    for (const char* name : {"libVkLayer_khronos_validation.so", "libvulkan_lvp.so"}) {
        // The handle is dropped on purpose: the reference it stands for keeps the library mapped
        // when the Vulkan loader closes its own. A library that cannot be opened ends the run
        // before any Vulkan call.
        if (!dlopen(name, RTLD_NOW | RTLD_LOCAL)) {
            std::fprintf(stderr, "cannot hold %s: %s\n", name, dlerror());
            return 1;
        }
    }
    // Turns an exception into exit status 1 with its text, for example the one at(0) throws when
    // the list of physical devices is empty.
    try {
        return Run();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "exception: %s\n", e.what());
        return 1;
    }
}
