// The shader environment over an NVN stage (code reads just inside and
// outside the code, constant words, the local memory of the program header,
// the start offsets, the too-small code stop), the layer profile against
// vulkaninfo, stage translation validated by spirv-val and by the driver
// under the validation layer (the shader harness's lavapipe device), the
// compute retry on Maxwell code run on lavapipe, and the descriptor-set
// rewrite against spirv-as and spirv-dis.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "../../sanitizer.h"
#include "../bench.h"
#include "compute_harness.h"
#include "maxwell_encoder.h"
#include "nvn/pipelines/shaders.h"
#include "nvn/pipelines/pipeline_stats.h"
#include "nvn/pipelines/shader_store.h"
#include "nvn/vk_core.h"
#include "shader_compiler/exception.h"
#include "scripted_gpu.h"
#include "spirv_tools.h"
#include "video_core/vulkan_common/vulkan_device.h"

namespace {

using nvn_test::InChild;
namespace Enc = Shader::Maxwell::Test;
using Shader::Maxwell::Opcode;

rt::nvn::ProgramStage StageRecord(uint32_t stage, uint32_t program_offset) {
    rt::nvn::ProgramStage record{};
    record.stage = stage;
    record.program_offset = program_offset;
    record.constant_offset = 0x400;
    record.constant_size = 0x10;
    record.local_memory_size = 0x44;
    record.workgroup_size = {4, 2, 1};
    record.shared_memory_size = 0x80;
    return record;
}

// Code memory: the program header (graphics) at the offset, then the
// instruction words in their 32-byte bundles.
std::vector<uint8_t> CodeOf(uint32_t offset, const std::array<uint32_t, 20>* header, const std::vector<uint64_t>& words,
                            size_t size = 0x800) {
    std::vector<uint8_t> code(size, 0);
    uint32_t at = offset;
    if (header != nullptr) {
        std::memcpy(code.data() + at, header->data(), 80);
        at += 80;
    }
    std::memcpy(code.data() + at, words.data(), words.size() * 8);
    return code;
}

std::vector<uint64_t> ExitOnly() {
    Enc::CodeBuilder builder;
    builder.Add(Enc::Encode(Opcode::EXIT, Enc::AlwaysGuard() | Enc::FlowTestField(15)));
    return builder.Words();
}

std::array<uint32_t, 20> VertexHeader() {
    std::array<uint32_t, 20> header{};
    header[0] = 1u | 3u << 5 | 1u << 10; // header type 1, version 3, vertex
    return header;
}

TEST(NvnEnvironment, CodeAndConstantReadsStopAtTheirEnds) {
    std::vector<uint8_t> code(0x420, 0);
    for (size_t i = 0; i < code.size(); ++i) code[i] = static_cast<uint8_t>(i * 7);
    const uint32_t last_constant = 0x12345678;
    std::memcpy(code.data() + 0x400 + 0x10 - 4, &last_constant, 4);
    rt::nvn::NvnEnvironment env(code, StageRecord(5, 0x100), {});

    uint64_t expected;
    std::memcpy(&expected, code.data() + code.size() - 8, 8);
    EXPECT_EQ(env.ReadInstruction(0x420 - 8), expected);
    try {
        (void)env.ReadInstruction(0x420 - 7);
        ADD_FAILURE() << "no throw";
    } catch (const Shader::LogicError& error) {
        EXPECT_STREQ(error.what(), "instruction at 0x419 past the code memory (0x420 bytes)");
    }
    EXPECT_THROW((void)env.ReadInstruction(0xFFFFFFFC), Shader::LogicError);

    EXPECT_EQ(env.ReadCbufValue(1, 0x10 - 4), last_constant);
    EXPECT_EQ(env.ReadCbufValue(1, 0x10 - 3), 0u);
    EXPECT_EQ(env.ReadCbufValue(1, 0xFFFFFFFE), 0u); // no wrap of offset + 4
    EXPECT_EQ(env.ReadCbufValue(3, 0), 0u);           // no hook
    EXPECT_EQ(env.ReadTextureType(5), Shader::TextureType::Tex2D);
    EXPECT_EQ(env.LocalMemorySize(), 0x44u);
    EXPECT_EQ(env.SharedMemorySize(), 0x80u);
    EXPECT_EQ(env.WorkgroupSize(), (std::array<uint32_t, 3>{4, 2, 1}));
    EXPECT_EQ(env.ShaderStage(), Shader::Stage::Compute);
    EXPECT_TRUE(env.FoldsCbuf1());
    EXPECT_EQ(env.TextureBoundBuffer(), 2u);

    rt::nvn::ShaderHooks hooks{[](uint32_t index, uint32_t offset) { return index * 0x1000 + offset; },
                               [](uint32_t handle) { return static_cast<Shader::TextureType>(handle % 9); }};
    rt::nvn::NvnEnvironment hooked(code, StageRecord(5, 0x100), std::move(hooks));
    EXPECT_EQ(hooked.ReadCbufValue(3, 0x24), 0x3024u);
    EXPECT_EQ(hooked.ReadCbufValue(1, 0x10 - 4), last_constant); // buffer 1 never asks the hook
    EXPECT_EQ(hooked.ReadTextureType(4), Shader::TextureType::Tex3D);
}

TEST(NvnEnvironment, GraphicsStagesTakeTheirHeader) {
    std::array<uint32_t, 20> header = VertexHeader();
    header[1] = 0xFF000010; // only the low 24 bits count
    header[2] = 0;
    header[3] = 0x01000020;
    const auto code = CodeOf(0x100, &header, ExitOnly());
    rt::nvn::NvnEnvironment env(code, StageRecord(1, 0x100), {});
    EXPECT_EQ(env.LocalMemorySize(), 0x30u);
    EXPECT_EQ(env.ShaderStage(), Shader::Stage::Fragment);
    EXPECT_EQ(env.SPH()[0], header[0]);

    header[2] = 2;
    rt::nvn::NvnEnvironment big(CodeOf(0x100, &header, ExitOnly()), StageRecord(0, 0x100), {});
    EXPECT_EQ(big.LocalMemorySize(), 0x10u + 2 * (1u << 24) + 0x20u);

    // The header must fit the code: just inside, just outside, and an
    // offset whose 32-bit sum with 80 would wrap.
    rt::nvn::NvnEnvironment fits(std::vector<uint8_t>(0x150, 0), StageRecord(0, 0x100), {});
    for (const uint32_t offset : {0x101u, 0xFFFFFFF0u}) {
        const auto run = InChild([&] { rt::nvn::NvnEnvironment env(std::vector<uint8_t>(0x150, 0), StageRecord(0, offset), {}); });
        EXPECT_EQ(run.code, 70) << offset;
        EXPECT_TRUE(run.Has("[rt] FATAL: nvn: shader code memory too small for its SPH")) << run.Text();
    }
    const auto bad_stage = InChild([&] { rt::nvn::NvnEnvironment env(std::vector<uint8_t>(0x200, 0), StageRecord(6, 0), {}); });
    EXPECT_TRUE(bad_stage.Has("[rt] FATAL: nvn: shader stage 6")) << bad_stage.Text();
}

// "name = value" of the first device vulkaninfo lists.
std::map<std::string, std::string> VulkanInfo() {
    std::map<std::string, std::string> values;
    FILE* pipe = popen("vulkaninfo 2>/dev/null", "r");
    if (pipe == nullptr) return values;
    char line[512];
    while (std::fgets(line, sizeof line, pipe) != nullptr) {
        std::istringstream in(line);
        std::string name, equals, value;
        if (in >> name >> equals >> value && equals == "=" && !values.contains(name)) values[name] = value;
    }
    pclose(pipe);
    return values;
}

class Translation : public ::testing::Test {
protected:
    void SetUp() override {
        SKIP_WITHOUT_WINDOW();
        nvn_test::InstallLayer();
    }
};

TEST_F(Translation, TheProfileIsTheDevices) {
    const auto info = VulkanInfo();
    ASSERT_FALSE(info.empty()) << "vulkaninfo gave nothing";
    const std::string name = rt::nvn::Vk().device->GetPhysical().GetProperties().deviceName;
    if (name.find("llvmpipe") == std::string::npos) GTEST_SKIP() << "not lavapipe: " << name;
    const Shader::Profile& profile = rt::nvn::ShaderProfile();
    const Shader::HostTranslateInfo& host = rt::nvn::ShaderHostInfo();
    const auto number = [&](const char* key) { return std::stoull(info.at(key), nullptr, 0); };
    ASSERT_EQ(info.at("apiVersion").rfind("1.3.", 0), 0u) << info.at("apiVersion");
    EXPECT_EQ(profile.spirv_version, 0x10600u);
    EXPECT_EQ(profile.ssbo_offset_alignment, number("minStorageBufferOffsetAlignment"));
    EXPECT_EQ(profile.ssbo_offset_alignment, 16u);
    EXPECT_EQ(profile.max_clip_distances, number("maxClipDistances"));
    EXPECT_EQ(profile.max_clip_distances, 8u);
    EXPECT_EQ(profile.min_subgroup_size, number("minSubgroupSize"));
    EXPECT_EQ(host.min_ssbo_alignment, number("minStorageBufferOffsetAlignment"));
    const std::pair<uint32_t, const char*> limits[] = {
        {host.max_per_stage_sampled_images, "maxPerStageDescriptorSampledImages"},
        {host.max_per_stage_resources, "maxPerStageResources"},
        {host.max_set_samplers, "maxDescriptorSetSamplers"},
        {host.max_set_uniform_buffers, "maxDescriptorSetUniformBuffers"},
        {host.max_set_uniform_buffers_dynamic, "maxDescriptorSetUniformBuffersDynamic"},
        {host.max_set_storage_buffers, "maxDescriptorSetStorageBuffers"},
        {host.max_set_storage_buffers_dynamic, "maxDescriptorSetStorageBuffersDynamic"},
        {host.max_set_sampled_images, "maxDescriptorSetSampledImages"},
        {host.max_set_storage_images, "maxDescriptorSetStorageImages"},
        {host.max_set_input_attachments, "maxDescriptorSetInputAttachments"},
    };
    for (const auto& [value, key] : limits) EXPECT_EQ(value, number(key)) << key;
    EXPECT_TRUE(profile.unified_bindings);
    EXPECT_TRUE(profile.has_descriptor_aliasing);
    EXPECT_EQ(profile.subgroup_stage_mask >> 6 & 1, profile.subgroup_stage_mask & 1);
}

// The module passes spirv-val, the layer's device makes a shader module of
// it, and so does the shader harness's lavapipe device under the validation
// layer without a message.
// Constant buffers are arrays of 4-byte words: the device's standard
// uniform-buffer layout (Vulkan 1.2) is what allows them.
void ExpectValidModule(const std::vector<uint32_t>& spirv) {
    ASSERT_FALSE(spirv.empty());
    const auto checked = ShaderTest::Validate(spirv, "vulkan1.3", {"--uniform-buffer-standard-layout"});
    EXPECT_EQ(checked.exit_code, 0) << checked.output;
    VkShaderModuleCreateInfo create{};
    create.sType = VK_STRUCTURE_TYPE_SHADER_MODULE_CREATE_INFO;
    create.codeSize = spirv.size() * 4;
    create.pCode = spirv.data();
    EXPECT_NO_THROW((void)rt::nvn::Vk().device->GetLogical().CreateShaderModule(create));
    ShaderTest::ComputeDevice& harness = ShaderTest::ComputeDevice::Get();
    VkShaderModule module = VK_NULL_HANDLE;
    EXPECT_EQ(vkCreateShaderModule(harness.Device(), &create, nullptr, &module), VK_SUCCESS);
    vkDestroyShaderModule(harness.Device(), module, nullptr);
    const std::vector<std::string> messages = harness.TakeValidationErrors();
    EXPECT_TRUE(messages.empty()) << messages.front();
}

TEST_F(Translation, StagesBecomeValidSpirv) {
    // Compute: 0x100 is a bundle start, so decoding starts at 0x108.
    Enc::CodeBuilder compute_words;
    compute_words.Add(Enc::Encode(Opcode::EXIT, Enc::AlwaysGuard() | Enc::FlowTestField(15)));
    auto compute_code = CodeOf(0x100, nullptr, compute_words.Words());
    rt::nvn::NvnEnvironment compute(compute_code, StageRecord(5, 0x100), {});
    const auto compute_result = rt::nvn::TranslateStage(compute);
    ExpectValidModule(compute_result.spirv);

    // Vertex: the header at 0x100, decoding at 0x150.
    const auto header = VertexHeader();
    Enc::CodeBuilder vertex_words;
    vertex_words.Add(Enc::Encode(Opcode::EXIT, Enc::AlwaysGuard() | Enc::FlowTestField(15)));
    // The builder lays out from offset 0 (scheduling word first); placed at
    // 0x150 the EXIT sits at 0x158, so the first word is the bundle's.
    std::vector<uint8_t> code(0x800, 0);
    std::memcpy(code.data() + 0x100, header.data(), 80);
    std::memcpy(code.data() + 0x150, vertex_words.Words().data() + 1, 8);
    std::memcpy(code.data() + 0x158, vertex_words.Words().data() + 1, 8);
    rt::nvn::NvnEnvironment vertex(code, StageRecord(0, 0x100), {});
    const auto vertex_result = rt::nvn::TranslateStage(vertex);
    ExpectValidModule(vertex_result.spirv);

    // A start that is no multiple of 8 is refused by the compiler.
    rt::nvn::NvnEnvironment odd(compute_code, StageRecord(5, 0x104), {});
    EXPECT_THROW((void)rt::nvn::TranslateStage(odd), Shader::InvalidArgument);
}

// ---- The compute retry on Maxwell code ----

constexpr uint64_t kZeroReg = 255;

uint64_t Regs(uint64_t dest, uint64_t address) {
    return Enc::Field(dest, 0, 8) | Enc::Field(address, 8, 8) | Enc::AlwaysGuard();
}

// LDC dest, c[index][offset] (size code 4: 32 bits, 5: a register pair).
uint64_t LoadConstant(uint64_t dest, uint32_t index, uint32_t offset, uint64_t size = 4) {
    return Enc::Encode(Opcode::LDC, Regs(dest, kZeroReg) | Enc::Field(offset, 20, 16) | Enc::Field(index, 36, 5) |
                                        Enc::Field(size, 48, 3));
}

// STS / LDS of 32 bits at [RZ + offset].
uint64_t Shared(Opcode opcode, uint64_t data, uint32_t offset) {
    return Enc::Encode(opcode, Regs(data, kZeroReg) | Enc::Field(offset, 20, 24) | Enc::Field(4, 48, 3));
}

// A compute stage that keeps a texture handle in shared memory and asks the
// bindless texture behind it for its width, stored to the storage buffer of
// slot 0 (c0 0x310): the handle is the word c3 0x40 (`tracked`) or the
// thread's x index, which no constant buffer holds.
std::vector<uint8_t> HandleThroughSharedMemory(bool tracked) {
    Enc::CodeBuilder code;
    code.Add(tracked ? LoadConstant(0, 3, 0x40)
                     : Enc::Encode(Opcode::S2R, Enc::Field(0, 0, 8) | Enc::AlwaysGuard() | Enc::Field(0x21, 20, 8)));
    code.Add(Shared(Opcode::STS, 0, 0x10));
    code.Add(Shared(Opcode::LDS, 1, 0x10));
    code.Add(LoadConstant(2, 3, 0x44)); // level 0
    code.Add(Enc::Encode(Opcode::TXQ_b, Enc::Field(4, 0, 8) | Enc::Field(1, 8, 8) | Enc::Field(1, 31, 4) |
                                            Enc::Field(1, 22, 3) | Enc::AlwaysGuard()));
    code.Add(LoadConstant(8, 0, 0x310, 5));
    code.Add(Enc::Encode(Opcode::STG, Regs(4, 8) | Enc::Field(1, 45, 1) | Enc::Field(4, 48, 3)));
    code.Add(Enc::Encode(Opcode::EXIT, Enc::AlwaysGuard() | Enc::FlowTestField(15)));
    return CodeOf(0x100, nullptr, code.Words());
}

// The device starts the pipeline cache's and the shader store's loads,
// which log from threads of their own: done before a log is captured.
void WaitForTheCacheLoads() {
    (void)rt::nvn::DiskCache();
    (void)rt::nvn::StoreFilled();
}

TEST_F(Translation, TheComputeRetryTracksAHandleThroughSharedMemory) {
    constexpr uint32_t kHandle = 0x00000005;
    rt::nvn::ShaderHooks hooks;
    hooks.cbuf = [](uint32_t index, uint32_t offset) { return index == 3 && offset == 0x40 ? kHandle : 0u; };
    rt::nvn::NvnEnvironment env(HandleThroughSharedMemory(true), StageRecord(5, 0x100), hooks);
    (void)rt::nvn::ShaderProfile(); // the device, made (and logged) first
    WaitForTheCacheLoads();
    rt::nvn::TranslatedShader result;
    const std::vector<std::string> lines = nvn_test::LogOf([&] { result = rt::nvn::TranslateStage(env); });
    EXPECT_EQ(lines, (std::vector<std::string>{"[rt] nvn: compute stage: 1 bindless handle(s) tracked through a "
                                               "store to memory and back (compute_translate)"}));
    // The tracked handle became the texture of c3 0x40; the store, the storage buffer of slot 0.
    ASSERT_EQ(result.info.texture_descriptors.size(), 1u);
    EXPECT_EQ(result.info.texture_descriptors[0].cbuf_index, 3u);
    EXPECT_EQ(result.info.texture_descriptors[0].cbuf_offset, 0x40u);
    ASSERT_EQ(result.info.storage_descriptors.size(), 1u);
    EXPECT_EQ(result.info.storage_descriptors[0].cbuf_offset, 0x310u);
    ExpectValidModule(result.spirv);

    // On lavapipe: constant buffers c0 and c3, then the storage buffer, then the texture (37 x 5).
    ASSERT_EQ(result.info.cbuf_mask, (1u << 0) | (1u << 3));
    constexpr uint64_t kAddress = 0x2'0000'1000ULL;
    std::vector<uint32_t> c0(0x1000 / 4, 0);
    c0[0x310 / 4] = static_cast<uint32_t>(kAddress);
    c0[0x314 / 4] = static_cast<uint32_t>(kAddress >> 32);
    c0[0x318 / 4] = 64;
    std::vector<uint32_t> c3(0x100 / 4, 0);
    c3[0x40 / 4] = kHandle;
    const std::vector<uint32_t> initial(16, 0xDEADBEEFu);
    const std::vector<uint32_t> texels(37 * 5, 0xFF102030u);
    ShaderTest::ComputeJob job(ShaderTest::ComputeDevice::Get());
    job.AddUniformBuffer(0, std::as_bytes(std::span{c0}));
    job.AddUniformBuffer(1, std::as_bytes(std::span{c3}));
    const size_t out = job.AddStorageBuffer(2, std::as_bytes(std::span{initial}));
    job.AddSampledImage(3, VK_FORMAT_R8G8B8A8_UNORM, 37, 5, std::as_bytes(std::span{texels}));
    // The layer's rescaling reads its masks (nothing scaled) from push constants.
    EXPECT_TRUE(result.info.uses_rescaling_input);
    const std::vector<uint32_t> masks(6, 0);
    job.SetPushConstants(std::as_bytes(std::span{masks}));
    job.Dispatch(result.spirv, 1);
    EXPECT_EQ(job.ReadAs<uint32_t>(out).front(), 37u);
}

TEST_F(Translation, AHandleNoConstantBufferHoldsFailsTheRetryToo) {
    rt::nvn::NvnEnvironment env(HandleThroughSharedMemory(false), StageRecord(5, 0x100), {});
    (void)rt::nvn::ShaderProfile();
    WaitForTheCacheLoads();
    std::string failure = "translated";
    const std::vector<std::string> lines = nvn_test::LogOf([&] {
        try {
            (void)rt::nvn::TranslateStage(env);
        } catch (const Shader::NotImplementedException& error) {
            failure = error.what();
        }
    });
    EXPECT_EQ(failure.rfind("Failed to track bindless texture constant buffer", 0), 0u) << failure;
    EXPECT_TRUE(lines.empty()) << lines.front(); // the retry's line is not logged
}

TEST(MoveDescriptorSet, RewritesEverySetAndNoBinding) {
    const std::string text = R"(
               OpCapability Shader
               OpMemoryModel Logical GLSL450
               OpEntryPoint GLCompute %main "main"
               OpExecutionMode %main LocalSize 1 1 1
               OpDecorate %block Block
               OpMemberDecorate %block 0 Offset 0
               OpDecorate %a DescriptorSet 0
               OpDecorate %a Binding 3
               OpDecorate %b DescriptorSet 1
               OpDecorate %b Binding 7
       %void = OpTypeVoid
         %fn = OpTypeFunction %void
       %uint = OpTypeInt 32 0
      %block = OpTypeStruct %uint
        %ptr = OpTypePointer StorageBuffer %block
          %a = OpVariable %ptr StorageBuffer
          %b = OpVariable %ptr StorageBuffer
       %main = OpFunction %void None %fn
      %entry = OpLabel
               OpReturn
               OpFunctionEnd
)";
    std::string diagnostics;
    std::vector<uint32_t> words = ShaderTest::Assemble(text, "vulkan1.3", &diagnostics);
    ASSERT_FALSE(words.empty()) << diagnostics;
    rt::nvn::MoveDescriptorSet(words, 2);
    const auto listing = ShaderTest::Disassemble(words);
    ASSERT_EQ(listing.exit_code, 0) << listing.output;
    EXPECT_NE(listing.output.find("OpDecorate %3 DescriptorSet 2"), std::string::npos) << listing.output;
    EXPECT_NE(listing.output.find("OpDecorate %4 DescriptorSet 2"), std::string::npos) << listing.output;
    EXPECT_NE(listing.output.find("OpDecorate %3 Binding 3"), std::string::npos) << listing.output;
    EXPECT_NE(listing.output.find("OpDecorate %4 Binding 7"), std::string::npos) << listing.output;
    EXPECT_EQ(listing.output.find("DescriptorSet 0"), std::string::npos);
    EXPECT_EQ(listing.output.find("DescriptorSet 1"), std::string::npos);
    EXPECT_EQ(ShaderTest::Validate(words, "vulkan1.3").exit_code, 0);

