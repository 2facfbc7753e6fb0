// The pipeline cache on lavapipe with the validation layers, over a channel
// whose 3D engine reads programs out of fake guest memory: hand-encoded
// Maxwell programs are written into the program region and bound to slots
// through the engine's registers.
#pragma once

#include <array>
#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "../vulkan_scheduler/renderer_fixture.h"
#include "gpu_memory_fixture.h"
#include "video_core/control/channel_state.h"
#include "video_core/engines/maxwell_3d.h"
#include "video_core/renderer_vulkan/vk_descriptor_pool.h"
#include "video_core/renderer_vulkan/pipelines/vk_pipeline_cache.h"
#include "video_core/renderer_vulkan/vk_render_pass_cache.h"
#include "video_core/renderer_vulkan/vk_scheduler.h"
#include "video_core/renderer_vulkan/vk_state_tracker.h"
#include "video_core/renderer_vulkan/vk_update_descriptor.h"
#include "video_core/shader_notify.h"

namespace PipelineCacheTests {

inline constexpr u64 kGpuBase = GpuMemoryFixture::kDeviceBase; // mapped 1:1
inline constexpr u64 kRegion = kGpuBase + 0x10000;
inline constexpr u64 kTitleId = 0x0100000000010000ULL;
inline constexpr u32 kTriangles = 4;

// Words of one program: the 80-byte header, then the code.
std::vector<u64> Program(const std::array<u32, 20>& header, const std::vector<u64>& code);
// Vertex programs: a constant position; the same writing the layer too.
std::vector<u64> VertexProgram(u32 seed = 0);
std::vector<u64> LayerVertexProgram();
// Fragment programs: colour 0 from constant buffer 0; an undecodable word.
std::vector<u64> FragmentProgram();
std::vector<u64> BrokenFragmentProgram();
// Colour 0 from constants.
std::vector<u64> ConstantFragmentProgram();

// SPIR-V words given to vkCreateShaderModule, and flags and library kinds of
// every vkCreateGraphicsPipelines, recorded by interposer overrides; the gate
// holds graphics and compute pipeline creation alike.
struct DriverSpy {
    struct PipelineCall {
        VkPipelineCreateFlags flags;
        u32 library_kind; // 0 when not a library part
        u32 linked_libraries;
    };
    // Builder threads record at once: `mutex` guards both lists.
    std::mutex mutex;
    std::vector<std::vector<u32>> modules;
    std::vector<PipelineCall> pipelines;
    bool null_libraries = false;
    // While set, pipeline creation waits (builds stay unfinished).
    std::atomic<bool> gate{false};
};
DriverSpy& Spy();

class PipelineCacheTest : public VkBench::RendererTest {
protected:
    void SetUp() override;
    void TearDown() override;

    // The device (GPL as `libraries` asks), the renderer objects and the
    // channel; the spy's overrides go in first. `before_device` runs between
    // the instance and the device.
    void MakeRenderer(bool libraries = true,
                      const std::function<void(VkInstance)>& before_device = {});
    void MakeCache();
    // Everything MakeRenderer made, the device included.
    void TearDownRenderer();

    Tegra::Engines::Maxwell3D& Maxwell() { return *channel->payload->maxwell_3d; }
    void WriteProgram(u32 offset, const std::vector<u64>& words);
    void SetProgram(u32 slot, bool enabled, u32 offset);
    // Vertex B at 0x0, fragment at 0x1000, one A8B8G8R8 target, triangles.
    void BindTriangleState();

    // Log lines at or above `level` containing `text`.
    std::size_t Lines(const std::string& text) const;

    std::optional<GpuMemoryFixture::World> world;
    std::optional<Tegra::Control::ChannelState> channel;
    Vulkan::StateTracker state_tracker;
    std::optional<Vulkan::Scheduler> scheduler;
    std::optional<Vulkan::DescriptorPool> descriptor_pool;
    std::optional<Vulkan::UpdateDescriptorQueue> descriptor_queue;
    std::optional<Vulkan::RenderPassCache> render_pass_cache;
    // Every cache of the test reports to it; it outlives them.
    ZirerOvod::ShaderNotify shader_notify;
    std::optional<Vulkan::PipelineCache> cache;
    std::filesystem::path data_dir;
};

} // namespace PipelineCacheTests
