/*
 * Turns calls from submitting threads into one fenced, ordered stream that a single worker pops
 * and runs. PushCommand numbers each command under push_mutex, and RunThread publishes that number
 * in executed_fence once Dispatch returns, so a waiter only has to compare fences. StartThread has
 * to come before the invalidating calls, since it sets the rasterizer they use on the caller's
 * thread. A stop ends both the worker's loop and the submitters' waits, and commands still queued
 * at that point do not run.
 */
#include "video_core/gpu_thread.h"

#include <chrono>
#include <utility>

#include "common/assert.h"
#include "common/settings.h"
#include "common/thread.h"
#include "core/core.h"
#include "core/frontend/emu_window.h"
#include "video_core/control/scheduler.h"
#include "video_core/gpu.h"
#include "video_core/rasterizer_interface.h"
#include "video_core/renderer_base.h"
#include "video_core/renderer_vulkan/vk_stall_probe.h"

namespace VideoCommon::GPUThread {
namespace {

thread_local std::stop_token t_stop_token;

} // namespace

std::stop_token CurrentStopToken() { return t_stop_token; }

void SetCurrentStopToken(std::stop_token token) { t_stop_token = std::move(token); }

ThreadManager::ThreadManager(Core::System& system_) : system{system_} {}

ThreadManager::~ThreadManager() { ShutdownThread(); }

void ThreadManager::StartThread(ZirerOvod::RendererBase& renderer, Core::Frontend::GraphicsContext& context,
                                Tegra::Control::Scheduler& scheduler) {
    if (worker.joinable()) {
        worker.request_stop();
        worker.join();
    }
    rasterizer = renderer.ReadRasterizer();
    worker = std::jthread([this, &renderer, &context, &scheduler](std::stop_token stop_token) {
        RunThread(stop_token, renderer, context, scheduler);
    });
}

void ThreadManager::ShutdownThread() {
    {
        std::scoped_lock lock{push_mutex};
        // Set under the lock, so a submitter has either queued its command before the stop or sees
        // the flag and drops it.
        stopped = true;
        if (!worker.joinable()) {
            return;
        }
        worker.request_stop();
    }
    // Joined with the lock released: the worker takes push_mutex to notify after a blocking
    // command and could otherwise never finish.
    worker.join();
    worker = {};
}

void ThreadManager::RunThread(std::stop_token stop_token, ZirerOvod::RendererBase&,
                              Core::Frontend::GraphicsContext& context, Tegra::Control::Scheduler& scheduler) {
    Common::SetCurrentThreadName("GPU");
    SetCurrentStopToken(stop_token);
    Common::SetCurrentThreadPriority(Common::ThreadPriority::Critical);
    system.RegisterHostThread();
    context.MakeCurrent();
    const bool probe = Vulkan::StallProbe::Enabled();
    CommandDataContainer next;
    while (!stop_token.stop_requested()) {
        const auto idle_start = probe ? std::chrono::steady_clock::now() : std::chrono::steady_clock::time_point{};
        const bool popped = queue.Pop(next, stop_token);
        if (probe) {
            const auto idle = std::chrono::steady_clock::now() - idle_start;
            Vulkan::StallProbe::gpu_idle_ns.fetch_add(
                static_cast<u64>(std::chrono::duration_cast<std::chrono::nanoseconds>(idle).count()));
        }
        // A command popped as a stop arrives is dropped and its fence stays unexecuted; the stop
        // token releases its submitter instead.
        if (!popped || stop_token.stop_requested()) {
            break;
        }
        Dispatch(next.data, scheduler);
        // Stored after the command has run, so a submitter that sees its fence reached knows that
        // Dispatch has returned.
        executed_fence.store(next.fence);
        if (next.block) {
            // Under the lock, so the notification cannot fall between a
            // submitter's check and its wait.
            std::scoped_lock lock{push_mutex};
            fence_cv.notify_all();
        }
    }
    next.data = std::monostate{};
    context.DoneCurrent();
}

void ThreadManager::Dispatch(CommandData& data, Tegra::Control::Scheduler& scheduler) {
    if (auto* submit = std::get_if<SubmitListCommand>(&data)) {
        scheduler.Push(system.GPU(), submit->channel, std::move(submit->entries));
    } else if (std::holds_alternative<GPUTickCommand>(data)) {
        system.GPU().TickWork();
    } else if (const auto* flush = std::get_if<FlushRegionCommand>(&data)) {
        rasterizer->FlushRegion(flush->addr, flush->size, VideoCommon::CacheType::All);
    } else if (const auto* invalidate = std::get_if<InvalidateRegionCommand>(&data)) {
        rasterizer->OnCacheInvalidation(invalidate->addr, invalidate->size);
    } else {
        ASSERT(false);
    }
}

// Holding the lock across numbering and pushing keeps queue order equal to fence order and lets
// several threads share a single-producer queue. With pushed_fence at 7, the next command gets 8,
// and a blocking caller sleeps until executed_fence is at least 8. The wait also ends on a stop,
// so a return does not prove that the command ran.
u64 ThreadManager::PushCommand(CommandData&& command_data, bool block, bool async) {
    if (!async) {
        block = true;
    }
    std::unique_lock lock{push_mutex};
    if (stopped) {
        return pushed_fence;
    }
    const u64 fence = ++pushed_fence;
    queue.Push(std::move(command_data), fence, block);
    if (block) {
        fence_cv.wait(lock, worker.get_stop_token(), [this, fence] { return executed_fence.load() >= fence; });
    }
    return fence;
}

void ThreadManager::SubmitList(s32 channel, Tegra::CommandList&& entries, bool async) {
    PushCommand(CommandData{std::in_place_type<SubmitListCommand>, channel, std::move(entries)}, false, async);
}

void ThreadManager::TickGPU(bool async) { PushCommand(GPUTickCommand{}, false, async); }

// With async set this does nothing: no flush is queued.
void ThreadManager::FlushRegion(u64 addr, u64 size, bool async) {
    if (!async) {
        PushCommand(FlushRegionCommand{addr, size}, false, false);
    }
}

void ThreadManager::InvalidateRegion(u64 addr, u64 size) { rasterizer->OnCacheInvalidation(addr, size); }

void ThreadManager::FlushAndInvalidateRegion(u64 addr, u64 size, bool async) {
    if (Settings::IsGPULevelHigh()) {
        if (async) {
            Tegra::GPU& gpu = system.GPU();
            // Even in async mode the caller waits for the flush. The request is made before the
            // tick is pushed, so that the tick's TickWork can find it, and the invalidation below
            // comes after the wait.
            const u64 fence = gpu.RequestFlush(addr, size);
            PushCommand(GPUTickCommand{}, false, true);
            gpu.WaitForSyncOperation(fence);
        } else {
            PushCommand(FlushRegionCommand{addr, size}, false, false);
        }
    }
    rasterizer->OnCacheInvalidation(addr, size);
}

} // namespace VideoCommon::GPUThread
