// The SPIR-V module builder: header, de-duplication, sets, labels placed
// after use, deferred phis, constant encodings, the GLSL.std.450 import,
// round trips through the SPIR-V tools and building on several threads.
// Every module built here must pass spirv-val.
#include <gtest/gtest.h>

#include <thread>

#include "compute_harness.h"
#include "spirv_builder/module.h"
#include "spirv_tools.h"

namespace {

using Sirit::Id;
using Sirit::Module;

::testing::AssertionResult IsValid(const std::vector<std::uint32_t>& words, const std::string& env = "vulkan1.1") {
    const ShaderTest::ToolResult result = ShaderTest::Validate(words, env);
    if (result.exit_code == 0) {
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure() << "spirv-val --target-env " << env << ":\n" << result.output;
}

// A disassembler failure is recorded without ending the test, and whatever output came back is
// still returned for the caller's messages.
std::string Text(const std::vector<std::uint32_t>& words) {
    const ShaderTest::ToolResult result = ShaderTest::Disassemble(words);
    EXPECT_EQ(result.exit_code, 0) << result.output;
    return result.output;
}

// The search resumes one character past the start of each hit, so overlapping occurrences are
// counted separately.
std::size_t Count(const std::string& text, const std::string& what) {
    std::size_t count = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) {
        ++count;
    }
    return count;
}

// A compute module writing out[i] = f(i) into a storage buffer at binding 0,
// f given by body(module, u32 type, invocation id) -> value.
struct ComputeModule {
    Module m;
    Id t_void, u32, main, invocation, out_var, ptr_elem, zero;

    // Leaves the module with main open but without a block. A test must place a label before its
    // first body instruction and end with Finish, which closes the function.
    explicit ComputeModule(std::uint32_t version) : m{version} {
        m.AddCapability(spv::Capability::Shader);
        // The StorageBuffer storage class became core in SPIR-V 1.3; below that, the 0x10000
        // module needs the extension to validate.
        if (version < 0x10300) {
            m.AddExtension("SPV_KHR_storage_buffer_storage_class");
        }
        t_void = m.TypeVoid();
        u32 = m.TypeInt(32, false);
        const Id v3 = m.TypeVector(u32, 3);
        invocation = m.AddGlobalVariable(m.TypePointer(spv::StorageClass::Input, v3), spv::StorageClass::Input);
        m.Decorate(invocation, spv::Decoration::BuiltIn, spv::BuiltIn::GlobalInvocationId);
        const Id array = m.TypeRuntimeArray(u32);
        // A stride of 4 bytes packs the elements tightly, so out[i] is word i of the buffer read
        // back on the host.
        m.Decorate(array, spv::Decoration::ArrayStride, 4u);
        const Id block = m.TypeStruct(array);
        m.Decorate(block, spv::Decoration::Block);
        m.MemberDecorate(block, 0, spv::Decoration::Offset, 0u);
        m.Name(block, "out_block");
        m.MemberName(block, 0, "data");
        out_var = m.AddGlobalVariable(m.TypePointer(spv::StorageClass::StorageBuffer, block),
                                      spv::StorageClass::StorageBuffer);
        m.Decorate(out_var, spv::Decoration::DescriptorSet, 0u);
        m.Decorate(out_var, spv::Decoration::Binding, 0u);
        m.Name(out_var, "out");
        // Store's access chains yield a pointer to one element, which is a different type from the
        // pointer to the whole block.
        ptr_elem = m.TypePointer(spv::StorageClass::StorageBuffer, u32);
        // Serves both as the block's member index in Store and as the starting value of the loop
        // test's phis.
        zero = m.Constant(u32, 0u);
        // Types and constants can still be requested once the function is open. The tests do so in
        // the middle of blocks and the modules still validate.
        main = m.OpFunction(t_void, spv::FunctionControlMask::MaskNone, m.TypeFunction(t_void));
    }

    Id InvocationIndex() {
        // Asking for the vector type again gives the id declared in the constructor. OpLoad needs
        // exactly the pointee type of the invocation variable, so this relies on types being
        // de-duplicated.
        const Id v3 = m.TypeVector(u32, 3);
        return m.OpCompositeExtract(u32, m.OpLoad(v3, invocation), 0u);
    }

    void Store(Id index, Id value) {
        // The first index picks member 0 of the block, the second the array element. A struct
        // member index has to be a constant, which is why zero is used there.
        m.OpStore(m.OpAccessChain(ptr_elem, out_var, zero, index), value);
    }

