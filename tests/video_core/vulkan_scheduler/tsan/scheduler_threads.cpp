// The renderer's submission layer with all its threads at once, under
// ThreadSanitizer: the recording thread records, flushes and waits; the
// worker replays and submits and wakes turbo mode before each submission;
// the timeline's debug waiter observes; a second thread reads and waits on
// ticks. Validation messages at Warning or above fail the run too.
#include <dlfcn.h>

#include <atomic>
#include <cstdio>
#include <optional>
#include <thread>

#include "common/settings.h"
#include "log_capture.h"
#include "video_core/renderer_vulkan/vk_scheduler.h"
#include "video_core/renderer_vulkan/vk_staging_buffer_pool.h"
#include "video_core/renderer_vulkan/vk_state_tracker.h"
#include "video_core/renderer_vulkan/vk_turbo_mode.h"
#include "video_core/renderer_vulkan/vk_update_descriptor.h"
#include "video_core/vulkan_common/vulkan_debug_callback.h"
#include "video_core/vulkan_common/vulkan_device.h"
#include "video_core/vulkan_common/vulkan_instance.h"
#include "video_core/vulkan_common/vulkan_library.h"

namespace {

using namespace Vulkan;

// Runs 200 frames of recording, uploading and submitting on the calling thread while a watcher
// thread polls the same scheduler's semaphore, and turns the outcome into an exit code. Check
// reports a broken condition on stderr and returns 1 or 0, so Run can add its results to a failure
// count and carry on. Run builds what depends on the device in an inner scope, destroys the device
// after it, and then adds captured log lines to the count. The process exits with 0 only when that
// count is zero.
int Check(bool condition, const char* what) {
    if (!condition) {
        std::fprintf(stderr, "failed: %s\n", what);
        return 1;
    }
    return 0;
}

int Run() {
    Settings::values.debug.SetValue(true);
    const auto library = OpenLibrary();
    if (!library->IsOpen()) {
        std::fprintf(stderr, "no Vulkan loader\n");
        return 1;
    }
    vk::InstanceDispatch dld;
    const vk::Instance instance = CreateInstance(*library, dld, VK_API_VERSION_1_3,
                                                 Core::Frontend::WindowSystemType::Headless, true);
    const vk::DebugUtilsMessenger messenger = CreateDebugUtilsCallback(instance);
    std::optional<Device> device;
    device.emplace(*instance, vk::PhysicalDevice(instance.EnumeratePhysicalDevices().at(0), dld),
                   nullptr, dld);
    // Lines logged while the instance and device were created are dropped, so the count at the end
    // covers the work and the teardown.
    VkBench::ClearCapturedLines();
    int failures = 0;
    {
        // This scope ends before device.reset(), because everything declared in it uses the
        // device.
        MemoryAllocator allocator(device->GetLogical(), device->GetAllocator(), {});
        TurboMode turbo(instance, dld);
        StateTracker state_tracker;
        Scheduler scheduler(*device, state_tracker);
        // The callback holds turbo by reference. turbo is declared before the scheduler and is
        // therefore destroyed after it, so a late submission still finds it alive.
        scheduler.SetOnSubmitCallback([&turbo] { turbo.QueueSubmitted(); });
        StagingBufferPool staging(*device, allocator, scheduler);
        auto descriptors = std::make_unique<UpdateDescriptorQueue>(*device);

        std::atomic<bool> done{false};
        std::atomic<u64> waited{0};
        std::thread watcher([&] {
            MasterSemaphore& semaphore = scheduler.GetMasterSemaphore();
            while (!done.load()) {
                // The tick is read before Refresh, so the wait below is on a value known before
                // this refresh; tick 0 is not waited on.
                const u64 tick = semaphore.KnownGpuTick();
                semaphore.Refresh();
                if (tick > 0 && semaphore.Wait(tick)) {
                    waited.store(tick);
                }
                std::this_thread::yield();
            }
        });

        // A plain integer on purpose of the check: the closures increment it and this thread reads
        // it only after WaitWorker, so a missing synchronisation there would be a data race. By
        // then recorded is 200 * 500 = 100000.
        u64 executed = 0;
        u64 recorded = 0;
        for (int frame = 0; frame < 200; ++frame) {
            for (int i = 0; i < 500; ++i) {
                scheduler.Record([&executed](vk::CommandBuffer) { ++executed; });
                ++recorded;
            }
            const StagingBufferRef upload = staging.Request(4096, MemoryUsage::Upload);
            upload.mapped_span[0] = static_cast<u8>(frame);
            // Room for 1024 entries is acquired before the loop below adds exactly 1024 of them.
            if (!descriptors->Acquire(scheduler, 1024)) {
                ++failures;
            }
            for (int i = 0; i < 1024; ++i) {
                descriptors->AddBuffer(upload.buffer, upload.offset, 4096);
            }
            // Frames 9, 19, up to 199 wait for completion, 20 in all; the other 180 flush without
            // waiting.
            if (frame % 10 == 9) {
                failures += Check(scheduler.Finish(), "Finish");
            } else {
                (void)scheduler.Flush();
            }
            staging.TickFrame();
            descriptors->TickFrame();
        }
        // Must come before the comparison, which reads the counter the closures write.
        scheduler.WaitWorker();
        failures += Check(executed == recorded, "every closure ran");
        failures += Check(scheduler.Finish(), "last Finish");
        // The flag has to be set before the join, or the watcher would loop for ever; the join has
        // to come before the scope ends, since the watcher uses the scheduler.
        done.store(true);
        watcher.join();
        failures += Check(turbo.NumPasses() > 0, "turbo passes ran");
        failures += Check(!turbo.HasFailed(), "turbo did not fail");
    }
    // Destroyed before the log is read, so that messages from its teardown count as well.
    device.reset();
    for (const VkBench::LogLine& line : VkBench::CapturedLines()) {
        if (line.level >= Common::Log::Level::Warning) {
            std::fprintf(stderr, "%s: %s\n", line.function.c_str(), line.message.c_str());
            ++failures;
        }
    }
    return failures == 0 ? 0 : 1;
}

} // namespace

int main() {
    // ThreadSanitizer must not see the libraries its suppressions name
    // unloaded: hold them for the whole run.
    for (const char* name : {"libVkLayer_khronos_validation.so", "libvulkan_lvp.so"}) {
        // The handles are never closed, so these references keep both libraries loaded until the
        // process ends.
        if (!dlopen(name, RTLD_NOW | RTLD_LOCAL)) {
            std::fprintf(stderr, "cannot hold %s: %s\n", name, dlerror());
            return 1;
        }
    }
    try {
        return Run();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "exception: %s\n", e.what());
        return 1;
    }
}