    // A module of 20 bytes (the header alone) stays as it is, and a word
    // count of 0 ends the walk.
    std::vector<uint32_t> header_only(words.begin(), words.begin() + 5);
    const auto before = header_only;
    rt::nvn::MoveDescriptorSet(header_only, 2);
    EXPECT_EQ(header_only, before);
    std::vector<uint32_t> stopped = {0x07230203, 0x10000, 0, 10, 0, 0, 0x00040047, 1, 34, 0};
    rt::nvn::MoveDescriptorSet(stopped, 2);
    EXPECT_EQ(stopped.back(), 0u);
    // A decoration cut short by the module's end is left alone.
    std::vector<uint32_t> cut = {0x07230203, 0x10000, 0, 10, 0, 0x00040047, 1, 34};
    rt::nvn::MoveDescriptorSet(cut, 2);
    EXPECT_EQ(cut.back(), 34u);
}

} // namespace

namespace {

// The profile of a scripted device: the SPIR-V version by API and
// extension, zero limits, and each driver-id row.
class ScriptedProfile : public ::testing::Test {
protected:
    rt::nvn::LayerProfile Make() {
        Vulkan::Device device(reinterpret_cast<VkInstance>(0x4400), gpu.Physical(), nullptr, gpu.dld);
        return rt::nvn::MakeLayerProfile(device);
    }
    VkBench::ScriptedGpu gpu;
};

TEST_F(ScriptedProfile, VersionsLimitsAndDrivers) {
    gpu.api_version = VK_API_VERSION_1_2;
    gpu.extensions = {"VK_KHR_spirv_1_4"};
    gpu.limits.minStorageBufferOffsetAlignment = 0;
    gpu.limits.maxDescriptorSetInputAttachments = 0;
    gpu.limits.maxPerStageResources = 77;
    const auto v12 = Make();
    EXPECT_EQ(v12.profile.spirv_version, 0x10400u);
    EXPECT_EQ(v12.host_info.max_set_input_attachments, 1024u);
    EXPECT_EQ(v12.host_info.max_per_stage_resources, 77u);
    EXPECT_EQ(v12.host_info.min_ssbo_alignment, 1u);
    gpu.extensions = {};
    EXPECT_EQ(Make().profile.spirv_version, 0x10300u);
    gpu.api_version = VK_API_VERSION_1_3;
    EXPECT_EQ(Make().profile.spirv_version, 0x10600u);

    struct Row {
        VkDriverId driver;
        bool aliasing, nudge, min_max, skip_fp16, demote_reorder, conditional_barrier;
    };
    const Row rows[] = {
        {VK_DRIVER_ID_QUALCOMM_PROPRIETARY, false, false, false, false, false, true},
        {VK_DRIVER_ID_AMD_PROPRIETARY, true, true, false, false, true, true},
        {VK_DRIVER_ID_AMD_OPEN_SOURCE, true, true, false, false, true, true},
        {VK_DRIVER_ID_MESA_RADV, true, true, false, false, false, true},
        {VK_DRIVER_ID_NVIDIA_PROPRIETARY, true, false, false, true, false, true},
        {VK_DRIVER_ID_INTEL_PROPRIETARY_WINDOWS, true, true, true, false, false, false},
        {VK_DRIVER_ID_INTEL_OPEN_SOURCE_MESA, true, true, false, false, false, false},
        {VK_DRIVER_ID_SAMSUNG_PROPRIETARY, true, false, false, false, true, true},
        {VK_DRIVER_ID_MESA_LLVMPIPE, true, false, false, false, false, true},
    };
    for (const Row& row : rows) {
        gpu.driver = row.driver;
        const auto made = Make();
        EXPECT_EQ(made.profile.has_descriptor_aliasing, row.aliasing) << row.driver;
        EXPECT_EQ(made.profile.needs_gather_nudge, row.nudge) << row.driver;
        EXPECT_EQ(made.profile.clamp_as_min_max, row.min_max) << row.driver;
        EXPECT_EQ(made.profile.skip_fp16_float_controls, row.skip_fp16) << row.driver;
        EXPECT_EQ(made.host_info.needs_demote_reorder, row.demote_reorder) << row.driver;
        EXPECT_EQ(made.host_info.support_conditional_barrier, row.conditional_barrier) << row.driver;
    }
}

} // namespace
