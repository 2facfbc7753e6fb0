// Stage code records (hash against a Python FNV-1a, code reads and their
// pool bound, fingerprints), the switches on lavapipe, shared stage builds
// with their reuse checks under the validation layer, stages built alone,
// the invariance rewrite on spirv-as modules, and the statistics line,
// stage dumps and dependency probe.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <fstream>
#include <map>
#include <unistd.h>
#include <regex>
#include <string>
#include <vector>

#include "../../sanitizer.h"
#include "../bench.h"
#include "lavapipe_checks.h"
#include "maxwell_encoder.h"
#include "nvn/objects/render.h"
#include "nvn/pipelines/pipeline_record.h"
#include "nvn/pipelines/pipeline_stats.h"
#include "nvn/pipelines/pipeline_switches.h"
#include "nvn/pipelines/shader_store.h"
#include "nvn/pipelines/stage_build.h"
#include "nvn/pipelines/stages_alone.h"
#include "nvn/vk_core.h"
#include "../child_checks.h"
#include "../recording.h"
#include "../refusing_driver.h"
#include "spirv_tools.h"
#include "video_core/renderer_vulkan/vk_descriptor_layout_builder.h"

// Named, not anonymous: the sanitizer build may compile the test files as one
// translation unit, where their file-local helpers would meet.
namespace stage_build_test {

using nvn_test::InChild;
namespace Enc = Shader::Maxwell::Test;
using Shader::Maxwell::Opcode;
using rt::nvn::ProgramStage;

// ---- Maxwell programs ----

constexpr uint32_t kProgramOffset = 0x30; // so that decoding starts on a bundle (0x80)
// The unconditional guard, ORed into each instruction word built below. The encoders add nothing
// but operand fields to it, so an instruction without it would carry guard bits of zero and hang
// on a predicate.
constexpr uint64_t kAlways = Enc::AlwaysGuard();

uint64_t Exit() { return Enc::Encode(Opcode::EXIT, kAlways | Enc::FlowTestField(15)); }
// Loads `count` attribute words into registers from rd on. `address` is a byte address, and the
// count goes in less one into two bits, so it must lie in 1 to 4. Ald(0, 0xB0, 4) stores 3 and
// fills R0 to R3 from generic 3, as 0x80 + 3 * 16 is 0xB0. The two fields of 255 name the zero
// register, so nothing is added to the address.
uint64_t Ald(uint32_t rd, uint32_t address, uint32_t count) {
    return Enc::Encode(Opcode::ALD, kAlways | Enc::Field(rd, 0, 8) | Enc::Field(255, 8, 8) |
                                        Enc::Field(address, 20, 10) | Enc::Field(255, 39, 8) |
                                        Enc::Field(count - 1, 47, 2));
}
// The mirror of Ald with the same field layout: rs is the first source register and the count is
// again stored less one. Ast(0, 0x70, 1) writes R0 to position.x and leaves the other three
// components unwritten.
uint64_t Ast(uint32_t rs, uint32_t address, uint32_t count) {
    return Enc::Encode(Opcode::AST, kAlways | Enc::Field(rs, 0, 8) | Enc::Field(255, 8, 8) |
                                        Enc::Field(address, 20, 10) | Enc::Field(255, 39, 8) |
                                        Enc::Field(count - 1, 47, 2));
}
// LDC Rd <- c[buffer][Ra + offset], 32 bits.
uint64_t Ldc(uint32_t rd, uint32_t ra, uint32_t buffer, uint32_t offset) {
    // Size code 4 asks for 32 bits. With ra 255, the zero register, the offset alone is the
    // address; JumpThroughC3 passes a real register instead to index its table. The offset must
    // fit 16 bits and the buffer number 5 bits.
    return Enc::Encode(Opcode::LDC, kAlways | Enc::Field(rd, 0, 8) | Enc::Field(ra, 8, 8) |
                                        Enc::Field(offset, 20, 16) | Enc::Field(buffer, 36, 5) | Enc::Field(4, 48, 3));
}
// The attribute is counted in words here, not in bytes as for Ald and Ast, because its field
// starts two bits higher. Generic 3 lies at byte 0xB0, so the caller passes 0xB0 / 4 = 44.
uint64_t Ipa(uint32_t rd, uint32_t attribute) {
    return Enc::Encode(Opcode::IPA, kAlways | Enc::Field(rd, 0, 8) | Enc::Field(255, 8, 8) |
                                        Enc::Field(255, 20, 8) | Enc::Field(attribute, 30, 8) | Enc::Field(2, 54, 2));
}

// Word 0 packs header type 1, version 3 and stage 1 (vertex): 1 + 96 + 1024 = 0x461. The other
// nineteen words stay zero, so the header asks for no local memory.
std::array<uint32_t, 20> VertexHeader() {
    std::array<uint32_t, 20> header{};
    header[0] = 1u | 3u << 5 | 1u << 10;
    return header;
}

// Fragment: colour 0's red from R0; generic 3 interpolated with perspective.
std::array<uint32_t, 20> FragmentHeader() {
    // Type 2 is the fragment form of the header, again version 3, with stage number 5: 2 + 96 +
    // 5120 = 0x1462. The input map and the target mask must agree with the program placed behind
    // the header; a test whose fragment stage reads no generic clears word 6 again.
    std::array<uint32_t, 20> header{};
    header[0] = 2u | 3u << 5 | 5u << 10;
    // Word 6 covers header bytes 24 to 27, one byte for each generic from 0 on, so the shift by 24
    // lands on generic 3.
    header[6] = 0x02u << 24; // byte 27: generic 3, x perspective
    header[18] = 0x1;        // target 0, red
    return header;
}

// A placed program: `storage` is the address of its pool and equals stage.code, while the stage
// record gives offset and size relative to that address.
struct Code {
    uint64_t storage;
    ProgramStage stage;
};

// The program (header, then instructions from a bundle start) in a fresh
// memory pool of the game.
Code PlaceProgram(uint32_t nvn_stage, const std::array<uint32_t, 20>& header, const std::vector<uint64_t>& words,
                  uint64_t pool_size = 0x1000) {
    // The pool must have room for 0x80 bytes plus the words. Each call makes a new pool, so two
    // programs placed by one test lie at addresses of their own, and equal bytes still give equal
    // hashes.
    const nvn_test::PoolMade pool = nvn_test::MakePool(pool_size);
    // Zero padding up to 0x30, then the 80 byte header, then the code at 0x30 + 0x50 = 0x80. That
    // is a multiple of 32, so the builder's first word, a scheduling word, lies where the decoder
    // expects the start of a bundle.
    std::vector<uint8_t> bytes(kProgramOffset + 80 + words.size() * 8, 0);
    std::memcpy(bytes.data() + kProgramOffset, header.data(), 80);
    std::memcpy(bytes.data() + kProgramOffset + 80, words.data(), words.size() * 8);
    nvn_test::PutBytes(pool.storage, bytes);
    ProgramStage stage{};
    stage.stage = nvn_stage;
    stage.code = pool.storage;
    stage.program_offset = kProgramOffset;
    // The size counts from program_offset and takes in the header: four instruction words give 80
    // + 32 = 112 bytes. Hashes and dumps cover this range, so leaving out the header would cut the
    // end off the code.
    stage.program_size = static_cast<uint32_t>(80 + words.size() * 8);
    return {pool.storage, stage};
}

// The builder puts in the scheduling words, so the result is longer than the list of instructions;
// sizes have to come from the returned vector.
std::vector<uint64_t> Program(std::initializer_list<uint64_t> instructions) {
    Enc::CodeBuilder builder;
    for (const uint64_t word : instructions) builder.Add(word);
    return builder.Words();
}

// Vertex: position = generic attribute 3.
std::vector<uint64_t> AttributeToPosition() { return Program({Ald(0, 0xB0, 4), Ast(0, 0x70, 4), Exit()}); }
// Vertex: position.x = c3[0].
std::vector<uint64_t> UniformToPosition() { return Program({Ldc(0, 255, 3, 0), Ast(0, 0x70, 1), Exit()}); }

// Vertex: a jump table of two entries at c3[0x40] chooses between two exits.
std::vector<uint64_t> JumpThroughC3() {
    // The index in R4 is bounded with the immediate 1 into R3, shifted left by 2 into R2 as a byte
    // offset, and R1 is loaded from c3[R2 + 0x40] for the branch. Index 1 therefore reads 0x44.
    // The bound tells the translation that the table has two entries, and it has to read both from
    // the bound buffer, so the resulting stage depends on their values.
    Enc::CodeBuilder code;
    code.Add(Enc::Encode(Opcode::IMNMX_imm, kAlways | Enc::Field(3, 0, 8) | Enc::Field(4, 8, 8) | Enc::Field(1, 20, 19)));
    code.Add(Enc::Encode(Opcode::SHL_imm, kAlways | Enc::Field(2, 0, 8) | Enc::Field(3, 8, 8) | Enc::Field(2, 20, 19)));
    code.Add(Ldc(1, 2, 3, 0x40));
    // The entries are byte distances from the instruction after the branch. The three instructions
    // above fill the first bundle, so the branch and both exits share the second: entry 0 reaches
    // the first exit and entry 8 the second, with no scheduling word in between.
    code.Add(Enc::Encode(Opcode::BRX, kAlways | Enc::FlowTestField(15) | Enc::Field(1, 8, 8)));
    code.Add(Exit());
    code.Add(Exit());
    return code.Words();
}

// One state for the whole process, made on first use. Bindings and present stages stay set until
// something overwrites them, so the order of BindC3 and Present calls within a test matters.
rt::nvn::RenderState& State() {
    static rt::nvn::RenderState state;
    return state;
}

// Uniform buffer slot 0 of a stage is what its shader reads as c3. `stage` is the NVN number: 0
// vertex, 1 fragment, 2 geometry. Bind before translating, because a translation may read words
// through this binding.
void BindC3(uint32_t stage, uint64_t address, uint64_t size) {
    State().bindings[stage].uniform_buffers[0] = {address, size};
}

// Marks the slot as used and replaces the program that was there. Nothing here clears a slot
// again, so later pipelines in the same process also see the stage.
void Present(uint32_t slot, const ProgramStage& stage) {
    State().graphics_stages[slot].stage = stage;
    State().graphics_stages[slot].present = true;
}

// Starts the layer's Vulkan core with the validation layer.
void StartValidated() {
    // The environment has to be complete before the Vk() call below brings up the core, which is
    // why tests set their own switches before calling this function. An inherited device choice is
    // removed, and the captured lines are cleared so that ReportValidation sees what is logged
    // from here on.
    setenv("RT_VK_VALIDATION", "1", 1);
    unsetenv("RT_VK_DEVICE");
    VkBench::ClearCapturedLines();
    (void)rt::nvn::Vk();
}

// Runs inside the child, where the captured lines live, after the work of the test and before the
// closing "child done". Each warning or worse is printed with the CHECK FAILED prefix that the
// other checks in this file use on stderr.
void ReportValidation() {
    for (const auto& line : VkBench::CapturedLines()) {
        if (line.level >= Common::Log::Level::Warning) std::fprintf(stderr, "CHECK FAILED validation: %s\n", line.message.c_str());
    }
}

// Sixteen digits with leading zeros plus the terminator: 0x1f becomes 000000000000001f. The fixed
// width matters, as the text is compared with log lines and dump file names.
std::string Hex16(uint64_t value) {
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(value));
    return text;
}

