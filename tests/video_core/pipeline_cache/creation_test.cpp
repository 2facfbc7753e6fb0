// Pipelines created from hand-encoded Maxwell programs: every module checked
// by spirv-val, merged vertex programs, the generated layer stage, the
// first-vertex-only key, and the compute shared-memory clamp.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "maxwell_encoder.h"
#include "validation.h"
#include "pipeline_cache_fixture.h"
#include "shader_compiler/exception.h"
#include "stage_words.h"
#include "video_core/shader_environment.h"

namespace PipelineCacheTests {
namespace CreationTest {

// Drives hand-encoded programs through the pipeline cache and judges what reaches the driver. A
// spy keeps the SPIR-V modules handed over, and the tests count them, read their execution model
// and give them to the external spirv-val. Most tests make the renderer, then the cache, and where
// they draw they bind the triangle state before asking for a pipeline. Builds can run on worker
// threads, so the workers are waited for before a queued pipeline's final state or modules are
// read. The spy and the captured log lines are shared state, which the looping compute test clears
// between passes.
constexpr u32 kSpirvGeometryModel = 3;

// spirv-val's verdict on one module (empty when it accepts it).
std::string Validate(const std::vector<u32>& words, const std::filesystem::path& folder) {
    // The name is the same for each module, so modules have to be checked one after another.
    const std::filesystem::path path = folder / "module.spv";
    {
        // The inner scope closes the stream, which flushes the words to disk before spirv-val
        // opens the file.
        std::ofstream file(path, std::ios::binary);
        file.write(reinterpret_cast<const char*>(words.data()),
                   static_cast<std::streamsize>(words.size() * sizeof(u32)));
    }
    // The error stream is folded into standard output because popen reads only the latter.
    const std::string command = "spirv-val --target-env vulkan1.3 --scalar-block-layout " + path.string() + " 2>&1";
    FILE* const pipe = ::popen(command.c_str(), "r");
    std::string output;
    char buffer[512];
    while (pipe != nullptr && std::fgets(buffer, sizeof(buffer), pipe) != nullptr) {
        output += buffer;
    }
    // A pipe that could not be opened yields -1, so a check that never ran counts as a failure and
    // not as an accepted module.
    const int status = pipe != nullptr ? ::pclose(pipe) : -1;
    // The status is part of the text so that a failure without output still differs from the empty
    // string: a pipe that did not open gives " (status -1)".
    return status == 0 ? std::string{} : output + " (status " + std::to_string(status) + ")";
}

// The execution model of a module's first entry point.
u32 ExecutionModel(const std::vector<u32>& words) {
    // A SPIR-V module begins with five header words, so the first instruction is at index 5.
    for (std::size_t index = 5; index < words.size();) {
        // An instruction's first word holds the opcode in its low half and its length in words,
        // that word included, in its high half: 0x0005000F is opcode 15 with five words.
        const u32 opcode = words[index] & 0xFFFF;
        const u32 count = words[index] >> 16;
        // Opcode 15 is OpEntryPoint, whose first operand is the execution model: 0 for vertex, 3
        // for geometry, 4 for fragment.
        if (opcode == 15 && index + 1 < words.size()) {
            return words[index + 1];
        }
        // A length of zero would keep the loop on the same word for ever, so it moves on by one.
        index += count == 0 ? 1 : count;
    }
    // No execution model the tests compare with has this value, so a module without an entry point
    // fails the comparison.
    return ~0U;
}

void ExpectValidModules(const std::filesystem::path& folder) {
    // Without this check an empty list would pass, as the loop would have nothing to reject. The
    // assertion leaves only this helper; the calling test runs on.
    ASSERT_FALSE(Spy().modules.empty());
    for (const std::vector<u32>& module : Spy().modules) {
        EXPECT_EQ(Validate(module, folder), "");
    }
}

TEST_F(PipelineCacheTest, ModulesOfAVertexAndFragmentPipelinePassSpirvVal) {
    MakeRenderer();
    MakeCache();
    BindTriangleState();
    Vulkan::GraphicsPipeline* const pipeline = cache->CurrentGraphicsPipeline();
    ASSERT_NE(pipeline, nullptr);
    // Creation may still be running on a worker here, and the built flag, the failed flag and the
    // module list are final only after the wait.
    cache->WaitForWorkers();
    EXPECT_TRUE(pipeline->IsBuilt());
    EXPECT_FALSE(pipeline->HasFailed());
    EXPECT_EQ(Spy().modules.size(), 2u);
    ExpectValidModules(data_dir);
}

TEST_F(PipelineCacheTest, TwoVertexProgramsMakeOneVertexModule) {
    MakeRenderer();
    MakeCache();
    BindTriangleState();
    WriteProgram(0x2000, VertexProgram(7));
    // Slot 0 is enabled beside the vertex program that is already bound, so three programs go in.
    // Two modules are expected because the two vertex programs are merged into one.
    SetProgram(0, true, 0x2000);
    Vulkan::GraphicsPipeline* const pipeline = cache->CurrentGraphicsPipeline();
    ASSERT_NE(pipeline, nullptr);
    cache->WaitForWorkers();
    EXPECT_FALSE(pipeline->HasFailed());
    ASSERT_EQ(Spy().modules.size(), 2u);
    EXPECT_EQ(ExecutionModel(Spy().modules[0]), 0u); // vertex
    EXPECT_EQ(ExecutionModel(Spy().modules[1]), 4u); // fragment
    ExpectValidModules(data_dir);
}

// The device without VK_EXT_shader_viewport_index_layer: the layer must come
// from a geometry stage.
PFN_vkEnumerateDeviceExtensionProperties real_enumerate;
// Keeps Vulkan's two-call protocol while hiding one extension. It reaches the driver through
// real_enumerate, which has to be set before the first call.
VKAPI_ATTR VkResult VKAPI_CALL EnumerateWithoutLayerExtension(VkPhysicalDevice physical,
                                                             const char* layer, uint32_t* count,
                                                             VkExtensionProperties* properties) {
    uint32_t all = 0;
    real_enumerate(physical, layer, &all, nullptr);
    std::vector<VkExtensionProperties> list(all);
    real_enumerate(physical, layer, &all, list.data());
    // The entry goes before the count is reported, so the count query and the fill query agree on
    // the shorter list.
    std::erase_if(list, [](const VkExtensionProperties& extension) {
        return std::string_view{extension.extensionName} == "VK_EXT_shader_viewport_index_layer";
    });
    if (properties == nullptr) {
        *count = static_cast<uint32_t>(list.size());
        return VK_SUCCESS;
    }
    // A caller with too little room gets what fits and VK_INCOMPLETE: with ten extensions and room
    // for four, four are written and the count becomes 4.
    const uint32_t written = std::min(*count, static_cast<uint32_t>(list.size()));
    std::copy_n(list.begin(), written, properties);
    *count = written;
    return written < list.size() ? VK_INCOMPLETE : VK_SUCCESS;
}

TEST_F(PipelineCacheTest, ALayerWritingVertexProgramGetsAPassThroughGeometryStage) {
    MakeRenderer(true, [this](VkInstance created) {
        // The real function is stored before the override goes in, since the replacement calls
        // through this pointer.
        real_enumerate = reinterpret_cast<PFN_vkEnumerateDeviceExtensionProperties>(
            interposer->Real(created, "vkEnumerateDeviceExtensionProperties"));
        interposer->Override("vkEnumerateDeviceExtensionProperties",
                             &EnumerateWithoutLayerExtension);
        // The functions are loaded into dld once the override is in place, so the lookup can meet
        // the replacement.
        ASSERT_TRUE(Vulkan::vk::Load(created, dld));
    });
    MakeCache();
    // With the extension reported, the vertex stage could write the layer itself and the test
    // would prove nothing about the geometry stage.
    ASSERT_FALSE(cache->HostInfo().support_viewport_index_layer);
    BindTriangleState();
    WriteProgram(0x0, LayerVertexProgram());
    Vulkan::GraphicsPipeline* const pipeline = cache->CurrentGraphicsPipeline();
    ASSERT_NE(pipeline, nullptr);
    cache->WaitForWorkers();
    EXPECT_FALSE(pipeline->HasFailed());
    ASSERT_EQ(Spy().modules.size(), 3u);
    // The generated stage sits between the vertex module at index 0 and the fragment module at
    // index 2.
    EXPECT_EQ(ExecutionModel(Spy().modules[1]), kSpirvGeometryModel);
    EXPECT_EQ(pipeline->Spec(), Vulkan::ConfigureSpec::Default);
    ExpectValidModules(data_dir);
    // Without the NV pass-through extension the compiler emulates it.
    EXPECT_EQ(VkBench::LinesContaining("Geometry shader passthrough used with no support").size(),
              1u);
    VkBench::ClearCapturedLines();
}

TEST_F(PipelineCacheTest, AFirstVertexProgramAloneFailsTheCreation) {
    MakeRenderer();
    MakeCache();
    Vulkan::GraphicsPipelineCacheKey key{};
    // Slot 0 has a hash while slot 1 is zero, which is the combination the cache has to refuse.
    // Slot 5 is the fragment program.
    key.unique_hashes = {0x1111, 0, 0, 0, 0, 0x5555};
    Vulkan::ShaderPools pools;
    const std::vector<Shader::Environment*> envs;
    // The environment list is empty, yet the call ends in a null pipeline and one error line, with
    // no module made.
    EXPECT_EQ(cache->CreateGraphicsPipeline(pools, key, envs, nullptr, false), nullptr);
    EXPECT_EQ(VkBench::CountAtLeast(Common::Log::Level::Error), 1u);
    EXPECT_EQ(VkBench::LinesContaining("first vertex program without a second").size(), 1u);
    EXPECT_TRUE(Spy().modules.empty());
    VkBench::ClearCapturedLines();
}

// A compute program read from a vector, asking for a shared-memory size.
class ComputeEnvironment final : public Shader::Maxwell::Test::MockEnvironment {
public:
    ComputeEnvironment(std::vector<u64> code, u32 shared)
        : MockEnvironment{std::move(code)}, shared_bytes{shared} {
        SetStage(Shader::Stage::Compute);
    }
    u32 SharedMemorySize() const override { return shared_bytes; }

private:
    u32 shared_bytes;
};

std::vector<u64> ComputeCode() {
    // The start skips the 80-byte header the pipeline cache steps over.
    return Program({}, pipeline_programs::Instructions({pipeline_programs::Exit()}));
}

TEST_F(PipelineCacheTest, SharedMemoryIsClampedOnlyOnTheDriversThatNeedIt) {
    struct Case {
        VkDriverId driver;
        bool clamps;
    };
    for (const Case& test : {Case{VK_DRIVER_ID_QUALCOMM_PROPRIETARY, true},
                             Case{VK_DRIVER_ID_MESA_LLVMPIPE, false}}) {
        SCOPED_TRACE(test.driver);
        // The reported driver has to be settled before the renderer is made. The lavapipe case
        // clears it so that the driver of the previous pass does not linger.
        if (test.driver != VK_DRIVER_ID_MESA_LLVMPIPE) {
            interposer->ReportDriver(test.driver, "reported");
        } else {
            interposer->reported_driver.reset();
        }
        MakeRenderer(false);
        MakeCache();
        ComputeEnvironment env(ComputeCode(), 64 * 1024);
        Vulkan::ShaderPools pools;
        const Vulkan::ComputePipelineCacheKey key{0xC0FFEE, 64 * 1024, {1, 1, 1}};
        // Unclamped, the request reaches the driver as it is: the layer
        // reports the shared memory beyond the device's limit.
        std::optional<VkBench::ExpectedValidation> beyond_limit;
        // The expectation lives in an optional so that it covers just the creation call, and
        // exists only in the pass that goes over the limit.
        if (!test.clamps) {
            beyond_limit.emplace(std::vector<std::string>{"VUID-RuntimeSpirv-Workgroup-06530"});
        }
        auto pipeline = cache->CreateComputePipeline(pools, key, env, nullptr, false);
        if (beyond_limit) {
            EXPECT_EQ(beyond_limit->Messages().size(), 1u);
            beyond_limit.reset();
        }
        const auto lines = VkBench::LinesContaining(
            "Compute shader 0x0000000000c0ffee requests 64KB shared memory but device max is "
            "32KB - clamping");
        EXPECT_EQ(lines.size(), test.clamps ? 1u : 0u);
        // Only the clamped pipeline has to be usable; the other pass checks the messages and
        // leaves the result open.
        if (test.clamps) {
            ASSERT_NE(pipeline, nullptr);
            EXPECT_TRUE(pipeline->IsBuilt());
            ExpectValidModules(data_dir);
        }
        VkBench::ClearCapturedLines();
        // The next pass must validate its own modules only, and the pipeline has to go before the
        // renderer whose device made it.
        Spy().modules.clear();
        pipeline.reset();
        TearDownRenderer();
    }
}

// The cache's pipelines report their builds to its shader notify: a graphics
// and a compute pipeline queued on the builder workers stay counted while
// the driver holds their creation, and neither once the workers are done.
TEST_F(PipelineCacheTest, BuildsOnTheBuilderWorkersAreCountedUntilTheyEnd) {
    MakeRenderer(false);
    MakeCache();
    BindTriangleState();
    // The gate is closed before the first request, so neither build can finish before the counts
    // are read.
    Spy().gate = true;
    Vulkan::GraphicsPipeline* const graphics = cache->CurrentGraphicsPipeline();
    ASSERT_NE(graphics, nullptr);
    EXPECT_EQ(shader_notify.ShadersBuilding(), 1u);
    ComputeEnvironment env(ComputeCode(), 0);
    Vulkan::ShaderPools pools;
    const Vulkan::ComputePipelineCacheKey key{0xC0FFEE, 0, {1, 1, 1}};
    // The last argument queues the build on the workers; with false, as in the tests above, it
    // runs inside the call.
    const auto compute = cache->CreateComputePipeline(pools, key, env, nullptr, true);
    ASSERT_NE(compute, nullptr);
    EXPECT_EQ(shader_notify.ShadersBuilding(), 2u);
    EXPECT_FALSE(graphics->IsBuilt());
    EXPECT_FALSE(compute->IsBuilt());
    // The gate has to open before the wait, or the workers would stay held at the driver and the
    // wait would not end.
    Spy().gate = false;
    cache->WaitForWorkers();
    EXPECT_TRUE(graphics->IsBuilt());
    EXPECT_TRUE(compute->IsBuilt());
    EXPECT_EQ(shader_notify.BuildsStarted(), 2u);
    EXPECT_EQ(shader_notify.BuildsCompleted(), 2u);
    EXPECT_EQ(shader_notify.ShadersBuilding(), 0u);
}

} // namespace CreationTest
} // namespace PipelineCacheTests
