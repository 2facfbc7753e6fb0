// Images drawn with built graphics pipelines on lavapipe under the
// validation layer: a one-colour fill of a 64x64 RGBA8 target, and two
// overlapping triangles with depth LESS, blending and stencil, byte-equal
// between linked pipelines, whole pipelines (RT_NVN_GPL=0) and the
// optimiser's re-link; and compute pipelines of the shader tests'
// instruction-family programs, whose dispatch leaves in its storage buffer
// what the shader tests' IR interpreter computes.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "../../sanitizer.h"
#include "../bench.h"
#include "../child_checks.h"
#include "../draw_harness.h"
#include "family_programs.h"
#include "../gpu.h"
#include "ir_interpreter.h"
#include "lavapipe_checks.h"
#include "nvn/pipelines/compute_pipeline.h"
#include "nvn/pipelines/pipeline_lookup.h"
#include "nvn/pipelines/pipeline_threads.h"
#include "nvn/vk_core.h"
#include "../pipeline_programs.h"

namespace pipeline_render_test {

using namespace pipeline_programs;
using nvn_test::DrawHarness;
using nvn_test::InChild;

constexpr uint32_t kSize = 64;
constexpr uint64_t kColourAddress = 0x10000000;
constexpr uint64_t kDepthAddress = 0x11000000;
// 1.0, 0.5, 0.25 and alpha 0.5 as float bits: RGBA8 255, 128, 64, 128.
constexpr std::array<uint32_t, 4> kColour = {0x3f800000, 0x3f000000, 0x3e800000, 0x3f000000};

// The bound vertex and colour stages with one RGBA32F position at
// attribute 3 of stream 0: the same code, device and so the same keys in
// every harness of the process.
void BindStages(rt::nvn::RenderState& state) {
    static const uint64_t device = NewDevice();
    static const rt::nvn::ProgramStage vertex = VertexStage();
    static const rt::nvn::ProgramStage fragment = ColourFragmentStage(kColour);
    state.device = device;
    state.graphics_stages[0] = {vertex, true};
    state.graphics_stages[1] = {fragment, true};
    state.vertex_attrib_count = 4;
    state.vertex_attribs[3] = kRgba32Float;
    state.vertex_stream_count = 1;
    state.vertex_streams[0] = 16;
}

// Depth LESS with writes, stencil ALWAYS incrementing on pass, and
// source-alpha blending on target 0.
void DepthStencilAndBlending(rt::nvn::RenderState& state) {
    constexpr uint64_t kKeep = 1, kIncrement = 4, kAlways = 8, kLess = 2;
    const uint64_t face = kKeep | kKeep << 4 | kIncrement << 8;
    state.depth_stencil = 0x7 | kLess << 8 | kAlways << 16 | kAlways << 20 | face << 32 | face << 48;
    state.stencil_reference = {1, 1};
    state.stencil_write_mask = {0xFF, 0xFF};
    state.stencil_value_mask = {0xFF, 0xFF};
    state.colour = (state.colour & ~0xFFu) | 1u;
    constexpr uint64_t kSrcAlpha = 5, kOneMinusSrcAlpha = 6, kOne = 2, kZero = 1, kAdd = 1;
    state.blend[0] = kSrcAlpha << 8 | kOneMinusSrcAlpha << 16 | kOne << 24 | kZero << 32 | kAdd << 40 | kAdd << 44;
}

// One triangle over the whole target.
const std::vector<std::array<float, 4>> kCover = {{-1, -1, 0.5f, 1}, {3, -1, 0.5f, 1}, {-1, 3, 0.5f, 1}};
// A near triangle first, then a far one across it: the depth test keeps
// the near one where they overlap.
const std::vector<std::array<float, 4>> kOverlapping = {
    {-0.9f, -0.9f, 0.25f, 1}, {0.6f, -0.9f, 0.25f, 1}, {-0.9f, 0.6f, 0.25f, 1},
    {-0.6f, -0.6f, 0.5f, 1},  {0.9f, -0.6f, 0.5f, 1},  {-0.6f, 0.9f, 0.5f, 1}};

rt::nvn::GraphicsPipeline& PipelineOf(const DrawHarness& harness, const rt::nvn::RenderState& state) {
    return rt::nvn::PipelineFor(state, kTriangles, harness.Targets());
}

std::vector<uint8_t> DrawOverlapping() {
    DrawHarness harness(kColourAddress, kDepthAddress, kSize);
    BindStages(harness.State());
    DepthStencilAndBlending(harness.State());
    harness.Clear({0.0f, 0.0f, 1.0f, 1.0f}, 1.0f, 0);
    harness.Draw(PipelineOf(harness, harness.State()), kOverlapping);
    return harness.Finish();
}

void WriteImage(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                static_cast<std::streamsize>(bytes.size()));
}

