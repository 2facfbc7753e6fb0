// The renderer's rasterizer over its own texture, buffer and pipeline
// caches on lavapipe under the validation layers: a triangle of
// hand-encoded programs drawn into a render target of the texture cache
// reads back as drawn, and the copy engine's clears and uploads meet
// cached buffers and images.
#include <array>
#include <memory>
#include <mutex>
#include <vector>

#include <gtest/gtest.h>

#include "rasterizer_fixture.h"
#include "triangle_state.h"
#include "video_core/renderer_vulkan/rasterizer/vk_rasterizer.h"
#include "video_core/renderer_vulkan/rasterizer/vk_rasterizer_regs.h"
#include "video_core/textures/decoders.h"

namespace VkBench {
namespace RasterizerCachesTests {

using RasterizerTriangle::kDeviceBase;
using RasterizerTriangle::kGpuBase;
using Regs = Tegra::Engines::Maxwell3D::Regs;
using Rgba = std::array<u8, 4>;

constexpr u64 kPrograms = kGpuBase + 0x10000; // vertex at 0, fragment at 0x1000
constexpr u64 kVertices = kGpuBase + 0x20000;
constexpr u64 kTarget = kGpuBase + 0x40000;
constexpr u64 kBuffer = kGpuBase + 0x60000;
constexpr u64 kUnmapped = 0x40000000;
constexpr u32 kSide = 64;
constexpr u32 kTriangles = 4;

constexpr u64 DeviceAddress(u64 gpu_address) {
    return kDeviceBase + (gpu_address - kGpuBase);
}

class RasterizerCachesTest : public TextureCacheTest {
protected:
    // The renderer's rasterizer on a fresh channel whose engines and
    // memory manager call it.
    void Make() {
        MakeRuntime();
        world = std::make_unique<GpuFixture::World>(false);
        RasterizerTriangle::MapGuestMemory(*world, guest);
        channel = world->Channel();
        rasterizer = std::make_unique<Vulkan::RasterizerVulkan>(
            *world->gpu, world->host1x.MemoryManager(), world->window, *device, Allocator(),
            *state_tracker, *scheduler);
        rasterizer->InitializeChannel(*channel);
        rasterizer->BindChannel(*channel);
        channel->BindRasterizer(rasterizer.get());
    }

    void TearDown() override {
        if (rasterizer) {
            channel->BindRasterizer(&world->renderer->rasterizer);
        }
        rasterizer.reset();
        if (state_tracker) {
            state_tracker->SetupTables(parked);
            state_tracker->ChangeChannel(parked);
        }
        channel.reset();
        world.reset();
        TextureCacheTest::TearDown();
    }

    Tegra::Engines::Maxwell3D& Engine() { return *channel->payload->maxwell_3d; }
    Vulkan::RasterizerObjects& Owned() { return rasterizer->Owned(); }
    Tegra::Engines::AccelerateDMAInterface& Dma() { return rasterizer->AccessAccelerateDMA(); }

    template <typename T>
    void WriteGpu(u64 address, const std::vector<T>& data) {
        world->host1x.GMMU().WriteBlockUnsafe(address, data.data(), data.size() * sizeof(T));
    }
    void BindTarget() { RasterizerTriangle::BindTarget(Engine(), kTarget, kSide); }

    void ClearTarget(const std::array<float, 4>& colour) {
        for (std::size_t i = 0; i < colour.size(); ++i) {
            Engine().regs.WriteFloat(0x360 + i, colour[i]);
        }
        Engine().regs.Write(Regs::ClearSurface, 0x3C); // red to alpha of target 0
        rasterizer->Clear(1);
    }

    void DrawTriangle(const std::array<float, 6>& xy) {
        RasterizerTriangle::BindTriangle(Engine(), world->host1x.GMMU(), kPrograms, kVertices, xy);
        Engine().draw_manager->DrawArray(kTriangles, 0, 3, 0, 1);
    }

    // The target written back to guest memory, unswizzled: rows of pixels.
    std::vector<u8> ReadTarget() {
        const u32 size = Tegra::Texture::CalculateSize(true, 4, kSide, kSide, 1, 0, 0);
        rasterizer->FlushRegion(DeviceAddress(kTarget), size, VideoCommon::CacheType::TextureCache);
        std::vector<u8> tiled(size);
        world->host1x.GMMU().ReadBlockUnsafe(kTarget, tiled.data(), tiled.size());
        std::vector<u8> linear(kSide * kSide * 4);
        Tegra::Texture::UnswizzleTexture(linear, tiled, 4, kSide, kSide, 1, 0, 0, 1);
        return linear;
    }

