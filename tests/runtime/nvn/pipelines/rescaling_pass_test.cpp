// The layer's rescaling pass on IR fixtures run by the IR interpreter: the
// scale code N from the top texture-mask bits, fetch coordinates and
// offsets, size queries, each stage's slot range, and the switch; and the
// translated compute programs run on lavapipe through the shader harness
// (texels that encode their coordinates, the mask bits as push constants).
#include <gtest/gtest.h>

#include <bit>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <sys/wait.h>

#include "../bench.h"
#include "compute_harness.h"
#include "ir_interpreter.h"
#include "nvn/pipelines/rescaling_pass.h"
#include "pass_test_support.h"
#include "shader_compiler/backend/spirv/emit_spirv.h"
#include "shader_compiler/profile.h"
#include "shader_compiler/runtime_info.h"
#include "spirv_tools.h"
#include "shader_compiler/frontend/ir/ir_emitter.h"
#include "shader_compiler/frontend/ir/modifiers.h"
#include "shader_compiler/ir_opt/passes.h"
#include "structured_builder.h"

namespace {

using namespace Shader;
using Shader::Test::CountOpcode;
using Shader::Test::Interpreter;
using Shader::Test::StructuredBuilder;

// A texel fetch of (x, y) + (dx, dy) at level 0 of the slot.
IR::Value FetchOnly(IR::IREmitter& ir, u32 slot, TextureType type, u32 x, u32 y, u32 dx, u32 dy) {
    // The slot and type travel in the instruction's 32-bit flags, which is why the struct is
    // bit-cast when the instruction is made. Fields not set here stay zero.
    IR::TextureInstInfo info{};
    info.descriptor_slot = slot;
    info.texture_type = static_cast<u32>(type);
    IR::Block& block = *ir.block;
    const IR::Value coords = ir.CompositeConstruct(ir.Imm32(x), ir.Imm32(y));
    const IR::Value offset = ir.CompositeConstruct(ir.Imm32(dx), ir.Imm32(dy));
    // Inserting before block.end() appends to the block. The instruction is made directly by its
    // opcode, with the slot already in its flags, so the pass meets it in the form it rewrites.
    return IR::Value{&*block.PrependNewInst(block.end(), IR::Opcode::ImageFetch,
                                            {ir.Imm32(0u), coords, offset, ir.Imm32(0u), IR::Value{}},
                                            std::bit_cast<u32>(info))};
}

IR::Value Fetch(IR::IREmitter& ir, u32 slot, TextureType type, u32 x, u32 y, u32 dx, u32 dy) {
    const IR::Value texel = FetchOnly(ir, slot, type, x, y, dx, dy);
    // Used, so that the pass's dead-code sweep keeps it.
    ir.SetAttribute(IR::GenericAttribute(0, 0), IR::F32{ir.CompositeExtract(texel, 0)}, ir.Imm32(0u));
    return texel;
}

// The mask bits that encode N for a stage whose texture base is `base`, as
// the IR asks for them (the back end adds the base).
std::set<u32> ScaleBits(u32 n, u32 base) {
    // Bit i of N sits at mask bit 124 + i. With N = 8 only bit 3 is set: a stage of base 0 asks
    // for bit 127, while the vertex stage, whose base is 64, asks for 127 - 64 = 63. N = 0 gives
    // an empty set.
    std::set<u32> bits;
    for (u32 i = 0; i < 4; ++i) {
        if ((n >> i & 1) != 0) bits.insert(124 + i - base);
    }
    return bits;
}

// Runs the fetch program with the slot scaled (or not) and N; the first
// event ("ImageFetch slot (x,y) (dx,dy)").
std::string RunFetch(Stage stage, u32 slot, bool scaled, u32 n, u32 x, u32 y, u32 dx, u32 dy,
                     TextureType type = TextureType::Tex2D) {
    StructuredBuilder b;
    IR::IREmitter ir{b.Emit()};
    static_cast<void>(Fetch(ir, slot, type, x, y, dx, dy));
    b.Return();
    IR::Program& program = b.Finish();
    // Set before the pass runs, because the pass takes the slot range and the kind of rewrite from
    // the stage.
    program.stage = stage;
    rt::nvn::RescalingPass(program);
    // Checks that the rewritten program is still well formed before it is interpreted, so a badly
    // typed argument shows up here and not as an odd event.
    Optimization::VerificationPass(program);
    Interpreter interp{program};
    interp.scaled_textures = ScaleBits(n, rt::nvn::RescaleRangeOf(stage).texture_base);
    // The slot goes in without the base, since the IR names textures by their slot within the
    // stage. Only N's bits, which have fixed places in the whole mask, need the subtraction.
    if (scaled) interp.scaled_textures.insert(slot);
    interp.Run();
    // An empty string, when no fetch was recorded, turns a lost fetch into an ordinary mismatch in
    // the caller.
    return interp.events.empty() ? "" : interp.events.front();
}

TEST(LayerRescaling, FetchesFollowTheScaleCode) {
    // The offset -1 in two's complement. The interpreter prints words unsigned, so the expected
    // texts hold 4294967295 for -1 and 4294967294 for -2.
    const u32 minus_one = 0xFFFFFFFF;
    struct Row {
        const char* what;
        Stage stage;
        u32 slot;
        bool scaled;
        u32 n;
        TextureType type;
        std::string expected;
    };
    // The scale is N / 4, applied to coordinates and offsets and rounded down. For N = 6, (10,3)
    // becomes (15, 4.5), read as (15,4), and the offset -1 becomes -1.5, read as -2; rounding
    // toward zero would give -1. Slots 123 and 31 are the last ones in the compute and vertex
    // ranges, so they must still be scaled.
    const Row rows[] = {
        {"N 8 doubles", Stage::Compute, 3, true, 8, TextureType::Tex2D, "ImageFetch 3 (20,6) (" + std::to_string(0xFFFFFFFEu) + ",0)"},
        {"N 0 counts as 4", Stage::Compute, 3, true, 0, TextureType::Tex2D, "ImageFetch 3 (10,3) (" + std::to_string(minus_one) + ",0)"},
        {"N 6 is 1.5x", Stage::Compute, 3, true, 6, TextureType::Tex2D, "ImageFetch 3 (15,4) (" + std::to_string(0xFFFFFFFEu) + ",0)"},
        {"an unscaled slot", Stage::Compute, 3, false, 8, TextureType::Tex2D, "ImageFetch 3 (10,3) (" + std::to_string(minus_one) + ",0)"},
        {"3D is never rewritten", Stage::Compute, 3, true, 8, TextureType::Tex3D, "ImageFetch 3 (10,3) (" + std::to_string(minus_one) + ",0)"},
        {"compute slot 123", Stage::Compute, 123, true, 8, TextureType::Tex2D, "ImageFetch 123 (20,6) (" + std::to_string(0xFFFFFFFEu) + ",0)"},
        {"vertex slot 31", Stage::VertexB, 31, true, 8, TextureType::Tex2D, "ImageFetch 31 (20,6) (" + std::to_string(0xFFFFFFFEu) + ",0)"},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(RunFetch(row.stage, row.slot, row.scaled, row.n, 10, 3, minus_one, 0, row.type), row.expected)
            << row.what;
    }
}

TEST(LayerRescaling, FragmentsReadTheTexelTheyCover) {
    // At N = 8 (2x) and fragment (21.5, 9.0): x = 10 * 2 + (21.5 - 2 * floor(10.75)) = 21.5,
    // y = 4 * 2 + (9 - 2 * floor(4.5)) = 9.
    for (const bool scaled : {true, false}) {
        // The program is built anew for each case, because the pass changes it in place.
        StructuredBuilder b;
        IR::IREmitter ir{b.Emit()};
        static_cast<void>(Fetch(ir, 3, TextureType::Tex2D, 10, 4, 0, 0));
        b.Return();
        IR::Program& program = b.Finish();
        program.stage = Stage::Fragment;
        rt::nvn::RescalingPass(program);
        // The fixture never reads the position itself. The pass adds the read, so it must also
        // record the load in the program's info.
        EXPECT_TRUE(program.info.attribute_loads[IR::Attribute::PositionX]);
        Interpreter interp{program};
        // Attributes are keyed by their index: 28 is position x and 29 is position y. The values
        // are float bits.
        interp.input_attributes = {{{28, 0}, std::bit_cast<u32>(21.5f)}, {{29, 0}, std::bit_cast<u32>(9.0f)}};
        interp.scaled_textures = ScaleBits(8, 0);
        if (scaled) interp.scaled_textures.insert(3);
        interp.Run();
        ASSERT_FALSE(interp.events.empty());
        // The coordinate 21.5 is cut to 21. Plain doubling would give (20,8), so the result (21,9)
        // proves that the remainder of the fragment's position was added. An unscaled slot keeps
        // (10,4) even though the same positions are supplied.
        EXPECT_EQ(interp.events.front(), scaled ? "ImageFetch 3 (21,9) (0,0)" : "ImageFetch 3 (10,4) (0,0)");
    }
}

TEST(LayerRescaling, PositionsAndPointSizes) {
    // The three stages separate the two rules: a position read is scaled in the fragment stage
    // only, and a written point size in both graphics stages but not in compute.
    for (const Stage stage : {Stage::Fragment, Stage::VertexB, Stage::Compute}) {
        StructuredBuilder b;
        IR::IREmitter ir{b.Emit()};
        ir.SetAttribute(IR::Attribute::Generic0X, ir.GetAttribute(IR::Attribute::PositionX), ir.Imm32(0u));
        ir.SetAttribute(IR::Attribute::PointSize, ir.Imm32(4.0f), ir.Imm32(0u));
        b.Return();
        IR::Program& program = b.Finish();
        program.stage = stage;
        rt::nvn::RescalingPass(program);
        // Must be set when the pass has added a use of the resolution factor, and stay clear for
        // compute, where neither access is rewritten.
        EXPECT_EQ(program.info.uses_rescaling_input, stage != Stage::Compute);
        Interpreter interp{program};
        interp.input_attributes = {{{28, 0}, std::bit_cast<u32>(21.5f)}};
        interp.invocation.resolution_down_factor = 0.5f;
        interp.Run();
        // With a down factor of 0.5 the fragment reads 21.5 * 0.5 = 10.75, back in unscaled
        // coordinates. The point size goes the other way: 4 / 0.5 = 8.
        EXPECT_EQ(std::bit_cast<f32>(interp.output_attributes.at({32, 0})), stage == Stage::Fragment ? 10.75f : 21.5f);
        EXPECT_EQ(std::bit_cast<f32>(interp.output_attributes.at({27, 0})), stage == Stage::Compute ? 4.0f : 8.0f);
    }
}

TEST(LayerRescaling, ShuffledPositionsAreScaledAfterTheShuffleAndStayUnsigned) {
    StructuredBuilder b;
    IR::IREmitter ir{b.Emit()};
    const IR::F32 x{ir.GetAttribute(IR::Attribute::PositionX)};
    // Kept before the pass runs, because the pass redirects uses, and the check on the flags below
    // needs the original read instruction.
    IR::Inst* const position_read = x.InstRecursive();
    // The shuffle works on integers, so the position reaches it as a bit cast and its result is
    // cast back to float. The pass has to follow the value through both casts to find the place to
    // scale.
    const IR::U32 shuffled{
        ir.ShuffleButterfly(ir.BitCast<IR::U32, IR::F32>(x), ir.Imm32(1u), ir.Imm32(3u), ir.Imm32(0x1cu))};
    const IR::Value use = ir.BitCast<IR::F32, IR::U32>(shuffled);
    ir.SetAttribute(IR::Attribute::Generic0X, IR::F32{use}, ir.Imm32(0u));
    b.Return();
    IR::Program& program = b.Finish();
    program.stage = Stage::Fragment;
    ASSERT_NO_THROW(rt::nvn::RescalingPass(program));
    ASSERT_NO_THROW(Optimization::VerificationPass(program));
    EXPECT_EQ(position_read->Flags<u32>(), 0xdeadbeefu) << "the shuffled read stays unscaled";
    const std::string text = Shader::Test::Describe(use);
    // Read from the inside out: the shuffle comes first, the multiplication is wrapped around its
    // result, and the conversions on either side are the unsigned ones. Scaling ahead of the
    // shuffle would put FPMul32 inside ShuffleButterfly and fail this prefix.
    EXPECT_TRUE(text.starts_with("BitCastF32U32(ConvertU32F32(FPMul32(ConvertF32U32(ShuffleButterfly(")) << text;
    EXPECT_NE(text.find("FPRecip32(ResolutionDownFactor())"), std::string::npos) << text;
}

TEST(LayerRescaling, SlotsPastTheStagesRangeAreLeftAlone) {
    // Each slot is the first one past its stage's range: the vertex stage owns 32 slots, 0 to 31,
    // and compute 124, 0 to 123. Compute slot 124 would already be the first bit of N, so testing
    // it as a texture's bit would misread the scale code.
    for (const auto& [stage, slot] : {std::pair{Stage::VertexB, 32u}, std::pair{Stage::Compute, 124u},
                                      std::pair{Stage::Geometry, 16u}, std::pair{Stage::Fragment, 64u}}) {
        StructuredBuilder b;
        IR::IREmitter ir{b.Emit()};
        static_cast<void>(Fetch(ir, slot, TextureType::Tex2D, 10, 3, 0, 0));
        b.Return();
        IR::Program& program = b.Finish();
        program.stage = stage;
        rt::nvn::RescalingPass(program);
        // Two signs of an untouched program: no scale test was inserted, and the rescaling input
        // isn't demanded for a program that has no use for it.
        EXPECT_EQ(CountOpcode(program, IR::Opcode::IsTextureScaled), 0u) << slot;
        EXPECT_FALSE(program.info.uses_rescaling_input) << slot;
    }
}

TEST(LayerRescaling, SizeQueriesReportTheGamesSize) {
    for (const u32 n : {8u, 0u}) {
        StructuredBuilder b;
        IR::IREmitter ir{b.Emit()};
        IR::TextureInstInfo info{};
        info.descriptor_slot = 2;
        info.texture_type = static_cast<u32>(TextureType::Tex2D);
        IR::Block& block = *ir.block;
        const IR::Value size{&*block.PrependNewInst(block.end(), IR::Opcode::ImageQueryDimensions,
                                                    {ir.Imm32(0u), ir.Imm32(0u), ir.Imm1(false)},
                                                    std::bit_cast<u32>(info))};
        // Attributes hold floats, so the integer sizes are stored as bit casts; the interpreter's
        // outputs are then compared as plain integers.
        for (u32 i = 0; i < 4; ++i) {
            ir.SetAttribute(IR::GenericAttribute(0, i), ir.BitCast<IR::F32, IR::U32>(IR::U32{ir.CompositeExtract(size, i)}),
                            ir.Imm32(0u));
        }
        b.Return();
        IR::Program& program = b.Finish();
        program.stage = Stage::Compute;
        rt::nvn::RescalingPass(program);
        EXPECT_TRUE(program.info.uses_rescaling_input);
        Interpreter interp{program};
        interp.scaled_textures = ScaleBits(n, 0);
        interp.scaled_textures.insert(2);
        // The size of the real, scaled texture. The query must undo the scale by 4 / N: for N = 8,
        // 2560 * 4 / 8 = 1280 and 1440 * 4 / 8 = 720. N = 0 counts as 4 and leaves both as they
        // are.
        interp.texture_sizes[2] = {2560, 1440, 1, 1};
        interp.Run();
        EXPECT_EQ(interp.output_attributes.at({32, 0}), n == 8 ? 1280u : 2560u) << n;
        EXPECT_EQ(interp.output_attributes.at({33, 0}), n == 8 ? 720u : 1440u) << n;
        // The third component must stay out of the division: 1 * 4 / 8 would give 0.
        EXPECT_EQ(interp.output_attributes.at({34, 0}), 1u);
    }
}

TEST(LayerRescaling, RangesAndBases) {
    const rt::nvn::RescaleRange vertex = rt::nvn::RescaleRangeOf(Stage::VertexB);
    // Puts the vertex stage at mask bits 64 to 95, directly after the fragment stage's 0 to 63.
    EXPECT_EQ(vertex.texture_base + 31, 95u);
    EXPECT_EQ(vertex.texture_count, 32u);
    Backend::Bindings bindings{};
    rt::nvn::SetRescaleBase(bindings, Stage::TessellationEval);
    EXPECT_EQ(bindings.next_texture_scale_bit, 118u);
    EXPECT_EQ(bindings.next_image_scale_bit, 60u);
    // The same bindings are used again on purpose: the bases are assigned, not added, so 118 and
    // 60 must drop back to 0.
    rt::nvn::SetRescaleBase(bindings, Stage::Fragment);
    EXPECT_EQ(bindings.next_texture_scale_bit, 0u);
    EXPECT_EQ(bindings.next_image_scale_bit, 0u);
}

// Run in a fresh process by the test below (the switch is read once per
// process): exits 0 when the pass left the program's text as it was.
TEST(LayerRescalingChild, DumpBeforeAndAfter) {
    // In an ordinary run of the whole binary the variable is absent and the test is skipped;
    // otherwise the _Exit below would end the run early.
    if (std::getenv("RT_TEST_RESCALE_CHILD") == nullptr) GTEST_SKIP() << "run by TheSwitchLeavesProgramsUntouched";
    StructuredBuilder b;
    IR::IREmitter ir{b.Emit()};
    static_cast<void>(Fetch(ir, 3, TextureType::Tex2D, 10, 3, 0, 0));
    b.Return();
    IR::Program& program = b.Finish();
    program.stage = Stage::Compute;
    const std::string before = IR::DumpProgram(program);
    rt::nvn::RescalingPass(program);
    // Leaves at once, past gtest's own reporting, so the exit status carries nothing but the
    // comparison: 0 for unchanged text, 1 for rewritten.
    std::_Exit(IR::DumpProgram(program) == before ? 0 : 1);
}

TEST(LayerRescaling, TheSwitchLeavesProgramsUntouched) {
    // Resolved here in the parent, since inside the shell command /proc/self would refer to
    // another process.
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    // A value that starts with 0 turns the pass off, so "0" and "00" must leave the text alone;
    // "1" and a variable that is set but empty leave it on.
    for (const char* value : {"0", "00", "1", ""}) {
        // The quotes keep the empty value and a path with spaces intact. The output is dropped
        // because only the exit status matters.
        const std::string command = std::string("RT_TEST_RESCALE_CHILD=1 RT_NVN_RESCALE_PASS='") + value + "' '" +
                                    self + "' --gtest_filter=LayerRescalingChild.* >/dev/null 2>&1";
        const int status = std::system(command.c_str());
        // The exit status means something only after a normal exit; a child killed by a signal
        // fails here instead of being read as 0 or 1.
        ASSERT_TRUE(WIFEXITED(status)) << value;
        EXPECT_EQ(WEXITSTATUS(status), value[0] == '0' ? 0 : 1) << '"' << value << '"';
    }
}

// ---- On lavapipe ----

// Slot 0 of a compute program: a 2D texture at binding 1 (after the one
// storage buffer the results go to).
void DeclareSlotZero(IR::Program& program) {
    program.info.texture_descriptors.push_back({TextureType::Tex2D, false, false, false, false, 0, 0x40, 0, 0, 0, 0,
                                                1, 0});
    // The results buffer, marked as written, takes binding 0, which matches the buffer that
    // RunWithTexture adds there.
    program.info.storage_descriptors.push_back({0, 0, 1, true});
    program.info.storage_access_types = IR::Type::U32;
}

// Takes a word index and turns it into the byte offset the instruction wants, so word 1 is written
// at byte 4.
void Store(IR::IREmitter& ir, u32 word, const IR::Value& value) {
    IR::Block& block = *ir.block;
    block.PrependNewInst(block.end(), IR::Opcode::WriteStorage32, {ir.Imm32(0u), ir.Imm32(word * 4), value});
}

// A unorm channel of a fetched texel back as the byte it holds.
IR::U32 Byte(IR::IREmitter& ir, const IR::Value& texel, u32 channel) {
    const IR::F32 value{ir.CompositeExtract(texel, channel)};
    // Rounded before the conversion because ConvertFToU truncates: a byte 20 is sampled as 20 /
    // 255, and multiplying back may land just under 20, which would otherwise come out as 19.
    return IR::U32{ir.ConvertFToU(32, ir.FPRoundEven(ir.FPMul(value, ir.Imm32(255.0f))))};
}

// The program after the layer's pass, as the layer emits a compute stage.
std::vector<u32> EmitCompute(IR::Program& program) {
    program.stage = Stage::Compute;
    program.workgroup_size = {1, 1, 1};
    rt::nvn::RescalingPass(program);
    Profile profile{};
    profile.spirv_version = 0x10600;
    // Textures and buffers share one run of binding numbers, so the texture lands at binding 1,
    // after the storage buffer at 0.
    profile.unified_bindings = true;
    // Left at zero, which is the texture base of the compute stage, so SetRescaleBase isn't needed
    // here.
    Backend::Bindings bindings{};
    return Backend::SPIRV::EmitSPIRV(profile, RuntimeInfo{}, program, bindings);
}

// The rescaling push constants: slot 0's bit when scaled, N in bits 124-127.
std::vector<u32> MaskWords(bool scaled, u32 n) {
    std::vector<u32> words(6, 0);
    words[0] = scaled ? 1u : 0u;
    // Word 3 holds mask bits 96 to 127, so shifting by 28 puts N at 124 to 127; N = 8 gives
    // 0x80000000.
    words[3] = n << 28;
    return words;
}

// Runs the program with a width x height texture whose texel (x, y) holds
// x in red and y in green; the first `count` words it stored.
std::vector<u32> RunWithTexture(const std::vector<u32>& spirv, u32 width, u32 height, bool scaled, u32 n,
                                u32 count) {
    const auto checked = ShaderTest::Validate(spirv, "vulkan1.3");
    EXPECT_EQ(checked.exit_code, 0) << checked.output;
    std::vector<u32> texels;
    for (u32 y = 0; y < height; ++y) {
        // Coordinates are kept modulo 256 because a channel is one byte. The fetch test stays
        // unambiguous with its 32 x 8 texture; the wide texture of the size test is only queried,
        // never fetched from.
        for (u32 x = 0; x < width; ++x) texels.push_back((x & 0xFF) | (y & 0xFF) << 8 | 0xFF000000u);
    }
    ShaderTest::ComputeJob job(ShaderTest::ComputeDevice::Get());
    // Prefilled so that a word the shader failed to store can't pass for a zero result.
    const std::vector<u32> initial(count, 0xDEADBEEFu);
    const size_t out = job.AddStorageBuffer(0, std::as_bytes(std::span{initial}));
    job.AddSampledImage(1, VK_FORMAT_R8G8B8A8_UNORM, width, height, std::as_bytes(std::span{texels}));
    const std::vector<u32> push = MaskWords(scaled, n);
    job.SetPushConstants(std::as_bytes(std::span{push}));
    // One group of size 1 x 1 x 1, so a single invocation writes the words.
    job.Dispatch(spirv, 1);
    return job.ReadAs<u32>(out);
}

TEST(LayerRescalingOnLavapipe, FetchesReadTheScaledTexel) {
    const u32 minus_one = 0xFFFFFFFF;
    struct Row {
        const char* what;
        bool scaled;
        u32 n;
        u32 x, y, dx, dy;
        u32 read_x, read_y;
    };
    // The second row tells whether the offset is scaled too: 10 * 2 - 2 = 18, where an unscaled
    // offset would read 19. For N = 6, y = 3 * 6 / 4 = 4.5 reads texel 4. The positions read stay
    // inside the 32 x 8 texture.
    const Row rows[] = {
        {"N=8 doubles (10,3)", true, 8, 10, 3, 0, 0, 20, 6},
        {"N=8 doubles the offset (-1,0) too", true, 8, 10, 3, minus_one, 0, 18, 6},
        {"N=0 counts as 4: unchanged", true, 0, 10, 3, 0, 0, 10, 3},
        {"N=6 is 1.5", true, 6, 10, 3, 0, 0, 15, 4},
        {"an unscaled slot is left", false, 8, 10, 3, minus_one, 0, 9, 3},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        StructuredBuilder b;
        IR::IREmitter ir{b.Emit()};
        // No extra use is needed here: the two stores below keep the fetch alive through the
        // dead-code sweep, and compute has no attribute to write.
        const IR::Value texel = FetchOnly(ir, 0, TextureType::Tex2D, row.x, row.y, row.dx, row.dy);
        Store(ir, 0, Byte(ir, texel, 0));
        Store(ir, 1, Byte(ir, texel, 1));
        b.Return();
        IR::Program& program = b.Finish();
        DeclareSlotZero(program);
        const std::vector<u32> read = RunWithTexture(EmitCompute(program), 32, 8, row.scaled, row.n, 2);
        EXPECT_EQ(read, (std::vector<u32>{row.read_x, row.read_y}));
        EXPECT_TRUE(ShaderTest::ComputeDevice::Get().TakeValidationErrors().empty());
    }
}

TEST(LayerRescalingOnLavapipe, SizeQueriesAnswerTheGamesSize) {
    // The expected width for each N, from a real width of 2560: halved at N = 8, kept at N = 0.
    for (const auto& [n, width] : {std::pair{8u, 1280u}, std::pair{0u, 2560u}}) {
        StructuredBuilder b;
        IR::IREmitter ir{b.Emit()};
        IR::TextureInstInfo info{};
        info.texture_type = static_cast<u32>(TextureType::Tex2D);
        IR::Block& block = *ir.block;
        const IR::Value size{&*block.PrependNewInst(block.end(), IR::Opcode::ImageQueryDimensions,
                                                    {ir.Imm32(0u), ir.Imm32(0u), ir.Imm1(false)},
                                                    std::bit_cast<u32>(info))};
        Store(ir, 0, ir.CompositeExtract(size, 0));
        Store(ir, 1, ir.CompositeExtract(size, 1));
        b.Return();
        IR::Program& program = b.Finish();
        DeclareSlotZero(program);
        // The texture is only 4 texels high to keep the upload small in height while the width
        // stays realistic; at N = 8 the query must answer 4 * 4 / 8 = 2.
        EXPECT_EQ(RunWithTexture(EmitCompute(program), 2560, 4, true, n, 2), (std::vector<u32>{width, n == 8 ? 2u : 4u}))
            << n;
    }
}

} // namespace