// Installs the layer before each test, since the tests take memory pools from it. Those that need
// the device's particular limits derive from OnLavapipe instead.
class StageRecords : public ::testing::Test {
protected:
    void SetUp() override {
        SKIP_WITHOUT_WINDOW();
        nvn_test::InstallLayer();
    }
};

// ---- Records ----

TEST_F(StageRecords, HashIsFnv1aOfProgramThenConstantBytes) {
    // The expected hash comes from a separate implementation in Python working on a file with the
    // same bytes, so a mistake in the C++ constants or ranges can't cancel itself out.
    const nvn_test::PoolMade pool = nvn_test::MakePool(0x1000);
    std::vector<uint8_t> bytes(0x300);
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 7 + 3);
    nvn_test::PutBytes(pool.storage, bytes);
    ProgramStage stage{};
    stage.code = pool.storage;
    // The program is bytes 0x20 to 0xB0 and the constants 0x200 to 0x240, the same two slices the
    // script joins. Neighbouring bytes of the pattern differ by 7, so a range shifted by one byte
    // changes the hash.
    stage.program_offset = 0x20;
    stage.program_size = 0x90;
    stage.constant_offset = 0x200;
    stage.constant_size = 0x40;
    const std::string file = testing::TempDir() + "stage_hash.bin";
    // The stream is a temporary that is flushed and closed at the end of this statement, before
    // the script opens the file. A named stream would still be open then and might hold unwritten
    // bytes.
    std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    // The loop needs real line breaks inside the quoted script, since a Python `for` can't follow
    // a semicolon. The mask after the multiplication brings the product back to 64 bits, because
    // Python integers grow instead of wrapping as uint64_t does.
    const std::string command = "python3 -c \"import sys; d=open('" + file +
                                "','rb').read(); h=0xcbf29ce484222325\nfor b in d[0x20:0xb0]+d[0x200:0x240]:\n"
                                " h=((h^b)*0x100000001b3)&0xffffffffffffffff\nprint('%016x'%h)\"";
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    char line[64] = {};
    ASSERT_NE(std::fgets(line, sizeof line, pipe), nullptr);
    pclose(pipe);
    // Python's print ends the line and fgets keeps the line break, so one is added to the expected
    // side.
    EXPECT_EQ(Hex16(rt::nvn::StageHash(stage)) + "\n", line);
    EXPECT_EQ(rt::nvn::StageContentHash(stage), rt::nvn::StageHash(stage));

    // Nothing to hash: the offset basis, and no read (the code address is
    // not even mapped).
    ProgramStage empty{};
    empty.code = 0x10;
    EXPECT_EQ(rt::nvn::StageHash(empty), 0xcbf29ce484222325ull);
    EXPECT_TRUE(rt::nvn::ReadCode(empty).empty());
}

// The length read is the further of the program's end and the constants' end, rounded up to 0x100
// and then cut at the end of the pool. An end of 0x101 gives 0x200, while an end of exactly 0x100
// stays at 0x100.
TEST_F(StageRecords, CodeIsReadInWholeBlocksAndNoFurtherThanItsPool) {
    const nvn_test::PoolMade pool = nvn_test::MakePool(0x1000);
    // The pool's last block is filled with a marker, so the last byte read shows whether a clamped
    // read really got to the pool's end.
    nvn_test::PutBytes(pool.storage + 0xF00, std::vector<uint8_t>(0x100, 0xAB));
    ProgramStage stage{};
    stage.code = pool.storage;
    stage.program_offset = 0x100;
    stage.program_size = 1; // ends at 0x101
    EXPECT_EQ(rt::nvn::ReadCode(stage).size(), 0x200u);
    stage.program_size = 0;
    stage.constant_offset = 0xFF;
    stage.constant_size = 2;
    EXPECT_EQ(rt::nvn::ReadCode(stage).size(), 0x200u);
    stage.constant_size = 1; // ends at 0x100 exactly
    EXPECT_EQ(rt::nvn::ReadCode(stage).size(), 0x100u);

    // Sizes near 2^32 neither wrap nor reach past the pool: the code ends
    // with the pool's last bytes.
    stage.program_offset = 0x10;
    // 0x10 + 0xFFFFFFF0 is 0x100000000, which is 0 in 32 bits. The sum must be made in 64 bits,
    // otherwise the program would seem to end at 0 and nothing would be read.
    stage.program_size = 0xFFFFFFF0;
    stage.constant_size = 0;
    auto code = rt::nvn::ReadCode(stage);
    EXPECT_EQ(code.size(), 0x1000u);
    EXPECT_EQ(code.back(), 0xAB);
    // The same for the constants: the two values add up to 0x1FFFFFFFE, and the read is still held
    // to the 0x1000 bytes of the pool.
    stage.constant_offset = 0xFFFFFFFF;
    stage.constant_size = 0xFFFFFFFF;
    EXPECT_EQ(rt::nvn::ReadCode(stage).size(), 0x1000u);
    // Code 0x800 into the pool: 0x800 bytes left.
    stage.code = pool.storage + 0x800;
    EXPECT_EQ(rt::nvn::ReadCode(stage).size(), 0x800u);
    // A pool of 0x1000 bytes whose last 0x100 are not a whole block of its
    // own: code at 0xF80 reads 0x80 bytes and zero-fills to 0x100.
    stage.code = pool.storage + 0xF80;
    code = rt::nvn::ReadCode(stage);
    ASSERT_EQ(code.size(), 0x100u);
    EXPECT_EQ(code[0x7F], 0xAB);
    EXPECT_EQ(code[0x80], 0);
}