    // Terminates the block that is open at the call, so the body must leave its last block without
    // a branch or return. Call it once, after the whole body.
    std::vector<std::uint32_t> Finish(std::uint32_t local_size) {
        m.OpReturn();
        m.OpFunctionEnd();
        // From SPIR-V 1.4 on, the entry point's interface lists the global variables of every
        // storage class it uses; earlier versions allow only Input and Output ones. Listing the
        // buffer for 1.3, or leaving it out for 1.5, would fail validation.
        if (m.Version() >= 0x10400) {
            m.AddEntryPoint(spv::ExecutionModel::GLCompute, main, "main", invocation, out_var);
        } else {
            m.AddEntryPoint(spv::ExecutionModel::GLCompute, main, "main", invocation);
        }
        m.AddExecutionMode(main, spv::ExecutionMode::LocalSize, local_size, 1u, 1u);
        return m.Assemble();
    }
};

std::vector<std::uint32_t> RunOnLavapipe(const std::vector<std::uint32_t>& words, std::uint32_t count) {
    ShaderTest::ComputeJob job(ShaderTest::ComputeDevice::Get());
    // Every word starts as 0xdeadbeef, so an element the shader leaves unwritten cannot pass for
    // an expected 0, 1 or 2.
    const std::vector<std::uint32_t> zeros(count, 0xdeadbeef);
    const std::size_t out = job.AddStorageBuffer(0, std::as_bytes(std::span{zeros}));
    job.Dispatch(words, count);
    return job.ReadAs<std::uint32_t>(out);
}

TEST(ModuleBuilder, HeaderCarriesMagicAndVersion) {
    for (const std::uint32_t version : {0x10000u, 0x10300u, 0x10500u, 0x10600u}) {
        ComputeModule c{version};
        // The constructor opened only the function. This label gives it the one block that Finish
        // then ends with a return.
        c.m.AddLabel();
        const std::vector<std::uint32_t> words = c.Finish(1);
        // The SPIR-V header is five words: magic, version, generator, id bound and schema.
        // Stopping here keeps the indexing below in range.
        ASSERT_GE(words.size(), 5u);
        EXPECT_EQ(words[0], 0x07230203u);
        EXPECT_EQ(words[1], version);
        EXPECT_EQ(words[4], 0u);
        // The environment must accept the module's version: 0x10600 takes vulkan1.3, 0x10500 takes
        // spv1.5, and 0x10000 and 0x10300 stay within vulkan1.1, which goes up to SPIR-V 1.3.
        EXPECT_TRUE(IsValid(words, version >= 0x10600 ? "vulkan1.3" : version >= 0x10400 ? "spv1.5" : "vulkan1.1"));
    }
}

TEST(ModuleBuilder, TypesConstantsCapabilitiesAndDecorationsAreDeclaredOnce) {
    ComputeModule c{0x10300};
    Module& m = c.m;
    EXPECT_EQ(m.TypeInt(32, false), c.u32);
    // Signedness is part of a type's identity, so the signed type must get an id of its own.
    EXPECT_NE(m.TypeInt(32, true), c.u32);
    EXPECT_EQ(m.TypeVector(c.u32, 4), m.TypeVector(m.TypeInt(32, false), 4));
    EXPECT_EQ(m.TypePointer(spv::StorageClass::StorageBuffer, c.u32), c.ptr_elem);
    EXPECT_EQ(m.Constant(c.u32, 7u), m.Constant(c.u32, 7u));
    // Constants are told apart by type as well as value: an unsigned 7 and a signed 7 must not
    // share an id.
    EXPECT_NE(m.Constant(c.u32, 7u), m.Constant(m.TypeInt(32, true), 7));
    const Id f32 = m.TypeFloat(32);
    // Both sides build their vector type and scalars afresh, so the ids can match only if the
    // operands are de-duplicated along with the composite.
    EXPECT_EQ(m.ConstantComposite(m.TypeVector(f32, 2), m.Constant(f32, 1.0f), m.Constant(f32, 2.0f)),
              m.ConstantComposite(m.TypeVector(f32, 2), m.Constant(f32, 1.0f), m.Constant(f32, 2.0f)));
    EXPECT_EQ(m.ConstantTrue(m.TypeBool()), m.ConstantTrue(m.TypeBool()));
    // The constructor has already added this capability, the extension and the Binding decoration
    // below. Each repeat here must leave a single instruction in the text.
    m.AddCapability(spv::Capability::Shader);
    m.AddCapability(spv::Capability::Int64);
    m.AddCapability(spv::Capability::Int64);
    m.AddExtension("SPV_KHR_storage_buffer_storage_class");
    m.AddExtension("SPV_KHR_storage_buffer_storage_class");
    m.Decorate(c.out_var, spv::Decoration::Binding, 0u);
    m.TypeInt(64, false);
    m.AddLabel();
    const std::vector<std::uint32_t> words = c.Finish(1);
    EXPECT_TRUE(IsValid(words));
    const std::string text = Text(words);
    // The newline in the pattern keeps a longer capability name that begins with Shader from being
    // counted.
    EXPECT_EQ(Count(text, "OpCapability Shader\n"), 1u) << text;
    EXPECT_EQ(Count(text, "OpCapability Int64\n"), 1u) << text;
    EXPECT_EQ(Count(text, "OpExtension \"SPV_KHR_storage_buffer_storage_class\""), 1u) << text;
    EXPECT_EQ(Count(text, "OpTypeInt 32 0"), 1u) << text;
    EXPECT_EQ(Count(text, "Binding 0"), 1u) << text;
    // Capabilities are expected in the order of their first request, and the constructor asked for
    // Shader before the test asked for Int64.
    EXPECT_LT(text.find("OpCapability Shader"), text.find("OpCapability Int64"));
}

TEST(ModuleBuilder, ForwardBranchToALaterLabelRuns) {
    // if (id < 8) out = 1 else out = 2, with both labels allocated before
    // the branch that names them and placed afterwards.
    ComputeModule c{0x10300};
    Module& m = c.m;
    // OpLabel only hands out an id; AddLabel with that id places the block. AddLabel without an
    // argument does both at once.
    const Id then_label = m.OpLabel();
    const Id else_label = m.OpLabel();
    const Id merge_label = m.OpLabel();
    m.AddLabel();
    const Id id = c.InvocationIndex();
    const Id condition = m.OpULessThan(m.TypeBool(), id, m.Constant(c.u32, 8u));
    // SPIR-V wants the merge instruction directly before the conditional branch, so nothing may be
    // emitted between these two calls.
    m.OpSelectionMerge(merge_label, spv::SelectionControlMask::MaskNone);
    m.OpBranchConditional(condition, then_label, else_label);
    m.AddLabel(then_label);
    c.Store(id, m.Constant(c.u32, 1u));
    m.OpBranch(merge_label);
    m.AddLabel(else_label);
    c.Store(id, m.Constant(c.u32, 2u));
    m.OpBranch(merge_label);
    m.AddLabel(merge_label);
    const std::vector<std::uint32_t> words = c.Finish(16);
    ASSERT_TRUE(IsValid(words));
    std::vector<std::uint32_t> expected(16, 2);
    // Invocations 0 to 7 take the then branch and store 1, while 8 to 15 keep the 2.
    std::fill(expected.begin(), expected.begin() + 8, 1);
    EXPECT_EQ(RunOnLavapipe(words, 16), expected);
}

TEST(ModuleBuilder, DeferredPhisArePatchedInCreationOrderOperandByOperand) {
    // A loop summing 0..id-1: the header's phis name the back edge's values,
    // which exist only after the phis. Patched at the end; the call order of
    // the callback is recorded.
    ComputeModule c{0x10300};
    Module& m = c.m;
    const Id entry = m.AddLabel();
    const Id id = c.InvocationIndex();
    const Id header = m.OpLabel();
    const Id body = m.OpLabel();
    const Id cont = m.OpLabel();
    const Id merge = m.OpLabel();
    m.OpBranch(header);
    m.AddLabel(header);
    // Only the predecessor blocks are given here; the values follow in PatchDeferredPhi. The next
    // line makes the same request through the overload taking a vector.
    const Id counter = m.DeferredOpPhi(c.u32, entry, cont);
    const Id sum = m.DeferredOpPhi(c.u32, std::vector<Id>{entry, cont});
    const Id bool_type = m.TypeBool();
    const Id more = m.OpULessThan(bool_type, counter, id);
    m.OpLoopMerge(merge, cont, spv::LoopControlMask::MaskNone);
    m.OpBranchConditional(more, body, merge);
    m.AddLabel(body);
    const Id next_sum = m.OpIAdd(c.u32, sum, counter);
    m.OpBranch(cont);
    m.AddLabel(cont);
    const Id next_counter = m.OpIAdd(c.u32, counter, m.Constant(c.u32, 1u));
    m.OpBranch(header);
    m.AddLabel(merge);
    // The header dominates the merge block, so its phi may be used here and holds the total at the
    // moment the loop was left.
    c.Store(id, sum);

    // One row for each phi in creation order, with columns in the order of the predecessors: the
    // value from entry, then the one from the continue block.
    const Id values[2][2]{{c.zero, next_counter}, {c.zero, next_sum}};
    std::vector<std::size_t> calls;
    // Operand 0 marks the start of the next phi, so the counter starts at -1 and the calls 0, 1,
    // 0, 1 read rows 0, 0, 1, 1.
    int phi = -1;
    m.PatchDeferredPhi([&](std::size_t index) {
        calls.push_back(index);
        if (index == 0) {
            ++phi;
        }
        return values[phi][index];
    });
    // The order itself is part of what is checked, because a callback that counts phis as this one
    // does would otherwise pick the wrong row.
    EXPECT_EQ(calls, (std::vector<std::size_t>{0, 1, 0, 1}));
    const std::vector<std::uint32_t> words = c.Finish(8);
    ASSERT_TRUE(IsValid(words));
    // Invocation 4 adds 0 + 1 + 2 + 3 = 6. Invocation 0 fails the first comparison and stores the
    // initial 0.
    EXPECT_EQ(RunOnLavapipe(words, 8), (std::vector<std::uint32_t>{0, 0, 1, 3, 6, 10, 15, 21}));
}

TEST(ModuleBuilder, ConstantsAreEncodedByTheirType) {
    ComputeModule c{0x10300};
    Module& m = c.m;
    // Integer and float types of a width other than 32 bits each need their capability, or the
    // module would not validate.
    m.AddCapability(spv::Capability::Int64);
    m.AddCapability(spv::Capability::Int16);
    m.AddCapability(spv::Capability::Float16);
    m.AddCapability(spv::Capability::Float64);
    m.AddCapability(spv::Capability::Int8);
    // The disassembler's text of each value (half floats in hexadecimal).
    struct Case {
        // The literal's C++ type need not match the constant's width. A 32-bit 7 is widened for a
        // 64-bit type, 0x1ffff keeps its low 16 bits and reads 65535, and an unsigned 0x3f800000
        // given to a 32-bit float is taken as its bit pattern, 1.0. For half floats, 65504 is the
        // largest finite value and 1/16777216 the smallest subnormal.
        Id type;
        Sirit::Literal value;
        const char* text;
    } cases[]{
        {m.TypeInt(64, false), std::uint64_t{0x123456789}, "4886718345"},
        {m.TypeInt(64, true), std::int64_t{-5}, "-5"},
        {m.TypeInt(64, false), std::uint32_t{7}, "7"},
        {m.TypeInt(16, true), std::int32_t{-2}, "-2"},
        {m.TypeInt(16, false), std::uint32_t{0x1ffff}, "65535"},
        {m.TypeInt(8, true), std::int32_t{-128}, "-128"},
        {m.TypeFloat(16), 1.5f, "0x1.8p+0"},
        {m.TypeFloat(16), 65504.0f, "0x1.ffcp+15"},
        {m.TypeFloat(16), 1.0 / 16777216.0, "0x1p-24"},
        {m.TypeFloat(32), -0.25f, "-0.25"},
        {m.TypeFloat(32), std::uint32_t{0x3f800000}, "1"},
        {m.TypeFloat(64), 0.1, "0.10000000000000001"},
    };
    std::vector<Id> ids;
    for (const Case& test : cases) {
        ids.push_back(m.Constant(test.type, test.value));
    }
    m.AddLabel();
    const std::vector<std::uint32_t> words = c.Finish(1);
    EXPECT_TRUE(IsValid(words));
    const std::string text = Text(words);
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        // The ids in the text are numeric, so the expected start of the line can be built from
        // them. It includes the type id, so a constant declared with another type is not found.
        const std::string line = "%" + std::to_string(ids[i].value) + " = OpConstant %" +
                                 std::to_string(cases[i].type.value) + " ";
        const std::size_t at = text.find(line);
        ASSERT_NE(at, std::string::npos) << line << "\n" << text;
        const std::string value = text.substr(at + line.size(), text.find('\n', at) - at - line.size());
        EXPECT_EQ(value, cases[i].text) << "case " << i;
    }
}

