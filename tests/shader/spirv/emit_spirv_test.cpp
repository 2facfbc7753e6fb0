// The back end's driver and dispatch: entry point and modes, capabilities by
// version, loop safety counters (run on lavapipe), phis, aliases and the
// exact failure texts. Every module built here passes spirv-val.
#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

#include "common/settings.h"
#include "compute_harness.h"
#include "program_builder.h"
#include "spirv_text.h"
#include "shader_compiler/backend/spirv/emit_spirv_instructions.h"
#include "shader_compiler/exception.h"

namespace ShaderTest {
namespace {

using Shader::Stage;
using Shader::IR::Opcode;
using Shader::IR::Value;

::testing::AssertionResult IsValid(const std::vector<u32>& words, const std::string& env) {
    // The environment has to fit the module's SPIR-V version, which is why the tests that vary the
    // version pass the builder's TargetEnv.
    const ToolResult result = Validate(words, env);
    if (result.exit_code == 0) {
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure() << "spirv-val --target-env " << env << ":\n" << result.output;
}

std::string Text(const std::vector<u32>& words) {
    const ToolResult result = Disassemble(words);
    // EXPECT is used because gtest's fatal ASSERT macros do not compile in a function that returns
    // a value.
    EXPECT_EQ(result.exit_code, 0) << result.output;
    return result.output;
}

// The line of the disassembly that contains what.
std::string LineWith(const std::string& text, const std::string& what) {
    // The first match wins, and no match gives an empty string.
    for (const std::string& line : Lines(text)) {
        if (Has(line, what)) {
            return line;
        }
    }
    return {};
}

// The id of the Private variable initialised to the loop budget 8192.
std::string LoopCounterId(const std::string& text) {
    // The id of the constant is looked up first, then the Private variable that names it as
    // initialiser. An empty result means there is no counter, which the test with the checks
    // switched off relies on.
    const std::string budget = U32Constant(text, 8192);
    for (const auto& tokens : Instructions(text, {"*", "=", "OpVariable", "*", "Private", budget})) {
        return tokens[0];
    }
    return {};
}

TEST(EmitSPIRV, ComputeProgramGetsItsEntryPointModeAndCapabilities) {
    ProgramBuilder b;
    b.program.workgroup_size = {8, 4, 1};
    b.AddBlock(b.NewBlock());
    b.AddReturn();
    const std::vector<u32> words = b.Emit();
    ASSERT_TRUE(IsValid(words, b.TargetEnv()));
    // Word 0 is SPIR-V's magic number and word 1 holds the version, major above minor, so 0x10300
    // is version 1.3.
    EXPECT_EQ(words[0], 0x07230203u);
    EXPECT_EQ(words[1], 0x10300u);
    const std::string text = Text(words);
    EXPECT_EQ(Instructions(text, {"OpEntryPoint", "GLCompute", "*", "\"main\""}).size(), 1u) << text;
    EXPECT_TRUE(Has(text, "OpExecutionMode %") && Has(LineWith(text, "OpExecutionMode"), "LocalSize 8 4 1"))
        << text;
    // The newline in the search string ends the name, so "Shader" cannot be satisfied by a longer
    // capability such as ShaderNonUniform.
    for (const char* capability : {"Shader", "ImageGatherExtended", "ImageQuery", "SampledBuffer"}) {
        EXPECT_TRUE(Has(text, std::string("OpCapability ") + capability + "\n")) << capability;
    }
    ComputeJob job(ComputeDevice::Get());
    // There is no output to compare; the dispatch is there to show that the device can run the
    // module.
    job.Dispatch(words, 1);
}

TEST(EmitSPIRV, LoopCounterJoinsTheInterfaceFromVersion14) {
    // From SPIR-V 1.4 on, an entry point lists the global variables it uses, whatever their
    // storage class; before that it lists inputs and outputs. The Private counter therefore has to
    // appear in the list from 0x10400.
    const struct {
        u32 version;
        bool listed;
    } cases[]{{0x10300, false}, {0x10400, true}, {0x10600, true}};
    for (const auto& test : cases) {
        ProgramBuilder b(Stage::Compute, test.version);
        b.AddBlock(b.NewBlock());
        b.AddLoop(true);
        b.AddReturn();
        const std::vector<u32> words = b.Emit();
        ASSERT_TRUE(IsValid(words, b.TargetEnv())) << std::hex << test.version;
        const std::string text = Text(words);
        const std::string counter = LoopCounterId(text);
        ASSERT_FALSE(counter.empty()) << text;
        const std::string entry = LineWith(text, "OpEntryPoint");
        const std::vector<std::string> tokens = Tokens(entry);
        // Whole tokens are compared, since a substring search for %1 would also hit %12.
        EXPECT_EQ(std::find(tokens.begin(), tokens.end(), counter) != tokens.end(), test.listed) << entry;
        // The counter's test is joined with the loop's own condition, so that either a spent
        // budget or a false condition can end the loop.
        EXPECT_TRUE(Has(text, "OpSGreaterThanEqual") && Has(text, "OpLogicalAnd")) << text;
    }
}

TEST(EmitSPIRV, LoopsKeepTheirConditionWhenTheSafetyChecksAreOff) {
    Settings::values.disable_shader_loop_safety_checks.SetValue(true);
    ProgramBuilder b;
    b.AddBlock(b.NewBlock());
    b.AddLoop(true);
    b.AddReturn();
    const std::vector<u32> words = b.Emit();
    // The setting is global to the process, so it is put back before the first ASSERT, which could
    // leave the function early and carry the change into later tests.
    Settings::values.disable_shader_loop_safety_checks.SetValue(false);
    ASSERT_TRUE(IsValid(words, b.TargetEnv()));
    const std::string text = Text(words);
    EXPECT_TRUE(LoopCounterId(text).empty()) << text;
    EXPECT_TRUE(Instructions(text, {"*", "=", "OpVariable", "*", "Private"}).empty()) << text;
}

// Adds a storage buffer at binding 0 to the disassembly and stores the loop
// counter's final value into it after the loop.
std::string StoreCounterAfterLoop(const std::string& text, const std::string& counter) {
    const std::string u32_type = Results(text, {"OpTypeInt", "32", "0"}).at(0);
    const std::string zero = U32Constant(text, 0);
    // The ids %900 to %906 written here must be unused in the module being edited, or the same id
    // would be defined twice.
    const std::string decorations = "OpDecorate %900 DescriptorSet 0\nOpDecorate %900 Binding 0\n"
                                    "OpDecorate %901 Block\nOpMemberDecorate %901 0 Offset 0\n";
    const std::string declarations = "%901 = OpTypeStruct " + u32_type + "\n%902 = OpTypePointer StorageBuffer %901\n" +
                                     "%900 = OpVariable %902 StorageBuffer\n%903 = OpTypePointer StorageBuffer " +
                                     u32_type + "\n";
    const std::string store = "%905 = OpLoad " + u32_type + " " + counter + "\n%906 = OpAccessChain %903 %900 " +
                              zero + "\nOpStore %906 %905\n";
    std::string result = text;
    // SPIR-V fixes the order of sections: decorations stand before types, and types and global
    // variables before functions. Each position is searched for after the previous insertion,
    // because that insertion moved the text behind it.
    const size_t first_type = result.find(LineWith(result, "= OpType"));
    result.insert(first_type, decorations);
    const size_t function = result.find(LineWith(result, "= OpFunction "));
    result.insert(function, declarations);
    // Searching from the back takes the last return, so the store runs once the loop has finished
    // and the counter holds its final value.
    const size_t ret = result.rfind(LineWith(result, "OpReturn"));
    result.insert(ret, store);
    return result;
}

TEST(EmitSPIRV, LoopWhoseConditionStaysTrueEndsAfter8192BackEdgesOnLavapipe) {
    ProgramBuilder b;
    b.AddBlock(b.NewBlock());
    b.AddLoop(true);
    b.AddReturn();
    const std::vector<u32> words = b.Emit();
    ASSERT_TRUE(IsValid(words, b.TargetEnv()));
    const std::string text = Text(words);
    const std::string counter = LoopCounterId(text);
    ASSERT_FALSE(counter.empty()) << text;
    std::string diagnostics;
    // A Private variable cannot be read from outside the shader, so the disassembly is edited to
    // copy the counter into a buffer and then assembled again.
    const std::vector<u32> instrumented = Assemble(StoreCounterAfterLoop(text, counter), "vulkan1.1", &diagnostics);
    ASSERT_FALSE(instrumented.empty()) << diagnostics;
    ASSERT_TRUE(IsValid(instrumented, "vulkan1.1"));
    ComputeJob job(ComputeDevice::Get());
    // The start value differs from the expected 0xffffffff, so a shader that does not reach its
    // store is noticed.
    const std::vector<u32> initial{12345};
    const size_t out = job.AddStorageBuffer(0, std::as_bytes(std::span{initial}));
    job.Dispatch(instrumented, 1);
    // 8192 decrements took the back edge; the 8193rd gave -1 and left.
    EXPECT_EQ(job.ReadAs<u32>(out), std::vector<u32>{0xffffffffu});
}

TEST(EmitSPIRV, ExtensionsFollowTheVersionForDemoteAndDescriptorIndexing) {
    // Descriptor indexing became part of core SPIR-V in 1.5 and demotion in 1.6, so at 0x10600 the
    // capabilities stay while the extension lines go.
    const struct {
        u32 version;
        bool demote_extension;
        bool indexing_extension;
    } cases[]{{0x10300, true, true}, {0x10400, true, true}, {0x10600, false, false}};
    for (const auto& test : cases) {
        ProgramBuilder b(Stage::Fragment, test.version);
        // Demotion is requested by the program and offered by the profile; for descriptor indexing
        // this test sets the profile flag alone and still expects the capability.
        b.program.info.uses_demote_to_helper = true;
        b.profile.has_demote_to_helper = true;
        b.profile.has_descriptor_indexing = true;
        b.AddBlock(b.NewBlock());
        b.AddReturn();
        const std::vector<u32> words = b.Emit();
        ASSERT_TRUE(IsValid(words, b.TargetEnv())) << std::hex << test.version;
        const std::string text = Text(words);
        EXPECT_TRUE(Has(text, "OpCapability DemoteToHelperInvocation")) << text;
        EXPECT_EQ(Has(text, "SPV_EXT_demote_to_helper_invocation"), test.demote_extension) << text;
        EXPECT_TRUE(Has(text, "OpCapability ShaderNonUniform")) << text;
        EXPECT_EQ(Has(text, "SPV_EXT_descriptor_indexing"), test.indexing_extension) << text;
    }
}

TEST(EmitSPIRV, StageExecutionModes) {
    {
        ProgramBuilder b(Stage::Fragment);
        b.runtime_info.early_fragment_tests = true;
        b.program.info.writes_frag_depth = true;
        b.AddBlock(b.NewBlock());
        b.AddReturn();
        const std::string text = Text(b.Emit());
        for (const char* mode : {"OriginUpperLeft", "DepthReplacing", "EarlyFragmentTests"}) {
            EXPECT_TRUE(Has(text, mode)) << mode << "\n" << text;
        }
    }
    {
        // Output topology 2 and input topology 5 name no mode.
        ProgramBuilder b(Stage::Geometry);
        b.program.output_topology = static_cast<Shader::OutputTopology>(2);
        b.runtime_info.geometry_input = static_cast<Shader::InputTopology>(5);
        b.program.output_vertices = 3;
        b.program.invocations = 1;
        b.AddBlock(b.NewBlock());
        b.AddReturn();
        const std::string text = Text(b.Emit());
        EXPECT_FALSE(Has(text, "OutputPoints") || Has(text, "OutputLineStrip") || Has(text, "OutputTriangleStrip"))
            << text;
        // The mode for triangle input is plain "Triangles"; the leading space holds the match to
        // the start of a word.
        EXPECT_FALSE(Has(text, "InputPoints") || Has(text, "InputLines") || Has(text, " Triangles")) << text;
        EXPECT_TRUE(Has(text, "OutputVertices 3") && Has(text, "Invocations 1")) << text;
    }
    {
        ProgramBuilder b(Stage::TessellationEval);
        b.runtime_info.tess_domain = Shader::TessPrimitive::Quads;
        b.runtime_info.tess_partitioning = Shader::TessSpacing::FractionalOdd;
        b.runtime_info.tess_cw = true;
        b.AddBlock(b.NewBlock());
        b.AddReturn();
        const std::vector<u32> words = b.Emit();
        EXPECT_TRUE(IsValid(words, b.TargetEnv()));
        const std::string text = Text(words);
        for (const char* mode : {"Quads", "SpacingFractionalOdd", "VertexOrderCw"}) {
            EXPECT_TRUE(Has(text, mode)) << mode << "\n" << text;
        }
    }
}

TEST(EmitSPIRV, FloatControlsDeclareNeitherModeWhenFlushAndPreserveAreBothAsked) {
    ProgramBuilder b;
    b.profile.has_float_controls = true;
    // The profile offers both denormal modes, so their absence below has to come from the program
    // asking for the two together. SPIR-V does not allow both for the same width.
    b.profile.has_fp32_denorm_flush = true;
    b.profile.has_fp32_denorm_preserve = true;
    b.profile.has_fp32_signed_zero_nan_preserve = true;
    b.program.info.uses_fp32_denorm_flush = true;
    b.program.info.uses_fp32_denorm_preserve = true;
    b.AddBlock(b.NewBlock());
    b.AddReturn();
    const std::vector<u32> words = b.Emit();
    ASSERT_TRUE(IsValid(words, b.TargetEnv()));
    const std::string text = Text(words);
    EXPECT_TRUE(Has(text, "SPV_KHR_float_controls")) << text;
    EXPECT_FALSE(Has(text, "DenormFlushToZero") || Has(text, "DenormPreserve")) << text;
    // The signed-zero mode has no part in the denormal conflict and still has to appear.
    EXPECT_TRUE(Has(text, "SignedZeroInfNanPreserve 32")) << text;
}

TEST(EmitSPIRV, SkippedHalfFloatControlsDeclareNoSignedZeroModeOfAnyWidth) {
    for (const bool skip : {false, true}) {
        ProgramBuilder b;
        b.profile.has_float_controls = true;
        b.profile.has_fp16_signed_zero_nan_preserve = true;
        b.profile.has_fp32_signed_zero_nan_preserve = true;
        // The flag is named for 16 bits, yet the expectations below require the 32-bit mode to go
        // with it, even though the profile supports that mode.
        b.profile.skip_fp16_float_controls = skip;
        b.program.info.uses_fp16 = true;
        b.AddBlock(b.NewBlock());
        b.AddReturn();
        const std::vector<u32> words = b.Emit();
        ASSERT_TRUE(IsValid(words, b.TargetEnv()));
        const std::string text = Text(words);
        EXPECT_EQ(Has(text, "SignedZeroInfNanPreserve 16"), !skip) << text;
        EXPECT_EQ(Has(text, "SignedZeroInfNanPreserve 32"), !skip) << text;
    }
}

TEST(EmitSPIRV, BranchesBetweenBlocksAndAfterReturningBodies) {
    // Two blocks in a row fall through; an If whose body returns is closed
    // by an EndIf that emits nothing.
    ProgramBuilder b;
    Shader::IR::Block* const first = b.NewBlock();
    Shader::IR::Block* const second = b.NewBlock();
    Shader::IR::Block* const body = b.NewBlock();
    Shader::IR::Block* const merge = b.NewBlock();
    b.AddBlock(first);
    b.AddBlock(second);
    Node::Data if_data{};
    if_data.if_node = {Shader::IR::U1{Value{true}}, body, merge};
    b.AddNode(NodeType::If, if_data);
    b.AddBlock(body);
    // The body already ends in a return. A SPIR-V block has exactly one terminator, so the EndIf
    // that follows must not add a branch to merge.
    b.AddReturn();
    Node::Data end_if{};
    end_if.end_if = {merge};
    b.AddNode(NodeType::EndIf, end_if);
    b.AddBlock(merge);
    b.AddReturn();
    const std::vector<u32> words = b.Emit();
    ASSERT_TRUE(IsValid(words, b.TargetEnv()));
    const std::string text = Text(words);
    // SPIR-V has no implicit fall-through, so the first block must end in a branch to the second.
    // The label id is read from the block after Emit has assigned it, and the newline keeps %5
    // from matching %51.
    EXPECT_TRUE(Has(text, "OpBranch %" + std::to_string(second->Definition<Sirit::Id>().value) + "\n")) << text;
}

TEST(EmitSPIRV, PhiWith33OperandsAndItsIdentityValidate) {
    // 32 blocks break out of a loop and the continue block leaves it too:
    // the merge block's phi has 33 predecessors.
    ProgramBuilder b;
    b.AddBlock(b.NewBlock());
    Shader::IR::Block* const header = b.NewBlock();
    std::vector<Shader::IR::Block*> breaks;
    for (int i = 0; i < 32; ++i) {
        breaks.push_back(b.NewBlock());
    }
    Shader::IR::Block* const continue_block = b.NewBlock();
    Shader::IR::Block* const merge = b.NewBlock();
    b.AddBlock(header);
    Node::Data loop{};
    loop.loop = {breaks[0], continue_block, merge};
    b.AddNode(NodeType::Loop, loop);
    for (size_t i = 0; i < breaks.size(); ++i) {
        b.AddBlock(breaks[i]);
        Node::Data break_data{};
        // A break goes either to merge or on to the next break block. The last one, i = 31, has no
        // successor in the list and goes on to the continue block. The conditions do not matter
        // for the result, as the module is validated but not run.
        break_data.break_node = {Shader::IR::U1{Value{(i % 2) == 0}}, merge,
                                 i + 1 < breaks.size() ? breaks[i + 1] : continue_block};
        b.AddNode(NodeType::Break, break_data);
    }
    b.AddBlock(continue_block);
    Node::Data repeat{};
    repeat.repeat = {Shader::IR::U1{Value{false}}, header, merge};
    b.AddNode(NodeType::Repeat, repeat);
    b.AddBlock(merge);
    b.AddReturn();

    Shader::IR::Inst* const phi = &*merge->PrependNewInst(merge->end(), Opcode::Phi);
    // The phi carries its result type in its flags, so they must be set before emission; the
    // emitter refuses some types, as the U64 case in FailureTexts shows.
    phi->SetFlags(Shader::IR::Type::U32);
    for (size_t i = 0; i < breaks.size(); ++i) {
        // The phi needs one operand for each predecessor of merge: 100 to 131 from the break
        // blocks, then 7 from the continue block.
        phi->AddPhiOperand(breaks[i], Value{static_cast<u32>(100 + i)});
    }
    phi->AddPhiOperand(continue_block, Value{7u});
    merge->AppendNewInst(Opcode::Identity, {Value{phi}});
    Shader::IR::Inst* const identity = &merge->back();

    const std::vector<u32> words = b.Emit();
    ASSERT_TRUE(IsValid(words, b.TargetEnv()));
    const std::string text = Text(words);
    const std::string phi_line = LineWith(text, "OpPhi");
    // The line holds the result id and the type id, then a value and a label for each predecessor:
    // 2 + 66 = 68 percent signs.
    EXPECT_EQ(std::count(phi_line.begin(), phi_line.end(), '%'), 2 + 2 * 33) << phi_line;
    // The identity gets no value of its own: it has to share the id of the phi it refers to.
    EXPECT_EQ(identity->Definition<Sirit::Id>(), phi->Definition<Sirit::Id>());
}

// A program with a loop and a storage buffer, varied by seed.
std::vector<u32> EmitSeededProgram(u32 seed) {
    // The seed changes the version, sizes, descriptor offset and loop condition, so a mix-up
    // between threads would show in the words. Seed 3, for example, gives version 1.4, a workgroup
    // of 4, 12 bytes of shared memory and a loop whose condition is true.
    ProgramBuilder b(Stage::Compute, seed % 2 ? 0x10400 : 0x10300);
    b.program.workgroup_size = {seed % 64 + 1, 1, 1};
    b.program.info.storage_descriptors.push_back({.cbuf_index = 0, .cbuf_offset = seed * 16, .count = 1,
                                                  .is_written = true});
    b.program.info.storage_access_types = Shader::IR::Type::U32;
    b.program.shared_memory_size = seed * 4;
    b.AddBlock(b.NewBlock());
    b.AddLoop(seed % 3 == 0);
    b.AddReturn();
    return b.Emit();
}

TEST(EmitSPIRV, ThreadsEmitTheSameModulesAsOneThread) {
    constexpr u32 kPrograms = 200;
    std::vector<std::vector<u32>> single(kPrograms), first(kPrograms), second(kPrograms);
    for (u32 i = 0; i < kPrograms; ++i) {
        single[i] = EmitSeededProgram(i);
    }
    // The last seed, 199, is odd, so its module has version 1.4 and needs this environment.
    EXPECT_TRUE(IsValid(single[kPrograms - 1], "vulkan1.1spv1.4"));
    // Each thread fills a vector of its own that was sized beforehand, so the test's own data is
    // not contended. A difference from the single-threaded words would point to state shared
    // inside the emitter.
    std::thread a([&] {
        for (u32 i = 0; i < kPrograms; ++i) {
            first[i] = EmitSeededProgram(i);
        }
    });
    std::thread b([&] {
        for (u32 i = 0; i < kPrograms; ++i) {
            second[i] = EmitSeededProgram(i);
        }
    });
    // Both threads must have finished before their vectors are read for the comparison.
    a.join();
    b.join();
    EXPECT_EQ(first, single);
    EXPECT_EQ(second, single);
}

// The exact text a failing translation throws.
template <typename Build>
std::string FailureOf(Build build) {
    // Exceptions of other types are not caught here and reach gtest as failures. When nothing is
    // thrown, the fallback text turns up in the string comparison.
    try {
        build();
    } catch (const Shader::Exception& exception) {
        return exception.what();
    }
    return "(no exception)";
}

TEST(EmitSPIRV, FailureTexts) {
    const auto program_with = [](Opcode op, std::initializer_list<Value> args = {}) {
        // Copying an initializer_list does not copy its elements, so the returned lambda must run
        // within the full expression that made it, as the calls below do.
        return [op, args] {
            ProgramBuilder b;
            Shader::IR::Block* const block = b.NewBlock();
            block->AppendNewInst(op, args);
            b.AddBlock(block);
            b.AddReturn();
            (void)b.Emit();
        };
    };
    EXPECT_EQ(FailureOf([] {
                  ProgramBuilder b(Stage::VertexA);
                  b.AddBlock(b.NewBlock());
                  b.AddReturn();
                  (void)b.Emit();
              }),
              "Stage 6 is not implemented");
    EXPECT_EQ(FailureOf([] {
                  ProgramBuilder b(Stage::TessellationEval);
                  // The cast passes a value the emitter must refuse, and the number itself has to
                  // reach the message; the spacing case below works the same way.
                  b.runtime_info.tess_domain = static_cast<Shader::TessPrimitive>(3);
                  b.AddBlock(b.NewBlock());
                  b.AddReturn();
                  (void)b.Emit();
              }),
              "Tessellation primitive 3");
    EXPECT_EQ(FailureOf([] {
                  ProgramBuilder b(Stage::TessellationEval);
                  b.runtime_info.tess_partitioning = static_cast<Shader::TessSpacing>(3);
                  b.AddBlock(b.NewBlock());
                  b.AddReturn();
                  (void)b.Emit();
              }),
              "Tessellation spacing 3");
    EXPECT_EQ(FailureOf([] {
                  ProgramBuilder b;
                  // The context is built by hand and EmitInst is called directly, so the opcode is
                  // rejected without a block or a return node being involved.
                  Shader::Backend::SPIRV::EmitContext ctx{b.profile, b.runtime_info, b.program, b.bindings};
                  Shader::IR::Inst* const inst = b.inst_pool.Create(static_cast<Opcode>(999), 0u);
                  Shader::Backend::SPIRV::EmitInst(ctx, inst);
              }),
              "Invalid opcode 999");
    EXPECT_EQ(FailureOf([] {
                  ProgramBuilder b;
                  Shader::IR::Block* const block = b.NewBlock();
                  Shader::IR::Inst* const phi = &*block->PrependNewInst(block->end(), Opcode::Phi);
                  // The phi has no operands, so its type alone has to cause the failure.
                  phi->SetFlags(Shader::IR::Type::U64);
                  b.AddBlock(block);
                  b.AddReturn();
                  (void)b.Emit();
              }),
              "Phi node type U64 is not implemented");
    EXPECT_EQ(FailureOf(program_with(Opcode::Join)), "Join shouldn't be emitted is not implemented");
    EXPECT_EQ(FailureOf(program_with(Opcode::GetCarryFromOp, {Value{1u}})), "Unreachable instruction");
    EXPECT_EQ(FailureOf(program_with(Opcode::GlobalAtomicIAdd32, {Value{u64{0}}, Value{1u}})),
              "SPIR-V Instruction is not implemented");
    EXPECT_EQ(FailureOf(program_with(Opcode::UndefU8)), "SPIR-V Instruction is not implemented");
    EXPECT_EQ(FailureOf([] {
                  // The identity's value comes from an instruction emitted later.
                  ProgramBuilder b;
                  Shader::IR::Block* const first = b.NewBlock();
                  Shader::IR::Block* const second = b.NewBlock();
                  // This instruction is added first so that front() has something to refer to, but
                  // its block comes second in the program, which leaves the identity without an id
                  // to take.
                  second->AppendNewInst(Opcode::ConditionRef, {Value{true}});
                  first->AppendNewInst(Opcode::Identity, {Value{&second->front()}});
                  b.AddBlock(first);
                  b.AddBlock(second);
                  b.AddReturn();
                  (void)b.Emit();
              }),
              "Forward identity declaration is not implemented");
    EXPECT_EQ(FailureOf([] {
                  ProgramBuilder b;
                  Shader::Backend::SPIRV::EmitContext ctx{b.profile, b.runtime_info, b.program, b.bindings};
                  (void)ctx.Def(Value{u16{5}});
              }),
              "Immediate type U16 is not implemented");
    EXPECT_EQ(FailureOf([] {
                  ProgramBuilder b;
                  // The program does not declare 64-bit integers, so the message names the
                  // program's missing use of the type, whereas U16 above is refused as an
                  // immediate type.
                  Shader::Backend::SPIRV::EmitContext ctx{b.profile, b.runtime_info, b.program, b.bindings};
                  (void)ctx.Def(Value{u64{5}});
              }),
              "Immediate of type U64 in a program that does not use the type");
}

TEST(EmitContext, BitOffsetsOfImmediateByteOffsets) {
    ProgramBuilder b;
    Shader::Backend::SPIRV::EmitContext ctx{b.profile, b.runtime_info, b.program, b.bindings};
    // A byte's field follows from the low two bits of its offset, (7 & 3) * 8 = 24. A half uses
    // bit 1 alone, so 6 gives (6 & 2) * 8 = 16 and the odd offset 5 gives (5 & 2) * 8 = 0.
    const struct {
        bool half;
        u32 offset;
        u32 bits;
    } cases[]{{false, 7, 24}, {false, 4, 0}, {false, 1, 8}, {true, 6, 16}, {true, 5, 0}, {true, 2, 16}};
    for (const auto& test : cases) {
        const Sirit::Id id = test.half ? ctx.BitOffset16(Value{test.offset}) : ctx.BitOffset8(Value{test.offset});
        // Ids are compared here, not values, so the check relies on the context returning the same
        // id for equal constants.
        EXPECT_EQ(id, ctx.Const(test.bits)) << test.half << " " << test.offset;
    }
    // Immediates stand for constants.
    EXPECT_EQ(ctx.Def(Value{true}), ctx.c_true);
    EXPECT_EQ(ctx.Def(Value{3.5f}), ctx.Constant(ctx.F32[1], 3.5f));
}

}  // namespace
}  // namespace ShaderTest
