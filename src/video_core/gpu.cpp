/*
 * Hands work from calling threads to the GPU thread and lets the callers wait for it.
 * RequestSyncOperation queues an action and numbers it, TickWork runs the queue in order and
 * counts what has finished, and WaitForSyncOperation sleeps until that count reaches the number.
 * Composition, screen capture and flushes for CPU reads follow this path: queue, tick the thread,
 * wait. Many public methods simply forward to the renderer's rasterizer, so BindRenderer has to
 * come before Start and before they are used. Shutdown drains the queue, stops the thread and then
 * frees remaining waiters.
 */
#include "video_core/gpu.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <list>
#include <mutex>
#include <unordered_map>

#include "common/assert.h"
#include "common/settings.h"
#include "core/core.h"
#include "core/core_timing.h"
#include "core/hle/service/nvdrv/nvdata.h"
#include "core/perf_stats.h"
#include "video_core/control/channel_state.h"
#include "video_core/control/scheduler.h"
#include "video_core/dma_pusher.h"
#include "video_core/gpu_thread.h"
#include "video_core/host1x/host1x.h"
#include "video_core/memory_manager.h"
#include "video_core/renderer_base.h"
#include "video_core/shader_notify.h"

namespace Tegra {

// State behind GPU. sync_mutex guards the request queue and its numbering, channels_mutex the
// channel map, composite_mutex the slot tables. No two of them are held at once, and requests run
// with none held.
struct GPU::Impl {
    explicit Impl(GPU& gpu_, Core::System& system_, bool is_async_, bool use_nvdec_)
        : gpu{gpu_}, system{system_}, use_nvdec{use_nvdec_}, is_async{is_async_}, gpu_thread{system_} {}

    // Null until BindRenderer has run. OnCPUWrite, FlushCommands and others dereference the result
    // without a test.
    ZirerOvod::RasterizerInterface* Rasterizer() { return renderer ? renderer->ReadRasterizer() : nullptr; }

    // ---- Sync operations ----

    u64 RequestSyncOperation(std::function<void()>&& action) {
        // Number and queue position are taken under one lock, so numbers follow the order of
        // execution. The first request gets 1 while the finished count starts at 0, so a wait for
        // it really waits.
        std::scoped_lock lock{sync_mutex};
        const u64 fence = ++last_sync_fence;
        sync_requests.emplace_back(std::move(action));
        return fence;
    }

    void TickWork() {
        std::unique_lock lock{sync_mutex};
        while (!sync_requests.empty()) {
            auto request = std::move(sync_requests.front());
            sync_requests.pop_front();
            // The action runs unlocked so that other threads can queue meanwhile and the action
            // itself may queue more; this same loop then picks those up.
            lock.unlock();
            request();
            // Counted only after the action has returned. The release order pairs with the acquire
            // load of the waiters, which then see what the action wrote.
            current_sync_fence.fetch_add(1, std::memory_order_release);
            // Locking again before the notify matters: a waiter that has just tested the old count
            // is asleep by then and cannot miss the wake-up.
            lock.lock();
            sync_cv.notify_all();
        }
    }

    void WaitForSyncOperation(u64 fence) {
        std::unique_lock lock{sync_mutex};
        // With 7 requests finished, waits for 5 and 7 return and a wait for 8 sleeps. Cancellation
        // ends the wait too, so after shutdown a return does not prove that the action ran.
        sync_cv.wait(lock, [this, fence] {
            return current_sync_fence.load(std::memory_order_acquire) >= fence || sync_cancelled.load();
        });
    }

    // ---- Channels ----

    std::shared_ptr<Control::ChannelState> AllocateChannel() {
        std::shared_ptr<Control::ChannelState> channel;
        {
            std::scoped_lock lock{channels_mutex};
            // Ids count up from 1 and are not reused, so the initial bound id of -1 matches no
            // allocated channel.
            const s32 id = new_channel_id++;
            channel = std::make_shared<Control::ChannelState>(id);
            channels.emplace(id, channel);
        }
        scheduler.DeclareChannel(channel);
        return channel;
    }

    void BindChannel(s32 channel_id) {
        if (bound_channel_id == channel_id) {
            return;
        }
        std::shared_ptr<Control::ChannelState> channel;
        {
            std::scoped_lock lock{channels_mutex};
            const auto it = channels.find(channel_id);
            ASSERT(it != channels.end());
            if (it == channels.end()) {
                return; // the previous binding stays
            }
            channel = it->second;
        }
        bound_channel_id = channel_id;
        // A raw pointer is enough, because the map holds a shared reference that nothing here
        // erases, even when the caller of AllocateChannel drops its own.
        bound_channel = channel.get();
        if (auto* rasterizer = Rasterizer()) {
            rasterizer->BindChannel(*bound_channel);
        }
    }