TEST_F(StageRecords, FingerprintWordsAndShortPrograms) {
    // The 8 byte word at offset i holds 0x1000 + i, so each expected fingerprint value names the
    // offset it was read from: 0x1178 is the word at 0x178, that is 0x78 into the program at
    // 0x100.
    const nvn_test::PoolMade pool = nvn_test::MakePool(0x1000);
    std::vector<uint8_t> bytes(0x400);
    for (size_t i = 0; i < bytes.size(); i += 8) {
        const uint64_t word = 0x1000 + i;
        std::memcpy(bytes.data() + i, &word, 8);
    }
    nvn_test::PutBytes(pool.storage, bytes);
    ProgramStage stage{};
    stage.code = pool.storage;
    stage.program_offset = 0x100;
    stage.program_size = 0x100;
    stage.constant_offset = 0x300;
    stage.constant_size = 8;
    // last = 0xF8: behind the header at 0x50, middle 0x78, end 0xF8.
    EXPECT_EQ(rt::nvn::Fingerprint(stage), (std::array<uint64_t, 4>{0x1150, 0x1178, 0x11F8, 0x1300}));
    // Programs of 8 bytes or less have no room behind a header, so the three program words all
    // fall back to the word at program_offset. Seven bytes of constants are less than one word and
    // give 0.
    for (const uint32_t size : {8u, 4u, 0u}) {
        stage.program_size = size;
        stage.constant_size = 7;
        EXPECT_EQ(rt::nvn::Fingerprint(stage), (std::array<uint64_t, 4>{0x1100, 0x1100, 0x1100, 0})) << size;
    }
}

TEST_F(StageRecords, TexturesOfTwoWordHandlesAreCheckedOnTheirOr) {
    auto state = std::make_unique<rt::nvn::RenderState>();
    const nvn_test::PoolMade words = nvn_test::MakePool(0x1000);
    state->bindings[0].uniform_buffers[0] = {words.storage, 0x100};
    // Neither word is the whole handle: the check has to join them to 0x5 | 0xFFF00000 =
    // 0xFFF00005 before it looks up the texture.
    nvn_test::Write<uint32_t>(words.storage + 0x10, 0x00005);
    nvn_test::Write<uint32_t>(words.storage + 0x14, 0xFFF00000);
    // An empty pool: every handle is two-dimensional.
    rt::nvn::GraphicsPipeline::TypeRead read{0, 0, 2, 2, 3, 0x10, 3, 0x14, 0};
    EXPECT_TRUE(rt::nvn::TypeHolds(read, *state));
    // The pool still answers two-dimensional, so a recorded type of 4 no longer matches and the
    // stage that was built on it could not be reused.
    read.type = 4;
    EXPECT_FALSE(rt::nvn::TypeHolds(read, *state));
}

TEST(StageProvenance, OneWordOnePairOrTheRecordedHandle) {
    using rt::nvn::RecordedWord;
    // A word is buffer, offset and value. Expected kind 1 means that one word is the handle, 2
    // that two words ORed together are, and 0 that the source is unknown or not unique, so the
    // recorded handle has to serve.
    struct Case {
        const char* name;
        std::vector<RecordedWord> words;
        uint32_t kind, index1, offset1, index2, offset2;
    };
    // The handle searched for is 0x7. 0x5 | 0x2 gives it, so that row is a pair, while 0x100 has a
    // bit outside it and can take no part. As soon as more than one pair fits, the kind is 0. A
    // single matching word wins over pairs: with 0x7 and 0x1 the OR is 0x7 as well, yet the row
    // expects kind 1.
    const Case cases[] = {
        {"one word", {{3, 0x10, 0x7}, {3, 0x14, 0x9}}, 1, 3, 0x10, 0, 0},
        {"two words hold it", {{3, 0x10, 0x7}, {4, 0x20, 0x7}}, 0, 3, 0x10, 0, 0},
        {"one pair", {{3, 0x10, 0x5}, {3, 0x14, 0x2}, {3, 0x18, 0x100}}, 2, 3, 0x10, 3, 0x14},
        {"two pairs", {{3, 0x10, 0x5}, {3, 0x14, 0x2}, {3, 0x18, 0x3}, {3, 0x1C, 0x4}}, 0, 3, 0x10, 3, 0x14},
        {"zero words do not pair", {{3, 0x10, 0x0}, {3, 0x14, 0x7}, {3, 0x18, 0x1}}, 1, 3, 0x14, 0, 0},
        {"nothing", {{3, 0x10, 0x100}}, 0, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        // The kind starts as 9, which no row expects, so a call that leaves the field untouched
        // fails even where 0 is the right answer.
        rt::nvn::GraphicsPipeline::TypeRead read{1, 0x7, 2, 9, 0, 0, 0, 0, 0};
        rt::nvn::HandleProvenance(c.words, read);
        EXPECT_EQ(read.kind, c.kind) << c.name;
        // Without a unique source the positions carry no meaning, so the index and offset columns
        // of the kind 0 rows are not compared.
        if (c.kind == 0) continue;
        EXPECT_EQ(read.index1, c.index1) << c.name;
        EXPECT_EQ(read.offset1, c.offset1) << c.name;
        EXPECT_EQ(read.index2, c.index2) << c.name;
        EXPECT_EQ(read.offset2, c.offset2) << c.name;
    }
}

// ---- Invariance rewrite ----

std::vector<uint32_t> Assembled(const std::string& text) {
    std::string diagnostics;
    auto words = ShaderTest::Assemble(text, "vulkan1.3", &diagnostics);
    EXPECT_FALSE(words.empty()) << diagnostics;
    return words;
}

// Two variables carry Position, but %in is Private and just %pos is an Output. The decoration of
// %in comes first, so a rewrite that took the first Position without looking at the storage class
// would mark the wrong variable.
const char* kPositionModule = R"(
               OpCapability Shader
               OpMemoryModel Logical GLSL450
               OpEntryPoint Vertex %main "main" %pos
               OpDecorate %in BuiltIn Position
               OpDecorate %pos BuiltIn Position
       %void = OpTypeVoid
         %fn = OpTypeFunction %void
      %float = OpTypeFloat 32
       %vec4 = OpTypeVector %float 4
    %out_ptr = OpTypePointer Output %vec4
     %in_ptr = OpTypePointer Private %vec4
        %pos = OpVariable %out_ptr Output
         %in = OpVariable %in_ptr Private
       %main = OpFunction %void None %fn
      %label = OpLabel
               OpReturn
               OpFunctionEnd
)";

TEST(PositionInvariance, OneDecorationAfterThePositionOfAnOutput) {
    std::vector<uint32_t> words = Assembled(kPositionModule);
    rt::nvn::MakePositionInvariant(words);
    const auto text = ShaderTest::Disassemble(words).output;
    // %pos is id 2 after %main (1): the invariance right after its Position.
    const std::regex order(R"(OpDecorate %(\d+) BuiltIn Position\n\s*OpDecorate %\1 Invariant\n)");
    // The back reference in the pattern demands the same id on both lines, so an Invariant on
    // another variable doesn't match. Equal first and last positions of the word then show that it
    // occurs once.
    std::smatch match;
    ASSERT_TRUE(std::regex_search(text, match, order)) << text;
    EXPECT_EQ(text.find("Invariant"), text.rfind("Invariant")) << text;
    // Goes from the id that was matched to the line defining it and looks for the Output storage
    // class in the text just behind, which proves that the decorated variable is the output.
    const size_t variable = text.find(" = OpVariable", text.find("%" + match[1].str() + " ="));
    EXPECT_NE(text.substr(variable, 40).find("Output"), std::string::npos) << text;

    // A module that already has it gets a second, identical one.
    rt::nvn::MakePositionInvariant(words);
    // The rewrite doesn't look for an existing decoration, so a caller that wants a single one
    // must run it once per module.
    const auto twice = ShaderTest::Disassemble(words).output;
    EXPECT_NE(twice.find("Invariant"), twice.rfind("Invariant"));
}

