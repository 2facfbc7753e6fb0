// Orders work that must wait for the host GPU: guest syncpoint increments,
// the caches' write-backs of GPU data (asynchronous flushes) and callbacks of
// the rasterizer. Each signalled fence commits the caches' pending flushes
// and is handed, with the operations that depend on it, to the release thread
// "GPUFencingThread", which waits for the fences in order, lets the caches
// write their downloads back and runs the operations.
//
// P names the fence type (TypeFence, copyable and shared), and the texture,
// buffer and query cache types. The two caches' recursive mutexes are always
// taken together; operations run without any lock of the manager.
#pragma once

#include <array>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <queue>
#include <stop_token>
#include <thread>
#include <vector>

#include "common/common_types.h"
#include "common/logging/log.h"
#include "common/settings.h"
#include "common/thread.h"
#include "video_core/gpu.h"
#include "video_core/host1x/host1x.h"
#include "video_core/host1x/syncpoint_manager.h"
#include "video_core/rasterizer_interface.h"

namespace VideoCommon {

template <typename P>
class FenceManager {
    using TFence = typename P::TypeFence;
    using TTextureCache = typename P::TypeTextureCache;
    using TBufferCache = typename P::TypeBufferCache;
    using TQueryCache = typename P::TypeQueryCache;

public:
    // Released fences are kept this many TickFrame calls before they go.
    static constexpr std::size_t DELETION_RING_SIZE = 8;

    // Queued fences are dropped and their operations do not run.
    virtual ~FenceManager() {
        StopReleaseThread();
    }

    FenceManager(const FenceManager&) = delete;
    FenceManager& operator=(const FenceManager&) = delete;

    // Runs func after the next signalled fence, on the release thread.
    void SyncOperation(std::function<void()>&& func) {
        uncommitted_operations.emplace_back(std::move(func));
    }

    void SignalFence(std::function<void()>&& func) {
        const bool delay_fence = IsFenceDelayed();
        bool should_flush = false;
        {
            std::scoped_lock lock{buffer_cache.access_mutex, texture_cache.mutex};
            should_flush = texture_cache.HasUncommittedFlushes() ||
                           buffer_cache.HasUncommittedFlushes() ||
                           query_cache.HasUncommittedFlushes();
        }
        {
            std::scoped_lock lock{buffer_cache.access_mutex, texture_cache.mutex};
            texture_cache.CommitAsyncFlushes();
            buffer_cache.CommitAsyncFlushesHigh();
        }
        query_cache.CommitAsyncFlushes();
        // A fence without flushes to wait for costs no submission.
        TFence new_fence = CreateFence(!should_flush);
        {
            std::scoped_lock lock{ring_guard};
            if (delay_fence) {
                uncommitted_operations.emplace_back(std::move(func));
            }
            pending_operations.emplace_back(std::move(uncommitted_operations));
            uncommitted_operations = {};
            QueueFence(new_fence);
            if (!delay_fence) {
                func();
            }
            fences.push(std::move(new_fence));
            if (should_flush) {
                rasterizer.FlushCommands();
            }
        }
        cv.notify_all();
        rasterizer.InvalidateGPUCache();
    }

    // The guest sees the increment at once, the host after the fence. The
    // id comes from a guest register: one past the syncpoints is refused.
    void SignalSyncPoint(u32 id) {
        if (id >= Tegra::Host1x::SyncpointManager::num_syncpoints) {
            LOG_ERROR(HW_GPU, "Syncpoint {} is out of range (the GPU has {})", id,
                      Tegra::Host1x::SyncpointManager::num_syncpoints);
            return;
        }
        syncpoint_manager.IncrementGuest(id);
        SignalFence([this, id] { syncpoint_manager.IncrementHost(id); });
    }

    void SignalReference() {
        SignalFence([] {});
    }

    // With force, returns once every earlier fence and its operations have
    // been released; without, does nothing.
    void WaitPendingFences(bool force) {
        if (!force) {
            return;
        }
        std::mutex wait_mutex;
        std::condition_variable wait_cv;
        bool done = false;
        // Through the release thread whatever the accuracy: a fence's own
        // operation may run at once, on this thread, before anything earlier
        // has been released.
        SyncOperation([&] {
            std::scoped_lock lock{wait_mutex};
            done = true;
            wait_cv.notify_all();
        });
        SignalReference();
        std::unique_lock lock{wait_mutex};
        wait_cv.wait(lock, [&] { return done; });
    }

