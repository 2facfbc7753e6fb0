// The shader compiler end to end: for a hand-encoded compute program of each
// Maxwell instruction family (and a 500-instruction mix of them), the front
// end, the IR passes and the SPIR-V back end give modules of SPIR-V 1.3, 1.4
// and 1.6 that pass spirv-val and, run on lavapipe, leave in their storage
// buffer exactly what the test IR interpreter computes on the same IR.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "compute_harness.h"
#include "family_programs.h"
#include "family_run.h"
#include "shader_compiler/backend/bindings.h"
#include "shader_compiler/backend/spirv/emit_spirv.h"
#include "shader_compiler/runtime_info.h"
#include "spirv_tools.h"

namespace FamilyPrograms {
namespace {

// The lavapipe device's smallest subgroup.
u32 MinSubgroupSize() {
    VkPhysicalDeviceVulkan13Properties properties13{};
    properties13.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_3_PROPERTIES;
    VkPhysicalDeviceProperties2 properties{};
    properties.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_PROPERTIES_2;
    properties.pNext = &properties13;
    vkGetPhysicalDeviceProperties2(ShaderTest::ComputeDevice::Get().Physical(), &properties);
    return properties13.minSubgroupSize;
}

std::vector<u32> RunOnLavapipe(const std::vector<u32>& spirv, const std::vector<u32>& cbuf,
                               const std::vector<u32>& buffer) {
    ShaderTest::ComputeJob job(ShaderTest::ComputeDevice::Get());
    job.AddUniformBuffer(0, std::as_bytes(std::span{cbuf}));
    const size_t storage = job.AddStorageBuffer(1, std::as_bytes(std::span{buffer}));
    job.Dispatch(spirv, 1);
    return job.ReadAs<u32>(storage);
}

std::vector<Family> Programs() {
    std::vector<Family> programs = Families();
    programs.push_back(LargeProgram(500));
    return programs;
}

class EndToEnd : public ::testing::TestWithParam<Family> {};

// SPIR-V versions of the modules and the spirv-val environment of each.
struct Version {
    u32 word;
    const char* target_env;
};
constexpr Version kVersions[]{{0x10300, "vulkan1.1"}, {0x10400, "vulkan1.1spv1.4"}, {0x10600, "vulkan1.3"}};

TEST_P(EndToEnd, LavapipeWritesWhatTheInterpreterComputes) {
    const Family& family = GetParam();
    const std::vector<u32> cbuf = FamilyConstantBuffer(family);
    const std::vector<u32> initial = FamilyInitialBuffer();
    const std::vector<u32> expected = InterpretFamily(Translation{family}.program, cbuf, initial);
    // The stores reached the buffer at all: every output word changed.
    for (u32 index = 0; index < family.outputs.size(); ++index) {
        EXPECT_NE(expected[index], initial[index]) << "output " << index << " not stored";
    }

    for (const Version& version : kVersions) {
        SCOPED_TRACE(version.target_env);
        // A program is emitted once: each version translates it again.
        Translation translation{family};
        Shader::Backend::Bindings bindings;
        const std::vector<u32> spirv = Shader::Backend::SPIRV::EmitSPIRV(
            ComputeProfile(MinSubgroupSize(), version.word), Shader::RuntimeInfo{}, translation.program, bindings);
        const ShaderTest::ToolResult validation = ShaderTest::Validate(spirv, version.target_env);
        ASSERT_EQ(validation.exit_code, 0) << validation.output << ShaderTest::Disassemble(spirv).output;

        const std::vector<u32> actual = RunOnLavapipe(spirv, cbuf, initial);
        ASSERT_EQ(actual.size(), expected.size());
        for (u32 index = 0; index < expected.size(); ++index) {
            EXPECT_EQ(actual[index], expected[index]) << "word " << index << std::hex << ": 0x" << actual[index]
                                                      << " instead of 0x" << expected[index];
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Families, EndToEnd, ::testing::ValuesIn(Programs()),
                         [](const ::testing::TestParamInfo<Family>& info) { return std::string{info.param.name}; });

} // namespace
} // namespace FamilyPrograms
