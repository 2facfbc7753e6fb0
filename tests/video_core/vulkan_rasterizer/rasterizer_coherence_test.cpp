// Flushes, invalidations, fences, queries and the copy-engine, inline and
// display accelerations: which cache calls each operation makes, in which
// order, under which mutex, and what it answers.
#include <gtest/gtest.h>

#include "common/settings.h"
#include "fake_system.h"
#include "rasterizer_fixture.h"
#include "video_core/renderer_base.h"

namespace VkBench {
namespace RasterizerCoherenceTests {

using namespace RasterizerFixture;
using VideoCommon::CacheType;

// The address must not be 0, because the table expects operations at address 0 to make no calls.
constexpr u64 A = 0x40000;
constexpr u64 S = 0x100;

// One row of the table below: the name goes into the failure trace, and calls is the complete log
// expected from the operation, in order, so an extra call fails the case as much as a missing one.
struct CoherenceCase {
    std::string name;
    std::function<void(LogRasterizer&)> operation;
    std::vector<std::string> calls;
};

class RasterizerCoherenceTest : public RasterizerTest {
protected:
    void TearDown() override {
        // The setting is global and outlives the test. Restoring it here rather than in the test
        // body also covers a test that stops early while the accuracy is Low.
        Settings::values.current_gpu_accuracy = Settings::GpuAccuracy::High;
        RasterizerTest::TearDown();
    }
};

// A renderer whose rasterizer is the test's.
struct ForwardingRenderer final : ZirerOvod::RendererBase {
    // Only a reference to the rasterizer is kept, so the rasterizer must outlive this renderer.
    // The base class gets a plain graphics context of its own.
    ForwardingRenderer(Core::Frontend::EmuWindow& window, ZirerOvod::RasterizerInterface& rasterizer_)
        : RendererBase(window, std::make_unique<Core::Frontend::GraphicsContext>()),
          rasterizer{rasterizer_} {}
    void Composite(std::span<const Tegra::FramebufferConfig>) override {}
    std::vector<u8> GetAppletCaptureBuffer() override { return {}; }
    ZirerOvod::RasterizerInterface* ReadRasterizer() override { return &rasterizer; }
    std::string GetDeviceVendor() const override { return "forwarding"; }
    ZirerOvod::RasterizerInterface& rasterizer;
};

// While it lives, the GPU calls back into the test's rasterizer, as it does
// into the renderer's own; then the recording renderer is back.
class GpuUsesRasterizer {
public:
    GpuUsesRasterizer(GpuFixture::World& world_, Tegra::Control::ChannelState& channel_,
                      ZirerOvod::RasterizerInterface& rasterizer_)
        : world{world_}, channel{channel_}, rasterizer{rasterizer_} {
        // BindRenderer takes ownership of the new renderer, which takes the place of the recording
        // one. The raw pointer in world is cleared next so that nothing reaches the old renderer
        // through it.
        world.gpu->BindRenderer(std::make_unique<ForwardingRenderer>(world.window, rasterizer));
        world.renderer = nullptr;
        channel.BindRasterizer(&rasterizer);
    }
    // The channel's engines as the fixture left them: the 3D engine draws
    // through the test's rasterizer, the others through the recording one.
    ~GpuUsesRasterizer() {
        auto recording = std::make_unique<GpuFixture::RecordingRenderer>(world.window);
        // The raw pointer is taken while the unique_ptr still owns the renderer; it stays valid
        // after the move below because the object itself does not move.
        world.renderer = recording.get();
        channel.BindRasterizer(&recording->rasterizer);
        // This has to follow the channel-wide binding, which would otherwise replace the test's
        // rasterizer in the 3D engine.
        channel.payload->maxwell_3d->BindRasterizer(&rasterizer);
        // The move comes last because it empties recording, which is still dereferenced two
        // statements earlier.
        world.gpu->BindRenderer(std::move(recording));
    }
    // A copy would run the restoring destructor a second time, so copying is ruled out.
    GpuUsesRasterizer(const GpuUsesRasterizer&) = delete;
    GpuUsesRasterizer& operator=(const GpuUsesRasterizer&) = delete;

private:
    // All three are borrowed: the world, the channel and the rasterizer must still exist when the
    // destructor binds them again.
    GpuFixture::World& world;
    Tegra::Control::ChannelState& channel;
    ZirerOvod::RasterizerInterface& rasterizer;
};

TEST_F(RasterizerCoherenceTest, EachOperationCallsItsCachesInOrderOneMutexAtATime) {
    Make();
    const GpuUsesRasterizer gpu_uses_it{*world, *channel, *rasterizer};
    // The arguments as the logging caches print them, "(0x40000, 0x100)", shared by most rows.
    const std::string r = fmt::format("({:#x}, {:#x})", A, S);
    // In these rows the texture and buffer calls stand between a lock and an unlock of their own
    // cache, while the query, pipeline and fence calls are expected without one. A size of 0 or an
    // address of 0 expects an empty log.
    const std::vector<CoherenceCase> cases{
        {"FlushRegion all",
         [](LogRasterizer& rz) { rz.FlushRegion(A, S, CacheType::All); },
         {"texture.lock", "texture.DownloadMemory" + r, "texture.unlock", "buffer.lock",
          "buffer.DownloadMemory" + r, "buffer.unlock", "query.FlushRegion" + r}},
        {"FlushRegion empty", [](LogRasterizer& rz) { rz.FlushRegion(A, 0, CacheType::All); }, {}},
        {"FlushRegion at 0", [](LogRasterizer& rz) { rz.FlushRegion(0, S, CacheType::All); }, {}},
        {"FlushRegion buffer",
         [](LogRasterizer& rz) { rz.FlushRegion(A, S, CacheType::BufferCache); },
         {"buffer.lock", "buffer.DownloadMemory" + r, "buffer.unlock"}},
        {"InvalidateRegion all",
         [](LogRasterizer& rz) { rz.InvalidateRegion(A, S, CacheType::All); },
         {"texture.lock", "texture.WriteMemory" + r, "texture.unlock", "buffer.lock",
          "buffer.WriteMemory" + r, "buffer.unlock", "query.InvalidateRegion" + r,
          "pipeline.InvalidateRegion" + r}},
        {"InvalidateRegion at 0",
         [](LogRasterizer& rz) { rz.InvalidateRegion(0, S, CacheType::All); }, {}},
        {"InvalidateRegion shader",
         [](LogRasterizer& rz) { rz.InvalidateRegion(A, S, CacheType::ShaderCache); },
         {"pipeline.InvalidateRegion" + r}},
        {"FlushAndInvalidateRegion",
         [](LogRasterizer& rz) { rz.FlushAndInvalidateRegion(A, S, CacheType::QueryCache); },
         {"query.FlushRegion" + r, "query.InvalidateRegion" + r}},
        {"OnCacheInvalidation",
         [](LogRasterizer& rz) { rz.OnCacheInvalidation(A, S); },
         {"texture.lock", "texture.WriteMemory" + r, "texture.unlock", "buffer.lock",
          "buffer.WriteMemory" + r, "buffer.unlock", "pipeline.InvalidateRegion" + r}},
        {"OnCacheInvalidation empty", [](LogRasterizer& rz) { rz.OnCacheInvalidation(A, 0); }, {}},
        {"InvalidateGPUCache",
         [](LogRasterizer& rz) {
             // The ranges, 0x40000 and 0x43000, are handled one after the other, each with the
             // calls of OnCacheInvalidation and without the query cache. The next row sets no
             // ranges and expects no calls, so this one must use them up; the order of the two
             // rows matters.
             FakeSystem::SetDirtyRanges({{A, S}, {A + 0x3000, 0x20}});
             rz.InvalidateGPUCache();
         },
         {"texture.lock", "texture.WriteMemory" + r, "texture.unlock", "buffer.lock",
          "buffer.WriteMemory" + r, "buffer.unlock", "pipeline.InvalidateRegion" + r,
          "texture.lock", fmt::format("texture.WriteMemory({:#x}, 0x20)", A + 0x3000),
          "texture.unlock", "buffer.lock", fmt::format("buffer.WriteMemory({:#x}, 0x20)", A + 0x3000),
          "buffer.unlock", fmt::format("pipeline.InvalidateRegion({:#x}, 0x20)", A + 0x3000)}},
        {"InvalidateGPUCache clean", [](LogRasterizer& rz) { rz.InvalidateGPUCache(); }, {}},
        {"OnCPUWrite plain",
         [](LogRasterizer& rz) { EXPECT_FALSE(rz.OnCPUWrite(A, S)); },
         {"buffer.lock", "buffer.OnCPUWrite" + r, "buffer.unlock", "texture.lock",
          "texture.WriteMemory" + r, "texture.unlock", "pipeline.InvalidateRegion" + r}},
        {"UnmapMemory",
         [](LogRasterizer& rz) { rz.UnmapMemory(A, S); },
         {"texture.lock", "texture.UnmapMemory" + r, "texture.unlock", "buffer.lock",
          "buffer.WriteMemory" + r, "buffer.unlock", "pipeline.OnCacheInvalidation" + r}},
        {"ModifyGPUMemory",
         [](LogRasterizer& rz) { rz.ModifyGPUMemory(3, A, S); },
         {"texture.lock", fmt::format("texture.UnmapGPUMemory(3, {:#x}, {:#x})", A, S),
          "texture.unlock"}},
        {"InnerInvalidation",
         [](LogRasterizer& rz) {
             // Several ranges share one lock per cache: both texture writes happen under a single
             // texture lock, then both buffer writes under a single buffer lock. The query and
             // pipeline calls follow range by range, first for 0x40000 and then for 0x41000.
             const std::array<std::pair<u64, std::size_t>, 2> ranges{
                 {{A, S}, {A + 0x1000, S}}};
             rz.InnerInvalidation(ranges);
         },
         {"texture.lock", "texture.WriteMemory" + r,
          fmt::format("texture.WriteMemory({:#x}, {:#x})", A + 0x1000, S), "texture.unlock",
          "buffer.lock", "buffer.WriteMemory" + r,
          fmt::format("buffer.WriteMemory({:#x}, {:#x})", A + 0x1000, S), "buffer.unlock",
          "query.InvalidateRegion" + r, "pipeline.InvalidateRegion" + r,
          fmt::format("query.InvalidateRegion({:#x}, {:#x})", A + 0x1000, S),
          fmt::format("pipeline.InvalidateRegion({:#x}, {:#x})", A + 0x1000, S)}},
        {"Query",
         [](LogRasterizer& rz) {
             // The log prints the query type as its number, 21, and the last two arguments, 7 and
             // 2, have to arrive unchanged and in this order.
             rz.Query(0x5000, VideoCommon::QueryType::ZPassPixelCount64,
                      VideoCommon::QueryPropertiesFlags::IsFence, 7, 2);
         },
         {fmt::format("query.CounterReport(0x5000, 21, {}, 7, 2)",
                      static_cast<u32>(VideoCommon::QueryPropertiesFlags::IsFence))}},
        {"ResetCounter 11",
         [](LogRasterizer& rz) {
             rz.ResetCounter(VideoCommon::QueryType::StreamingPrimitivesSucceeded);
         },
         {"query.CounterReset(11)"}},
        {"fences",
         [](LogRasterizer& rz) {
             bool ran = false;
             // The callback captures a local by reference, which works because it has to run
             // before SignalFence returns, as the next line checks.
             rz.SignalFence([&ran] { ran = true; });
             EXPECT_TRUE(ran);
             rz.SyncOperation([] {});
             rz.SignalSyncPoint(5);
             rz.SignalReference();
             // The flag is handed on to WaitPendingFences as it is, so both values are tried.
             rz.ReleaseFences(false);
             rz.ReleaseFences(true);
         },
         {"fence.SignalFence", "fence.SyncOperation", "fence.SignalSyncPoint(5)",
          "fence.SignalReference", "fence.WaitPendingFences(false)",
          "fence.WaitPendingFences(true)"}},
    };
    for (const CoherenceCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The peak is reset for each case; otherwise one operation that held two mutexes would
        // make all later cases fail as well.
        Owned().held.most = 0;
        c.operation(*rasterizer);
        // Taking the calls also empties the log, so that the next case starts from nothing.
        EXPECT_EQ(TakeCalls(), c.calls);
        // A peak of at most 1 proves that the mutexes were not nested, which the order of log
        // lines alone would show less directly. The count of 0 afterwards proves that each lock
        // was released.
        EXPECT_LE(Owned().held.most, 1);
        EXPECT_EQ(Owned().held.held, 0);
    }
}

TEST_F(RasterizerCoherenceTest, MustFlushAsksTheTextureCacheOnlyAtHighAccuracy) {
    Make();
    // The texture cache would answer yes from here on, so the false at Low accuracy can only come
    // from not asking it.
    Owned().texture_cache.gpu_modified = true;
    Settings::values.current_gpu_accuracy = Settings::GpuAccuracy::Low;
    EXPECT_FALSE(rasterizer->MustFlushRegion(A, S, CacheType::TextureCache));
    EXPECT_TRUE(TakeCalls().empty());
    Settings::values.current_gpu_accuracy = Settings::GpuAccuracy::High;
    EXPECT_TRUE(rasterizer->MustFlushRegion(A, S, CacheType::TextureCache));
    // The three calls are the lock, the question and the unlock.
    EXPECT_EQ(TakeCalls().size(), 3u);

    // Now both caches would report a modified region. The buffer cache is asked first and its yes
    // settles the matter, so no texture call appears in the log.
    Owned().buffer_cache.gpu_modified = true;
    EXPECT_TRUE(rasterizer->MustFlushRegion(A, S, CacheType::All));
    const std::vector<std::string> buffer_first{
        "buffer.lock", fmt::format("buffer.IsRegionGpuModified({:#x}, {:#x})", A, S),
        "buffer.unlock"};
    EXPECT_EQ(TakeCalls(), buffer_first);
    // The query cache alone gives no reason to flush, even while the other two caches report
    // modified data.
    EXPECT_FALSE(rasterizer->MustFlushRegion(A, S, CacheType::QueryCache));
}

TEST_F(RasterizerCoherenceTest, FlushAreaFallsBackToTheWholePages) {
    Make();
    // The bytes 0x12345 to 0x12355 lie within one 4 KiB page, so the start is rounded down to
    // 0x12000 and the end up to 0x13000.
    ZirerOvod::FlushArea area = rasterizer->GetFlushArea(0x12345, 0x10);
    EXPECT_EQ(area.start_address, 0x12000u);
    EXPECT_EQ(area.end_address, 0x13000u);
    EXPECT_TRUE(area.preemtive);
    // 0x12000 + 0x1000 is already a page boundary, and rounding up must not add another page.
    area = rasterizer->GetFlushArea(0x12000, 0x1000);
    EXPECT_EQ(area.end_address, 0x13000u) << "an aligned end stays";
    // An area known to the texture cache replaces the page fallback entirely, its preemtive flag
    // included.
    Owned().texture_cache.flush_area = LogTextureCache::FlushArea{0x10000, 0x20000, false};
    area = rasterizer->GetFlushArea(0x12345, 0x10);
    EXPECT_EQ(area.start_address, 0x10000u);
    EXPECT_EQ(area.end_address, 0x20000u);
    EXPECT_FALSE(area.preemtive);
}

TEST_F(RasterizerCoherenceTest, CpuWriteOverGpuWrittenBufferDataTouchesNothingElse) {
    Make();
    Owned().buffer_cache.gpu_modified = true;
    // The buffer cache is asked before the others because a true from it ends the operation: the
    // texture and pipeline calls of the "OnCPUWrite plain" row must not follow.
    EXPECT_TRUE(rasterizer->OnCPUWrite(A, S));
    const std::vector<std::string> expected{
        "buffer.lock", fmt::format("buffer.OnCPUWrite({:#x}, {:#x})", A, S), "buffer.unlock"};
    EXPECT_EQ(TakeCalls(), expected);
}

TEST_F(RasterizerCoherenceTest, UnimplementedCounterResetsAreLoggedAndIgnored) {
    Make();
    // The number is cast because this test needs a type the rasterizer does not handle. It must
    // reach no cache and leave exactly one log line.
    rasterizer->ResetCounter(static_cast<VideoCommon::QueryType>(13));
    EXPECT_TRUE(TakeCalls().empty());
    EXPECT_EQ(LinesContaining("Unimplemented counter reset=13").size(), 1u);
}

TEST_F(RasterizerCoherenceTest, ConditionalRenderingAsksTheQueryCache) {
    Make();
    EXPECT_FALSE(rasterizer->AccelerateConditionalRendering());
    const std::vector<std::string> expected{"query.AccelerateHostConditionalRendering"};
    EXPECT_EQ(TakeCalls(), expected);
}

// The copy engine's accelerations over the logging caches.
class AccelerateTest : public RasterizerCoherenceTest {
protected:
    Tegra::Engines::AccelerateDMAInterface& Dma() { return rasterizer->AccessAccelerateDMA(); }
    // Gives the texture cache an image to find for a transfer. The format matters as well: its
    // texels are 4 bytes, which decides the buffer offsets that are acceptable. Tests that leave
    // this out exercise the case of no cached image.
    void CachedImage() {
        Owned().texture_cache.dma_image = VideoCommon::ImageId{3};
        Owned().texture_cache.image.info.format = ZirerOvod::Surface::PixelFormat::A8B8G8R8_UNORM;
    }
    // The range spans pitch * height = 256 * 4 = 1024 bytes, the size that appears in the logged
    // calls.
    const Tegra::DMA::BufferOperand buffer_operand{.pitch = 256, .width = 64, .height = 4,
                                                   .address = 0x80000};
    const Tegra::DMA::ImageOperand image_operand{};
    const Tegra::DMA::ImageCopy copy{};
};

TEST_F(AccelerateTest, ImageToBufferChecksTheOffsetBeforeMarkingTheRangeWritten) {
    Make();
    CachedImage();
    // Vulkan wants the buffer offset of a colour image copy to be a multiple of the texel size. 6
    // is not a multiple of 4, so the transfer is refused; 8 further down is accepted.
    Owned().buffer_cache.obtain_offset = 6;
    EXPECT_FALSE(Dma().ImageToBuffer(copy, image_operand, buffer_operand));
    std::vector<std::string> calls = TakeCalls();
    // "op 1" is the request that marks the range as GPU-written. Marking it without a download to
    // follow would leave the cache claiming data that the GPU never wrote.
    const std::string marked = "ObtainBuffer(0x80000, 1024, sync 0, op 1)";
    EXPECT_EQ(std::ranges::count_if(calls, [&](const std::string& c) {
                  return c.ends_with(marked);
              }),
              0)
        << "a misaligned offset marks nothing GPU-written";
    EXPECT_EQ(std::ranges::count_if(calls, [](const std::string& c) {
                  return c.starts_with("texture.DownloadImageIntoBuffer");
              }),
              0);

    Owned().buffer_cache.obtain_offset = 8;
    EXPECT_TRUE(Dma().ImageToBuffer(copy, image_operand, buffer_operand));
    calls = TakeCalls();
    // The shared text lacks the cache's prefix, which is added here to match the complete log
    // line.
    const auto mark = std::ranges::find(calls, "buffer." + marked);
    ASSERT_NE(mark, calls.end());
    const auto download =
        std::ranges::find(calls, "texture.DownloadImageIntoBuffer(8, 1, 0x80000, 1024)");
    ASSERT_NE(download, calls.end());
    // Both iterators point into the same vector, and the checks above rule out end(), so comparing
    // them compares positions in the log: the range is marked before the download is issued.
    EXPECT_LT(mark, download);
    EXPECT_EQ(Owned().held.held, 0);
}

TEST_F(AccelerateTest, ImageTransfersWithoutACachedImageAreLeftToTheEngine) {
    Make();
    // CachedImage is not called, so the lookup finds nothing, and the false tells the engine to do
    // the copy itself. No buffer may be obtained in either direction.
    EXPECT_FALSE(Dma().ImageToBuffer(copy, image_operand, buffer_operand));
    EXPECT_FALSE(Dma().BufferToImage(copy, buffer_operand, image_operand));
    const std::vector<std::string> calls = TakeCalls();
    EXPECT_EQ(std::ranges::count_if(calls, [](const std::string& c) {
                  return c.starts_with("buffer.ObtainBuffer");
              }),
              0);
}

TEST_F(AccelerateTest, BufferToImageUploadsFromWhatTheBufferCacheGives) {
    Make();
    CachedImage();
    Owned().buffer_cache.obtain_offset = 0;
    EXPECT_TRUE(Dma().BufferToImage(copy, buffer_operand, image_operand));
    const std::vector<std::string> calls = TakeCalls();
    // Here both mutexes are held together, buffer before texture. The buffer is obtained with
    // "sync 1, op 0", unlike the "sync 0, op 1" of a download, since an upload reads the guest's
    // data and writes nothing to the buffer.
    const std::vector<std::string> expected{
        "buffer.lock",
        "texture.lock",
        "texture.DmaImageId(true)",
        "buffer.ObtainBuffer(0x80000, 1024, sync 1, op 0)",
        "texture.DmaBufferImageCopy(true)",
        "texture.PrepareImage(true, false)",
        "image.UploadMemory(0x100, 0, 1)",
    };
    // This keeps begin() + 7 within the log. The comparison covers the first seven calls, so
    // whatever follows the upload is left open.
    ASSERT_GE(calls.size(), expected.size());
    EXPECT_EQ(std::vector<std::string>(calls.begin(), calls.begin() + 7), expected);
}

// The null buffer (an unmapped address, or a range no buffer holds) has no
// bytes to copy from or into: both transfers are left to the engine, and
// the download marks nothing GPU-written.
TEST_F(AccelerateTest, TransfersWithTheNullBufferAreLeftToTheEngine) {
    Make();
    CachedImage();
    // A buffer of size 0 plays the null buffer. The image is cached, so the refusal can only come
    // from the buffer.
    Owned().buffer_cache.buffer.size = 0;
    EXPECT_FALSE(Dma().BufferToImage(copy, buffer_operand, image_operand));
    EXPECT_FALSE(Dma().ImageToBuffer(copy, image_operand, buffer_operand));
    const std::vector<std::string> calls = TakeCalls();
    // The three patterns stand for an upload, a download and a range marked as GPU-written.
    EXPECT_EQ(std::ranges::count_if(calls, [](const std::string& c) {
                  return c.starts_with("image.UploadMemory") ||
                         c.starts_with("texture.DownloadImageIntoBuffer") ||
                         c.ends_with("op 1)");
              }),
              0);
    // The early returns must release both mutexes too.
    EXPECT_EQ(Owned().held.held, 0);
}

TEST_F(AccelerateTest, AnOperandTooLargeForABufferIsLeftToTheEngine) {
    Make();
    CachedImage();
    // 0x10000 * 0x10000 is 2^32, one more than a 32-bit size holds; the product would wrap to 0
    // and pass for an empty range.
    const Tegra::DMA::BufferOperand huge{.pitch = 0x10000, .width = 1, .height = 0x10000,
                                         .address = 0x80000};
    // 0xFFFF * 0x10001 is 0xFFFFFFFF, the largest size that still fits, so this pair of operands
    // pins the limit from both sides.
    const Tegra::DMA::BufferOperand largest{.pitch = 0xFFFF, .width = 1, .height = 0x10001,
                                            .address = 0x80000};
    EXPECT_FALSE(Dma().BufferToImage(copy, huge, image_operand));
    EXPECT_TRUE(Dma().BufferToImage(copy, largest, image_operand)) << "0xFFFFFFFF bytes";
}

TEST_F(AccelerateTest, BufferCopiesAndClearsGoToTheBufferCache) {
    Make();
    // Clears and copies need no image, so they run under the buffer mutex alone, and the arguments
    // are passed on in the order given.
    EXPECT_TRUE(Dma().BufferClear(0x80000, 16, 0xFFFFFFFF));
    EXPECT_TRUE(Dma().BufferCopy(0x80000, 0x90000, 64));
    const std::vector<std::string> expected{
        "buffer.lock", "buffer.DMAClear(0x80000, 16, 0xffffffff)", "buffer.unlock",
        "buffer.lock", "buffer.DMACopy(0x80000, 0x90000, 64)",    "buffer.unlock"};
    EXPECT_EQ(TakeCalls(), expected);
}

TEST_F(AccelerateTest, DisplayAtAddressZeroIsNoneWithoutTheTextureCache) {
    Make();
    EXPECT_FALSE(rasterizer->AccelerateDisplay({}, 0, 0));
    EXPECT_TRUE(TakeCalls().empty());
    // The address is usable now, but the texture cache has no image to display, so the answer is
    // still none. The calls of this attempt stay in the log.
    EXPECT_FALSE(rasterizer->AccelerateDisplay({}, 0x1000, 0));
    FakeView view;
    // The fake keeps a pointer to the local view, which therefore has to live until the call below
    // is done.
    Owned().texture_cache.display = {&view, false};
    const auto info = rasterizer->AccelerateDisplay({}, 0x1000, 0);
    // The result is an optional, so it has to be known to hold a value before it is read.
    ASSERT_TRUE(info);
    EXPECT_EQ(info->image_view, view.view_2d);
    EXPECT_EQ(info->scaled_width, 64u);
    const std::vector<std::string> calls = TakeCalls();
    // The log covers two attempts, so the test looks at its end and searches for one call instead
    // of comparing the whole list. The unlock comes last, so no logged cache call follows the
    // release of the mutex.
    EXPECT_EQ(calls.back(), "texture.unlock");
    EXPECT_NE(std::ranges::find(calls, "query.NotifySegment(false)"), calls.end());
}

TEST_F(AccelerateTest, InlineUploadToAnUnmappedAddressReachesNoCache) {
    Make();
    const std::array<u8, 8> bytes{1, 2, 3, 4, 5, 6, 7, 8};
    // The address has no mapping, so the upload must give up before it locks or calls a cache.
    rasterizer->AccelerateInlineToMemory(0xDEAD0000, bytes.size(), bytes);
    EXPECT_TRUE(TakeCalls().empty());
}

TEST_F(AccelerateTest, SurfaceCopyBlitsDestinationFirst) {
    Make();
    EXPECT_TRUE(rasterizer->AccelerateSurfaceCopy({}, {}, {}));
    // The blit runs entirely under the texture mutex, and the buffer cache takes no part in it.
    const std::vector<std::string> expected{"texture.lock", "texture.BlitImage",
                                            "texture.unlock"};
    EXPECT_EQ(TakeCalls(), expected);
}

} // namespace RasterizerCoherenceTests
} // namespace VkBench