    // ---- Composition ----

    void RequestComposite(std::vector<FramebufferConfig>&& layers, std::vector<Service::Nvidia::NvFence>&& fences) {
        // A fence names one of the syncpoints or none: others are not waited for.
        std::erase_if(fences, [](const Service::Nvidia::NvFence& fence) {
            if (fence.id >= 0 && static_cast<u32>(fence.id) < Host1x::SyncpointManager::num_syncpoints) {
                return false;
            }
            LOG_WARNING(HW_GPU, "Composite fence names syncpoint {}, which does not exist: not waited for",
                        fence.id);
            return true;
        });
        // Taken after the filter: the count must equal the number of actions registered below, or
        // the composite would come too early or not at all.
        const std::size_t fence_count = fences.size();
        std::size_t slot;
        {
            std::scoped_lock lock{composite_mutex};
            // A slot is an index into composite_fence_counts. With 0 and 1 in use a third request
            // appends 2; once 0 is given back, the next request takes 0.
            if (free_composite_slots.empty()) {
                slot = composite_fence_counts.size();
                composite_fence_counts.push_back(fence_count);
            } else {
                slot = free_composite_slots.front();
                free_composite_slots.pop_front();
                composite_fence_counts[slot] = fence_count;
            }
        }
        // layers and fences are captured by reference because this call waits for the operation
        // below. The syncpoint action can outlive the call and therefore carries its own copy of
        // layers.
        const u64 fence = RequestSyncOperation([this, slot, &layers, &fences, fence_count] {
            if (fence_count == 0) {
                renderer->Composite(layers);
                std::scoped_lock lock{composite_mutex};
                free_composite_slots.push_back(slot);
                return;
            }
            auto action = [this, slot, copied = layers] {
                {
                    std::scoped_lock lock{composite_mutex};
                    // The action is registered once per fence and the slot's counter is shared.
                    // Three fences take it from 3 to 0, and the run that reaches 0 composites; the
                    // lock ensures that just one run sees the zero.
                    if (--composite_fence_counts[slot] != 0) {
                        return;
                    }
                    // The slot can be reused before drawing starts, since its count is not read
                    // again.
                    free_composite_slots.push_back(slot);
                }
                renderer->Composite(copied);
            };
            auto& syncpoints = system.Host1x().GetSyncpointManager();
            for (const auto& nv_fence : fences) {
                syncpoints.RegisterGuestAction(static_cast<u32>(nv_fence.id), nv_fence.value, action);
            }
        });
        gpu_thread.TickGPU(is_async);
        // With fences this waits for the registration, not for the drawing, so it may return
        // before the layers are composited.
        WaitForSyncOperation(fence);
    }

    // ---- Shutdown ----

    void Shutdown() {
        // Both ShutdownThread and the destructor come here, so this can run twice; the drain is
        // skipped when the thread is not running.
        if (gpu_thread.IsRunning()) {
            // Queued behind the existing requests, so reaching its fence means that they have run
            // as well. It captures only this and can still run after the timeout without touching
            // locals of Shutdown.
            const u64 fence = RequestSyncOperation([this] {
                if (auto* rasterizer = Rasterizer()) {
                    rasterizer->ReleaseFences(true);
                }
            });
            gpu_thread.TickGPU(is_async);
            std::unique_lock lock{sync_mutex};
            const bool drained = sync_cv.wait_for(lock, drain_timeout, [this, fence] {
                return current_sync_fence.load(std::memory_order_acquire) >= fence;
            });
            // TickWork needs this mutex to go on, so it must be free while the thread is being
            // stopped.
            lock.unlock();
            if (!drained) {
                LOG_WARNING(HW_GPU, "GPU thread did not drain within 5 s; stopping it anyway");
            }
        }
        gpu_thread.ShutdownThread();
        std::scoped_lock lock{sync_mutex};
        // Set under the mutex so that a waiter between its test and its sleep still gets the
        // notify. Nothing resets the flag: later waits return at once.
        sync_cancelled.store(true);
        sync_cv.notify_all();
    }

    // The warning in Shutdown spells this out as 5 s, so change both together.
    static constexpr std::chrono::seconds drain_timeout{5};

    GPU& gpu;
    Core::System& system;
    std::unique_ptr<ZirerOvod::RendererBase> renderer;
    const bool use_nvdec;
    s32 new_channel_id{1};
    ZirerOvod::ShaderNotify shader_notifier;

