/*
 * Supplies the pipeline tests with shader stages, a scoped GPU log, renderer objects and finished
 * pipelines. MakeRenderer has to run before BaseKey, Module or MakePipeline, because these
 * dereference the device and the optional members it fills. BaseKey yields a key that a test can
 * alter and hand to MakePipeline together with stage words and their infos. TearDown waits for the
 * scheduler and then takes the objects apart in the reverse order of their creation.
 */
#include <fstream>

#include "pipeline_fixture.h"
#include "attribute_vert_spv.h"
#include "dual_source_frag_spv.h"
#include "red_frag_spv.h"
#include "common/settings.h"
#include "shader_compiler/frontend/ir/attribute.h"
#include "storage_fill_comp_spv.h"
#include "triangle_vert_spv.h"
#include "video_core/gpu_logging/gpu_logging.h"
#include "video_core/renderer_vulkan/vk_shader_util.h"

namespace PipelineTests {

std::span<const u32> TriangleVert() {
    return TRIANGLE_VERT_SPV;
}
std::span<const u32> AttributeVert() {
    return ATTRIBUTE_VERT_SPV;
}
std::span<const u32> RedFrag() {
    return RED_FRAG_SPV;
}
std::span<const u32> DualSourceFrag() {
    return DUAL_SOURCE_FRAG_SPV;
}
std::span<const u32> StorageFillComp() {
    return STORAGE_FILL_COMP_SPV;
}

// The data_home member is constructed before this body runs, so the logger starts with the fresh
// data folder already in place.
ScopedGpuLog::ScopedGpuLog() {
    Settings::values.gpu_log_level.SetValue(Settings::GpuLogLevel::Verbose);
    GPU::Logging::GPULogger::GetInstance().Initialize(GPU::Logging::LogLevel::Verbose,
                                                      GPU::Logging::DriverType::Unknown);
}

// Members are destroyed after this body, so the logger stops while its data folder still exists.
ScopedGpuLog::~ScopedGpuLog() {
    GPU::Logging::GPULogger::GetInstance().Shutdown();
    Settings::values.gpu_log_level.SetValue(Settings::GpuLogLevel::Off);
}

std::vector<std::string> ScopedGpuLog::Lines(std::string_view marker) {
    // The logger is shut down before the file is opened, so the lines are read once logging has
    // ended. What a test looks for has to be logged before this call.
    GPU::Logging::GPULogger::GetInstance().Shutdown();
    std::ifstream file{data_home.LogDir() / "zunt_gpu.log"};
    std::vector<std::string> lines;
    for (std::string line; std::getline(file, line);) {
        // The cut is at the first occurrence: marker "Pipeline" turns "[0.5] Pipeline built" into
        // "Pipeline built". A file that cannot be opened ends the loop at once and gives an empty
        // result.
        if (const std::size_t at = line.find(marker); at != std::string::npos) {
            lines.push_back(line.substr(at));
        }
    }
    return lines;
}

Shader::Info VertexInfo(bool loads_generic0) {
    Shader::Info info{};
    if (loads_generic0) {
        info.attribute_loads.Set(Shader::IR::Attribute::Generic0X);
    }
    return info;
}

Shader::Info FragmentInfo(bool writes_color0) {
    Shader::Info info{};
    info.writes_frag_color[0] = writes_color0;
    return info;
}

void PipelineTest::MakeRenderer(bool validation) {
    // The order follows the dependencies: the scheduler takes the device and the state tracker,
    // and the descriptor pool takes the scheduler.
    MakeDevice(validation);
    state_tracker.ChangeChannel(channel);
    scheduler.emplace(*device, state_tracker);
    descriptor_pool.emplace(*device, *scheduler);
    descriptor_queue.emplace(*device);
    render_pass_cache.emplace(*device);
}

void PipelineTest::TearDown() {
    // The scheduler is empty when a test ended without calling MakeRenderer. Otherwise its work
    // has to finish before the objects it uses are released.
    if (scheduler) {
        scheduler->Finish();
    }
    render_pass_cache.reset();
    descriptor_queue.reset();
    descriptor_pool.reset();
    scheduler.reset();
    RendererTest::TearDown();
}

Vulkan::GraphicsPipelineCacheKey PipelineTest::BaseKey() const {
    Vulkan::GraphicsPipelineCacheKey key{};
    auto& state = key.state;
    const Vulkan::DynamicFeatures features = Vulkan::MakeDynamicFeatures(*device);
    // Both flags follow the device, so the key does not claim dynamic state that the device lacks.
    state.extended_dynamic_state = features.has_extended_dynamic_state ? 1 : 0;
    state.extended_dynamic_state_2 = features.has_extended_dynamic_state_2 ? 1 : 0;
    state.topology = TOPOLOGY_TRIANGLES;
    state.polygon_mode = Vulkan::FixedPipelineState::PackPolygonMode(0x1B02); // fill
    state.color_formats[0] = RT_A8B8G8R8_UNORM;
    state.attachments[0].raw = 0xF; // write all four channels, no blending
    // The key starts zeroed, which would leave rasterization off, so it is switched on here.
    state.dynamic_state.rasterize_enable = 1;
    state.dynamic_state.depth_clamp_disabled = 1;
    return key;
}

Vulkan::vk::ShaderModule PipelineTest::Module(std::span<const u32> words) const {
    return Vulkan::BuildShader(*device, words);
}

std::unique_ptr<Vulkan::GraphicsPipeline>
PipelineTest::MakePipeline(const Vulkan::GraphicsPipelineCacheKey& key, std::span<const u32> vertex,
                           std::span<const u32> fragment, const Shader::Info& vertex_info,
                           const Shader::Info& fragment_info,
                           Common::StatefulThreadWorker<void>* builder,
                           ZirerOvod::ShaderNotify* shader_notify) {
    // Vertex sits in slot 0 and fragment in slot 4; the three between stay null. An empty fragment
    // span leaves both the module and the info of slot 4 null, which gives a pipeline with a
    // vertex stage alone.
    std::array<Vulkan::vk::ShaderModule, 5> modules;
    modules[0] = Module(vertex);
    if (!fragment.empty()) {
        modules[4] = Module(fragment);
    }
    const std::array<const Shader::Info*, 5> infos{&vertex_info, nullptr, nullptr, nullptr,
                                                   fragment.empty() ? nullptr : &fragment_info};
    return std::make_unique<Vulkan::GraphicsPipeline>(
        *scheduler, driver_cache, shader_notify, *device, *descriptor_pool, *descriptor_queue,
        builder, nullptr, *render_pass_cache, library_cache, optimizer, key, false,
        std::move(modules), std::array<u64, 5>{}, infos);
}

} // namespace PipelineTests
