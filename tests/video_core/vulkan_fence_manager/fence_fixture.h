// The fence manager over stand-in caches that log their flush calls (with
// the thread that made them), a GPU over the GPU memory fakes, and
// lavapipe's real scheduler.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "../vulkan_scheduler/renderer_fixture.h"
#include "gpu_fixture.h"
#include "video_core/renderer_vulkan/rasterizer/vk_fence_manager.h"
#include "video_core/renderer_vulkan/vk_scheduler.h"
#include "video_core/renderer_vulkan/vk_state_tracker.h"

namespace VkBench {
namespace FenceFixture {

// "<cache>.<call>@<thread name>" for every call of the stand-ins.
struct CallLog {
    void Add(const std::string& call) {
        std::scoped_lock lock{mutex};
        calls.push_back(call + "@" + GpuFixture::ThreadName());
    }
    std::size_t Size() {
        std::scoped_lock lock{mutex};
        return calls.size();
    }
    std::vector<std::string> Take() {
        std::scoped_lock lock{mutex};
        return std::exchange(calls, {});
    }
    std::mutex mutex;
    std::vector<std::string> calls;
};

// One cache's flush protocol: HasUncommittedFlushes answers `uncommitted`.
struct StubCache {
    explicit StubCache(CallLog& log_, std::string name_) : log{log_}, name{std::move(name_)} {}
    bool HasUncommittedFlushes() const { return uncommitted.load(); }
    void CommitAsyncFlushes() { log.Add(name + ".Commit"); }
    void CommitAsyncFlushesHigh() { log.Add(name + ".CommitHigh"); }
    void PopAsyncFlushes() {
        log.Add(name + ".Pop");
        if (on_pop) {
            on_pop();
        }
    }

    CallLog& log;
    std::string name;
    std::atomic<bool> uncommitted{false};
    std::function<void()> on_pop;
    std::recursive_mutex mutex;        // the texture cache's name
    std::recursive_mutex access_mutex; // the buffer cache's name
};

struct StubParams {
    using TypeFence = Vulkan::Fence;
    using TypeTextureCache = StubCache;
    using TypeBufferCache = StubCache;
    using TypeQueryCache = StubCache;
};

// Keeps the last fence it made, so a test can watch its references.
class TestFenceManager : public Vulkan::FenceManagerOf<StubParams> {
public:
    using FenceManagerOf::FenceManagerOf;
    Vulkan::Fence last_fence;

protected:
    Vulkan::Fence CreateFence(bool is_stubbed) override {
        last_fence = FenceManagerOf::CreateFence(is_stubbed);
        return last_fence;
    }
};

class FenceManagerTest : public RendererTest {
protected:
    void Make() {
        MakeDevice();
        state_tracker.emplace();
        scheduler.emplace(*device, *state_tracker);
        world = std::make_unique<GpuFixture::World>(false);
        manager = std::make_unique<TestFenceManager>(world->renderer->rasterizer, *world->gpu,
                                                     texture_cache, buffer_cache, query_cache,
                                                     *device, *scheduler);
    }
    void TearDown() override {
        manager.reset();
        world.reset();
        if (scheduler) {
            scheduler->Finish();
        }
        scheduler.reset();
        RendererTest::TearDown();
    }
    Tegra::Host1x::SyncpointManager& Syncpoints() {
        return world->gpu->Host1x().GetSyncpointManager();
    }

    CallLog log;
    StubCache texture_cache{log, "texture"};
    StubCache buffer_cache{log, "buffer"};
    StubCache query_cache{log, "query"};
    std::optional<Vulkan::StateTracker> state_tracker;
    std::optional<Vulkan::Scheduler> scheduler;
    std::unique_ptr<GpuFixture::World> world;
    std::unique_ptr<TestFenceManager> manager;
};

} // namespace FenceFixture
} // namespace VkBench