    std::list<std::function<void()>> sync_requests;
    // Number of finished requests; atomic because CurrentSyncRequestFence reads it without the
    // mutex.
    std::atomic<u64> current_sync_fence{};
    // Last number handed out, changed under sync_mutex.
    u64 last_sync_fence{};
    std::mutex sync_mutex;
    std::condition_variable sync_cv;
    std::atomic<bool> sync_cancelled{false};

    const bool is_async;
    VideoCommon::GPUThread::ThreadManager gpu_thread;
    std::unique_ptr<Core::Frontend::GraphicsContext> cpu_context;

    Control::Scheduler scheduler;
    // Written by channel allocation on guest threads while the GPU thread
    // binds channels.
    std::mutex channels_mutex;
    std::unordered_map<s32, std::shared_ptr<Control::ChannelState>> channels;
    // Points into channels; null until the first successful BindChannel.
    Control::ChannelState* bound_channel{};
    s32 bound_channel_id{-1};

    std::deque<std::size_t> free_composite_slots;
    // For each slot, the fences still to be reached before its composite runs.
    std::deque<std::size_t> composite_fence_counts;
    std::mutex composite_mutex;
};

GPU::GPU(Core::System& system, bool is_async, bool use_nvdec)
    : impl{std::make_unique<Impl>(*this, system, is_async, use_nvdec)} {}

GPU::~GPU() {
    // The GPU thread was started with a reference to the renderer, so it has to end before the
    // renderer does.
    impl->Shutdown();
    // The renderer goes first, with the rasterizer and its threads.
    impl->renderer.reset();
}

void GPU::BindRenderer(std::unique_ptr<ZirerOvod::RendererBase> renderer) {
    impl->renderer = std::move(renderer);
    ZirerOvod::RasterizerInterface* const rasterizer = impl->Rasterizer();
    auto& host1x = impl->system.Host1x();
    host1x.MemoryManager().BindInterface(rasterizer);
    host1x.GMMU().BindRasterizer(rasterizer);
}

void GPU::Start() {
    Settings::UpdateGPUAccuracy();
    impl->gpu_thread.StartThread(*impl->renderer, impl->renderer->Context(), impl->scheduler);
}

void GPU::ShutdownThread() { impl->Shutdown(); }

std::shared_ptr<Control::ChannelState> GPU::AllocateChannel() { return impl->AllocateChannel(); }

// Uses the rasterizer bound at this moment: without a renderer the channel is given null and
// InitializeChannel is skipped.
void GPU::InitChannel(Control::ChannelState& to_init, u64 program_id) {
    to_init.Init(impl->system, program_id);
    ZirerOvod::RasterizerInterface* const rasterizer = impl->Rasterizer();
    to_init.BindRasterizer(rasterizer);
    if (rasterizer != nullptr) {
        rasterizer->InitializeChannel(to_init);
    }
}

void GPU::InitAddressSpace(MemoryManager& memory_manager) { memory_manager.BindRasterizer(impl->Rasterizer()); }

void GPU::BindChannel(s32 channel_id) { impl->BindChannel(channel_id); }

void GPU::ReleaseChannel(Control::ChannelState&) { UNIMPLEMENTED(); }

void GPU::PushGPUEntries(s32 channel, CommandList&& entries) {
    impl->gpu_thread.SubmitList(channel, std::move(entries), impl->is_async);
}

void GPU::TickWork() { impl->TickWork(); }

void GPU::RequestComposite(std::vector<FramebufferConfig>&& layers, std::vector<Service::Nvidia::NvFence>&& fences) {
    impl->RequestComposite(std::move(layers), std::move(fences));
}

// The request writes to the local vector by reference, hence the wait before returning it.
std::vector<u8> GPU::GetAppletCaptureBuffer() {
    std::vector<u8> out;
    const u64 fence = impl->RequestSyncOperation([this, &out] { out = impl->renderer->GetAppletCaptureBuffer(); });
    impl->gpu_thread.TickGPU(impl->is_async);
    impl->WaitForSyncOperation(fence);
    return out;
}

ZirerOvod::FlushArea GPU::OnCPURead(DAddr addr, u64 size) {
    ZirerOvod::RasterizerInterface* const rasterizer = impl->Rasterizer();
    ZirerOvod::FlushArea area = rasterizer->GetFlushArea(addr, size);
    if (area.preemtive) {
        return area;
    }
    area.preemtive = true;
    // Flushes the range the rasterizer reported, not the one asked for: an area from 0x1000 to
    // 0x3000 flushes 0x2000 bytes. An area already marked needs no flush and returned above.
    const u64 fence = RequestFlush(area.start_address, area.end_address - area.start_address);
    impl->gpu_thread.TickGPU(impl->is_async);
    WaitForSyncOperation(fence);
    return area;
}

bool GPU::OnCPUWrite(DAddr addr, u64 size) { return impl->Rasterizer()->OnCPUWrite(addr, size); }

void GPU::InvalidateGPUCache() {
    ZirerOvod::RasterizerInterface* const rasterizer = impl->Rasterizer();
    impl->system.GatherGPUDirtyMemory(
        [rasterizer](u64 address, std::size_t size) { rasterizer->OnCacheInvalidation(address, size); });
}

void GPU::FlushCommands() { impl->Rasterizer()->FlushCommands(); }

void GPU::OnCommandListEnd() {
    impl->Rasterizer()->ReleaseFences(false);
    Settings::UpdateGPUAccuracy();
}

u64 GPU::GetTicks() const {
    const u64 gpu_tick = impl->system.CoreTiming().GetGPUTicks();
    const u64 overclock = static_cast<u64>(Settings::values.fast_gpu_time.GetValue());
    // A setting of 0 leaves the clock alone; 1 divides it by 256, 2 by 512. The division drops the
    // remainder, so 1000 ticks at setting 1 read as 3.
    return overclock == 0 ? gpu_tick : gpu_tick / (256 * overclock);
}

void GPU::RendererFrameEndNotify() { impl->system.GetPerfStats().EndGameFrame(); }

u64 GPU::RequestFlush(DAddr addr, std::size_t size) {
    // Only queues the flush. The caller has to tick the GPU thread and wait for the returned
    // fence, as OnCPURead does.
    return impl->RequestSyncOperation([this, addr, size] {
        impl->Rasterizer()->FlushRegion(addr, size, VideoCommon::CacheType::All);
    });
}

void GPU::WaitForSyncOperation(u64 fence) { impl->WaitForSyncOperation(fence); }

// Relaxed, so it shows progress but does not make a request's results visible; wait for the fence
// before reading those.
u64 GPU::CurrentSyncRequestFence() const { return impl->current_sync_fence.load(std::memory_order_relaxed); }

void GPU::FlushRegion(DAddr addr, u64 size) { impl->gpu_thread.FlushRegion(addr, size, impl->is_async); }

void GPU::InvalidateRegion(DAddr addr, u64 size) { impl->gpu_thread.InvalidateRegion(addr, size); }

void GPU::FlushAndInvalidateRegion(DAddr addr, u64 size) {
    impl->gpu_thread.FlushAndInvalidateRegion(addr, size, impl->is_async);
}

void GPU::ObtainContext() {
    // Created at the first call and kept for later ones. ReleaseContext dereferences it, so this
    // has to be called before.
    if (!impl->cpu_context) {
        impl->cpu_context = impl->renderer->GetRenderWindow().CreateSharedContext();
    }
    impl->cpu_context->MakeCurrent();
}

void GPU::ReleaseContext() { impl->cpu_context->DoneCurrent(); }

Host1x::Host1x& GPU::Host1x() { return impl->system.Host1x(); }

ZirerOvod::RendererBase& GPU::Renderer() { return *impl->renderer; }

ZirerOvod::ShaderNotify& GPU::ShaderNotify() { return impl->shader_notifier; }

bool GPU::IsAsync() const { return impl->is_async; }

bool GPU::UseNvdec() const { return impl->use_nvdec; }

s32 GPU::BoundChannelId() const { return impl->bound_channel_id; }

namespace {

// Shared check for the three getters below, covering both no binding and a bound channel without a
// payload.
Control::ChannelState::Payload& BoundPayload(Control::ChannelState* channel) {
    if (channel == nullptr || !channel->payload) {
        UNREACHABLE_MSG("no initialised GPU channel is bound");
    }
    return *channel->payload;
}

} // namespace

Engines::Maxwell3D& GPU::Maxwell3D() { return *BoundPayload(impl->bound_channel).maxwell_3d; }

Engines::KeplerCompute& GPU::KeplerCompute() { return *BoundPayload(impl->bound_channel).kepler_compute; }

Tegra::DmaPusher& GPU::DmaPusher() {
    auto* const pusher = dynamic_cast<Tegra::DmaPusher*>(BoundPayload(impl->bound_channel).pusher.get());
    if (pusher == nullptr) {
        UNREACHABLE_MSG("the bound GPU channel has no DMA pusher");
    }
    return *pusher;
}

} // namespace Tegra