TEST(PositionInvariance, ModulesWithoutAnOutputPositionOrMalformedStayIdentical) {
    std::string no_output = kPositionModule;
    // Both texts are 32 characters long, so the module around them keeps its layout. %in still has
    // its Position, which makes this a module with a Position but none on an output. If the
    // module's text changed, find would return npos and replace would throw.
    no_output.replace(no_output.find("OpDecorate %pos BuiltIn Position"), 32, "OpDecorate %pos Location 0      ");
    const std::vector<uint32_t> original = Assembled(no_output);
    std::vector<uint32_t> words = original;
    rt::nvn::MakePositionInvariant(words);
    EXPECT_EQ(words, original);

    // A word count of 0 anywhere stops the walk: nothing changes, even
    // with an output Position before it.
    std::vector<uint32_t> broken = Assembled(kPositionModule);
    // The upper half of an instruction's first word is its length, so zero there can't be stepped
    // over. As this is the last instruction, the walk has already passed the output Position when
    // it meets it; the module must be left unchanged all the same.
    broken.back() = 0; // OpFunctionEnd's first word
    const std::vector<uint32_t> before = broken;
    rt::nvn::MakePositionInvariant(broken);
    EXPECT_EQ(broken, before);
    std::vector<uint32_t> tiny = {0x07230203, 0x10000, 0, 1, 0};
    rt::nvn::MakePositionInvariant(tiny);
    EXPECT_EQ(tiny.size(), 5u);
}

// ---- On lavapipe ----

class OnLavapipe : public StageRecords {
protected:
    // The base goes first with the window check and the layer. The second check is there because
    // these tests expect values of one particular device, such as a limit of 32 push descriptors.
    void SetUp() override {
        StageRecords::SetUp();
        SKIP_WITHOUT_LAVAPIPE();
    }
};

// A builder of `count` uniform buffers of the fragment stage.
Vulkan::DescriptorLayoutBuilder BuilderOf(uint32_t count) {
    // One binding with `count` descriptors rather than many bindings, so UsePush is tested on the
    // number of descriptors and not on the number of bindings.
    Shader::Info info;
    info.cbuf_descriptors.push_back({.index = 3, .count = count});
    Vulkan::DescriptorLayoutBuilder builder(*rt::nvn::Vk().device);
    builder.Add(info, VK_SHADER_STAGE_FRAGMENT_BIT);
    return builder;
}

// What CapturedLayout has seen. A create info is copied with its pointers, and what they point to
// belongs to the caller and may be gone after the call, so ranges, set counts and set handles are
// kept separately. The first three lists grow with each layout; the handles are those of the
// latest layout alone.
std::vector<VkPipelineLayoutCreateInfo> g_layouts;
std::vector<VkPushConstantRange> g_ranges;
std::vector<size_t> g_layout_sets;
std::vector<VkDescriptorSetLayout> g_layout_handles;
PFN_vkCreatePipelineLayout g_real_layout = nullptr;

// Stands in for the device's function: records the arguments, then forwards them to the real one,
// so the layer still gets a working layout. It reads the first push constant range unconditionally
// and so relies on each layout having one.
VKAPI_ATTR VkResult VKAPI_CALL CapturedLayout(VkDevice device, const VkPipelineLayoutCreateInfo* info,
                                              const VkAllocationCallbacks* allocator, VkPipelineLayout* layout) {
    g_layouts.push_back(*info);
    g_ranges.push_back(info->pPushConstantRanges[0]);
    g_layout_sets.push_back(info->setLayoutCount);
    g_layout_handles.assign(info->pSetLayouts, info->pSetLayouts + info->setLayoutCount);
    return g_real_layout(device, info, allocator, layout);
}

void CaptureLayouts() {
    // The dispatch table is const to its users, hence the cast. Call this after the core is up and
    // before the first layout of interest, and once per process: a second call would save
    // CapturedLayout as the real function, which would then call itself without end.
    auto& dispatch = const_cast<Vulkan::vk::DeviceDispatch&>(rt::nvn::Vk().device->GetDispatchLoader());
    g_real_layout = dispatch.vkCreatePipelineLayout;
    dispatch.vkCreatePipelineLayout = &CapturedLayout;
}

TEST_F(OnLavapipe, SwitchesAndTheirLogLines) {
    struct Case {
        const char* gpl;
        const char* alone;
        const char* line;
        bool on;
    };
    // A null entry leaves the variable unset. Turning off stages built alone also turns off
    // linking, as linked pipelines depend on them, but not the other way round: the third row
    // still expects StageAloneOn. The last row shows that the whole text must be "0" to switch
    // off, since "00" leaves both on.
    const Case cases[] = {
        {nullptr, nullptr, "[rt] nvn: graphics pipelines linked from pipeline libraries (RT_NVN_GPL)", true},
        {nullptr, "0", "[rt] nvn: whole graphics pipelines: no stages built alone (RT_NVN_STAGE_ALONE=0)", false},
        {"0", nullptr, "[rt] nvn: RT_NVN_GPL=0: whole graphics pipelines", false},
        {"00", "00", "[rt] nvn: graphics pipelines linked from pipeline libraries (RT_NVN_GPL)", true},
    };
    for (const Case& c : cases) {
        // Each row gets a child process, so its environment is read by a layer that has not
        // started yet and no answer carries over from the row before.
        const auto run = InChild([&] {
            c.gpl != nullptr ? setenv("RT_NVN_GPL", c.gpl, 1) : unsetenv("RT_NVN_GPL");
            c.alone != nullptr ? setenv("RT_NVN_STAGE_ALONE", c.alone, 1) : unsetenv("RT_NVN_STAGE_ALONE");
            StartValidated();
            CaptureLayouts();
            // Asked twice on purpose: the answer must stay the same, and the parent expects the
            // log line once, not once per question.
            NVN_CHILD_CHECK(rt::nvn::GplOn() == c.on);
            NVN_CHILD_CHECK(rt::nvn::GplOn() == c.on);
            const VkDescriptorSetLayout none[1] = {rt::nvn::EmptySetLayout()};
            (void)rt::nvn::PipelineLayout(none);
            NVN_CHILD_CHECK(g_layouts.size() == 1);
            // Linked pipelines join libraries made from different stages, which Vulkan allows with
            // separately made set layouts just when the pipeline layout has the independent sets
            // flag. Whole pipelines must not carry it here.
            NVN_CHILD_CHECK((g_layouts[0].flags == VK_PIPELINE_LAYOUT_CREATE_INDEPENDENT_SETS_BIT_EXT) == c.on);
            NVN_CHILD_CHECK(g_layouts[0].pushConstantRangeCount == 1);
            NVN_CHILD_CHECK(g_ranges[0].stageFlags == VK_SHADER_STAGE_ALL_GRAPHICS);
            NVN_CHILD_CHECK(g_ranges[0].offset == 0 && g_ranges[0].size == 48);
            NVN_CHILD_CHECK(g_layout_sets[0] == 1);
            NVN_CHILD_CHECK(rt::nvn::StageAloneOn() == (c.alone == nullptr || std::strcmp(c.alone, "0") != 0));
            ReportValidation();
            std::fprintf(stderr, "child done\n");
        });
        nvn_test::ExpectChildPassed(run);
        EXPECT_EQ(run.CountStartingWith(c.line), 1u) << run.Text();
        // Repeats the rule the layer is held to: the second log line is due for exactly "0" and
        // must be absent for an unset variable or "00".
        const bool alone_off = c.alone != nullptr && std::strcmp(c.alone, "0") == 0;
        EXPECT_EQ(run.CountStartingWith("[rt] nvn: RT_NVN_STAGE_ALONE=0: each pipeline translates its stages itself"),
                  alone_off ? 1u : 0u)
            << run.Text();
    }
}

