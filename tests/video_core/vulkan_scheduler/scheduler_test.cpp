// The command scheduler on lavapipe: its worker thread, the order of the
// recorded render passes and barriers in the interposer's call log, the
// query-cache calls, failures of submission and of recorded commands, and
// the pipeline and rescaling state.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include <gtest/gtest-spi.h>

#include "lavapipe_device.h"
#include "renderer_fixture.h"
#include "video_core/renderer_vulkan/texture_cache/vk_blit_image.h"
#include "video_core/renderer_vulkan/vk_descriptor_pool.h"
#include "video_core/renderer_vulkan/vk_staging_buffer_pool.h"
#include "video_core/renderer_vulkan/texture_cache/vk_texture_cache.h"
#include "video_core/renderer_vulkan/vk_update_descriptor.h"
#include "video_core/renderer_vulkan/vk_render_pass_cache.h"
#include "video_core/renderer_vulkan/vk_scheduler.h"
#include "video_core/renderer_vulkan/vk_state_tracker.h"

namespace {

using namespace Vulkan;
using namespace std::chrono_literals;
using Common::Log::Level;
using Strings = std::vector<std::string>;
using ZirerOvod::Surface::PixelFormat;

// Names of this process's threads.
Strings ThreadNames() {
    Strings names;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream comm(entry.path() / "comm");
        std::string name;
        std::getline(comm, name);
        names.push_back(name);
    }
    return names;
}

// What the texture cache's objects need: the runtime and the pools it
// stands on. Built after the scheduler it records into.
struct TextureKit {
    TextureKit(const Device& device, MemoryAllocator& allocator, Scheduler& scheduler,
               RenderPassCache& renderpasses)
        : staging{device, allocator, scheduler}, descriptors{device, scheduler},
          updates{device}, blits{device, scheduler, tracker, descriptors},
          runtime{device, scheduler, allocator, staging, blits, renderpasses, descriptors,
                  updates} {}

    StagingBufferPool staging;
    DescriptorPool descriptors;
    UpdateDescriptorQueue updates;
    StateTracker tracker;
    BlitImageHelper blits;
    TextureCacheRuntime runtime;
};

// A colour target of 64 x 64: a texture-cache image with its render-target
// view and framebuffer.
struct Target {
    explicit Target(TextureKit& kit)
        : image{kit.runtime, TargetInfo(), 0, 0},
          view{kit.runtime,
               VideoCommon::ImageViewInfo(VideoCommon::ImageViewType::e2D,
                                          PixelFormat::A8B8G8R8_UNORM,
                                          {.base = {0, 0}, .extent = {1, 1}}),
               VideoCommon::ImageId{1}, image},
          colors{&view}, framebuffer{kit.runtime, colors, nullptr, TargetSize()} {}

    static VideoCommon::ImageInfo TargetInfo() {
        VideoCommon::ImageInfo info{};
        info.format = PixelFormat::A8B8G8R8_UNORM;
        info.type = VideoCommon::ImageType::e2D;
        info.size = {64, 64, 1};
        return info;
    }

    static VideoCommon::RenderTargets TargetSize() {
        VideoCommon::RenderTargets targets{};
        targets.size = {64, 64};
        return targets;
    }

    // The image into the general layout the render passes keep. The passes
    // load their attachments: the transition must reach the load's read as
    // well as the writes.
    void RecordToGeneral(Scheduler& scheduler,
                         VkAccessFlags dst_access = kLoadedAttachmentAccess) const {
        scheduler.Record([image = image.Handle(), dst_access](vk::CommandBuffer cmdbuf) {
            const VkImageMemoryBarrier barrier =
                VkBench::ImageBarrier(image, kRange, 0, dst_access, VK_IMAGE_LAYOUT_UNDEFINED,
                                      VK_IMAGE_LAYOUT_GENERAL);
            cmdbuf.PipelineBarrier(VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT,
                                   VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT, 0, {}, {},
                                   barrier);
        });
    }

