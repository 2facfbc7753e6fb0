// The frame presenter behind QueueBuffer: the reply, the layer composed
// once the fences' syncpoints are reached, the frames-ahead limit against a
// slow composition, captures by frame number, the one presenter thread
// (counted from /proc) and the buffer-available event. Frames go to the GPU
// bridge, whose GPU composes with a recording renderer.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>

#include "../../core/shims/bridge_gpu.h"
#include "../../runtime/sanitizer.h"
#include "../common/child_stderr.h"
#include "service_bench.h"
#include "display_kit.h"
#include "core_shims/gpu_composite.h"
#include "frontend/capture.h"
#include "services/hid/hid.h"
#include "video_core/host1x/host1x.h"

namespace {

using namespace display_test;
using rt::vi::Transact;

// Raises the guest value of a syncpoint to at least the value.
void ReachSyncpoint(uint32_t id, uint32_t value) {
    auto& syncpoints = rt::gpu::State().gpu->Host1x().GetSyncpointManager();
    while (syncpoints.GetGuestSyncpointValue(id) < value) syncpoints.IncrementGuest(id);
}

void WaitUntilComposited(rt::vi::BufferQueue& queue) {
    std::unique_lock lock(queue.mutex);
    queue.composited.wait(lock, [&queue] { return queue.in_flight == 0; });
}

// The queue made with the environment variable set (or unset).
rt::vi::BufferQueue& QueueWith(const char* name, const char* value) {
    if (value == nullptr) {
        unsetenv(name);
    } else {
        setenv(name, value, 1);
    }
    auto& queue = NewQueue();
    unsetenv(name);
    return queue;
}

class PresenterTest : public ::testing::Test {
protected:
    void SetUp() override {
        bridge_gpu::Install().Reset();
        bridge_gpu::SetDraws(false);
    }
    bridge_gpu::RecordingRenderer& Renderer() { return bridge_gpu::Install(); }
};

TEST_F(PresenterTest, QueueBufferHandsTheSlotToTheCompositor) {
    auto& queue = NewQueue();
    Register(queue, 2, {.nvmap_id = 30});
    const int presenters = ThreadsNamed("vi presenter");
    rt::hid::State().SharedMemory(); // the input block, so that frames write samples
    const uint64_t samples = rt::hid::State().SamplingNumber();
    // Fences past the syncpoints' values now; the one of syncpoint 6 is
    // reached last, and nothing is composed before.
    const uint32_t base3 = rt::gpu::SyncpointGuestValue(3), base5 = rt::gpu::SyncpointGuestValue(5),
                   base6 = rt::gpu::SyncpointGuestValue(6);
    const std::vector<rt::gpu::DisplayFence> fences = {{3, base3 + 100}, {-1, 7}, {5, base5 + 9}, {6, base6 + 10}};
    ReachSyncpoint(3, base3 + 100);
    ReachSyncpoint(5, base5 + 9);
    ReachSyncpoint(6, base6 + 9);
    EXPECT_EQ(Transact(queue, kQueue, QueueBuffer(2, QueueInput(fences, 7))),
              Hex("14000000 10000000 00000000 24000000 | 00050000 d0020000 00000000 00000000 | 00000000"));
    EXPECT_EQ(ThreadsNamed("vi presenter"), presenters + 1);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_TRUE(Renderer().Compositions().empty());
    ReachSyncpoint(6, base6 + 10);
    WaitUntilComposited(queue);

    // A slot without a buffer counts a frame and starts nothing.
    Transact(queue, kQueue, QueueBuffer(9));
    EXPECT_EQ(queue.frames, 2u);
    for (int i = 0; i < 3; ++i) Transact(queue, kQueue, QueueBuffer(2));
    EXPECT_EQ(ThreadsNamed("vi presenter"), presenters + 1);
    // Every QueueBuffer, with a buffer or without, is one input frame.
    EXPECT_EQ(rt::hid::State().SamplingNumber(), samples + 5);
    WaitUntilComposited(queue);

    const auto compositions = Renderer().Compositions();
    ASSERT_EQ(compositions.size(), 4u);
    ASSERT_EQ(compositions[0].size(), 1u);
    const Tegra::FramebufferConfig& layer = compositions[0][0];
    EXPECT_EQ(layer.address, queue.slots[2].device_address);
    EXPECT_NE(layer.address, 0u);
    EXPECT_EQ(std::tuple(layer.offset, layer.width, layer.height, layer.stride,
                         static_cast<uint32_t>(layer.pixel_format)),
              std::tuple(0x400u, 64u, 32u, 64u, 0x101u));
    EXPECT_EQ(std::tuple(layer.transform_flags, layer.crop_left, layer.crop_top, layer.crop_right, layer.crop_bottom),
              std::tuple(4u, 1u, 2u, 640u, 360u));
    EXPECT_EQ(layer.blending, 0u);
}

// RT_FRAMES_AHEAD against a composite of 400 ms: after the k-th QueueBuffer
// returns, at least k - limit compositions have finished (no limit for 0).
TEST_F(PresenterTest, FramesAheadLimitsTheFramesWaitingForComposition) {
    const struct {
        const char* value;
        uint32_t limit;
    } cases[] = {{nullptr, 1}, {"2", 2}, {" 1x", 1}, {"many", 1}, {"0", 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value ? c.value : "(unset)");
        auto& queue = QueueWith("RT_FRAMES_AHEAD", c.value);
        EXPECT_EQ(queue.frames_ahead, c.limit);
        Register(queue, 0, {.nvmap_id = 40});
        Renderer().Reset(std::chrono::milliseconds(400));
        uint32_t most_in_flight = 0;
        for (uint64_t k = 1; k <= 3; ++k) {
            Transact(queue, kQueue, QueueBuffer(0));
            const uint64_t finished = Renderer().Finished();
            std::lock_guard lock(queue.mutex);
            most_in_flight = std::max(most_in_flight, queue.in_flight);
            if (c.limit != 0) {
                EXPECT_GE(finished + c.limit, k) << "frame " << k;
                EXPECT_LE(queue.in_flight, c.limit);
            }
        }
        // Three QueueBuffers without a wait take far less than one composite.
        if (c.limit == 0) {
            EXPECT_GE(most_in_flight, 2u);
        }
        if (c.limit == 2) {
            EXPECT_EQ(most_in_flight, 2u);
        }
        // Let this queue's presenter finish before the next case.
        WaitUntilComposited(queue);
    }
}

// The width and height in a PNG file's header; 0 x 0 when there is none
// (yet): captures are written by the capture writers.
std::pair<uint32_t, uint32_t> PngSize(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    unsigned char header[24] = {};
    if (!file.read(reinterpret_cast<char*>(header), sizeof header)) return {0, 0};
    const auto word = [&header](int at) {
        return uint32_t{header[at]} << 24 | uint32_t{header[at + 1]} << 16 | uint32_t{header[at + 2]} << 8 |
               header[at + 3];
    };
    return {word(16), word(20)};
}

// The file once its writer is done (a composed image's completion queues
// its writer from a thread of its own).
std::pair<uint32_t, uint32_t> WrittenPngSize(const std::string& path) {
    for (int i = 0; i < 1000 && access(path.c_str(), F_OK) != 0; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    rt::FinishCaptures();
    return PngSize(path);
}

// RT_CAPTURE=1,3: frames count every QueueBuffer; frame 3 is of a slot
// without a buffer here and is not captured. The game's buffer is read
// from guest memory (64 x 32) unless the renderer draws, when the renderer's
// composed image (1280 x 720) is saved.
TEST_F(PresenterTest, CapturesTheListedFrames) {
    SKIP_WITHOUT_WINDOW();
    const rt::bench::Bench bench; // the buffer's guest memory, for the capture's read
    setenv("RT_OUTPUT_DIR", ::testing::TempDir().c_str(), 1);
    const std::string folder = ::testing::TempDir();
    const std::string dir = folder.back() == '/' ? folder : folder + "/";
    const std::string frame1 = dir + "frame_1.png", frame4 = dir + "frame_4.png";
    for (const bool draws : {false, true}) {
        SCOPED_TRACE(draws ? "composite capture" : "slot capture");
        for (const char* frame : {"frame_1.png", "frame_2.png", "frame_3.png", "frame_4.png"}) {
            std::remove((dir + frame).c_str());
        }
        bridge_gpu::SetDraws(draws);
        auto& queue = QueueWith("RT_CAPTURE", "1,,3, x,4");
        EXPECT_EQ(queue.capture_frames, (std::set<uint64_t>{1, 3, 4}));
        Register(queue, 0, {.nvmap_id = 50});
        Renderer().Reset();
        const std::string log = services_test::StderrOf([&] {
            Transact(queue, kQueue, QueueBuffer(0)); // 1: captured
            Transact(queue, kQueue, QueueBuffer(0)); // 2
            Transact(queue, kQueue, QueueBuffer(5)); // 3: no buffer
            Transact(queue, kQueue, QueueBuffer(0)); // 4: captured
            WaitUntilComposited(queue);
        });
        EXPECT_EQ(Renderer().Compositions().size(), 3u);
        const std::pair<uint32_t, uint32_t> size = draws ? std::pair(1280u, 720u) : std::pair(64u, 32u);
        EXPECT_EQ(WrittenPngSize(frame1), size);
        EXPECT_EQ(WrittenPngSize(frame4), size);
        if (draws) {
            EXPECT_NE(log.find("vi   frame 4 (t="), std::string::npos) << log;
            EXPECT_NE(log.find("s): capturing the composited image to " + frame1 + "\n"), std::string::npos) << log;
            EXPECT_NE(log.find("s): capturing the composited image to " + frame4 + "\n"), std::string::npos) << log;
            EXPECT_EQ(log.find("capturing slot"), std::string::npos) << log;
        } else {
            EXPECT_NE(log.find("s): capturing slot 0 (64x32, pitch 256, format 1) to " + frame1 + "\n"),
                      std::string::npos)
                << log;
            EXPECT_EQ(log.find("composited image"), std::string::npos) << log;
        }
        EXPECT_EQ(log.find("frame_2"), std::string::npos) << log;
        EXPECT_EQ(log.find("frame_3"), std::string::npos) << log;
        EXPECT_EQ(PngSize(dir + "frame_2.png"), std::pair(0u, 0u));
    }
    bridge_gpu::SetDraws(false);
    unsetenv("RT_OUTPUT_DIR");
}

TEST_F(PresenterTest, CompositionFreesTheSlotAndSignalsBufferAvailable) {
    auto& queue = NewQueue();
    Register(queue, 4, {.nvmap_id = 60});
    queue.buffer_available->signalled.store(false);
    EXPECT_EQ(Dequeue(queue), 4u);
    Transact(queue, kQueue, QueueBuffer(4)); // returns after the composite
    std::unique_lock lock(queue.mutex);
    queue.slot_freed.wait(lock, [&queue] { return queue.slots[4].state == rt::vi::SlotState::Free; });
    lock.unlock();
    // The event is set after the slot is freed; the presenter is a moment behind.
    for (int i = 0; i < 500 && !queue.buffer_available->signalled.load(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(queue.buffer_available->signalled.load());
}

// Trace lines of RT_TRACE_PRESENT, which is looked up once per process:
// set after the first look it changes nothing.
void TraceInChild(bool set_first) {
    if (set_first) setenv("RT_TRACE_PRESENT", "0", 1);
    auto& queue = NewQueue();
    Register(queue, 1, {.nvmap_id = 70});
    const std::string log = services_test::StderrOf([&] {
        Dequeue(queue);
        setenv("RT_TRACE_PRESENT", "", 1);
        Transact(queue, kQueue, QueueBuffer(1, QueueInput({{3, 100}, {-2, 0}, {5, 9}, {6, 10}}, 7)));
        ReachSyncpoint(3, 100);
        ReachSyncpoint(5, 9);
        ReachSyncpoint(6, 10);
        WaitUntilComposited(queue);
    });
    const bool dequeue = log.find("vi   dequeue (t=") != std::string::npos && log.find("s): slot 1\n") != std::string::npos;
    const bool present =
        log.find("s): slot 1, 4 fence(s) [syncpoint 3 >= 100; guest 0 host 0] [id -2] [syncpoint 5 >= 9; guest 0 "
                 "host 0] [syncpoint 6 >= 10; guest 0 host 0]\n") != std::string::npos;
    const bool composite = log.find("vi   composite frame 1 (t=") != std::string::npos;
    const bool none = log.find("vi   ") == std::string::npos;
    const bool ok = set_first ? dequeue && present && composite : none;
    std::fprintf(stderr, ok ? "trace holds\n" : "trace fails: %s\n", log.c_str());
    std::_Exit(ok ? 0 : 1);
}

// The death tests run in fresh processes: the GPU's thread and the
// syncpoints of earlier cases are not theirs.
TEST(PresenterDeathTest, TracePresentIsReadOnce) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    unsetenv("RT_TRACE_PRESENT");
    for (const bool set_first : {true, false}) {
        EXPECT_EXIT(TraceInChild(set_first), ::testing::ExitedWithCode(0), "trace holds") << set_first;
    }
}

TEST(PresenterDeathTest, SlotWithoutDeviceAddressStops) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    auto& queue = NewQueue();
    // An nvmap id the GPU does not know cannot be pinned.
    Transact(queue, kSetPreallocated, SetBuffer(6, GraphicBuffer({.nvmap_id = 999})));
    EXPECT_EQ(queue.slots[6].device_address, 0u);
    EXPECT_EXIT(Transact(queue, kQueue, QueueBuffer(6)), ::testing::ExitedWithCode(70),
                "presented slot 6 has no device address");
}

// A slot capture reads the buffer through its nvmap handle, which the
// game may have freed since the buffer was registered.
TEST(PresenterDeathTest, CaptureOfAFreedHandleStops) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    setenv("RT_CAPTURE", "1", 1);
    auto& queue = NewQueue();
    unsetenv("RT_CAPTURE");
    Register(queue, 3, {.nvmap_id = 80});
    rt::nvdrv::NvMapHandles().handles.erase(80); // freed by the game
    EXPECT_EXIT(Transact(queue, kQueue, QueueBuffer(3)), ::testing::ExitedWithCode(70),
                "presented slot 3 names unknown nvmap id 80");
}

} // namespace