TEST_F(OnLavapipe, PushDescriptorsUpToTheDevicesLimit) {
    for (const char* push : {"", "0"}) {
        const auto run = InChild([&] {
            setenv("RT_NVN_PUSH", push, 1);
            setenv("RT_NVN_GPL_OPTIMISE", push[0] == '0' ? "0" : "1", 1);
            StartValidated();
            NVN_CHILD_CHECK(rt::nvn::OptimiseOn() == (push[0] != '0'));
            // The same format is asked for twice, so a repeated question has to give the same
            // answer as the first. The depth format below is the counterexample that can't feed a
            // vertex attribute.
            NVN_CHILD_CHECK(rt::nvn::SupportedVertexFormat(VK_FORMAT_R32G32B32A32_SFLOAT));
            NVN_CHILD_CHECK(rt::nvn::SupportedVertexFormat(VK_FORMAT_R32G32B32A32_SFLOAT));
            NVN_CHILD_CHECK(!rt::nvn::SupportedVertexFormat(VK_FORMAT_D32_SFLOAT));
            const uint32_t limit = rt::nvn::Vk().device->Properties().push_descriptor.maxPushDescriptors;
            std::fprintf(stderr, "limit %u\n", limit);
            NVN_CHILD_CHECK(limit == 32);
            const bool allowed = push[0] != '0';
            // The limit itself still counts as fitting: 32 descriptors may be pushed and 33 may
            // not. With the switch at "0" even a single descriptor is refused.
            NVN_CHILD_CHECK(rt::nvn::UsePush(BuilderOf(limit)) == allowed);
            NVN_CHILD_CHECK(!rt::nvn::UsePush(BuilderOf(limit + 1)));
            NVN_CHILD_CHECK(rt::nvn::UsePush(BuilderOf(1)) == allowed);
            std::fprintf(stderr, "child done\n");
        });
        nvn_test::ExpectChildPassed(run);
        EXPECT_EQ(run.CountStartingWith(
                      "[rt] nvn: RT_NVN_GPL_OPTIMISE: linked pipelines re-linked with link-time optimisation"),
                  push[0] == '0' ? 0u : 1u)
            << run.Text();
    }
}

// The SPIR-V of each stage as dumped, by stage number.
std::map<uint32_t, std::vector<uint32_t>> DumpedSpirv(const std::string& folder) {
    // Keyed by stage number, so with two dumps of the same stage the one listed last replaces the
    // other, in no defined order. Use it on folders where each stage was dumped once.
    std::map<uint32_t, std::vector<uint32_t>> modules;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        // The pattern also protects the index used below: after sixteen hex digits and the
        // underscore the stage digit is character 17. Any other file is reported as a failed check
        // and skipped.
        if (!std::regex_match(name, std::regex("[0-9a-f]{16}_[0-9]\\.spv"))) {
            std::fprintf(stderr, "CHECK FAILED dump name %s\n", name.c_str());
            continue;
        }
        std::ifstream in(entry.path(), std::ios::binary);
        std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        std::vector<uint32_t> words(bytes.size() / 4);
        std::memcpy(words.data(), bytes.data(), words.size() * 4);
        modules[static_cast<uint32_t>(name[17] - '0')] = words;
    }
    return modules;
}

TEST_F(OnLavapipe, SharedStagesAndTheirReuseChecks) {
    const auto run = InChild([] {
        StartValidated();
        rt::nvn::Totals& totals = rt::nvn::TheTotals();
        rt::nvn::RenderState& state = State();
        Shader::RuntimeInfo info{};
        // The vertex program reads generic attribute 3, so its type is part of what the
        // translation assumes.
        info.generic_in_types[3] = Shader::AttributeType::Float;
        const Code vertex = PlaceProgram(0, VertexHeader(), AttributeToPosition());
        // Two identical requests must return the same object, with one translation and one reuse
        // counted. The stage read no constant words, so nothing but its code and the assumptions
        // decides whether it can be shared.
        const auto first = rt::nvn::StageFor(vertex.stage, 0, state, info, {});
        const auto second = rt::nvn::StageFor(vertex.stage, 0, state, info, {});
        NVN_CHILD_CHECK(first.get() == second.get());
        NVN_CHILD_CHECK(totals.reused == 1 && totals.alone == 1);
        NVN_CHILD_CHECK(first->cbuf_reads.empty());
        // Other attribute types are other assumptions.
        info.generic_in_types[3] = Shader::AttributeType::UnsignedInt;
        NVN_CHILD_CHECK(rt::nvn::StageFor(vertex.stage, 0, state, info, {}).get() != first.get());
        NVN_CHILD_CHECK(rt::nvn::ThisThreadsBuildNotes().stages ==
                    "vertex translated (not in the store), vertex reused, vertex translated (not in the store)");

        // A jump table in c3: reused only while its words hold.
        const nvn_test::PoolMade table = nvn_test::MakePool(0x1000);
        // Entry 0 leads to the first exit and entry 1 to the second, 8 bytes on. The translation
        // reads both words and records them with their values, which the build notes call pinned.
        nvn_test::Write<uint32_t>(table.storage + 0x40, 0);
        nvn_test::Write<uint32_t>(table.storage + 0x44, 8);
        BindC3(0, table.storage, 0x100);
        const Code jumps = PlaceProgram(0, VertexHeader(), JumpThroughC3());
        // The notes of this thread pile up over calls, so they are cleared before the next
        // comparison. `info` keeps the unsigned type from above for the rest of the test, so from
        // here on the table's words are the one thing that changes.
        rt::nvn::ThisThreadsBuildNotes().stages.clear();
        const auto pinned = rt::nvn::StageFor(jumps.stage, 0, state, info, {});
        NVN_CHILD_CHECK(!pinned->cbuf_reads.empty());
        NVN_CHILD_CHECK(rt::nvn::ThisThreadsBuildNotes().stages == "vertex translated (not in the store) pinned");
        NVN_CHILD_CHECK(rt::nvn::StageFor(jumps.stage, 0, state, info, {}).get() == pinned.get());
        // Entry 1 goes from 8 to 0. The recorded value no longer matches memory, so the pinned
        // stage may not be handed out and a second translation is made.
        nvn_test::Write<uint32_t>(table.storage + 0x44, 0);
        const auto other = rt::nvn::StageFor(jumps.stage, 0, state, info, {});
        NVN_CHILD_CHECK(other.get() != pinned.get());
        // With the old value back, the first stage must be found again: a failed check passes over
        // a build but doesn't remove it, and both variants stay in the cache.
        nvn_test::Write<uint32_t>(table.storage + 0x44, 8);
        NVN_CHILD_CHECK(rt::nvn::StageFor(jumps.stage, 0, state, info, {}).get() == pinned.get());
        for (const auto& read : pinned->cbuf_reads) std::fprintf(stderr, "pin c%u[0x%x] = %u\n", read.index, read.offset, read.value);
        ReportValidation();
        std::fprintf(stderr, "child done\n");
    });
    nvn_test::ExpectChildPassed(run);
}

// Puts a fresh translation of the stage into the shader store under the
// key the stage build looks it up by, its SPIR-V generator word changed
// when `altered` (a difference only the store check can see).
void PutTranslation(const ProgramStage& program, const Shader::RuntimeInfo& info, bool altered) {
    // Works for vertex stages (stage 0 throughout). The read hooks hold references into `build`
    // and fill its lists while the translation runs, so `build` has to exist first and its lists
    // may be stored afterwards. Constant words come from State(), which must already have its c3
    // bound as in the run being prepared.
    rt::nvn::StageBuild build;
    auto record = std::make_shared<bool>(true);
    std::vector<uint32_t> spirv;
    const std::vector<uint8_t> code = rt::nvn::ReadCode(program);
    rt::nvn::TranslateStageInto(build, code, program, 0, info,
                                rt::nvn::ReadHooks(build.cbuf_reads, build.type_reads, State(), 0, record,
                                                   std::make_shared<rt::nvn::TypeRecorder>()),
                                record, &spirv);
    if (altered) spirv[2] ^= 1;
    // The entry takes the reads along with the SPIR-V, since a later run has to compare them with
    // its own memory before using the stage.
    rt::nvn::StorePut(rt::nvn::StoreKey(code, program, 0, rt::nvn::StageAssumptions(0, info, "")),
                      {spirv, build.info, build.cbuf_reads, build.type_reads});
}

