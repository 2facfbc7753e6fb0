// The compute engine through command lists: launches read the descriptor,
// uploads into the grid size from CPU-written command memory make the
// dispatch indirect, and methods past the register file are refused.
#include <gtest/gtest.h>

#include "engines_fixture.h"

namespace KeplerComputeTest {

using namespace EnginesFixture;
using Compute = Tegra::Engines::KeplerCompute;

constexpr u64 kDescriptor = CommandFixture::kGpuBase + 0x30000; // 256-byte aligned

Words Launch() {
    return Words{}.Inc(1, 0xAD, {static_cast<u32>(kDescriptor >> 8)}).Inc(1, 0xAF, {0});
}

// An upload of one word to a byte offset of the descriptor.
Words UploadToDescriptor(u32 offset, u32 value) {
    const u64 target = kDescriptor + offset;
    return Words{}
        .Inc(1, 0x60, {4, 1, static_cast<u32>(target >> 32), static_cast<u32>(target)})
        .Inc(1, 0x6C, {1})
        .Inc(1, 0x6D, {value});
}

TEST(KeplerCompute, LaunchWithoutUploadsIsDirect) {
    EngineWorld world;
    std::array<u32, 64> descriptor{};
    descriptor[12] = 8;
    descriptor[13] = 2 | 3 << 16;
    world.gmmu->WriteBlockUnsafe(kDescriptor, descriptor.data(), sizeof(descriptor));
    world.Run(Launch());
    EXPECT_EQ(world.Calls(), (Strings{"DispatchCompute"}));
    EXPECT_EQ(world.Compute().GetLaunchDescription().GridDimX(), 8u);
    EXPECT_EQ(world.Compute().GetLaunchDescription().GridDimY(), 2u);
    EXPECT_EQ(world.Compute().GetLaunchDescription().GridDimZ(), 3u);
    EXPECT_FALSE(world.Compute().GetIndirectComputeAddress().has_value());
}

// The indirect address lives only during the dispatch: the rasterizer's
// dispatch hook reads it.
TEST(KeplerCompute, GridUploadFromCpuWrittenMemoryIsIndirect) {
    for (const bool dirty : {true, false}) {
        SCOPED_TRACE(dirty);
        EngineWorld world;
        const u64 segment = world.next_segment;
        const Words words = Words{}.Raw(UploadToDescriptor(48, 16).words).Raw(Launch().words);
        const auto entry = world.Next(words);
        if (dirty) {
            world.rasterizer->dirty_begin = CommandFixture::kDeviceBase + (segment - CommandFixture::kGpuBase);
            world.rasterizer->dirty_end = world.rasterizer->dirty_begin + 0x100;
        }
        std::optional<u64> seen;
        world.rasterizer->on_dispatch = [&] { seen = world.Compute().GetIndirectComputeAddress(); };
        world.Run(std::vector{entry});
        // Pitch uploads go to the rasterizer, which writes the memory.
        EXPECT_EQ(world.Calls(), (Strings{fmt::format("Inline {:#x} 0x4 10000000", kDescriptor + 48), "DispatchCompute"}));
        if (dirty) {
            // The data word follows the 0x6D header: 4 + 1 + 2 + 1 words in.
            ASSERT_TRUE(seen.has_value());
            EXPECT_EQ(*seen, segment + 4 * (5 + 2 + 1));
        } else {
            EXPECT_FALSE(seen.has_value());
        }
        EXPECT_FALSE(world.Compute().GetIndirectComputeAddress().has_value());
    }
}

TEST(KeplerCompute, UploadOutsideTheGridIsDirect) {
    EngineWorld world;
    const u64 segment = world.next_segment;
    const auto entry = world.Next(Words{}.Raw(UploadToDescriptor(52, 1).words).Raw(Launch().words));
    world.rasterizer->dirty_begin = CommandFixture::kDeviceBase + (segment - CommandFixture::kGpuBase);
    world.rasterizer->dirty_end = world.rasterizer->dirty_begin + 0x100;
    std::optional<u64> seen;
    world.rasterizer->on_dispatch = [&] { seen = world.Compute().GetIndirectComputeAddress(); };
    world.Run(std::vector{entry});
    EXPECT_FALSE(seen.has_value());
}

TEST(KeplerCompute, RegistersPastTheFile) {
    EngineWorld world;
    world.Run(Words{}.Inc(1, 0xCF7, {5}).Inc(1, 0xCF8, {6}).Inc(1, 0xAF, {0}));
    EXPECT_EQ(world.Compute().Reg(0xCF7), 5u);
    const Strings lines = LogCapture::Take();
    EXPECT_FALSE(std::ranges::any_of(lines, [](const auto& l) { return l.find("Invalid KeplerCompute register") != std::string::npos; }));
    // Direct writes are reported; deferred ones past the file are dropped.
    world.Compute().CallMethod(world.system, 0xCF8, 1, true);
    const Strings direct = LogCapture::Take();
    EXPECT_TRUE(std::ranges::any_of(direct, [](const auto& l) {
        return l.find("Invalid KeplerCompute register, increase the size of the Regs structure") != std::string::npos;
    }));
    EXPECT_EQ(world.Compute().Reg(0xCF8), 0u);
}

TEST(KeplerCompute, OtherMethodsWaitAndNeverTrigger) {
    EngineWorld world;
    world.Run(Words{}.Inc(1, 0x100, {9}));
    EXPECT_EQ(world.Compute().Reg(0x100), 0u); // still in the sink
    EXPECT_EQ(world.Compute().method_sink.size(), 1u);
    world.Run(Words{}.Inc(1, 0xAD, {static_cast<u32>(kDescriptor >> 8)}).Inc(1, 0xAF, {0}));
    EXPECT_EQ(world.Compute().Reg(0x100), 9u);
    EXPECT_EQ(world.Calls(), (Strings{"DispatchCompute"}));
}

} // namespace KeplerComputeTest
