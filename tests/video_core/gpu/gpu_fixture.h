// A GPU object over host1x on fake device memory, with a recording
// renderer (its rasterizer records calls; Composite records the thread it
// ran on) and recording command-list pushers for every channel.
#pragma once

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <pthread.h>

#include "core/core.h"
#include "fake_guest.h"
#include "fake_system.h"
#include "recording_rasterizer.h"
#include "video_core/control/channel_state.h"
#include "video_core/gpu.h"
#include "video_core/host1x/host1x.h"
#include "video_core/renderer_base.h"

namespace GpuFixture {

// The buffer holds 16 bytes because Linux thread names are at most 15 characters plus a
// terminator. It starts zeroed, so a failed lookup gives an empty string, not garbage.
inline std::string ThreadName() {
    char name[16] = {};
    pthread_getname_np(pthread_self(), name, sizeof name);
    return name;
}

struct FakeWindow : Core::Frontend::EmuWindow {
    std::unique_ptr<Core::Frontend::GraphicsContext> CreateSharedContext() const override {
        return std::make_unique<Core::Frontend::GraphicsContext>();
    }
    bool IsShown() const override { return true; }
};

struct Composition {
    std::size_t layers;
    std::string thread;
};

// Composite may run on the GPU thread or on whichever thread reaches the last fence, while a test
// reads from its own thread. The mutex therefore guards the vector on both sides, and Compositions
// returns a copy that stays valid after the lock is released.
struct RecordingRenderer : ZirerOvod::RendererBase {
    explicit RecordingRenderer(Core::Frontend::EmuWindow& window)
        : RendererBase(window, std::make_unique<Core::Frontend::GraphicsContext>()) {}
    void Composite(std::span<const Tegra::FramebufferConfig> layers) override {
        std::scoped_lock lock{mutex};
        compositions.push_back({layers.size(), ThreadName()});
    }
    std::vector<u8> GetAppletCaptureBuffer() override { return {1, 2, 3}; }
    ZirerOvod::RasterizerInterface* ReadRasterizer() override { return &rasterizer; }
    std::string GetDeviceVendor() const override { return "recording"; }
    std::vector<Composition> Compositions() {
        std::scoped_lock lock{mutex};
        return compositions;
    }

    RecordingRasterizer rasterizer;
    std::mutex mutex;
    std::vector<Composition> compositions;
};

// Records the lists it runs ("<channel>:<first word>"), optionally waiting
// for a gate first.
struct ListLog {
    std::mutex mutex;
    std::vector<std::string> runs;
    // Atomic because a test flips it while the GPU thread polls it in DispatchCalls, without
    // holding the mutex.
    std::atomic<bool> gate_closed{false};

    std::vector<std::string> Runs() {
        std::scoped_lock lock{mutex};
        return runs;
    }
};

struct RecordingPusher : Tegra::Control::CommandListPusher {
    // Only a reference to the log is kept, so the ListLog has to outlive each pusher built on it.
    RecordingPusher(ListLog& log_, s32 channel_) : log{log_}, channel{channel_} {}
    void Push(Tegra::CommandList&& entries) override { pending.push_back(std::move(entries)); }
    void DispatchCalls() override {
        // The wait comes before the lock is taken, so Runs can still be called while the gate is
        // closed.
        while (log.gate_closed.load()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        std::scoped_lock lock{log.mutex};
        for (const auto& list : pending) {
            // An empty list is logged as word 0, so it looks the same as List(0).
            const u32 word = list.prefetch_command_list.empty() ? 0 : list.prefetch_command_list[0];
            log.runs.push_back(std::to_string(channel) + ":" + std::to_string(word));
        }
        // Without this, a later dispatch would log the same lists again.
        pending.clear();
    }
    void BindRasterizer(ZirerOvod::RasterizerInterface*) override {}

    ListLog& log;
    s32 channel;
    std::vector<Tegra::CommandList> pending;
};

inline Tegra::CommandList List(u32 word) {
    return Tegra::CommandList(boost::container::small_vector<u32, 512>{word});
}

struct World {
    // The host1x is published before the GPU is constructed. The pusher factory captures this
    // World and hands out references to its log, so the World must stay at one address and the
    // factory must be removed when it dies.
    explicit World(bool async) {
        FakeGuest::Reset();
        FakeSystem::SetHost1x(&host1x);
        Tegra::Control::SetPusherFactory([this](Core::System&, Tegra::MemoryManager&,
                                                Tegra::Control::ChannelState& channel) {
            return std::make_unique<RecordingPusher>(lists, channel.bind_id);
        });
        gpu = std::make_unique<Tegra::GPU>(system, async, false);
        FakeSystem::SetGPU(gpu.get());
        auto owned = std::make_unique<RecordingRenderer>(window);
        // The raw pointer is taken before ownership moves into the GPU, and is valid only until
        // the GPU is destroyed.
        renderer = owned.get();
        gpu->BindRenderer(std::move(owned));
    }
    ~World() {
        // The GPU goes first, while the system, window, host1x and log it uses are still alive.
        // The global hooks are cleared afterwards so that none points into a dead World.
        gpu.reset();
        FakeSystem::SetGPU(nullptr);
        FakeSystem::SetHost1x(nullptr);
        Tegra::Control::SetPusherFactory({});
    }
    // A channel with an address space, initialised.
    std::shared_ptr<Tegra::Control::ChannelState> Channel() {
        auto channel = gpu->AllocateChannel();
        // The address space is attached before InitChannel, so the channel already has it when it
        // is initialised.
        channel->memory_manager = &host1x.GMMU();
        gpu->InitChannel(*channel, 0x0100000000010000ULL);
        return channel;
    }

    Core::System system;
    FakeWindow window;
    Tegra::Host1x::Host1x host1x{system, FakeGuest::Device()};
    ListLog lists;
    std::unique_ptr<Tegra::GPU> gpu;
    RecordingRenderer* renderer = nullptr;
};

} // namespace GpuFixture