    // Drops the fences released DELETION_RING_SIZE frames ago.
    void TickFrame() {
        std::scoped_lock lock{guard};
        delete_index = (delete_index + 1) % DELETION_RING_SIZE;
        to_delete[delete_index].clear();
    }

protected:
    explicit FenceManager(ZirerOvod::RasterizerInterface& rasterizer_, Tegra::GPU& gpu_,
                          TTextureCache& texture_cache_, TBufferCache& buffer_cache_,
                          TQueryCache& query_cache_)
        : rasterizer{rasterizer_}, gpu{gpu_},
          syncpoint_manager{gpu_.Host1x().GetSyncpointManager()}, texture_cache{texture_cache_},
          buffer_cache{buffer_cache_}, query_cache{query_cache_} {}

    // Starts the release thread; the derived constructor calls it last, once
    // the fence operations below can run.
    void StartReleaseThread() {
        fence_thread = std::jthread([this](std::stop_token token) { ReleaseThreadFunc(token); });
    }

    // Ends and joins the release thread; the derived destructor calls it
    // first, so that the thread never runs a fence operation of a half
    // destroyed manager.
    void StopReleaseThread() {
        if (!fence_thread.joinable()) {
            return;
        }
        {
            std::scoped_lock lock{ring_guard};
            fence_thread.request_stop();
        }
        cv.notify_all();
        fence_thread.join();
    }

    virtual TFence CreateFence(bool is_stubbed) = 0;
    virtual void QueueFence(TFence& fence) = 0;
    virtual bool IsFenceSignaled(TFence& fence) const = 0;
    virtual void WaitFence(TFence& fence) = 0;

    ZirerOvod::RasterizerInterface& rasterizer;
    Tegra::GPU& gpu;
    Tegra::Host1x::SyncpointManager& syncpoint_manager;
    TTextureCache& texture_cache;
    TBufferCache& buffer_cache;
    TQueryCache& query_cache;

private:
    static bool IsFenceDelayed() {
        switch (Settings::values.gpu_fence_behavior.GetValue()) {
        case Settings::GpuFenceBehavior::Default:
            return Settings::IsGPULevelHigh();
        case Settings::GpuFenceBehavior::Balanced:
        case Settings::GpuFenceBehavior::Accurate:
        case Settings::GpuFenceBehavior::Strict:
            return true;
        default:
            return false;
        }
    }

    void ReleaseThreadFunc(std::stop_token stop_token) {
        Common::SetCurrentThreadName("GPUFencingThread");
        Common::SetCurrentThreadPriority(Common::ThreadPriority::High);
        TFence current_fence;
        std::deque<std::function<void()>> current_operations;
        while (!stop_token.stop_requested()) {
            {
                std::unique_lock lock{ring_guard};
                cv.wait(lock, [&] { return stop_token.stop_requested() || !fences.empty(); });
                if (stop_token.stop_requested()) {
                    return;
                }
                current_fence = std::move(fences.front());
                current_operations = std::move(pending_operations.front());
                fences.pop();
                pending_operations.pop_front();
            }
            if (!current_fence->IsStubbed()) {
                WaitFence(current_fence);
            }
            PopAsyncFlushes();
            for (auto& operation : current_operations) {
                operation();
            }
            current_operations.clear();
            {
                std::scoped_lock lock{guard};
                to_delete[delete_index].push_back(std::move(current_fence));
            }
        }
    }

    void PopAsyncFlushes() {
        {
            std::scoped_lock lock{buffer_cache.access_mutex, texture_cache.mutex};
            texture_cache.PopAsyncFlushes();
            buffer_cache.PopAsyncFlushes();
        }
        query_cache.PopAsyncFlushes();
    }

    std::queue<TFence> fences;
    std::deque<std::function<void()>> uncommitted_operations;
    std::deque<std::deque<std::function<void()>>> pending_operations;

    std::mutex ring_guard;
    std::mutex guard;
    std::condition_variable cv;

    std::size_t delete_index = 0;
    std::array<std::vector<TFence>, DELETION_RING_SIZE> to_delete;

    // Declared last: stopped and joined in the destructor before anything
    // above goes.
    std::jthread fence_thread;
};

} // namespace VideoCommon