// Three runs over one store folder: the first translates and fills the
// store, the second takes its stages from it (unless their reads differ),
// the third checks them against fresh translations.
TEST_F(OnLavapipe, StagesComeFromTheStoreWhileTheirReadsHold) {
    // The process id keeps test runs at the same time apart, and the removal clears what an
    // earlier process with the same id may have left. All children share the folder.
    const std::string folder = testing::TempDir() + "nvn_stage_store_" + std::to_string(getpid());
    std::filesystem::remove_all(folder);
    Shader::RuntimeInfo info{};
    info.generic_in_types[3] = Shader::AttributeType::Float;
    // The jump table at c3[0x40] names exit `jump` (0 or 1).
    auto programs = [](uint32_t jump) {
        // The three programs have the same code bytes in each run, so their store keys meet again.
        // What varies is the second table word, 0 or 8, which lies outside the code and so shows
        // up in the recorded reads, not in the key.
        const nvn_test::PoolMade table = nvn_test::MakePool(0x1000);
        nvn_test::Write<uint32_t>(table.storage + 0x40, 0);
        nvn_test::Write<uint32_t>(table.storage + 0x44, 8 * jump);
        BindC3(0, table.storage, 0x100);
        return std::array<ProgramStage, 3>{PlaceProgram(0, VertexHeader(), AttributeToPosition()).stage,
                                           PlaceProgram(0, VertexHeader(), UniformToPosition()).stage,
                                           PlaceProgram(0, VertexHeader(), JumpThroughC3()).stage};
    };
    // Sets the environment before the core starts, since the store is loaded from that folder.
    // `check` turns on the comparison with fresh translations.
    auto store_run = [&](const char* check, const std::function<void()>& body) {
        return InChild([&] {
            setenv("RT_PIPELINE_CACHE", folder.c_str(), 1);
            if (check != nullptr) setenv("RT_SHADER_STORE_CHECK", check, 1);
            StartValidated();
            body();
            ReportValidation();
            std::fprintf(stderr, "child done\n");
        });
    };
    auto run = store_run(nullptr, [&] {
        const auto stages = programs(1);
        for (const auto& stage : stages) (void)rt::nvn::StageFor(stage, 0, State(), info, {});
        NVN_CHILD_CHECK(rt::nvn::ThisThreadsBuildNotes().stages ==
                        "vertex translated (not in the store), vertex translated (not in the store), "
                        "vertex translated (not in the store) pinned");
        // The three entries are put in by hand after the lookups above, so that one of them can be
        // altered. The flush has to come before the child ends, as the next run is another process
        // and knows just what is in the folder.
        PutTranslation(stages[0], info, false);
        PutTranslation(stages[1], info, true);
        PutTranslation(stages[2], info, false);
        rt::nvn::StoreFlush();
    });
    nvn_test::ExpectChildPassed(run);

    // The jump table now names the other exit: the stored stage's read of it
    // no longer holds.
    run = store_run(nullptr, [&] {
        // The first two programs don't depend on the table and can come from the store. The third
        // was stored with 8 at c3[0x44] and now finds 0, so it is translated again and counted
        // under `alone`.
        const auto stages = programs(0);
        const auto stored = rt::nvn::StageFor(stages[0], 0, State(), info, {});
        NVN_CHILD_CHECK(stored->module && stored->cbuf_reads.empty());
        (void)rt::nvn::StageFor(stages[1], 0, State(), info, {});
        const auto pinned = rt::nvn::StageFor(stages[2], 0, State(), info, {});
        NVN_CHILD_CHECK(!pinned->cbuf_reads.empty());
        NVN_CHILD_CHECK(rt::nvn::ThisThreadsBuildNotes().stages ==
                        "vertex from the store, vertex from the store, "
                        "vertex translated (its store entry's reads differ) pinned");
        NVN_CHILD_CHECK(rt::nvn::TheTotals().from_store == 2 && rt::nvn::TheTotals().alone == 1);
        // Taken from the store once, then shared from the stage cache.
        NVN_CHILD_CHECK(rt::nvn::StageFor(stages[0], 0, State(), info, {}).get() == stored.get());
    });
    nvn_test::ExpectChildPassed(run);
    EXPECT_EQ(run.CountStartingWith("[rt] nvn: shader store " + folder + "/0000000000000000.nvn.stages: loaded (3 stages; "), 1u)
        << run.Text();

    // The check translates every stage found and names the one whose
    // stored SPIR-V differs.
    run = store_run("1", [&] {
        // Back to the table of the first run, so the third entry's reads hold and it too can be
        // compared instead of being put aside for differing reads.
        const auto stages = programs(1);
        for (const auto& stage : stages) (void)rt::nvn::StageFor(stage, 0, State(), info, {});
        NVN_CHILD_CHECK(rt::nvn::ThisThreadsBuildNotes().stages ==
                        "vertex translated (checking its store entry), vertex translated (checking its store "
                        "entry), vertex translated (checking its store entry) pinned");
        NVN_CHILD_CHECK(rt::nvn::TheTotals().from_store == 0);
        // The hash needs the program's bytes, which exist in the child's pool alone, so the child
        // prints it and the parent cuts it out of the output to build the expected message.
        std::fprintf(stderr, "altered %s\n", Hex16(rt::nvn::CodeHash(rt::nvn::ReadCode(stages[1]), stages[1])).c_str());
    });
    nvn_test::ExpectChildPassed(run);
    std::string altered;
    for (const auto& line : run.lines) {
        if (line.rfind("altered ", 0) == 0) altered = line.substr(8);
    }
    EXPECT_EQ(run.CountStartingWith("[rt] nvn: SHADER STORE CHECK: the stored graphics stage " + altered +
                                    " differs from a fresh translation: SPIR-V  (stored "),
              1u)
        << run.Text();
    // One line in all: the two unaltered entries must pass the comparison without a word.
    EXPECT_EQ(run.CountStartingWith("[rt] nvn: SHADER STORE CHECK:"), 1u) << run.Text();
    std::filesystem::remove_all(folder);
}

// A stored stage whose module the driver refuses is dropped from the store
// and translated instead, never a failed stage; the next run no longer
// finds it in the store.
TEST_F(OnLavapipe, AStoredStageTheDriverRefusesIsTranslatedAndDropped) {
    const std::string folder = testing::TempDir() + "nvn_stage_refused_" + std::to_string(getpid());
    std::filesystem::remove_all(folder);
    Shader::RuntimeInfo info{};
    info.generic_in_types[3] = Shader::AttributeType::Float;
    auto store_run = [&](const std::function<void(const ProgramStage&)>& body) {
        return InChild([&] {
            setenv("RT_PIPELINE_CACHE", folder.c_str(), 1);
            StartValidated();
            body(PlaceProgram(0, VertexHeader(), AttributeToPosition()).stage);
            ReportValidation();
            std::fprintf(stderr, "child done\n");
        });
    };
    // This run just fills the store; no stage is requested from it.
    auto run = store_run([&](const ProgramStage& stage) {
        PutTranslation(stage, info, false);
        rt::nvn::StoreFlush();
    });
    nvn_test::ExpectChildPassed(run);
    run = store_run([&](const ProgramStage& stage) {
        // Armed right before the lookup, so the one refusal hits the module made from the stored
        // SPIR-V. The module of the fresh translation that follows is the second creation and goes
        // through.
        nvn_test::RefuseNext(&Vulkan::vk::DeviceDispatch::vkCreateShaderModule, 1);
        const auto build = rt::nvn::StageFor(stage, 0, State(), info, {});
        // The fallback must deliver a usable module and drop the key that tied the build to its
        // store entry.
        NVN_CHILD_CHECK(build->module && build->store_key.empty());
        NVN_CHILD_CHECK(rt::nvn::ThisThreadsBuildNotes().stages == "vertex translated (its store entry was refused)");
        NVN_CHILD_CHECK(rt::nvn::TheTotals().from_store == 0);
    });
    nvn_test::ExpectChildPassed(run);
    EXPECT_EQ(run.CountStartingWith("[rt] nvn: the driver refused a vertex stage from the shader store ("), 1u)
        << run.Text();
    EXPECT_EQ(run.CountStartingWith("[rt] nvn: shader store: an entry the driver refused is dropped"), 1u)
        << run.Text();
    run = store_run([&](const ProgramStage& stage) {
        (void)rt::nvn::StageFor(stage, 0, State(), info, {});
        // The run before never called StoreFlush itself, so finding nothing here shows that
        // dropping the refused entry also reached the file.
        NVN_CHILD_CHECK(rt::nvn::ThisThreadsBuildNotes().stages == "vertex translated (not in the store)");
    });
    nvn_test::ExpectChildPassed(run);
    EXPECT_EQ(run.CountStartingWith("[rt] nvn: shader store " + folder + "/0000000000000000.nvn.stages: loaded (0 "
                                    "stages; "),
              1u)
        << run.Text();
    std::filesystem::remove_all(folder);
}

