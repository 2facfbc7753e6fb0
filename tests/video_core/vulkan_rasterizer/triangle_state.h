// Guest memory for a GPU over the GPU memory fakes, and the 3D engine's
// state for one triangle of hand-encoded programs drawn into a block-linear
// A8B8G8R8 render target: shared by the rasterizer's tests and its
// benchmark.
#pragma once

#include <array>
#include <cstddef>
#include <vector>

#include "common/common_types.h"
#include "core/memory.h"
#include "fake_guest.h"
#include "gpu_fixture.h"
#include "pipeline_cache_fixture.h"
#include "stage_words.h"
#include "video_core/engines/maxwell_3d.h"
#include "video_core/memory_manager.h"

namespace RasterizerTriangle {

using Regs = Tegra::Engines::Maxwell3D::Regs;

// GPU [kGpuBase, + kMappedSize) mapped through device [kDeviceBase, ...)
// onto guest pages of the fake device memory.
inline constexpr u64 kGuestBase = 0x4000000;
inline constexpr u64 kDeviceBase = 0x100000;
inline constexpr u64 kGpuBase = 0x400000;
inline constexpr u64 kMappedSize = 0x100000;

inline void MapGuestMemory(GpuFixture::World& world, Core::Memory::Memory& guest) {
    for (u64 page = 0; page < kMappedSize / FakeGuest::kPage; ++page) {
        FakeGuest::Place(kGuestBase + page * FakeGuest::kPage, 1 + page);
    }
    auto& device_memory = world.host1x.MemoryManager();
    device_memory.Map(kDeviceBase, kGuestBase, kMappedSize, device_memory.RegisterProcess(&guest),
                      true);
    world.host1x.GMMU().Map(kGpuBase, kDeviceBase, kMappedSize);
}

inline void WriteAddress(Tegra::Engines::Maxwell3D& engine, std::size_t reg, u64 address) {
    engine.regs.Write(reg, static_cast<u32>(address >> 32));
    engine.regs.Write(reg + 1, static_cast<u32>(address));
}

// Render target 0 at `target`: side x side A8B8G8R8, block-linear one GOB
// high; the surface clip is the whole target.
inline void BindTarget(Tegra::Engines::Maxwell3D& engine, u64 target, u32 side) {
    constexpr u32 A8B8G8R8_UNORM = 0xD5;
    auto& regs = engine.regs;
    WriteAddress(engine, Regs::RenderTarget, target);
    regs.Write(Regs::RenderTarget + 2, side);
    regs.Write(Regs::RenderTarget + 3, side);
    regs.Write(Regs::RenderTarget + 4, A8B8G8R8_UNORM);
    regs.Write(Regs::RenderTarget + 5, 0);
    regs.Write(Regs::RenderTarget + 6, 1);
    regs.Write(Regs::RtControl, 1);
    regs.Write(Regs::SurfaceClipVertical - 1, side << 16);
    regs.Write(Regs::SurfaceClipVertical, side << 16);
}

// Programs at `programs`: a vertex program (at 0) passing attribute 3, an
// RGBA32F of stream 0 read at `vertices`, on as the position, and a
// fragment program (at 0x1000) writing opaque red. The triangle's corners
// are the three (x, y) in pixels: the viewport transform is off (its
// register's reset value), so the rasterizer maps the render area onto
// clip space.
inline void BindTriangle(Tegra::Engines::Maxwell3D& engine, Tegra::MemoryManager& gmmu,
                         u64 programs, u64 vertices, const std::array<float, 6>& xy) {
    const auto write = [&gmmu](u64 address, const auto& data) {
        gmmu.WriteBlockUnsafe(address, data.data(), data.size() * sizeof(data[0]));
    };
    auto& regs = engine.regs;
    write(programs, PipelineCacheTests::Program(pipeline_programs::VertexHeader(),
                                                pipeline_programs::VertexCode()));
    write(programs + 0x1000, PipelineCacheTests::ConstantFragmentProgram());
    WriteAddress(engine, Regs::ProgramRegion, programs);
    regs.Write(Regs::Program + 16 * 1, 1 | 1 << 4);
    regs.Write(Regs::Program + 16 * 1 + 1, 0);
    regs.Write(Regs::Program + 16 * 5, 1 | 5 << 4);
    regs.Write(Regs::Program + 16 * 5 + 1, 0x1000);
    std::vector<float> positions;
    for (std::size_t i = 0; i < 3; ++i) {
        positions.insert(positions.end(), {xy[2 * i], xy[2 * i + 1], 0.0f, 1.0f});
    }
    write(vertices, positions);
    regs.Write(Regs::VertexAttribute + 3, 7u << 27 | 1u << 21); // float, 4 x 32 bits
    regs.Write(Regs::VertexStream, 16 | 1u << 12);
    WriteAddress(engine, Regs::VertexStream + 1, vertices);
    WriteAddress(engine, Regs::VertexStreamLimit, vertices + positions.size() * sizeof(float) - 1);
}

} // namespace RasterizerTriangle