std::vector<uint8_t> ReadImage(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// The pipeline handles the draws bound, in order.
std::vector<VkPipeline> g_bound;
PFN_vkCmdBindPipeline g_real_bind = nullptr;
VKAPI_ATTR void VKAPI_CALL LoggedBind(VkCommandBuffer cmd, VkPipelineBindPoint point, VkPipeline pipeline) {
    g_bound.push_back(pipeline);
    g_real_bind(cmd, point, pipeline);
}

void LogBinds() {
    auto& dispatch = const_cast<Vulkan::vk::DeviceDispatch&>(rt::nvn::Vk().device->GetDispatchLoader());
    g_real_bind = dispatch.vkCmdBindPipeline;
    dispatch.vkCmdBindPipeline = &LoggedBind;
}

// In a child with the switches set: the fill checked, then the
// overlapping triangles written to `image`.
void DrawBoth(const std::string& image) {
    unsetenv("RT_NVN_STAGE_ALONE");
    setenv("RT_NVN_SYNC_PIPELINES", "", 1);
    setenv("RT_NVN_GPL_OPTIMISE", "1", 1);
    nvn_test::ValidatedCore();
    LogBinds();
    {
        DrawHarness harness(kColourAddress, kDepthAddress, kSize);
        BindStages(harness.State());
        harness.Clear({0.0f, 0.0f, 0.0f, 0.0f}, 1.0f, 0);
        harness.Draw(PipelineOf(harness, harness.State()), kCover);
        const std::vector<uint8_t> fill = harness.Finish();
        NVN_CHILD_CHECK(fill.size() == kSize * kSize * 4);
        size_t filled = 0;
        for (size_t at = 0; at + 4 <= fill.size(); at += 4) {
            filled += fill[at] == 255 && fill[at + 1] == 128 && fill[at + 2] == 64 && fill[at + 3] == 128;
        }
        NVN_CHILD_CHECK(filled == kSize * kSize);
    }
    WriteImage(image, DrawOverlapping());
}

// The distinct RGBA values of an image.
std::set<uint32_t> ColoursOf(const std::vector<uint8_t>& bytes) {
    std::set<uint32_t> colours;
    for (size_t at = 0; at + 4 <= bytes.size(); at += 4) {
        colours.insert(static_cast<uint32_t>(bytes[at]) | bytes[at + 1] << 8 | bytes[at + 2] << 16 |
                       static_cast<uint32_t>(bytes[at + 3]) << 24);
    }
    return colours;
}

class PipelineRender : public nvn_test::LayerOnLavapipe {
protected:
    void SetUp() override {
        nvn_test::LayerOnLavapipe::SetUp();
        folder_ = testing::TempDir() + "nvn_render_" + std::to_string(getpid());
        std::filesystem::create_directories(folder_);
    }
    void TearDown() override { std::filesystem::remove_all(folder_); }
    std::string folder_;
};

TEST_F(PipelineRender, LinkedWholeAndOptimisedPipelinesDrawTheSameImage) {
    const std::string linked = folder_ + "/linked.rgba";
    const std::string optimised = folder_ + "/optimised.rgba";
    const std::string whole = folder_ + "/whole.rgba";
    const auto linked_run = InChild([&] {
        unsetenv("RT_NVN_GPL");
        DrawBoth(linked);
        // The optimiser re-links the two pipelines; later draws bind the
        // optimised one.
        auto& optimiser = rt::nvn::TheOptimiser();
        for (int i = 0; i < 4000 && optimiser.links.load() < 2; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        NVN_CHILD_CHECK(optimiser.links.load() == 2);
        // On a loaded machine a draw can still find its frame's wait budget
        // spent; the optimised pipeline must be the one bound within the
        // frames of a few seconds.
        bool linked_and_optimised = false;
        bool bound_optimised = false;
        std::vector<uint8_t> drawn;
        for (int frame = 0; frame < 500 && !bound_optimised; ++frame) {
            if (frame != 0) std::this_thread::sleep_for(std::chrono::milliseconds(20));
            rt::nvn::PipelineFrameStart();
            g_bound.clear();
            // The pipeline checked is the one this frame's draw looked up.
            DrawHarness harness(kColourAddress, kDepthAddress, kSize);
            BindStages(harness.State());
            DepthStencilAndBlending(harness.State());
            harness.Clear({0.0f, 0.0f, 1.0f, 1.0f}, 1.0f, 0);
            const rt::nvn::GraphicsPipeline& pipeline = PipelineOf(harness, harness.State());
            harness.Draw(pipeline, kOverlapping);
            drawn = harness.Finish();
            linked_and_optimised = pipeline.linked && pipeline.optimised;
            bound_optimised = linked_and_optimised && g_bound.size() == 1 && g_bound[0] == *pipeline.optimised &&
                              g_bound[0] != *pipeline.pipeline;
        }
        WriteImage(optimised, drawn);
        NVN_CHILD_CHECK(linked_and_optimised);
        NVN_CHILD_CHECK(bound_optimised);
        nvn_test::ReportValidation();
        std::fprintf(stderr, "child done\n");
    });
    nvn_test::ExpectChildPassed(linked_run);
    EXPECT_EQ(linked_run.CountStartingWith("reported: "), 0u) << linked_run.Text();
    EXPECT_EQ(linked_run.CountStartingWith("[rt] nvn: RT_NVN_GPL_OPTIMISE: linked pipelines re-linked with "
                                           "link-time optimisation"),
              1u)
        << linked_run.Text();

    const auto whole_run = InChild([&] {
        setenv("RT_NVN_GPL", "0", 1);
        DrawBoth(whole);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        NVN_CHILD_CHECK(rt::nvn::TheOptimiser().links.load() == 0);
        nvn_test::ReportValidation();
        std::fprintf(stderr, "child done\n");
    });
    nvn_test::ExpectChildPassed(whole_run);
    EXPECT_EQ(whole_run.CountStartingWith("reported: "), 0u) << whole_run.Text();
    EXPECT_EQ(whole_run.CountStartingWith("[rt] nvn: RT_NVN_GPL_OPTIMISE"), 0u) << whole_run.Text();

    const std::vector<uint8_t> image = ReadImage(linked);
    ASSERT_EQ(image.size(), kSize * kSize * 4);
    EXPECT_TRUE(ReadImage(whole) == image);
    EXPECT_TRUE(ReadImage(optimised) == image);
    // Background and one blend of the colour over it: the far triangle
    // never blends over the near one, which the depth test keeps.
    EXPECT_EQ(ColoursOf(image).size(), 2u);
}

// ---- Dispatches ----

// Constant buffer 0: the family's inputs from word 0, NVN storage slot 0
// naming the buffer.
std::vector<uint32_t> FamilyConstants(const FamilyPrograms::Family& family) {
    std::vector<uint32_t> words(0x10000 / 4, 0);
    std::copy(family.inputs.begin(), family.inputs.end(), words.begin());
    words[FamilyPrograms::kSlotOffset / 4] = static_cast<uint32_t>(FamilyPrograms::kBufferAddress);
    words[FamilyPrograms::kSlotOffset / 4 + 1] = static_cast<uint32_t>(FamilyPrograms::kBufferAddress >> 32);
    words[FamilyPrograms::kSlotOffset / 4 + 2] = FamilyPrograms::kBufferWords * 4;
    return words;
}

std::vector<uint32_t> PatternBuffer() {
    std::vector<uint32_t> words(FamilyPrograms::kBufferWords);
    for (uint32_t index = 0; index < words.size(); ++index) words[index] = 0xA5000000u | index * 0x01010101u;
    return words;
}

// The words the IR interpreter leaves in the buffer, running the shader
// tests' own translation of the program.
std::vector<uint32_t> Interpreted(const FamilyPrograms::Family& family, const std::vector<uint32_t>& cbuf,
                                  const std::vector<uint32_t>& buffer) {
    const uint64_t base = FamilyPrograms::kBufferAddress;
    FamilyPrograms::Translation translation{family};
    Shader::Test::Interpreter interpreter{translation.program};
    interpreter.storage_buffer_addresses[0] = base;
    interpreter.cbufs[0].resize(cbuf.size() * 4);
    std::memcpy(interpreter.cbufs[0].data(), cbuf.data(), cbuf.size() * 4);
    for (uint32_t byte = 0; byte < buffer.size() * 4; ++byte) {
        interpreter.global_memory[base + byte] = static_cast<uint8_t>(buffer[byte / 4] >> (byte % 4 * 8));
    }
    if (interpreter.Run() != Shader::Test::Outcome::Returned) return {};
    std::vector<uint32_t> words(buffer.size(), 0);
    for (uint32_t byte = 0; byte < buffer.size() * 4; ++byte) {
        words[byte / 4] |= static_cast<uint32_t>(interpreter.global_memory[base + byte]) << (byte % 4 * 8);
    }
    return words;
}

TEST_F(PipelineRender, DispatchesWriteWhatTheInterpreterComputes) {
    const auto run = InChild([] {
        nvn_test::ValidatedCore();
        for (const FamilyPrograms::Family& family : FamilyPrograms::Families()) {
            const std::string name = family.name;
            if (name != "integer" && name != "logic" && name != "float" && name != "conversion") continue;
            const std::vector<uint32_t> cbuf = FamilyConstants(family);
            const std::vector<uint32_t> initial = PatternBuffer();
            const std::vector<uint32_t> expected = Interpreted(family, cbuf, initial);
            auto state = std::make_unique<rt::nvn::RenderState>();
            state->compute_stage = {PlaceCompute(FamilyPrograms::Assemble(family)), true};
            const std::vector<uint32_t> actual =
                nvn_test::DispatchOnce(rt::nvn::ComputePipelineFor(*state), cbuf, initial);
            NVN_CHILD_CHECK(expected.size() == initial.size());
            for (uint32_t index = 0; index < expected.size() && index < actual.size(); ++index) {
                if (actual[index] == expected[index]) continue;
                std::fprintf(stderr, "CHECK FAILED %s word %u: 0x%x instead of 0x%x\n", name.c_str(), index,
                             actual[index], expected[index]);
            }
            // The stores reached the buffer at all.
            for (uint32_t index = 0; index < family.outputs.size(); ++index) {
                NVN_CHILD_CHECK(actual[index] != initial[index]);
            }
            std::fprintf(stderr, "dispatched %s\n", name.c_str());
        }
        nvn_test::ReportValidation();
        std::fprintf(stderr, "child done\n");
    });
    nvn_test::ExpectChildPassed(run);
    EXPECT_EQ(run.CountStartingWith("reported: "), 0u) << run.Text();
    EXPECT_EQ(run.CountStartingWith("dispatched "), 4u) << run.Text();
}

} // namespace pipeline_render_test