TEST_F(OnLavapipe, EachStageOwnsItsSetAndDumpsValidSpirv) {
    const std::string folder = testing::TempDir() + "nvn_spv_" + std::to_string(getpid());
    std::filesystem::remove_all(folder);
    const auto run = InChild([&] {
        setenv("RT_NVN_DUMP_SPIRV", folder.c_str(), 1);
        StartValidated();
        CaptureLayouts();
        rt::nvn::RenderState& state = State();
        const nvn_test::PoolMade uniforms = nvn_test::MakePool(0x1000);
        // Both stages read c3, so each has a descriptor of its own and would meet the other in one
        // set if their sets were not kept apart.
        BindC3(0, uniforms.storage, 0x100);
        BindC3(1, uniforms.storage, 0x100);
        Present(0, PlaceProgram(0, VertexHeader(), UniformToPosition()).stage);
        auto fragment_header = FragmentHeader();
        // The vertex program writes nothing but the position. With generic 3 still declared as an
        // input, the fragment stage would be translated for its previous stage, which is another
        // path than the one tested here.
        fragment_header[6] = 0;
        Present(1, PlaceProgram(1, fragment_header, Program({Ldc(0, 255, 3, 0), Exit()})).stage);
        rt::nvn::GraphicsPipeline pipeline;
        rt::nvn::TargetSet targets;
        targets.count = 1;
        targets.formats[0] = VK_FORMAT_R8G8B8A8_UNORM;
        std::vector<VkPipelineShaderStageCreateInfo> infos;
        NVN_CHILD_CHECK(rt::nvn::BuildStagesAlone(pipeline, state, 4, targets, false, infos));
        NVN_CHILD_CHECK(infos.size() == 2 && pipeline.stages.size() == 2);
        NVN_CHILD_CHECK(pipeline.stages[0].set == 1 && pipeline.stages[1].set == 0);
        NVN_CHILD_CHECK(pipeline.push == 1 && pipeline.stages[1].build->push);
        NVN_CHILD_CHECK(g_layout_sets.back() == 2);
        // The handles are indexed by set number and the stages by their order in the pipeline, so
        // the two run crosswise: set 0 is the fragment's layout and set 1 the vertex's.
        NVN_CHILD_CHECK(g_layout_handles[0] == *pipeline.stages[1].build->set_layout);
        NVN_CHILD_CHECK(g_layout_handles[1] == *pipeline.stages[0].build->set_layout);
        const auto modules = DumpedSpirv(folder);
        NVN_CHILD_CHECK(modules.size() == 2);
        for (const auto& [stage, words] : modules) {
            // Uniform buffers are arrays of words: the device's scalar layout.
            const auto checked = ShaderTest::Validate(words, "vulkan1.3", {"--scalar-block-layout"});
            if (checked.exit_code != 0) std::fprintf(stderr, "CHECK FAILED spirv-val: %s\n", checked.output.c_str());
            const std::string text = ShaderTest::Disassemble(words).output;
            // The set numbers must also have reached the SPIR-V, or the shader would look in the
            // other stage's set. The position is marked invariant in the vertex module and nowhere
            // else.
            const std::string set = "DescriptorSet " + std::to_string(stage == 0 ? 1 : 0);
            NVN_CHILD_CHECK(text.find(set) != std::string::npos);
            NVN_CHILD_CHECK((text.find("Invariant") != std::string::npos) == (stage == 0));
        }
        ReportValidation();
        std::fprintf(stderr, "child done\n");
    });
    nvn_test::ExpectChildPassed(run);
    std::filesystem::remove_all(folder);
}

TEST_F(OnLavapipe, StagesAloneWithoutDescriptorsAndForTheirPreviousStage) {
    const auto run = InChild([] {
        StartValidated();
        CaptureLayouts();
        rt::nvn::RenderState& state = State();
        rt::nvn::TargetSet targets;
        targets.count = 1;
        targets.formats[0] = VK_FORMAT_R8G8B8A8_UNORM;
        std::vector<VkPipelineShaderStageCreateInfo> infos;
        // Gives the text of the refusal, or an empty string when the stages were built, so that
        // both outcomes can be checked with one comparison.
        const auto reason = [&](rt::nvn::GraphicsPipeline& pipeline) -> std::string {
            try {
                (void)rt::nvn::BuildStagesAlone(pipeline, state, 4, targets, false, infos);
            } catch (const rt::nvn::NotYet& error) {
                return error.what();
            }
            return "";
        };
        {
            rt::nvn::GraphicsPipeline pipeline;
            NVN_CHILD_CHECK(reason(pipeline) == "a draw without a vertex program");
        }
        // Vertex without descriptors, no fragment stage: set 1 stays empty.
        Present(0, PlaceProgram(0, VertexHeader(), Program({Exit()})).stage);
        {
            rt::nvn::GraphicsPipeline pipeline;
            NVN_CHILD_CHECK(reason(pipeline).empty());
            // Even without a single descriptor the layout has both sets, each filled with the
            // shared empty layout, so the set numbers of the stages don't depend on which of them
            // use descriptors.
            NVN_CHILD_CHECK(g_layout_sets.back() == 2);
            NVN_CHILD_CHECK(g_layout_handles[0] == rt::nvn::EmptySetLayout());
            NVN_CHILD_CHECK(g_layout_handles[1] == rt::nvn::EmptySetLayout());
            NVN_CHILD_CHECK(!pipeline.stages[0].build->set_layout);
        }
        // A fragment stage that reads generic 3, which the vertex stage
        // does not write: translated for it, logged ten times.
        const Code fragment = PlaceProgram(1, FragmentHeader(), Program({Ipa(0, 44), Exit()}));
        Present(1, fragment.stage);
        // Eleven pipelines from the same pair of stages: each must be counted, but the parent
        // expects the message ten times, so the eleventh shows that logging stops while the count
        // goes on.
        for (int i = 0; i < 11; ++i) {
            rt::nvn::GraphicsPipeline pipeline;
            const uint64_t before = rt::nvn::TheTotals().for_previous;
            NVN_CHILD_CHECK(reason(pipeline).empty());
            NVN_CHILD_CHECK(rt::nvn::TheTotals().for_previous == before + 1);
            std::fprintf(stderr, "case %d\n", i);
        }
        // Bits 16 to 23 of the colour word choose the alpha test. The mask clears them first, so
        // the other bits keep their values; 3 is refused and named in the message.
        state.colour = (state.colour & ~0xFF0000u) | 3u << 16;
        {
            rt::nvn::GraphicsPipeline pipeline;
            NVN_CHILD_CHECK(reason(pipeline) == "alpha test 3");
        }
        // The alpha test is changed from 3 again so that the next refusal is not the same one.
        // Slot 3 is merely marked present, without a program, and that is enough for the
        // tessellation refusal.
        state.colour = (state.colour & ~0xFF0000u) | 8u << 16;
        state.graphics_stages[3].present = true;
        {
            rt::nvn::GraphicsPipeline pipeline;
            NVN_CHILD_CHECK(reason(pipeline) == "tessellation");
        }
        std::fprintf(stderr, "hash %s\n", Hex16(rt::nvn::StageHash(fragment.stage)).c_str());
        ReportValidation();
        std::fprintf(stderr, "child done\n");
    });
    nvn_test::ExpectChildPassed(run);
    std::string hash;
    for (const auto& line : run.lines) {
        if (line.rfind("hash ", 0) == 0) hash = line.substr(5);
    }
    // Checked before use, because the expected message is built around the hash; without it the
    // count below would fail with a misleading picture.
    ASSERT_EQ(hash.size(), 16u) << run.Text();
    const std::string line = "[rt] nvn: fragment stage " + hash +
                             " reads generic input(s) 3 that its previous stage does not write: translated for it";
    EXPECT_EQ(run.CountStartingWith(line), 10u) << run.Text();
}

