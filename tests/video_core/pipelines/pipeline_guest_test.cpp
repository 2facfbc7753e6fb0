// The guest state a configuration reads, from the real 3D engine and GPU
// memory: registers, a stage's constant-buffer bindings (an index past the
// table reads as a disabled buffer at 0) and words through the GPU page
// tables; the handle of an array element read from there.
#include <gtest/gtest.h>

#include "gpu_memory_fixture.h"
#include "video_core/control/channel_state.h"
#include "video_core/engines/maxwell_3d.h"
#include "video_core/renderer_vulkan/pipelines/vk_pipeline_guest.h"

namespace PipelineGuestTest {

constexpr u64 GPU_BASE = 0x10'0000'0000;

TEST(PipelineGuest, GraphicsReadsTheEngineAndGpuMemory) {
    GpuMemoryFixture::World world;
    world.gmmu->Map(GPU_BASE, GpuMemoryFixture::kDeviceBase, GpuMemoryFixture::kDeviceSize);
    Tegra::Control::Maxwell3DDirtyState dirty;
    Tegra::Engines::Maxwell3D maxwell3d(*world.gmmu, dirty);
    maxwell3d.regs.Write(0x48D, 1);
    maxwell3d.stage_bindings[4][17] = {GPU_BASE + 0x2000, 0x100, true};
    const std::array<u32, 4> words{0x00300005, 0x11, 0x22, 0x33};
    world.gmmu->WriteBlock(GPU_BASE + 0x2010, words.data(), sizeof(words));

    const Vulkan::GraphicsGuest guest(maxwell3d, *world.gmmu);
    EXPECT_EQ(guest.Register(0x48D), 1u);
    const Vulkan::GuestConstBuffer cbuf = guest.ConstBuffer(4, 17);
    EXPECT_EQ(cbuf.address, GPU_BASE + 0x2000);
    EXPECT_EQ(cbuf.size, 0x100u);
    EXPECT_TRUE(cbuf.enabled);
    const Vulkan::GuestConstBuffer past = guest.ConstBuffer(4, 18);
    EXPECT_EQ(past.address, 0u);
    EXPECT_FALSE(past.enabled);

    Shader::TextureDescriptor desc{};
    desc.cbuf_index = 17;
    desc.cbuf_offset = 0x10;
    desc.count = 4;
    desc.size_shift = 2;
    const auto read = [&](u32 index, u32 offset) {
        return guest.Read(guest.ConstBuffer(4, index).address + offset);
    };
    EXPECT_EQ(Vulkan::PipelineConfigure::ReadHandleWord(desc, 0, read), 0x00300005u);
    EXPECT_EQ(Vulkan::PipelineConfigure::ReadHandleWord(desc, 3, read), 0x33u);
}

} // namespace PipelineGuestTest