TEST(ModuleBuilder, RejectsMalformedRequests) {
    Module m{0x10300};
    const Id t_void = m.TypeVoid();
    EXPECT_THROW(m.Constant(t_void, 1u), std::invalid_argument);
    EXPECT_THROW(m.Constant(m.TypeInt(32, false), 1.0f), std::invalid_argument);
    // An instruction's word count is a 16-bit field, at most 65535, so a struct with 70000 members
    // cannot be encoded.
    const std::vector<Id> too_many(70000, m.TypeInt(32, false));
    EXPECT_THROW(m.TypeStruct(too_many), std::length_error);
    const Sirit::Literal one_literal[]{1u};
    // One case literal comes with no label, and a switch needs the two lists to pair up.
    EXPECT_THROW(m.OpSwitch(Id{1}, Id{2}, one_literal, {}), std::invalid_argument);
}

// A module using most of what the back end uses: names, member decorations,
// uniform blocks, GLSL.std.450, a loop with a phi, a switch, images.
std::vector<std::uint32_t> RichModule(std::uint32_t seed) {
    ComputeModule c{0x10300};
    Module& m = c.m;
    m.AddCapability(spv::Capability::ImageQuery);
    const Id f32 = m.TypeFloat(32);
    const Id image = m.TypeImage(f32, spv::Dim::Dim2D, 0, 0, 0, 1, spv::ImageFormat::Unknown);
    const Id sampled = m.TypeSampledImage(image);
    const Id texture = m.AddGlobalVariable(m.TypePointer(spv::StorageClass::UniformConstant, sampled),
                                           spv::StorageClass::UniformConstant);
    m.Decorate(texture, spv::Decoration::DescriptorSet, 0u);
    m.Decorate(texture, spv::Decoration::Binding, 1u);
    m.Name(texture, "cs_tex3_4c");
    const Id entry = m.AddLabel();
    const Id id = c.InvocationIndex();
    // The size query works on a plain image, so OpImage first takes it out of the sampled image
    // that was loaded. The capability added above is for this instruction.
    const Id size = m.OpImageQuerySizeLod(m.TypeVector(m.TypeInt(32, true), 2),
                                          m.OpImage(image, m.OpLoad(sampled, texture)), m.Constant(m.TypeInt(32, true), 0));
    const Id width = m.OpBitcast(c.u32, m.OpCompositeExtract(m.TypeInt(32, true), size, 0u));
    const Id clamped = m.OpUMin(c.u32, id, m.Constant(c.u32, seed));
    const Id a = m.OpSMax(c.u32, clamped, width);
    const Id case_a = m.OpLabel();
    const Id merge = m.OpLabel();
    m.OpSelectionMerge(merge, spv::SelectionControlMask::MaskNone);
    const Sirit::Literal literals[]{1u, 5u};
    // Both literals, 1 and 5, lead to case_a. Any other value takes the default, which is the
    // merge block itself.
    const Id labels[]{case_a, case_a};
    m.OpSwitch(a, merge, literals, labels);
    m.AddLabel(case_a);
    m.OpBranch(merge);
    m.AddLabel(merge);
    // The merge block has two predecessors, case_a and, through the switch's default, the entry
    // block. The phi needs one pair of value and block for each.
    const Id phi = m.OpPhi(c.u32, a, case_a, m.Constant(c.u32, seed + 1), entry);
    c.Store(id, phi);
    return c.Finish(4);
}