TEST_F(OnLavapipe, GeometryStagesTakeSetTwo) {
    const std::string folder = testing::TempDir() + "nvn_gs_" + std::to_string(getpid());
    std::filesystem::remove_all(folder);
    const auto run = InChild([&] {
        setenv("RT_NVN_DUMP_SPIRV", folder.c_str(), 1);
        StartValidated();
        CaptureLayouts();
        rt::nvn::RenderState& state = State();
        const nvn_test::PoolMade uniforms = nvn_test::MakePool(0x1000);
        BindC3(2, uniforms.storage, 0x100);
        // The vertex stage uses no descriptors, so a descriptor found in set 0 or 1 could come
        // from the geometry stage alone.
        Present(0, PlaceProgram(0, VertexHeader(), Program({Exit()})).stage);
        // Geometry: triangle strips of up to 3 vertices, position.x = c3[0].
        std::array<uint32_t, 20> header{};
        // Header type 1, version 3 and stage 4, geometry. Word 3 holds the output topology in its
        // top byte and word 4 the largest number of vertices; both become execution modes that a
        // valid geometry module must have.
        header[0] = 1u | 3u << 5 | 4u << 10;
        header[3] = 7u << 24;
        header[4] = 3;
        Present(2, PlaceProgram(2, header, Program({Ldc(0, 255, 3, 0), Ast(0, 0x70, 1), Exit()})).stage);
        rt::nvn::GraphicsPipeline pipeline;
        rt::nvn::TargetSet targets;
        std::vector<VkPipelineShaderStageCreateInfo> infos;
        NVN_CHILD_CHECK(!rt::nvn::BuildStagesAlone(pipeline, state, 4, targets, false, infos));
        NVN_CHILD_CHECK(pipeline.stages.size() == 2 && pipeline.stages[1].set == 2);
        // A set number of 2 forces three entries, since set layouts are given as an array without
        // gaps. Sets 0 and 1 are therefore filled with the empty layout.
        NVN_CHILD_CHECK(g_layout_sets.back() == 3);
        NVN_CHILD_CHECK(g_layout_handles[0] == rt::nvn::EmptySetLayout());
        NVN_CHILD_CHECK(g_layout_handles[1] == rt::nvn::EmptySetLayout());
        NVN_CHILD_CHECK(g_layout_handles[2] == *pipeline.stages[1].build->set_layout);
        const auto modules = DumpedSpirv(folder);
        NVN_CHILD_CHECK(modules.count(2) == 1);
        for (const auto& [stage, words] : modules) {
            const auto checked = ShaderTest::Validate(words, "vulkan1.3", {"--scalar-block-layout"});
            if (checked.exit_code != 0) std::fprintf(stderr, "CHECK FAILED spirv-val: %s\n", checked.output.c_str());
            if (stage != 2) continue;
            const std::string text = ShaderTest::Disassemble(words).output;
            NVN_CHILD_CHECK(text.find("DescriptorSet 2") != std::string::npos);
            // No descriptor may stay behind in set 0, where the pipeline layout has nothing to
            // offer.
            NVN_CHILD_CHECK(text.find("DescriptorSet 0") == std::string::npos);
        }
        ReportValidation();
        std::fprintf(stderr, "child done\n");
    });
    nvn_test::ExpectChildPassed(run);
    std::filesystem::remove_all(folder);
}

// ---- Statistics ----

TEST_F(OnLavapipe, TotalsOfNothingBuilt) {
    const auto run = InChild([] {
        setenv("RT_NVN_GPL", "0", 1);
        StartValidated();
        std::fprintf(stderr, "totals: %s\n", rt::nvn::PipelineTotals().c_str());
        // The limit is inclusive: one below 0x403000 is off and 0x403000 itself is on.
        NVN_CHILD_CHECK(!rt::nvn::FeedbackOnFor(0x402FFF) && rt::nvn::FeedbackOnFor(0x403000));
        NVN_CHILD_CHECK(rt::nvn::DiskCache() != VK_NULL_HANDLE); // the file's cache object, made by its load
        std::fprintf(stderr, "child done\n");
    });
    nvn_test::ExpectChildPassed(run);
    // The line has to be well formed with nothing built, with all counts and times at zero.
    EXPECT_TRUE(run.Has("totals: 0 pipelines built (0 graphics, 0 compute): 0 driver cache hits, 0 misses; 0 ms in "
                        "all, worst 0.0 ms, 0 over 20 ms; 0 stages translated alone, 0 reused, 0 for their previous "
                        "stage, 0 from the shader store; 0 draws skipped while their pipeline was built"))
        << run.Text();
}

TEST_F(OnLavapipe, DumpsAndDependencies) {
    const std::string folder = testing::TempDir() + "nvn_dump_" + std::to_string(getpid());
    std::filesystem::remove_all(folder);
    const auto run = InChild([&] {
        // The switches for dumps and for the dependency report are set before the core starts,
        // like the others.
        setenv("RT_NVN_DUMP_SHADERS", folder.c_str(), 1);
        setenv("RT_NVN_STAGE_DEPS", "", 1);
        StartValidated();
        rt::nvn::RenderState& state = State();
        rt::nvn::TargetSet targets;
        std::vector<VkPipelineShaderStageCreateInfo> infos;
        const Code plain = PlaceProgram(0, VertexHeader(), Program({Exit()}));
        // Slot 0 is used twice, one pipeline after the other. The plain stage reads no attributes
        // and so can't depend on their types, which makes it the "same" case of the report.
        Present(0, plain.stage);
        rt::nvn::GraphicsPipeline first;
        (void)rt::nvn::BuildStagesAlone(first, state, 4, targets, false, infos);
        // Attribute 3 read as unsigned (NVN format 11: R32_UINT).
        const Code typed = PlaceProgram(0, VertexHeader(), AttributeToPosition());
        Present(0, typed.stage);
        // Attribute 3 counts just when at least four attributes are set. Its unsigned type differs
        // from the float default, so the translation must differ too and the report names it as
        // a3:2.
        state.vertex_attrib_count = 4;
        state.vertex_attribs[3] = 11;
        rt::nvn::GraphicsPipeline second;
        (void)rt::nvn::BuildStagesAlone(second, state, 4, targets, false, infos);
        std::fprintf(stderr, "plain %s\ntyped %s\n", Hex16(rt::nvn::StageHash(plain.stage)).c_str(),
                     Hex16(rt::nvn::StageHash(typed.stage)).c_str());
        // The expected bytes start at the header and run for program_size, without the 0x30 bytes
        // of padding in front or the rounding ReadCode adds behind. Writing them has to wait until
        // the builds above have dumped their stages, because a stream doesn't create the folder.
        const auto code = rt::nvn::ReadCode(typed.stage);
        std::ofstream(folder + "/expected.code", std::ios::binary)
            .write(reinterpret_cast<const char*>(code.data()) + kProgramOffset, typed.stage.program_size);
        ReportValidation();
        std::fprintf(stderr, "child done\n");
    });
    nvn_test::ExpectChildPassed(run);
    std::string plain, typed;
    for (const auto& line : run.lines) {
        if (line.rfind("plain ", 0) == 0) plain = line.substr(6);
        if (line.rfind("typed ", 0) == 0) typed = line.substr(6);
    }
    EXPECT_TRUE(run.Has("[rt] nvn stagedeps: " + plain +
                        " stage 0 same; non-float attributes 0, non-float colours 0, pins 0, non-2D textures 0;"))
        << run.Text();
    EXPECT_TRUE(run.Has("[rt] nvn stagedeps: " + typed +
                        " stage 0 differs by types; non-float attributes 1, non-float colours 0, pins 0, non-2D "
                        "textures 0; a3:2"))
        << run.Text();
    const std::string dumped = folder + "/" + typed + ".code";
    // cmp ends with 0 when both files are identical in length and content, so a dump with extra
    // padding fails as well.
    EXPECT_EQ(std::system(("cmp '" + dumped + "' '" + folder + "/expected.code'").c_str()), 0);
    EXPECT_GT(std::filesystem::file_size(folder + "/" + typed + ".ir.txt"), 0u);
    EXPECT_TRUE(std::filesystem::exists(folder + "/" + plain + ".code"));
    std::filesystem::remove_all(folder);
}

} // namespace stage_build_test
