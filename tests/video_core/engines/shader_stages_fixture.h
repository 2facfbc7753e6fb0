// The shader cache over the engines fixture: a program region with graphics
// programs written into it, slots set through the 3D engine's registers and
// constant buffers bound to stages. Shared by the engine tests and the
// ThreadSanitizer program that races invalidation against refreshes.
#pragma once

#include <array>
#include <cstring>
#include <vector>

#include "engines_fixture.h"
#include "video_core/shader_cache.h"

namespace ShaderStagesFixture {

using namespace EnginesFixture;
using Regs = Tegra::Engines::Maxwell3D::Regs;
using Compute = Tegra::Engines::KeplerCompute;
using Hashes = std::array<u64, 6>;

constexpr u64 kRegion = CommandFixture::kGpuBase + 0x20000;
constexpr u64 kMappedEnd = CommandFixture::kGpuBase + CommandFixture::kPages * CommandFixture::kPage;
constexpr u64 kTexturePool = CommandFixture::kGpuBase + 0x50000;
constexpr u64 kConstBuffer = CommandFixture::kGpuBase + 0x58000;
constexpr u64 kDescriptor = CommandFixture::kGpuBase + 0x5C000;
constexpr u64 kSelfBranch = 0xE2400FFFFF07000FULL;
constexpr u64 kExit = 0xE30000000007000FULL;
constexpr Hashes kUntouched{0x77, 0x77, 0x77, 0x77, 0x77, 0x77};

inline u32 High(u64 address) {
    return static_cast<u32>(address >> 32);
}
inline u32 Low(u64 address) {
    return static_cast<u32>(address);
}

struct StageWorld {
    EngineWorld world;
    VideoCommon::ShaderCache cache{world.host1x.MemoryManager()};

    StageWorld() {
        VideoCommon::Dirty::SetupDirtyFlags(world.channel->maxwell_3d_dirty.tables);
        cache.CreateChannel(*world.channel);
        cache.BindToChannel(world.channel->bind_id);
        Store(Words{}.Inc(0, Regs::ProgramRegion, {High(kRegion), Low(kRegion)}).Inc(0, Regs::RasterizerEnable, {1}));
    }
    void Store(const Words& words) {
        world.RunAndStore(words);
    }
    // A graphics program at `offset` of the region: the header (local
    // memory fields set), `body` words, then the self-branch.
    void WriteGraphicsProgram(u32 offset, u32 body, u64 seed) {
        std::array<u32, 20> sph{};
        sph[1] = 0x100;
        sph[3] = 0x40;
        std::vector<u64> words(10 + body + 1);
        std::memcpy(words.data(), sph.data(), sizeof(sph));
        for (u32 i = 0; i < body; ++i) {
            words[10 + i] = seed + i;
        }
        words.back() = kSelfBranch;
        world.gmmu->WriteBlockUnsafe(kRegion + offset, words.data(), words.size() * sizeof(u64));
    }
    void SetProgram(u32 slot, bool enabled, u32 offset) {
        Store(Words{}.Inc(0, Regs::Program + 16 * slot, {(enabled ? 1U : 0U) | slot << 4, offset}));
    }
    // Binds `size` bytes at kConstBuffer to a slot of a stage.
    void BindConstBuffer(u32 stage, u32 slot, u32 size) {
        Store(Words{}
                  .Inc(0, Regs::ConstBufferSize, {size, High(kConstBuffer), Low(kConstBuffer)})
                  .Inc(0, Regs::BindGroup + 8 * stage + 4, {1 | slot << 4}));
    }
};

} // namespace ShaderStagesFixture
