// Graphics pipelines built on lavapipe with the validation layers: the
// renderer objects a pipeline needs, SPIR-V stages compiled from GLSL at
// build time, and keys made for the device.
#pragma once

#include <array>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "../vulkan_scheduler/renderer_fixture.h"
#include "data_home.h"
#include "shader_compiler/shader_info.h"
#include "video_core/control/channel_state.h"
#include "video_core/renderer_vulkan/vk_descriptor_pool.h"
#include "video_core/renderer_vulkan/pipelines/vk_graphics_pipeline.h"
#include "video_core/renderer_vulkan/vk_render_pass_cache.h"
#include "video_core/renderer_vulkan/vk_scheduler.h"
#include "video_core/renderer_vulkan/vk_state_tracker.h"
#include "video_core/renderer_vulkan/vk_update_descriptor.h"
#include "video_core/shader_notify.h"

namespace PipelineTests {

// Maxwell codes the tests use.
inline constexpr u8 RT_A8B8G8R8_UNORM = 0xD5;
inline constexpr u32 DEPTH_Z32_FLOAT_X24S8_UINT = 0x19;
inline constexpr u32 TOPOLOGY_TRIANGLES = 4;
inline constexpr u32 TOPOLOGY_LINES = 1;
inline constexpr u32 TOPOLOGY_POLYGON = 9;
inline constexpr u32 TOPOLOGY_PATCHES = 14;

// SPIR-V of the test stages (GLSL in shaders/): a full-target triangle from
// the vertex index, the same offset by generic attribute 0, a red fragment
// and a dual-source one.
std::span<const u32> TriangleVert();
std::span<const u32> AttributeVert();
std::span<const u32> RedFrag();
std::span<const u32> DualSourceFrag();
std::span<const u32> StorageFillComp();

// Infos of the test stages: the vertex stage that loads generic 0 when
// asked, a fragment stage writing colour 0.
Shader::Info VertexInfo(bool loads_generic0);
Shader::Info FragmentInfo(bool writes_color0 = true);

// The GPU log on (level Verbose) in a fresh data folder while this lives.
class ScopedGpuLog {
public:
    ScopedGpuLog();
    ~ScopedGpuLog();
    ScopedGpuLog(const ScopedGpuLog&) = delete;
    ScopedGpuLog& operator=(const ScopedGpuLog&) = delete;

    // Ends the log and returns its lines holding `marker`, from the marker
    // on (without the time stamps).
    std::vector<std::string> Lines(std::string_view marker);

private:
    VkBench::ScopedDataHome data_home;
};

class PipelineTest : public VkBench::RendererTest {
protected:
    void TearDown() override;

    // The device (through the interposer) and the renderer objects.
    void MakeRenderer(bool validation = true);

    // A key drawing triangles into one A8B8G8R8 target, with the dynamic
    // state flags the device supports.
    Vulkan::GraphicsPipelineCacheKey BaseKey() const;

    Vulkan::vk::ShaderModule Module(std::span<const u32> words) const;

    // Built inline (or on `builder`), reporting to `shader_notify` when one
    // is given.
    std::unique_ptr<Vulkan::GraphicsPipeline>
    MakePipeline(const Vulkan::GraphicsPipelineCacheKey& key, std::span<const u32> vertex,
                 std::span<const u32> fragment, const Shader::Info& vertex_info,
                 const Shader::Info& fragment_info,
                 Common::StatefulThreadWorker<void>* builder = nullptr,
                 ZirerOvod::ShaderNotify* shader_notify = nullptr);

    Tegra::Control::ChannelState channel;
    Vulkan::StateTracker state_tracker;
    std::optional<Vulkan::Scheduler> scheduler;
    std::optional<Vulkan::DescriptorPool> descriptor_pool;
    std::optional<Vulkan::UpdateDescriptorQueue> descriptor_queue;
    std::optional<Vulkan::RenderPassCache> render_pass_cache;
    Vulkan::vk::PipelineCache driver_cache;
    Vulkan::GraphicsPipelineLibraryCache library_cache;
    // No thread: the pipelines here are built without libraries.
    Common::StatefulThreadWorker<void> optimizer{0, "VkPipelineOptimize"};
};

} // namespace PipelineTests