    // Bytes [offset, offset + size) of a buffer, copied by the GPU.
    std::vector<u8> ReadBuffer(VkBuffer source, u32 offset, u32 size) {
        Vulkan::vk::Buffer download = Allocator().CreateBuffer(
            {
                .sType = VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO,
                .pNext = nullptr,
                .flags = 0,
                .size = size,
                .usage = VK_BUFFER_USAGE_TRANSFER_DST_BIT,
                .sharingMode = VK_SHARING_MODE_EXCLUSIVE,
                .queueFamilyIndexCount = 0,
                .pQueueFamilyIndices = nullptr,
            },
            Vulkan::MemoryUsage::Download);
        scheduler->RequestOutsideRenderPassOperationContext();
        scheduler->Record([source, offset, size, target = *download](Vulkan::vk::CommandBuffer cmdbuf) {
            const VkMemoryBarrier barrier{
                .sType = VK_STRUCTURE_TYPE_MEMORY_BARRIER,
                .pNext = nullptr,
                .srcAccessMask = VK_ACCESS_MEMORY_WRITE_BIT,
                .dstAccessMask = VK_ACCESS_TRANSFER_READ_BIT,
            };
            cmdbuf.PipelineBarrier(VK_PIPELINE_STAGE_ALL_COMMANDS_BIT,
                                   VK_PIPELINE_STAGE_TRANSFER_BIT, 0, barrier, {}, {});
            cmdbuf.CopyBuffer(source, target, VkBufferCopy{.srcOffset = offset, .dstOffset = 0, .size = size});
        });
        scheduler->Finish();
        download.Invalidate();
        const auto mapped = download.Mapped();
        return std::vector<u8>(mapped.begin(), mapped.begin() + size);
    }

    Tegra::Control::ChannelState parked;
    Core::Memory::Memory guest;
    std::unique_ptr<GpuFixture::World> world;
    std::shared_ptr<Tegra::Control::ChannelState> channel;
    std::unique_ptr<Vulkan::RasterizerVulkan> rasterizer;
};

Rgba PixelAt(const std::vector<u8>& pixels, u32 x, u32 y) {
    const std::size_t at = (std::size_t{y} * kSide + x) * 4;
    return {pixels[at], pixels[at + 1], pixels[at + 2], pixels[at + 3]};
}

// With the viewport transform off, positions are in pixels: the triangle
// (0, 0), (64, 0), (0, 64) covers the pixels whose centres lie above the
// diagonal x + y = 64; centres on it are left to the rasterizer's
// tie-breaking rule.
TEST_F(RasterizerCachesTest, TriangleIntoACachedRenderTargetReadsBackAsDrawn) {
    Make();
    BindTarget();
    ClearTarget({0.0f, 0.0f, 1.0f, 1.0f});
    const float side = static_cast<float>(kSide);
    DrawTriangle({0.0f, 0.0f, side, 0.0f, 0.0f, side});
    const std::vector<u8> pixels = ReadTarget();
    const Rgba red{255, 0, 0, 255};
    const Rgba blue{0, 0, 255, 255};
    u32 wrong = 0;
    for (u32 y = 0; y < kSide; ++y) {
        for (u32 x = 0; x < kSide; ++x) {
            if (x + y == kSide - 1) {
                continue;
            }
            const Rgba expected = x + y < kSide - 1 ? red : blue;
            if (PixelAt(pixels, x, y) != expected && ++wrong <= 4) {
                ADD_FAILURE() << "pixel " << x << ", " << y;
            }
        }
    }
    EXPECT_EQ(wrong, 0u);
}

// The same triangle runs clockwise on the target (rows top down): with
// culling on it is drawn only where the front face and the cull face keep
// it, and the origin's y flip turns its winding round. One channel draws
// every row in turn, so each state change must reach the next draw.
TEST_F(RasterizerCachesTest, CullingKeepsTheFacesTheRegistersName) {
    constexpr u32 kClockwise = 0x900, kCounterClockwise = 0x901;
    constexpr u32 kFront = 0x404, kBack = 0x405, kBoth = 0x408;
    struct Case {
        u32 enable, front, cull, origin;
        bool drawn;
    };
    const Case cases[] = {
        {1, kClockwise, kBack, 0, true},           {1, kCounterClockwise, kBack, 0, false},
        {1, kCounterClockwise, kFront, 0, true},   {1, kClockwise, kFront, 0, false},
        {1, kClockwise, kBoth, 0, false},          {0, kClockwise, kBoth, 0, true},
        {1, kClockwise, kBack, 0x10, false},       {1, kCounterClockwise, kBack, 0x10, true},
    };
    Make();
    BindTarget();
    const float side = static_cast<float>(kSide);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << "enable " << c.enable << " front 0x" << c.front << " cull 0x"
                                        << c.cull << " origin 0x" << c.origin);
        ClearTarget({0.0f, 0.0f, 1.0f, 1.0f});
        Engine().regs.Write(Vulkan::DynamicRegs::CULL_ENABLE, c.enable);
        Engine().regs.Write(Vulkan::DynamicRegs::FRONT_FACE, c.front);
        Engine().regs.Write(Vulkan::DynamicRegs::CULL_FACE, c.cull);
        Engine().regs.Write(Vulkan::DynamicRegs::ORIGIN_CONTROL, c.origin);
        DrawTriangle({0.0f, 0.0f, side, 0.0f, 0.0f, side});
        const std::vector<u8> pixels = ReadTarget();
        u32 red = 0;
        for (u32 y = 0; y < kSide; ++y) {
            for (u32 x = 0; x < kSide; ++x) {
                red += PixelAt(pixels, x, y) == Rgba{255, 0, 0, 255};
            }
        }
        if (c.drawn) {
            EXPECT_GT(red, kSide * kSide / 3);
        } else {
            EXPECT_EQ(red, 0u);
        }
    }
}

