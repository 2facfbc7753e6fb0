// The emulated GPU's one worker thread, "GPU", and the bounded queue through
// which the GPU object hands it work: command lists, ticks that run queued
// sync operations and (in synchronous mode) region flushes, in order. In
// synchronous mode every submitter waits until its command has run; in
// asynchronous mode submitters return at once.
#pragma once

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <stop_token>
#include <thread>
#include <variant>

#include "common/bounded_threadsafe_queue.h"
#include "common/common_types.h"
#include "video_core/command_list.h"

namespace Core {
class System;
namespace Frontend {
class GraphicsContext;
}
} // namespace Core
namespace Tegra::Control {
class Scheduler;
}
namespace ZirerOvod {
class RasterizerInterface;
class RendererBase;
} // namespace ZirerOvod

namespace VideoCommon::GPUThread {

struct SubmitListCommand final {
    explicit SubmitListCommand(s32 channel_, Tegra::CommandList&& entries_)
        : channel{channel_}, entries{std::move(entries_)} {}
    s32 channel;
    Tegra::CommandList entries;
};

struct FlushRegionCommand final {
    u64 addr;
    u64 size;
};

struct InvalidateRegionCommand final {
    u64 addr;
    u64 size;
};

struct FlushAndInvalidateRegionCommand final {
    u64 addr;
    u64 size;
};

struct GPUTickCommand final {};

// The tag order is fixed: 0 empty, 1 list, 2 flush, 3 invalidate, 4 flush
// and invalidate, 5 tick.
using CommandData = std::variant<std::monostate, SubmitListCommand, FlushRegionCommand, InvalidateRegionCommand,
                                 FlushAndInvalidateRegionCommand, GPUTickCommand>;

struct CommandDataContainer {
    CommandDataContainer() = default;
    CommandDataContainer(CommandData&& data_, u64 next_fence_, bool block_)
        : data{std::move(data_)}, fence{next_fence_}, block{block_} {}

    CommandData data;
    u64 fence{};
    bool block{};
};

// On the GPU thread, its stop token; elsewhere a token that never stops,
// unless the thread set its own (a host thread that runs command lists
// itself). Methods that wait for the guest leave their wait when it is
// stopped.
std::stop_token CurrentStopToken();
void SetCurrentStopToken(std::stop_token token);

class ThreadManager final {
public:
    static constexpr std::size_t queue_slots = 4096;

    explicit ThreadManager(Core::System& system);
    ~ThreadManager();
    ThreadManager(const ThreadManager&) = delete;
    ThreadManager& operator=(const ThreadManager&) = delete;

    void StartThread(ZirerOvod::RendererBase& renderer, Core::Frontend::GraphicsContext& context,
                     Tegra::Control::Scheduler& scheduler);
    // Stops and joins the worker; from then on commands are dropped.
    void ShutdownThread();
    bool IsRunning() const { return worker.joinable(); }

    void SubmitList(s32 channel, Tegra::CommandList&& entries, bool async);
    void TickGPU(bool async);
    void FlushRegion(u64 addr, u64 size, bool async);
    // On the calling thread.
    void InvalidateRegion(u64 addr, u64 size);
    void FlushAndInvalidateRegion(u64 addr, u64 size, bool async);

    // The command's fence; the last fence handed out after a stop.
    u64 PushCommand(CommandData&& command_data, bool block, bool async);

private:
    void RunThread(std::stop_token stop_token, ZirerOvod::RendererBase& renderer,
                   Core::Frontend::GraphicsContext& context, Tegra::Control::Scheduler& scheduler);
    void Dispatch(CommandData& data, Tegra::Control::Scheduler& scheduler);

    Core::System& system;
    ZirerOvod::RasterizerInterface* rasterizer = nullptr;

    std::mutex push_mutex;
    Common::SPSCQueue<CommandDataContainer, queue_slots> queue;
    u64 pushed_fence = 0;
    std::atomic<u64> executed_fence{0};
    std::condition_variable_any fence_cv;
    bool stopped = false;
    std::jthread worker;
};

} // namespace VideoCommon::GPUThread
