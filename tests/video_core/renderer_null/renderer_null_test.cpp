// Renderer creation by backend and its failures, the null renderer and its
// rasterizer (queries, syncpoints, flush areas, capture buffer, composites,
// screenshot requests) and the per-channel state it keeps.
#include <stdexcept>

#include <gtest/gtest.h>

#include "command_fixture.h"
#include "common/settings.h"
#include "log_capture.h"
#include "video_core/control/channel_state_cache.h"
#include "video_core/video_core.h"

namespace {

using namespace CommandFixture;
using Strings = std::vector<std::string>;

// The tests create a GPU through CreateGPU or the World fixture and check what the null renderer
// and its rasterizer leave in guest memory, syncpoints, counters and the log. Several pieces of
// state are global: the backend setting, the registered host1x, the GPU ticks and the captured
// log. Tests that change the first three put them back, and a test that checks the log first calls
// LogCapture::Take to drop what setup wrote. The channel test at the end works on the channel
// caches directly, through a subclass that opens their members.
struct CountingWindow : GpuFixture::FakeWindow {
    void OnFrameDisplayed() override { ++frames_displayed; }
    int frames_displayed = 0;
};

// A window whose context cannot be made.
template <typename Thrown>
struct ThrowingWindow : GpuFixture::FakeWindow {
    // The type of the stored value selects the error path under test: a std::exception is reported
    // by its text, another type by its type name.
    explicit ThrowingWindow(Thrown thrown_) : thrown{thrown_} {}
    std::unique_ptr<Core::Frontend::GraphicsContext> CreateSharedContext() const override { throw thrown; }
    Thrown thrown;
};

// Holds what CreateGPU needs but leaves the optional empty, so that a test can choose the backend
// and window before the GPU is made.
struct CreationWorld {
    CreationWorld() {
        FakeGuest::Reset();
        // The members are already constructed when this body runs, so the registered pointer
        // refers to a live host1x.
        FakeSystem::SetHost1x(&host1x);
    }
    ~CreationWorld() {
        // The order matters: the GPU is destroyed while host1x is still registered, then the
        // pointer is cleared before host1x itself goes away. The backend setting outlives the
        // test, so it is set back to Vulkan for those that follow.
        gpu.reset();
        FakeSystem::SetHost1x(nullptr);
        Settings::values.backend.SetValue(Settings::RendererBackend::Vulkan);
    }
    Core::System system;
    Tegra::Host1x::Host1x host1x{system, FakeGuest::Device()};
    std::optional<Tegra::GPU> gpu;
};

// (Backend 1, Vulkan, is made in the Vulkan renderer's tests, on lavapipe.)
TEST(RendererCreation, TheNullBackendGivesTheNullRendererAndOthersNone) {
    for (const u32 backend : {0u, 2u, 3u, 4u}) {
        CreationWorld world;
        GpuFixture::FakeWindow window;
        Settings::values.backend.SetValue(static_cast<Settings::RendererBackend>(backend));
        // Drops earlier log lines, so the checks below see only what CreateGPU writes.
        LogCapture::Take();
        ZirerOvod::CreateGPU(world.gpu, window, world.system);
        if (backend == 2) {
            ASSERT_TRUE(world.gpu.has_value());
            EXPECT_EQ(world.gpu->Renderer().GetDeviceVendor(), "NULL");
            EXPECT_TRUE(LogCapture::Take().empty());
        } else {
            EXPECT_FALSE(world.gpu.has_value()) << backend;
            EXPECT_EQ(LogCapture::TakeWithClass(),
                      (Strings{fmt::format("HW.GPU Error: Failed to initialize GPU: no renderer for backend {} in "
                                           "this build",
                                           backend)}));
        }
    }
}

TEST(RendererCreation, AThrowingConstructionEmptiesTheSlot) {
    CreationWorld world;
    GpuFixture::FakeWindow window;
    Settings::values.backend.SetValue(Settings::RendererBackend::Null);
    // The slot is filled by a working creation first, so the failure below has to remove an
    // existing GPU and not just leave an empty slot empty.
    ZirerOvod::CreateGPU(world.gpu, window, world.system);
    ASSERT_TRUE(world.gpu.has_value());
    LogCapture::Take();

    ThrowingWindow<std::runtime_error> throwing{std::runtime_error("x")};
    ZirerOvod::CreateGPU(world.gpu, throwing, world.system);
    EXPECT_FALSE(world.gpu.has_value());
    EXPECT_EQ(LogCapture::TakeWithClass(), (Strings{"HW.GPU Error: Failed to initialize GPU: x"}));

    ThrowingWindow<int> throwing_int{42};
    ZirerOvod::CreateGPU(world.gpu, throwing_int, world.system);
    EXPECT_FALSE(world.gpu.has_value());
    // An int carries no message, so the log names its type; "i" is the name typeid gives int under
    // the Itanium C++ ABI.
    EXPECT_EQ(LogCapture::Take(), (Strings{"Error: Failed to initialize GPU: unhandled exception of type i"}));
}

// The start is rounded down and the end up to a multiple of 0x1000. 0x1234 + 0x10 ends at 0x1244,
// giving 0x2000; 0x1000 + 0x1000 ends exactly on a page and adds none; 0x1FFF + 2 ends at 0x2001
// and so takes in a second page, up to 0x3000.
TEST(NullRasterizer, FlushAreasCoverWholePagesAndArePreemptive) {
    World world(Renderer::Null);
    auto* const rasterizer = world.gpu->Renderer().ReadRasterizer();
    struct Case {
        u64 address, size, start, end;
    };
    for (const Case& test : {Case{0x1234, 0x10, 0x1000, 0x2000}, Case{0x1000, 0x1000, 0x1000, 0x2000},
                             Case{0x1FFF, 2, 0x1000, 0x3000}}) {
        const ZirerOvod::FlushArea area = rasterizer->GetFlushArea(test.address, test.size);
        EXPECT_EQ(area.start_address, test.start) << std::hex << test.address;
        EXPECT_EQ(area.end_address, test.end) << std::hex << test.address;
        EXPECT_TRUE(area.preemtive);
    }
}

// Flag bit 0 selects the 16-byte form: the payload as 8 bytes, then the GPU ticks as 8 bytes.
// Flags 0 and 2 write only the low 4 bytes of the payload. The 0xEE filler makes a write past the
// expected length visible.
TEST(NullRasterizer, QueriesWriteThePayloadAtOnce) {
    World world(Renderer::Null);
    // Fixes the global clock, so the ticks read back for the comparison equal those the query
    // wrote. It returns to 0 at the end of the test.
    FakeSystem::SetGpuTicks(0x123456789AB);
    auto* const rasterizer = world.gpu->Renderer().ReadRasterizer();
    const u64 address = kGpuBase + 0x30000;
    const std::vector<u8> filled(16, 0xEE);
    struct Case {
        u32 flags;
        std::size_t written;
    };
    for (const Case& test : {Case{1, 16}, Case{0, 4}, Case{2, 4}}) {
        world.gmmu->WriteBlockUnsafe(address, filled.data(), filled.size());
        rasterizer->Query(address, VideoCommon::QueryType{0}, VideoCommon::QueryPropertiesFlags{test.flags},
                          0xCAFEF00D, 0);
        std::vector<u8> expected = filled;
        const u64 payload = 0xCAFEF00D;
        // Copying 4 bytes of the u64 takes its low half on a little-endian host: 0D F0 FE CA.
        std::memcpy(expected.data(), &payload, test.written == 16 ? 8 : 4);
        if (test.written == 16) {
            const u64 ticks = world.gpu->GetTicks();
            std::memcpy(expected.data() + 8, &ticks, 8);
        }
        EXPECT_EQ(world.ReadBytes(address, 16), expected) << "flags " << test.flags;
    }
    // Without a bound channel there is nowhere to write.
    Null::RasterizerNull unbound(*world.gpu);
    world.gmmu->WriteBlockUnsafe(address, filled.data(), filled.size());
    // Flag 1 asks for the long form, so a stray write would change all 16 filler bytes.
    unbound.Query(address, VideoCommon::QueryType{0}, VideoCommon::QueryPropertiesFlags{1}, 1, 0);
    EXPECT_EQ(world.ReadBytes(address, 16), filled);
    FakeSystem::SetGpuTicks(0);
}

TEST(NullRasterizer, ASyncpointSignalRaisesBothValuesAtOnce) {
    World world(Renderer::Null);
    auto& syncpoints = world.host1x.GetSyncpointManager();
    world.gpu->Renderer().ReadRasterizer()->SignalSyncPoint(5);
    EXPECT_EQ(syncpoints.GetGuestSyncpointValue(5), 1u);
    EXPECT_EQ(syncpoints.GetHostSyncpointValue(5), 1u);
    // The neighbouring syncpoint shows that only the signalled one moved.
    EXPECT_EQ(syncpoints.GetGuestSyncpointValue(4), 0u);
}

TEST(NullRenderer, CaptureBufferIsBlank) {
    World world(Renderer::Null);
    const std::vector<u8> capture = world.gpu->Renderer().GetAppletCaptureBuffer();
    EXPECT_EQ(capture.size(), 3'932'160u);
    // The number of zero bytes equals the size, so the whole buffer is zero.
    EXPECT_EQ(std::count(capture.begin(), capture.end(), 0), 3'932'160);
}

// The GPU and renderer are put together by hand so that the renderer gets the counting window.
TEST(NullRenderer, ACompositeCountsTheFrameOnlyWithLayers) {
    FakeGuest::Reset();
    Core::System system;
    Tegra::Host1x::Host1x host1x{system, FakeGuest::Device()};
    FakeSystem::SetHost1x(&host1x);
    CountingWindow window;
    Tegra::GPU gpu(system, false, false);
    Null::RendererNull renderer(window, gpu, std::make_unique<Core::Frontend::GraphicsContext>());
    // The frame count is global, so the test compares against its value at the start.
    const u64 frames = FakeSystem::Frames();
    renderer.Composite({});
    EXPECT_EQ(FakeSystem::Frames(), frames);
    EXPECT_EQ(window.frames_displayed, 0);
    // Two layers still make one frame: both counters go up by 1.
    const std::vector<Tegra::FramebufferConfig> layers(2);
    renderer.Composite(layers);
    EXPECT_EQ(FakeSystem::Frames(), frames + 1);
    EXPECT_EQ(window.frames_displayed, 1);
    // host1x is a local, so its global pointer is cleared before it goes out of scope.
    FakeSystem::SetHost1x(nullptr);
}

TEST(NullRenderer, ASecondScreenshotRequestIsRefused) {
    World world(Renderer::Null);
    auto& renderer = world.gpu->Renderer();
    std::atomic<int> callbacks{0};
    std::vector<u8> target(1280 * 720 * 4);
    EXPECT_FALSE(renderer.IsScreenshotPending());
    renderer.RequestScreenshot(target.data(), [&](bool) { ++callbacks; }, Layout::FramebufferLayout{});
    EXPECT_TRUE(renderer.IsScreenshotPending());
    LogCapture::Take();
    renderer.RequestScreenshot(target.data(), [&](bool) { ++callbacks; }, Layout::FramebufferLayout{});
    EXPECT_EQ(LogCapture::TakeWithClass(),
              (Strings{"Render Error: A screenshot is already requested or in progress, ignoring the request"}));
    // Even a composite with a layer leaves the first request unanswered, so neither callback has
    // run.
    renderer.Composite(std::vector<Tegra::FramebufferConfig>(1));
    EXPECT_EQ(callbacks.load(), 0) << "the null renderer serves no screenshot";
}

// The per-channel state as the null rasterizer keeps it, with its members
// in view.
struct Channels : VideoCommon::ChannelSetupCaches<VideoCommon::ChannelInfo> {
    // Called when a channel brings an address space not seen before, so the list shows how often
    // that happened and in what order.
    void OnGPUASRegister(std::size_t id) override { registered.push_back(id); }
    using ChannelSetupCaches::active_channel_ids;
    using ChannelSetupCaches::channel_map;
    using ChannelSetupCaches::gpu_memory;
    using ChannelSetupCaches::program_id;
    std::vector<std::size_t> registered;
};

TEST(ChannelState, ChannelsShareAddressSpacesAndReuseFreedSlots) {
    World world(Renderer::Null);
    auto other = std::make_unique<Tegra::MemoryManager>(world.system, world.host1x.MemoryManager(), 37, u64{1} << 34,
                                                         16, 12);
    std::vector<std::unique_ptr<Tegra::Control::ChannelState>> states;
    for (s32 id = 1; id <= 4; ++id) {
        states.push_back(std::make_unique<Tegra::Control::ChannelState>(id));
        // Channel 3 alone uses the second memory manager; 1, 2 and 4 share the first.
        states.back()->memory_manager = id == 3 ? other.get() : world.gmmu.get();
        states.back()->program_id = 0x100 + static_cast<u64>(id);
    }
    Channels channels;
    channels.CreateChannel(*states[0]);
    channels.CreateChannel(*states[1]);
    channels.CreateChannel(*states[2]);
    // Three channels give two registrations, since channel 2 reuses the address space of channel
    // 1. Storage ids follow that order: 0, then 1.
    EXPECT_EQ(channels.registered, (std::vector<std::size_t>{world.gmmu->GetID(), other->GetID()}));
    EXPECT_EQ(channels.getStorageID(world.gmmu->GetID()), 0u);
    EXPECT_EQ(channels.getStorageID(other->GetID()), 1u);
    EXPECT_EQ(channels.getStorageID(other->GetID() + 1000), std::nullopt);
    EXPECT_EQ(channels.GetFromID(other->GetID()), other.get());

    channels.BindToChannel(1);
    channels.EraseChannel(2);
    channels.CreateChannel(*states[3]);
    // Erasing channel 2 freed slot 1, and channel 4 takes it instead of a new slot 3. The active
    // list went from 0, 1, 2 to 0, 2, and the reused slot is appended at its end.
    EXPECT_EQ(channels.channel_map.at(4), 1u);
    EXPECT_EQ(channels.active_channel_ids, (std::vector<std::size_t>{0, 2, 1}));
    EXPECT_EQ(channels.program_id, 0x101u) << "erasing another channel keeps the current one";

    // Channel 1 is the bound one, so erasing it also clears the current memory manager and program
    // id.
    channels.EraseChannel(1);
    EXPECT_EQ(channels.gpu_memory, nullptr);
    EXPECT_EQ(channels.program_id, 0u);
    LogCapture::Take();
    // Channel 9 was not created: binding it raises one soft assert and leaves nothing bound.
    channels.BindToChannel(9);
    EXPECT_EQ(LogCapture::SoftAssertCount(), 1);
    EXPECT_EQ(channels.gpu_memory, nullptr);
}

TEST(NullRasterizer, AReleasedChannelTakesNoQueries) {
    World world(Renderer::Null);
    auto* const rasterizer = world.gpu->Renderer().ReadRasterizer();
    const u64 address = kGpuBase + 0x30000;
    rasterizer->ReleaseChannel(world.channel->bind_id);
    rasterizer->Query(address, VideoCommon::QueryType{0}, VideoCommon::QueryPropertiesFlags{0}, 7, 0);
    // A query that still reached the channel would have left 7 here.
    EXPECT_EQ(world.gmmu->Read<u32>(address), 0u);
}

} // namespace