TEST_F(RasterizerCachesTest, BufferClearNeedsAMappedAddressOverACachedBuffer) {
    Make();
    EXPECT_FALSE(Dma().BufferClear(kUnmapped, 16, 0xFFFFFFFF)) << "unmapped";
    EXPECT_FALSE(Dma().BufferClear(kBuffer, 16, 0xFFFFFFFF)) << "mapped, no cached buffer";
}

// Sixteen words fill the first 64 bytes of a cached buffer whose 256 bytes
// the GPU wrote; only those 64 bytes lose their pending download.
TEST_F(RasterizerCachesTest, BufferClearFillsTheWordsAndDropsTheirDownload) {
    Make();
    WriteGpu(kBuffer, std::vector<u8>(256, 0x5A));
    auto& cache = Owned().buffer_cache;
    VkBuffer handle = VK_NULL_HANDLE;
    u32 offset = 0;
    {
        std::scoped_lock lock{cache.access_mutex};
        const auto [buffer, at] = cache.ObtainBuffer(kBuffer, 256,
                                                     VideoCommon::ObtainBufferSynchronize::Full,
                                                     VideoCommon::ObtainBufferOperation::MarkWritten);
        handle = buffer->Handle();
        offset = at;
    }
    ASSERT_NE(handle, VK_NULL_HANDLE);
    ASSERT_TRUE(Dma().BufferClear(kBuffer, 16, 0xFFFFFFFF));
    {
        std::scoped_lock lock{cache.access_mutex};
        EXPECT_FALSE(cache.IsRegionGpuModified(DeviceAddress(kBuffer), 64));
        EXPECT_TRUE(cache.IsRegionGpuModified(DeviceAddress(kBuffer) + 64, 192));
    }
    const std::vector<u8> bytes = ReadBuffer(handle, offset, 128);
    EXPECT_EQ(std::vector<u8>(bytes.begin(), bytes.begin() + 64), std::vector<u8>(64, 0xFF));
    EXPECT_EQ(std::vector<u8>(bytes.begin() + 64, bytes.end()), std::vector<u8>(64, 0x5A));
}

// Uploads of 16 x 16 pixels into the cleared target: from an unmapped
// address the cache has only the null buffer, which holds no bytes, so the
// engine is left to copy and the pixels at x 0 to 15 keep the clear colour;
// from a mapped buffer the pixels at x 16 to 31 get the buffer's bytes.
TEST_F(RasterizerCachesTest, BufferToImageFromAnUnmappedAddressIsLeftToTheEngine) {
    Make();
    BindTarget();
    ClearTarget({0.0f, 0.0f, 1.0f, 1.0f});
    // In bytes, as the copy engine gives them.
    const Tegra::DMA::ImageCopy copy{.length_x = 64, .length_y = 16};
    Tegra::DMA::ImageOperand image{};
    image.bytes_per_pixel = 1;
    image.width = kSide * 4;
    image.height = kSide;
    image.depth = 1;
    image.address = kTarget;
    const Tegra::DMA::BufferOperand unmapped{.pitch = 64, .width = 64, .height = 16,
                                             .address = kUnmapped};
    scheduler->Finish();
    ResetSpies();
    EXPECT_FALSE(Dma().BufferToImage(copy, unmapped, image));
    scheduler->Finish();
    EXPECT_TRUE(Copies().empty());

    WriteGpu(kBuffer, std::vector<u8>(64 * 16, 0x11));
    const Tegra::DMA::BufferOperand mapped{.pitch = 64, .width = 64, .height = 16,
                                           .address = kBuffer};
    image.x = 64;
    EXPECT_TRUE(Dma().BufferToImage(copy, mapped, image));
    scheduler->Finish();
    ASSERT_EQ(Copies().size(), 1u);
    EXPECT_EQ(Copies()[0].command, "vkCmdCopyBufferToImage");

    const std::vector<u8> pixels = ReadTarget();
    const Rgba blue{0, 0, 255, 255};
    const Rgba uploaded{0x11, 0x11, 0x11, 0x11};
    EXPECT_EQ(PixelAt(pixels, 0, 0), blue);
    EXPECT_EQ(PixelAt(pixels, 15, 15), blue);
    EXPECT_EQ(PixelAt(pixels, 16, 0), uploaded);
    EXPECT_EQ(PixelAt(pixels, 31, 15), uploaded);
    EXPECT_EQ(PixelAt(pixels, 32, 0), blue);
    EXPECT_EQ(PixelAt(pixels, 16, 16), blue);
}

} // namespace RasterizerCachesTests
} // namespace VkBench
