// The compute harness runs a module assembled by spirv-as on lavapipe and
// reads its results back: buffers, push constants and storage images.
#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>

#include "compute_harness.h"
#include "spirv_tools.h"
#include "validation.h"

namespace ShaderTest {
namespace {

// Both checks are EXPECTs because gtest's ASSERT macros need a function returning void. A failed
// check therefore marks the running test failed, yet the words still go back to the caller, and
// they are empty when the assembler rejected the text.
std::vector<std::uint32_t> AssembleOrFail(const std::string& text) {
    std::string diagnostics;
    // The environment is the same as the default of Validate, so the assembler and the validator
    // judge the module by one set of rules.
    std::vector<std::uint32_t> words = Assemble(text, "vulkan1.1", &diagnostics);
    EXPECT_FALSE(words.empty()) << diagnostics;
    const ToolResult validation = Validate(words);
    EXPECT_EQ(validation.exit_code, 0) << validation.output;
    return words;
}

// The span points into the vector's own storage. A temporary vector lives until the end of the
// full expression, so the result may be passed straight into a call such as AddStorageBuffer, but
// must not be kept in a variable when the argument is a temporary.
template <typename T>
std::span<const std::byte> Bytes(const std::vector<T>& values) {
    return std::as_bytes(std::span{values});
}

// out[i] = i * factor + in[i], factor from a uniform buffer when
// from_uniform, else from a push constant.
std::string MultiplyAddModule(bool from_uniform) {
    // SPIR-V wants decorations ahead of the types and variables, so the factor's text comes in two
    // pieces spliced in at different places. A push constant block has an offset but no descriptor
    // set or binding.
    const std::string factor_decl =
        from_uniform ? "OpDecorate %fblock Block\nOpMemberDecorate %fblock 0 Offset 0\n"
                       "OpDecorate %factor DescriptorSet 0\nOpDecorate %factor Binding 2\n"
                     : "OpDecorate %fblock Block\nOpMemberDecorate %fblock 0 Offset 0\n";
    // An access chain's pointer type must have the storage class of the variable it starts from,
    // so %pfu32 changes together with %factor. Both variants define the same ids, which lets the
    // function body below stay the same for either.
    const std::string factor_var = from_uniform ? "%pfblock = OpTypePointer Uniform %fblock\n"
                                                  "%factor = OpVariable %pfblock Uniform\n"
                                                  "%pfu32 = OpTypePointer Uniform %u32\n"
                                                : "%pfblock = OpTypePointer PushConstant %fblock\n"
                                                  "%factor = OpVariable %pfblock PushConstant\n"
                                                  "%pfu32 = OpTypePointer PushConstant %u32\n";
    // One workgroup covers 16 consecutive indices, so the x group count times 16 gives the number
    // of elements written. With factor 3 and in[5] = 0, invocation 5 stores 5 * 3 + 0 = 15.
    // Nothing checks the index against the array length, so both storage buffers need an element
    // for each invocation.
    return R"(
OpCapability Shader
OpMemoryModel Logical GLSL450
OpEntryPoint GLCompute %main "main" %gid
OpExecutionMode %main LocalSize 16 1 1
OpDecorate %gid BuiltIn GlobalInvocationId
OpDecorate %arr ArrayStride 4
OpDecorate %block Block
OpMemberDecorate %block 0 Offset 0
OpDecorate %out DescriptorSet 0
OpDecorate %out Binding 0
OpDecorate %in DescriptorSet 0
OpDecorate %in Binding 1
)" + factor_decl + R"(
%void = OpTypeVoid
%fn = OpTypeFunction %void
%u32 = OpTypeInt 32 0
%v3 = OpTypeVector %u32 3
%pv3 = OpTypePointer Input %v3
%gid = OpVariable %pv3 Input
%arr = OpTypeRuntimeArray %u32
%block = OpTypeStruct %arr
%pblock = OpTypePointer StorageBuffer %block
%out = OpVariable %pblock StorageBuffer
%in = OpVariable %pblock StorageBuffer
%pu32 = OpTypePointer StorageBuffer %u32
%fblock = OpTypeStruct %u32
)" + factor_var + R"(
%c0 = OpConstant %u32 0
%main = OpFunction %void None %fn
%entry = OpLabel
%id3 = OpLoad %v3 %gid
%id = OpCompositeExtract %u32 %id3 0
%fp = OpAccessChain %pfu32 %factor %c0
%f = OpLoad %u32 %fp
%mul = OpIMul %u32 %id %f
%inp = OpAccessChain %pu32 %in %c0 %id
%inv = OpLoad %u32 %inp
%sum = OpIAdd %u32 %mul %inv
%outp = OpAccessChain %pu32 %out %c0 %id
OpStore %outp %sum
OpReturn
OpFunctionEnd
)";
}

// Lavapipe reports a device name that starts with "llvmpipe", hence the text searched for. A
// different driver would fail here by name.
TEST(ComputeHarness, RunsOnLavapipe) {
    EXPECT_NE(ComputeDevice::Get().DeviceName().find("llvmpipe"), std::string::npos)
        << ComputeDevice::Get().DeviceName();
}

TEST(ComputeHarness, WritesIdTimesThreeFor64Invocations) {
    const std::vector<std::uint32_t> words = AssembleOrFail(MultiplyAddModule(false));
    ComputeJob job(ComputeDevice::Get());
    // The filler differs from the expected results 0 to 189, so an element the shader skipped
    // shows up, even element 0, whose right value is 0.
    const std::size_t out = job.AddStorageBuffer(0, Bytes(std::vector<std::uint32_t>(64, 0xdeadbeef)));
    // Zero inputs leave only the product in the output.
    job.AddStorageBuffer(1, Bytes(std::vector<std::uint32_t>(64, 0)));
    const std::uint32_t factor = 3;
    job.SetPushConstants(std::as_bytes(std::span{&factor, 1}));
    // 4 groups of 16 invocations cover the 64 elements.
    job.Dispatch(words, 4);
    std::vector<std::uint32_t> expected(64);
    for (std::uint32_t i = 0; i < 64; ++i) {
        expected[i] = i * 3;
    }
    // Comparing whole vectors checks the size read back as well as the values.
    EXPECT_EQ(job.ReadAs<std::uint32_t>(out), expected);
}

TEST(ComputeHarness, ReadsUniformAndInputBuffers) {
    const std::vector<std::uint32_t> words = AssembleOrFail(MultiplyAddModule(true));
    ComputeJob job(ComputeDevice::Get());
    const std::size_t out = job.AddStorageBuffer(0, Bytes(std::vector<std::uint32_t>(16, 0)));
    std::vector<std::uint32_t> input(16);
    // The inputs run from 1000 to 1015, so each element is different and a wrong index into the
    // input changes the sum.
    std::iota(input.begin(), input.end(), 1000u);
    job.AddStorageBuffer(1, Bytes(input));
    // The shader's block is one u32 at offset 0, so only the 5 is read; the zeros fill the buffer
    // up to 16 bytes.
    job.AddUniformBuffer(2, Bytes(std::vector<std::uint32_t>{5, 0, 0, 0}));
    job.Dispatch(words, 1);
    const std::vector<std::uint32_t> result = job.ReadAs<std::uint32_t>(out);
    for (std::uint32_t i = 0; i < 16; ++i) {
        // For i = 3 this is 3 * 5 + 1003 = 1018. Every expected value is at least 1000, so the
        // zeros the output began with cannot pass.
        EXPECT_EQ(result[i], i * 5 + 1000 + i) << i;
    }
}

TEST(ComputeHarness, WritesStorageImageTexels) {
    // texel (x, y) = x + 100 * y, one R32_UINT texel per invocation of 4x2.
    const std::vector<std::uint32_t> words = AssembleOrFail(R"(
OpCapability Shader
OpMemoryModel Logical GLSL450
OpEntryPoint GLCompute %main "main" %gid
OpExecutionMode %main LocalSize 4 2 1
OpDecorate %gid BuiltIn GlobalInvocationId
OpDecorate %img DescriptorSet 0
OpDecorate %img Binding 0
%void = OpTypeVoid
%fn = OpTypeFunction %void
%u32 = OpTypeInt 32 0
%s32 = OpTypeInt 32 1
%v2s = OpTypeVector %s32 2
%v3 = OpTypeVector %u32 3
%v4 = OpTypeVector %u32 4
%pv3 = OpTypePointer Input %v3
%gid = OpVariable %pv3 Input
%image = OpTypeImage %u32 2D 0 0 0 2 R32ui
%pimage = OpTypePointer UniformConstant %image
%img = OpVariable %pimage UniformConstant
%c100 = OpConstant %u32 100
%main = OpFunction %void None %fn
%entry = OpLabel
%id3 = OpLoad %v3 %gid
%x = OpCompositeExtract %u32 %id3 0
%y = OpCompositeExtract %u32 %id3 1
%y100 = OpIMul %u32 %y %c100
%v = OpIAdd %u32 %x %y100
%texel = OpCompositeConstruct %v4 %v %v %v %v
%xs = OpBitcast %s32 %x
%ys = OpBitcast %s32 %y
%coord = OpCompositeConstruct %v2s %xs %ys
%handle = OpLoad %image %img
OpImageWrite %handle %coord %texel
OpReturn
OpFunctionEnd
)");
    ComputeJob job(ComputeDevice::Get());
    // The starting value 7 is not among the expected texels, so a texel left unwritten is noticed.
    // The format matches the R32ui declared in the shader's image type.
    const std::size_t image =
        job.AddStorageImage(0, VK_FORMAT_R32_UINT, 4, 2, Bytes(std::vector<std::uint32_t>(8, 7)));
    // A single group has 4x2 invocations, one for each texel.
    job.Dispatch(words, 1);
    // The rows are expected tightly packed, without row padding: texel (2, 1) is element 1 * 4 + 2
    // = 6 and holds 102.
    EXPECT_EQ(job.ReadAs<std::uint32_t>(image), (std::vector<std::uint32_t>{0, 1, 2, 3, 100, 101, 102, 103}));
}

TEST(ComputeHarness, FetchesTexelsOfASampledImage) {
    // out[x] = texel (x, 1) of a 4x2 R32_SFLOAT texture, fetched through
    // the combined image sampler at binding 1.
    const std::vector<std::uint32_t> words = AssembleOrFail(R"(
OpCapability Shader
OpMemoryModel Logical GLSL450
OpEntryPoint GLCompute %main "main" %gid
OpExecutionMode %main LocalSize 4 1 1
OpDecorate %gid BuiltIn GlobalInvocationId
OpDecorate %arr ArrayStride 4
OpDecorate %block Block
OpMemberDecorate %block 0 Offset 0
OpDecorate %out DescriptorSet 0
OpDecorate %out Binding 0
OpDecorate %tex DescriptorSet 0
OpDecorate %tex Binding 1
%void = OpTypeVoid
%fn = OpTypeFunction %void
%u32 = OpTypeInt 32 0
%s32 = OpTypeInt 32 1
%f32 = OpTypeFloat 32
%v2s = OpTypeVector %s32 2
%v3 = OpTypeVector %u32 3
%v4f = OpTypeVector %f32 4
%pv3 = OpTypePointer Input %v3
%gid = OpVariable %pv3 Input
%arr = OpTypeRuntimeArray %f32
%block = OpTypeStruct %arr
%pblock = OpTypePointer StorageBuffer %block
%out = OpVariable %pblock StorageBuffer
%pf32 = OpTypePointer StorageBuffer %f32
%image = OpTypeImage %f32 2D 0 0 0 1 Unknown
%sampled = OpTypeSampledImage %image
%psampled = OpTypePointer UniformConstant %sampled
%tex = OpVariable %psampled UniformConstant
%c0 = OpConstant %u32 0
%s0 = OpConstant %s32 0
%s1 = OpConstant %s32 1
%main = OpFunction %void None %fn
%entry = OpLabel
%id3 = OpLoad %v3 %gid
%x = OpCompositeExtract %u32 %id3 0
%xs = OpBitcast %s32 %x
%coord = OpCompositeConstruct %v2s %xs %s1
%combined = OpLoad %sampled %tex
%img = OpImage %image %combined
%texel = OpImageFetch %v4f %img %coord Lod %s0
%value = OpCompositeExtract %f32 %texel 0
%outp = OpAccessChain %pf32 %out %c0 %x
OpStore %outp %value
OpReturn
OpFunctionEnd
)");
    ComputeJob job(ComputeDevice::Get());
    const std::size_t out = job.AddStorageBuffer(0, Bytes(std::vector<float>(4, -1.0f)));
    // The first four values are row 0 and the last four row 1. The rows share no value, so
    // fetching the wrong row or swapping x and y gives a different result. These numbers are exact
    // in binary, which allows the plain equality below.
    const std::vector<float> texels{0.0f, 1.0f, 2.0f, 3.0f, 10.5f, 11.5f, 12.5f, 13.5f};
    job.AddSampledImage(1, VK_FORMAT_R32_SFLOAT, 4, 2, Bytes(texels));
    // The group is 4 wide and 1 high, and the shader fixes y at 1, so only the second row is
    // fetched.
    job.Dispatch(words, 1);
    EXPECT_EQ(job.ReadAs<float>(out), (std::vector<float>{10.5f, 11.5f, 12.5f, 13.5f}));
}

TEST(ComputeHarness, ReportsValidationErrors) {
    // The module reads bindings 0 and 1 and a push constant that the job
    // does not provide: the validation layer's errors fail the dispatch
    // (and are this test's to expect, so they do not fail the test).
    const VkBench::ExpectedValidation expected{{"VUID-VkComputePipelineCreateInfo-layout-00703"}};
    // The module passes spirv-val by itself; the mismatch arises only against the pipeline layout
    // built from the empty job.
    const std::vector<std::uint32_t> words = AssembleOrFail(MultiplyAddModule(false));
    ComputeJob job(ComputeDevice::Get());
    try {
        job.Dispatch(words, 1);
        // ADD_FAILURE records the failure and lets the test continue to the message checks.
        ADD_FAILURE() << "the dispatch did not fail";
    } catch (const std::runtime_error& error) {
        // Dispatch also throws std::runtime_error for a plain Vulkan result, so the text has to
        // tell the two apart.
        EXPECT_NE(std::string(error.what()).find("Vulkan validation"), std::string::npos) << error.what();
    }
    // The pipeline's layout lacks both bindings and the push constant; the
    // pipeline is then not dispatched.
    const auto messages = expected.Messages();
    // The exact count matters together with the loop: one match for each text among three messages
    // means that a repeated message cannot stand in for an absent one.
    ASSERT_EQ(messages.size(), 3u);
    for (const std::string text : {"Set 0 Binding 0 in shader", "Set 0 Binding 1 in shader",
                                   "Push constant is used in VK_SHADER_STAGE_COMPUTE_BIT"}) {
        EXPECT_EQ(std::ranges::count_if(messages,
                                        [&text](const VkBench::ValidationMessage& message) {
                                            return message.text.find(text) != std::string::npos;
                                        }),
                  1)
            << text;
    }
}

// The harness's instance runs synchronization validation: two copies into
// one buffer without a barrier between them are a write-after-write hazard.
TEST(ComputeHarness, RunsUnderSynchronizationValidation) {
    // The commands are only recorded and never submitted, so the buffers need no contents; the
    // hazard is found while recording.
    ComputeDevice& device = ComputeDevice::Get();
    const VkDevice vk = device.Device();
    VkBufferCreateInfo buffer_info{};
    buffer_info.sType = VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO;
    buffer_info.size = 64;
    buffer_info.usage = VK_BUFFER_USAGE_TRANSFER_SRC_BIT | VK_BUFFER_USAGE_TRANSFER_DST_BIT;
    VkBuffer buffers[2]{};
    VkDeviceMemory memory = VK_NULL_HANDLE;
    for (VkBuffer& buffer : buffers) {
        ASSERT_EQ(vkCreateBuffer(vk, &buffer_info, nullptr, &buffer), VK_SUCCESS);
    }
    VkMemoryRequirements requirements;
    // Both buffers come from the same create info, so Vulkan gives them the same requirements and
    // one query serves for both.
    vkGetBufferMemoryRequirements(vk, buffers[0], &requirements);
    VkMemoryAllocateInfo allocate{};
    allocate.sType = VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO;
    // One allocation holds both buffers, the second starting at requirements.size.
    allocate.allocationSize = requirements.size * 2;
    // No property flags are asked for, as the memory is never mapped.
    allocate.memoryTypeIndex = device.MemoryType(requirements.memoryTypeBits, 0);
    ASSERT_EQ(vkAllocateMemory(vk, &allocate, nullptr, &memory), VK_SUCCESS);
    vkBindBufferMemory(vk, buffers[0], memory, 0);
    vkBindBufferMemory(vk, buffers[1], memory, requirements.size);

    VkCommandPoolCreateInfo pool_info{};
    pool_info.sType = VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO;
    pool_info.queueFamilyIndex = device.QueueFamily();
    VkCommandPool pool = VK_NULL_HANDLE;
    ASSERT_EQ(vkCreateCommandPool(vk, &pool_info, nullptr, &pool), VK_SUCCESS);
    VkCommandBufferAllocateInfo cmd_info{};
    cmd_info.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO;
    cmd_info.commandPool = pool;
    cmd_info.level = VK_COMMAND_BUFFER_LEVEL_PRIMARY;
    cmd_info.commandBufferCount = 1;
    VkCommandBuffer cmd = VK_NULL_HANDLE;
    ASSERT_EQ(vkAllocateCommandBuffers(vk, &cmd_info, &cmd), VK_SUCCESS);
    VkCommandBufferBeginInfo begin{};
    begin.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO;
    vkBeginCommandBuffer(cmd, &begin);
    // Source offset 0, destination offset 0 and 64 bytes: the whole buffer, so the two writes
    // overlap completely.
    const VkBufferCopy region{0, 0, 64};
    {
        // The block limits the expectation to the two copies; it ends before the command buffer is
        // closed and the objects are destroyed.
        const VkBench::ExpectedValidation expected{{"SYNC-HAZARD-WRITE-AFTER-WRITE"}};
        vkCmdCopyBuffer(cmd, buffers[0], buffers[1], 1, &region);
        vkCmdCopyBuffer(cmd, buffers[0], buffers[1], 1, &region);
        const auto messages = expected.Messages();
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_NE(messages[0].text.find("vkCmdCopyBuffer: Hazard WRITE_AFTER_WRITE"), std::string::npos)
            << messages[0].text;
    }
    vkEndCommandBuffer(cmd);
    // Takes the messages gathered since the last call, so that none from this test remain for a
    // later caller.
    device.TakeValidationErrors();
    // Destroying the pool also frees the command buffer, which refers to both buffers, so it goes
    // first; the memory goes last, after the buffers bound to it.
    vkDestroyCommandPool(vk, pool, nullptr);
    for (VkBuffer buffer : buffers) {
        vkDestroyBuffer(vk, buffer, nullptr);
    }
    vkFreeMemory(vk, memory, nullptr);
}

}  // namespace
}  // namespace ShaderTest
