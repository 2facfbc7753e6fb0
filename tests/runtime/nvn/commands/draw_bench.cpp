// Microseconds per draw of 10,000 draws of a vertex, geometry and fragment
// stage with two vertex streams and four textures: translated from draw
// records (targets reused, pipeline lookup, descriptors of the four
// textures and their samplers, the vertex ranges copied once and then
// reused, push constants, dynamic state, the draw), against recording the
// same Vulkan commands directly (pass, pipeline, the descriptors made once
// and pushed or bound per draw, push constants, viewport, scissor, stencil
// values, blend constants, two fresh vertex uploads, the draw), in one run
// on lavapipe. Only recording is timed. Figures in docs/nvn.md.
#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "../bench.h"
#include "../draw_harness.h"
#include "../gpu.h"
#include "nvn/commands/descriptors.h"
#include "nvn/commands/draw_record.h"
#include "nvn/objects/images.h"
#include "nvn/pipelines/pipeline_lookup.h"
#include "nvn/pipelines/stage_build.h"
#include "nvn/commands/translator.h"
#include "nvn/vk_core.h"
#include "../pipeline_programs.h"
#include "../scene_stages.h"

namespace {

using namespace pipeline_programs;
using nvn_test::DrawHarness;

constexpr uint32_t kSize = 16;
constexpr uint32_t kDraws = 10000;
constexpr uint32_t kTextures = 4;
constexpr uint64_t kColourAddress = 0x10000000;
constexpr uint64_t kDepthAddress = 0x11000000;
constexpr uint32_t kNvnGeometry = 2;
const std::vector<std::array<float, 4>> kCover = {{-1, -1, 0.5f, 1}, {3, -1, 0.5f, 1}, {-1, 3, 0.5f, 1}};

// Both streams: the covering triangle's positions, and coordinates.
uint64_t Stream() {
    static const uint64_t stream = [] {
        const nvn_test::PoolMade pool = nvn_test::MakePool(0x1000);
        std::vector<uint8_t> bytes(0x1000, 0);
        std::memcpy(bytes.data(), kCover.data(), sizeof(float) * 12);
        nvn_test::PutBytes(pool.storage, bytes);
        return pool.storage;
    }();
    return stream;
}

// Textures 1 to 4 (8x8 RGBA8) in a texture pool, sampler 0 in a sampler pool.
std::array<uint64_t, 2> Pools() {
    static const std::array<uint64_t, 2> pools = [] {
        const uint64_t textures = nvn_test::Alloc(64);
        nvn_test::Call("nvnTexturePoolInitialize", {textures, nvn_test::MakePool(0x10000).pool, 0, 8});
        for (uint32_t i = 1; i <= kTextures; ++i) {
            const uint64_t builder = nvn_test::Alloc(128);
            nvn_test::Call("nvnTextureBuilderSetDefaults", {builder});
            nvn_test::Call("nvnTextureBuilderSetTarget", {builder, 1});
            nvn_test::Call("nvnTextureBuilderSetSize2D", {builder, 8, 8});
            nvn_test::Call("nvnTextureBuilderSetFormat", {builder, 37});
            nvn_test::Call("nvnTextureBuilderSetStorage", {builder, nvn_test::MakePool(0x10000).pool, 0});
            const uint64_t texture = nvn_test::Alloc(192);
            nvn_test::Call("nvnTextureInitialize", {texture, builder});
            nvn_test::Call("nvnTexturePoolRegisterTexture", {textures, i, texture, 0});
        }
        const uint64_t samplers = nvn_test::Alloc(64);
        nvn_test::Call("nvnSamplerPoolInitialize", {samplers, nvn_test::MakePool(0x1000).pool, 0, 4});
        const uint64_t builder = nvn_test::Alloc(128);
        nvn_test::Call("nvnSamplerBuilderSetDefaults", {builder});
        nvn_test::Call("nvnSamplerPoolRegisterSamplerBuilder", {samplers, 0, builder});
        return std::array<uint64_t, 2>{textures, samplers};
    }();
    return pools;
}

// Vertex (position from attribute 3 of stream 0, coordinates from
// attribute 4 of stream 1), geometry and four-texture fragment stages.
void BindScene(DrawHarness& harness) {
    static const uint64_t device = NewDevice();
    static const rt::nvn::ProgramStage vertex = Place(0, VertexHeader(), scene_stages::TexturedVertexCode());
    static const rt::nvn::ProgramStage geometry =
        Place(kNvnGeometry, scene_stages::GeometryHeader(), scene_stages::GeometryCode());
    static const rt::nvn::ProgramStage fragment = Place(1, FragmentHeader(), scene_stages::FourTexturesCode());
    rt::nvn::RenderState& s = harness.State();
    s.device = device;
    s.graphics_stages[0] = {vertex, true};
    s.graphics_stages[kNvnGeometry] = {geometry, true};
    s.graphics_stages[1] = {fragment, true};
    s.vertex_attrib_count = 5;
    s.vertex_attribs[3] = kRgba32Float;
    s.vertex_attribs[4] = kRgba32Float | 1u << 8;
    s.vertex_stream_count = 2;
    for (uint32_t i = 0; i < 2; ++i) {
        s.vertex_streams[i] = 16;
        s.vertex_buffers[i] = {Stream(), 0x1000};
    }
    s.viewports[0] = {0, 0, static_cast<float>(kSize), static_cast<float>(kSize)};
    s.depth_ranges[0] = {0, 1};
    const auto [textures, samplers] = Pools();
    s.texture_pool = textures;
    s.sampler_pool = samplers;
    auto& c2 = s.c2[rt::nvn::PipelineOrder(1)];
    for (uint32_t slot = 0; slot < kTextures; ++slot) {
        const uint64_t handle = slot + 1; // sampler 0
        std::memcpy(c2.data() + 32 + 8 * slot, &handle, 8);
    }
}

void Translated(benchmark::State& state) {
    const rt::nvn::DrawRecord record{kTriangles, 0, 0, 3, 0, 0, 1};
    for (auto _ : state) {
        state.PauseTiming();
        DrawHarness harness(kColourAddress, kDepthAddress, kSize);
        BindScene(harness);
        std::vector<rt::nvn::WriteBack> writes;
        harness.Translation().write_backs = &writes;
        state.ResumeTiming();
        for (uint32_t i = 0; i < kDraws; ++i) {
            if (!rt::nvn::TranslateDrawRecord(harness.Translation(), rt::nvn::Op::Draw,
                                              reinterpret_cast<const uint8_t*>(&record), sizeof record) ||
                rt::nvn::g_drawn.load() == 0) {
                rt::Fatal("bench: the draw was not translated");
            }
        }
        state.PauseTiming();
        harness.Finish();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kDraws);
}

// The descriptors of each stage of the pipeline, made once.
std::vector<rt::nvn::DescriptorList> StageDescriptors(rt::nvn::Translator& t, const rt::nvn::GraphicsPipeline& pipeline) {
    std::vector<rt::nvn::DescriptorList> lists(pipeline.stages.size());
    rt::nvn::RescaleBits bits;
    for (size_t i = 0; i < pipeline.stages.size(); ++i) {
        const auto& stage = pipeline.stages[i];
        rt::nvn::AddDescriptors(t, stage.stage, stage.program, stage.info, lists[i], bits);
    }
    return lists;
}

// Per draw: the sets of the stages that have descriptors (pushed), the
// rescaling push constants, and the harness's draw with a second stream.
void DirectDraw(DrawHarness& harness, const rt::nvn::GraphicsPipeline& pipeline,
                const std::vector<rt::nvn::DescriptorList>& lists) {
    rt::nvn::Translator& t = harness.Translation();
    const auto& dld = rt::nvn::Vk().device->GetDispatchLoader();
    const VkCommandBuffer cmd = *t.cmd;
    const VkPipelineLayout layout = *pipeline.layout;
    for (size_t i = 0; i < pipeline.stages.size(); ++i) {
        if (lists[i].empty()) continue;
        const auto& stage = pipeline.stages[i];
        if (stage.build != nullptr ? !stage.build->push : pipeline.push == 0) {
            rt::Fatal("bench: the pipeline's descriptors are not pushed");
        }
        const VkDescriptorUpdateTemplate update =
            stage.build != nullptr ? *stage.build->push_template : *pipeline.update_template;
        dld.vkCmdPushDescriptorSetWithTemplateKHR(cmd, update, layout, stage.build != nullptr ? stage.set : 0,
                                                  lists[i].data());
    }
    const std::array<uint32_t, 6> rescale{0, 0, 0, rt::nvn::ScaleN() << 28, 0, 0};
    dld.vkCmdPushConstants(cmd, layout, VK_SHADER_STAGE_ALL_GRAPHICS, 0, 24, rescale.data());
    const float factor = 1.0f;
    dld.vkCmdPushConstants(cmd, layout, VK_SHADER_STAGE_ALL_GRAPHICS, 24, 4, &factor);
    const rt::nvn::UploadRing::Slice coordinates = harness.Upload().Allocate(sizeof(float) * 12, 16, 0);
    std::memcpy(coordinates.pointer, kCover.data(), sizeof(float) * 12);
    dld.vkCmdBindVertexBuffers(cmd, 1, 1, &coordinates.buffer, &coordinates.offset);
    harness.Draw(pipeline, kCover);
}

void DirectVulkan(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        DrawHarness harness(kColourAddress, kDepthAddress, kSize);
        BindScene(harness);
        const rt::nvn::GraphicsPipeline& pipeline =
            rt::nvn::PipelineFor(harness.State(), kTriangles, harness.Targets());
        const std::vector<rt::nvn::DescriptorList> lists = StageDescriptors(harness.Translation(), pipeline);
        state.ResumeTiming();
        for (uint32_t i = 0; i < kDraws; ++i) DirectDraw(harness, pipeline, lists);
        state.PauseTiming();
        harness.Finish();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kDraws);
}

BENCHMARK(Translated)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(DirectVulkan)->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace

int main(int argc, char** argv) {
    setenv("RT_NVN_SYNC_PIPELINES", "", 1); // built on the draw's thread, never skipped
    nvn_test::InstallLayer();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