    static constexpr VkImageSubresourceRange kRange{VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
    static constexpr VkAccessFlags kLoadedAttachmentAccess =
        VK_ACCESS_COLOR_ATTACHMENT_READ_BIT | VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT;
    Image image;
    ImageView view;
    std::array<ImageView*, 8> colors;
    Framebuffer framebuffer;
};

// Records every query-cache call the scheduler makes.
class RecordingQueryCache final : public VideoCommon::QueryCounterControls {
public:
    void CounterEnable(VideoCommon::QueryType type, bool enabled) override {
        calls.push_back(fmt::format("enable {} {}", static_cast<u32>(type), enabled));
    }
    void CounterReset(VideoCommon::QueryType type) override {
        calls.push_back(fmt::format("reset {}", static_cast<u32>(type)));
    }
    void CounterClose(VideoCommon::QueryType type) override {
        calls.push_back(fmt::format("close {}", static_cast<u32>(type)));
    }
    void NotifySegment(bool resume) override {
        calls.push_back(fmt::format("segment {}", resume));
    }
    Strings calls;
};

RenderPassKey ColorKey() {
    RenderPassKey key{};
    key.color_formats.fill(PixelFormat::Invalid);
    key.color_formats[0] = PixelFormat::A8B8G8R8_UNORM;
    key.depth_format = PixelFormat::Invalid;
    key.samples = VK_SAMPLE_COUNT_1_BIT;
    return key;
}

class SchedulerTest : public VkBench::RendererTest {
protected:
    // Only the recorded commands and submissions of the call log.
    Strings Commands() const {
        Strings commands;
        for (const std::string& name : interposer->CallLog()) {
            if (name.starts_with("vkCmd") || name.starts_with("vkQueueSubmit")) {
                commands.push_back(name);
            }
        }
        return commands;
    }
};

TEST_F(SchedulerTest, WorkerThreadIsNamed) {
    MakeDevice();
    StateTracker state_tracker;
    const auto worker_named = [] { return std::ranges::count(ThreadNames(), "VulkanWorker") == 1; };
    {
        Scheduler scheduler(*device, state_tracker);
        // The worker names itself once it runs, which may be well after the
        // scheduler was made.
        EXPECT_TRUE(VkBench::WaitFor(worker_named, 10s))
            << "threads: " << ::testing::PrintToString(ThreadNames());
    }
    // The destructor joined the worker.
    const Strings names = ThreadNames();
    EXPECT_EQ(std::ranges::count(names, "VulkanWorker"), 0) << ::testing::PrintToString(names);
}

TEST_F(SchedulerTest, RenderPassesAndBarriersInOrder) {
    MakeDevice();
    StateTracker state_tracker;
    RenderPassCache renderpasses(*device);
    Scheduler scheduler(*device, state_tracker);
    TextureKit kit(*device, Allocator(), scheduler, renderpasses);
    const Target first(kit);
    const Target second(kit);
    ASSERT_EQ(first.framebuffer.RenderPass(), renderpasses.Get(ColorKey()));
    RecordingQueryCache query_cache;
    scheduler.SetQueryCache(&query_cache);

    interposer->StartCallLog();
    first.RecordToGeneral(scheduler);
    second.RecordToGeneral(scheduler);
    scheduler.RequestRenderpass(&first.framebuffer);
    scheduler.RequestRenderpass(&first.framebuffer);
    scheduler.RequestRenderpass(&second.framebuffer);
    ASSERT_TRUE(scheduler.Finish());
    // Nothing open: no end, no query-cache call.
    scheduler.EndRenderPass();
    scheduler.WaitWorker();

    const bool sync2 = device->GetDispatchLoader().vkCmdPipelineBarrier2 != nullptr;
    const std::string barrier = sync2 ? "vkCmdPipelineBarrier2" : "vkCmdPipelineBarrier";
    Strings end_pass{"vkCmdEndRenderPass", barrier};
    if (device->Extensions().transform_feedback) {
        end_pass.push_back(barrier);
    }
    Strings expected{barrier, barrier, "vkCmdBeginRenderPass"};
    expected.insert(expected.end(), end_pass.begin(), end_pass.end());
    expected.push_back("vkCmdBeginRenderPass");
    expected.insert(expected.end(), end_pass.begin(), end_pass.end());
    // The submission: the upload buffer's transfer barrier, then the batch.
    expected.push_back(barrier);
    expected.push_back(device->Extensions().synchronization2 ? "vkQueueSubmit2" : "vkQueueSubmit");
    EXPECT_EQ(Commands(), expected);

    const Strings end_calls{"close 26", "enable 21 false", "segment false"};
    Strings expected_calls = end_calls;
    // The submission pauses the sample counter; it never resets the
    // guest's count.
    expected_calls.push_back("enable 21 false");
    expected_calls.insert(expected_calls.end(), end_calls.begin(), end_calls.end());
    EXPECT_EQ(query_cache.calls, expected_calls);
}

// One render pass of the cache (it loads its attachment) right after the
// attachment's transition with the given destination access, submitted and
// waited for.
void LoadAfterTransition(const Device& device, MemoryAllocator& allocator,
                         VkAccessFlags dst_access) {
    StateTracker state_tracker;
    RenderPassCache renderpasses(device);
    Scheduler scheduler(device, state_tracker);
    TextureKit kit(device, allocator, scheduler, renderpasses);
    const Target target(kit);
    target.RecordToGeneral(scheduler, dst_access);
    scheduler.RequestRenderpass(&target.framebuffer);
    ASSERT_TRUE(scheduler.Finish());
    scheduler.WaitWorker();
}

TEST_F(SchedulerTest, LoadAfterTransitionHasNoHazard) {
    MakeDevice();
    LoadAfterTransition(*device, Allocator(), Target::kLoadedAttachmentAccess);
}

// The same with the load's read dropped from the transition: the bench
// fails the test with synchronization validation's hazard, and the
// renderer's messenger logs it as Critical.
TEST_F(SchedulerTest, TransitionWithoutTheLoadsReadFailsWithTheHazard) {
    MakeDevice();
    for (const VkAccessFlags dst_access : {VkAccessFlags{VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT},
                                           VkAccessFlags{0}}) {
        SCOPED_TRACE(dst_access);
        VkBench::ClearCapturedLines();
        EXPECT_NONFATAL_FAILURE_ON_ALL_THREADS(
            LoadAfterTransition(*device, Allocator(), dst_access),
            "vkCmdBeginRenderPass: Hazard READ_AFTER_WRITE in subpass 0 for attachment 0 aspect "
            "color during load with loadOp VK_ATTACHMENT_LOAD_OP_LOAD");
        const auto logged = VkBench::LinesContaining("SYNC-HAZARD-READ-AFTER-WRITE");
        ASSERT_EQ(logged.size(), 1u);
        EXPECT_EQ(logged.front().level, Level::Critical);
    }
    VkBench::ClearCapturedLines();
}

// Entry points standing in for the queue's submission.
VkResult g_submit_result = VK_SUCCESS;
VKAPI_ATTR VkResult VKAPI_CALL FailingSubmit(VkQueue, uint32_t, const VkSubmitInfo*, VkFence) {
    return g_submit_result;
}
VKAPI_ATTR VkResult VKAPI_CALL FailingSubmit2(VkQueue, uint32_t, const VkSubmitInfo2*, VkFence) {
    return g_submit_result;
}

struct SubmitFailure {
    VkResult result;
    const char* driver;
    const char* error_line;
    bool lost;
};

void PrintTo(const SubmitFailure& failure, std::ostream* os) {
    *os << failure.driver << " " << vk::ToString(failure.result);
}

class SubmitFailures : public SchedulerTest,
                       public ::testing::WithParamInterface<SubmitFailure> {};

TEST_P(SubmitFailures, AreLoggedAndWaitsReturn) {
    const SubmitFailure failure = GetParam();
    g_submit_result = failure.result;
    interposer->Override("vkQueueSubmit", &FailingSubmit);
    interposer->Override("vkQueueSubmit2", &FailingSubmit2);
    interposer->Override("vkQueueSubmit2KHR", &FailingSubmit2);
    if (std::string{failure.driver} == "turnip") {
        interposer->ReportDriver(VK_DRIVER_ID_MESA_TURNIP, "turnip");
    }
    MakeDevice();
    StateTracker state_tracker;
    Scheduler scheduler(*device, state_tracker);
    const u64 tick = scheduler.Flush();
    EXPECT_FALSE(scheduler.GetMasterSemaphore().Wait(tick));
    EXPECT_FALSE(scheduler.Finish());
    EXPECT_FALSE(scheduler.IsFree(tick));
    // The worker logs a failure after recording it.
    scheduler.WaitWorker();
    EXPECT_EQ(device->IsLost(), failure.lost);

    const auto errors = VkBench::LinesContaining(failure.error_line);
    ASSERT_FALSE(errors.empty());
    EXPECT_EQ(errors.front().level, Level::Error);
    EXPECT_EQ(VkBench::LinesContaining("Device loss occurred!").size(), failure.lost ? 1u : 0u);
    EXPECT_FALSE(VkBench::LinesContaining("will never be reached").empty());
    VkBench::ClearCapturedLines();
}

INSTANTIATE_TEST_SUITE_P(
    Scheduler, SubmitFailures,
    ::testing::Values(
        SubmitFailure{VK_ERROR_DEVICE_LOST, "lavapipe",
                      "vkQueueSubmit failed with VK_ERROR_DEVICE_LOST", true},
        SubmitFailure{VK_ERROR_DEVICE_LOST, "turnip",
                      "vkQueueSubmit failed with VK_ERROR_DEVICE_LOST", true},
        SubmitFailure{VK_ERROR_OUT_OF_HOST_MEMORY, "lavapipe", "vkQueueSubmit failed with -1",
                      false},
        SubmitFailure{VK_ERROR_OUT_OF_HOST_MEMORY, "turnip", "vkQueueSubmit failed with -1",
                      false}),
    [](const auto& info) {
        return std::string{info.param.driver} + (info.param.lost ? "Lost" : "OutOfMemory");
    });

// Counts the destruction of the capture that owns it (moved-from copies
// own nothing), so a closure destroyed twice shows even inside a chunk.
struct CountedCapture {
    explicit CountedCapture(std::atomic<int>& destroyed_) : destroyed{&destroyed_} {}
    CountedCapture(CountedCapture&& other) noexcept
        : destroyed{std::exchange(other.destroyed, nullptr)} {}
    CountedCapture& operator=(CountedCapture&&) = delete;
    ~CountedCapture() {
        if (destroyed) {
            ++*destroyed;
        }
    }
    std::atomic<int>* destroyed;
};

TEST_F(SchedulerTest, ThrowingCommandMarksTheDeviceLostInsteadOfEndingTheProcess) {
    MakeDevice();
    StateTracker state_tracker;
    Scheduler scheduler(*device, state_tracker);
    std::atomic<int> after_throw{0};
    // The thrower, the command behind it in its chunk and one recorded
    // after the loss: each closure destroyed exactly once.
    std::atomic<int> destroyed{0};
    scheduler.Record([owned = CountedCapture{destroyed}](vk::CommandBuffer) {
        throw vk::Exception(VK_ERROR_OUT_OF_DEVICE_MEMORY);
    });
    scheduler.Record([&after_throw, owned = CountedCapture{destroyed}](vk::CommandBuffer) { ++after_throw; });
    EXPECT_FALSE(scheduler.Finish());
    scheduler.Record([&after_throw, owned = CountedCapture{destroyed}](vk::CommandBuffer) { ++after_throw; });
    scheduler.WaitWorker();
    EXPECT_EQ(after_throw.load(), 0);
    EXPECT_EQ(destroyed.load(), 3);
    EXPECT_TRUE(device->IsLost());
    const auto lines = VkBench::LinesContaining("VulkanWorker cannot go on");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines.front().level, Level::Critical);
    VkBench::ClearCapturedLines();
}

TEST_F(SchedulerTest, OnSubmitCallbackRunsOnTheWorkerBeforeEachSubmission) {
    MakeDevice();
    StateTracker state_tracker;
    Scheduler scheduler(*device, state_tracker);
    std::atomic<int> calls{0};
    std::atomic<bool> on_worker{true};
    const std::thread::id recording_thread = std::this_thread::get_id();
    scheduler.SetOnSubmitCallback([&] {
        ++calls;
        on_worker = on_worker && std::this_thread::get_id() != recording_thread;
    });
    interposer->ResetCounts();
    (void)scheduler.Flush();
    EXPECT_TRUE(scheduler.Finish());
    EXPECT_EQ(calls.load(), 2);
    EXPECT_TRUE(on_worker.load());
    EXPECT_EQ(interposer->Count("vkQueueSubmit") + interposer->Count("vkQueueSubmit2"), 2u);
}

} // namespace