TEST(ModuleBuilder, DisassemblyReassemblesToTheSameWords) {
    const std::vector<std::uint32_t> words = RichModule(3);
    EXPECT_TRUE(IsValid(words));
    std::string diagnostics;
    // Ids are compared as well, so the words match only if assembling keeps the numeric ids of the
    // text.
    const std::vector<std::uint32_t> again =
        ShaderTest::Assemble(Text(words), "spv1.3", &diagnostics);
    ASSERT_EQ(again.size(), words.size()) << diagnostics;
    for (std::size_t i = 0; i < words.size(); ++i) {
        if (i != 2) {  // the generator word is the assembler's own
            EXPECT_EQ(again[i], words[i]) << "word " << i;
        }
    }
}

TEST(ModuleBuilder, ThreadsBuildTheSameModulesAsOneThread) {
    constexpr std::uint32_t kModules = 1000;
    std::vector<std::vector<std::uint32_t>> single(kModules);
    // The reference modules are all built before any thread starts. State shared between modules
    // in the builder could then show up as a difference from them.
    for (std::uint32_t i = 0; i < kModules; ++i) {
        single[i] = RichModule(i);
    }
    EXPECT_TRUE(IsValid(single[kModules - 1]));
    std::vector<std::vector<std::uint32_t>> first(kModules), second(kModules);
    // Both threads build the same seeds at once. Each writes only to its own vector, sized
    // beforehand, so the test needs no lock.
    std::thread a([&] {
        for (std::uint32_t i = 0; i < kModules; ++i) {
            first[i] = RichModule(i);
        }
    });
    std::thread b([&] {
        for (std::uint32_t i = 0; i < kModules; ++i) {
            second[i] = RichModule(i);
        }
    });
    a.join();
    b.join();
    EXPECT_EQ(first, single);
    EXPECT_EQ(second, single);
}

}  // namespace
