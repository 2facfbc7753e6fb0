// The block translator: ranges over bundles, operand accessors and the forms
// that report themselves as not implemented.
#include <array>
#include <set>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "maxwell_encoder.h"
#include "shader_compiler/frontend/ir/basic_block.h"
#include "shader_compiler/frontend/maxwell/translate/impl/impl.h"
#include "shader_compiler/frontend/maxwell/translate/translate.h"

namespace {
using namespace Shader::Maxwell;
using namespace Shader::Maxwell::Test;
namespace IR = Shader::IR;

// The opcodes of a block's instructions, with the offsets of register and
// constant-buffer reads: "GetRegister R5", "GetCbufU32 3:16".
std::vector<std::string> Trace(IR::Block& block) {
    std::vector<std::string> trace;
    for (IR::Inst& inst : block) {
        // The opcode name always starts the line; operands follow just for the four opcodes tested
        // below, so other instructions compare by name alone.
        std::string line{IR::NameOf(inst.GetOpcode())};
        if (inst.GetOpcode() == IR::Opcode::GetRegister ||
            inst.GetOpcode() == IR::Opcode::SetRegister) {
            line += fmt::format(" {}", inst.Arg(0).Reg());
        }
        if (inst.GetOpcode() == IR::Opcode::GetCbufU32 ||
            inst.GetOpcode() == IR::Opcode::GetCbufF32) {
            line += fmt::format(" {}:{}", inst.Arg(0).U32(), inst.Arg(1).U32());
        }
        trace.push_back(line);
    }
    return trace;
}

// Members are constructed in declaration order: the block takes its instructions from the pool,
// and the visitor needs both the environment and the block. Reordering them would hand a
// constructor an object that does not exist yet.
struct Fixture {
    MockEnvironment env;
    Shader::ObjectPool<IR::Inst> pool{64};
    IR::Block block{pool};
    TranslatorVisitor visitor{env, block};
};

// Turns the outcome into a string so that success and failure are checked by the same EXPECT_EQ.
// Exceptions not derived from Shader::Exception pass through and fail the test.
template <typename Function>
std::string MessageOf(Function&& function) {
    try {
        function();
    } catch (const Shader::Exception& error) {
        return error.what();
    }
    return "no exception";
}

// Code comes in bundles of 0x20 bytes: a scheduling word at the bundle's start, then three 8-byte
// instructions. The end of a range is exclusive, so 0x18 to 0x40 reads 0x18, steps over the
// scheduling word at 0x20 and goes on with 0x28, 0x30 and 0x38.
TEST(Translate, RangesSkipSchedulingWords) {
    struct Case {
        u32 begin;
        u32 end;
        std::vector<u32> reads; // offsets read, in order
    };
    const std::array<Case, 3> cases{{
        {0, 0x20, {8, 0x10, 0x18}},
        {0x18, 0x40, {0x18, 0x28, 0x30, 0x38}},
        {0x10, 0x10, {}},
    }};
    // Twelve instructions reach past 0x40, the largest end used below, so a read beyond a range
    // would show up as an extra offset rather than run out of code.
    CodeBuilder code;
    for (int i = 0; i < 12; ++i) {
        code.Add(Encode(Opcode::NOP, AlwaysGuard()));
    }
    for (const Case& c : cases) {
        MockEnvironment env{code.Words()};
        Shader::ObjectPool<IR::Inst> pool{16};
        IR::Block block{pool};
        Translate(env, &block, c.begin, c.end);
        EXPECT_EQ(env.read_offsets, c.reads) << c.begin;
    }
    Shader::ObjectPool<IR::Inst> pool{16};
    IR::Block block{pool};
    MockEnvironment env{code.Words()};
    // An empty range returns before its alignment is looked at, so offset 4 is accepted here
    // though it is refused in the next check.
    EXPECT_EQ(MessageOf([&] { Translate(env, &block, 4, 4); }), "no exception");
    EXPECT_EQ(MessageOf([&] { Translate(env, &block, 4, 0x10); }),
              "initial_offset=4 is not a multiple of 8");
    // The end is held to the same rule as the beginning and reported with the same wording: 0x24
    // is 36, which is not a multiple of 8.
    EXPECT_EQ(MessageOf([&] { Translate(env, &block, 8, 0x24); }),
              "initial_offset=36 is not a multiple of 8");
    // Both ends are checked before the first fetch, so the refused ranges have read nothing.
    EXPECT_EQ(env.reads, 0U);
}

// What came before a failing form stays in the block.
TEST(Translate, FailureKeepsEarlierInstructions) {
    CodeBuilder code;
    code.Add(Encode(Opcode::NOP, AlwaysGuard()));
    code.Add(Encode(Opcode::BRA, AlwaysGuard()));
    MockEnvironment env{code.Words()};
    Shader::ObjectPool<IR::Inst> pool{16};
    IR::Block block{pool};
    // Offset 8 holds the NOP and 0x10 the BRA. The throw comes from the second one, so both words
    // must have been fetched, in that order.
    EXPECT_EQ(MessageOf([&] { Translate(env, &block, 8, 0x18); }),
              "Instruction BRA is not implemented");
    EXPECT_EQ(env.read_offsets, (std::vector<u32>{8, 0x10}));
}

TEST(Translate, Immediates) {
    Fixture f;
    // The 20-bit immediate is split in the instruction: the low 19 bits sit at bit 20 and the top
    // bit, its sign, at bit 56.
    const auto imm20 = [](u32 field, u32 sign) {
        return Field(field, 20, 19) | Field(sign, 56, 1);
    };
    // The sign bit weighs -0x80000. A zero field gives 0xfff80000, and a field of 0x7ffff gives
    // -1.
    EXPECT_EQ(f.visitor.GetImm20(imm20(0, 1)).U32(), 0xfff80000U);
    EXPECT_EQ(f.visitor.GetImm20(imm20(0x7ffff, 1)).U32(), 0xffffffffU);
    EXPECT_EQ(f.visitor.GetImm20(imm20(0x12345, 0)).U32(), 0x12345U);
    // For floats the 19 bits are the upper part of the value below its sign: 0x3f800 shifted left
    // by 12 is 0x3f800000, which is 1.0f. The separate sign bit becomes bit 31.
    EXPECT_EQ(f.visitor.GetFloatImm20(imm20(0x3f800, 0)).F32(), 1.0f);
    EXPECT_EQ(f.visitor.GetFloatImm20(imm20(0x3f800, 1)).F32(), -1.0f);
    // Doubles work the same way with a shift of 44: 0x3ff00 becomes 0x3ff0000000000000, which is
    // 1.0.
    EXPECT_EQ(f.visitor.GetDoubleImm20(imm20(0x3ff00, 0)).F64(), 1.0);
    // The packed form puts the sign-extended integer in the high word and leaves the low word
    // zero.
    EXPECT_EQ(f.visitor.GetPackedImm20(imm20(0, 1)).U64(), 0xfff80000'00000000ULL);
    EXPECT_EQ(f.visitor.GetImm32(Field(0xdeadbeef, 20, 32)).U32(), 0xdeadbeefU);
    EXPECT_EQ(f.visitor.GetFloatImm32(Field(0x40000000, 20, 32)).F32(), 2.0f);
    EXPECT_TRUE(f.block.empty()); // immediates append nothing
}

TEST(Translate, ConstantBufferOperands) {
    // The field counts 32-bit words, while the traces below show byte offsets, four times as
    // large.
    const auto cbuf = [](u32 binding, u32 word) {
        return Field(binding, 34, 5) | Field(word, 20, 14);
    };
    {
        // Binding 17 is the highest one accepted, and word 0x3fff is the last the 14-bit field can
        // name: 0x3fff * 4 = 65532.
        Fixture f;
        (void)f.visitor.GetCbuf(cbuf(17, 0x3fff));
        EXPECT_EQ(Trace(f.block), (std::vector<std::string>{"GetCbufU32 17:65532"}));
    }
    {
        Fixture f;
        EXPECT_EQ(MessageOf([&] { (void)f.visitor.GetCbuf(cbuf(18, 0)); }),
                  "Out of bounds constant buffer binding 18 is not implemented");
    }
    {
        Fixture f;
        (void)f.visitor.GetDoubleCbuf(cbuf(3, 1)); // byte 4: one word, the high half
        EXPECT_EQ(Trace(f.block), (std::vector<std::string>{
                                      "GetCbufU32 3:4", "CompositeConstructU32x2",
                                      "PackDouble2x32"}));
    }
    {
        Fixture f;
        (void)f.visitor.GetDoubleCbuf(cbuf(3, 2)); // byte 8: high at 12 first
        EXPECT_EQ(Trace(f.block),
                  (std::vector<std::string>{"GetCbufU32 3:12", "GetCbufU32 3:8",
                                            "CompositeConstructU32x2", "PackDouble2x32"}));
    }
    {
        // The packed read fetches the low word first, the reverse of the double read above. The
        // traces pin both orders, so sharing one helper between the two accessors would break a
        // check.
        Fixture f;
        (void)f.visitor.GetPackedCbuf(cbuf(1, 2));
        EXPECT_EQ(Trace(f.block),
                  (std::vector<std::string>{"GetCbufU32 1:8", "GetCbufU32 1:12",
                                            "CompositeConstructU32x2", "PackUint2x32"}));
        // Word 3 is odd. The double accessor accepts an odd word and reads it as the high half,
        // but the packed accessor refuses it.
        EXPECT_EQ(MessageOf([&] { (void)f.visitor.GetPackedCbuf(cbuf(1, 3)); }),
                  "Unaligned packed constant buffer read is not implemented");
    }
}

TEST(Translate, RegisterPairs) {
    {
        // The register pair is read high half first, as with the double constant buffer read.
        Fixture f;
        (void)f.visitor.D(IR::Reg{4});
        EXPECT_EQ(Trace(f.block),
                  (std::vector<std::string>{"GetRegister R5", "GetRegister R4",
                                            "CompositeConstructU32x2", "PackDouble2x32"}));
    }
    {
        // RZ pairs with itself: both halves read RZ, and the alignment rule for register pairs
        // does not apply to it.
        Fixture f;
        (void)f.visitor.L(IR::RZ);
        EXPECT_EQ(Trace(f.block),
                  (std::vector<std::string>{"GetRegister RZ", "GetRegister RZ",
                                            "CompositeConstructU32x2", "PackUint2x32"}));
    }
    {
        Fixture f;
        // Both halves are extracted before either register is written, and the low half goes to
        // the lower register.
        f.visitor.L(IR::Reg{6}, f.visitor.ir.Imm64(u64{1}));
        EXPECT_EQ(Trace(f.block), (std::vector<std::string>{
                                      "UnpackUint2x32", "CompositeExtractU32x2",
                                      "CompositeExtractU32x2", "SetRegister R6",
                                      "SetRegister R7"}));
    }
    Fixture f;
    EXPECT_EQ(MessageOf([&] { (void)f.visitor.D(IR::Reg{3}); }),
              "Unaligned source register R3 is not implemented");
    EXPECT_EQ(MessageOf([&] { f.visitor.D(IR::Reg{3}, f.visitor.ir.Imm64(1.0)); }),
              "Unaligned destination register R3 is not implemented");
    // Register 254 is even and passes the alignment check, but its partner would be 255, the
    // number of RZ, so the step to the next register fails instead.
    EXPECT_EQ(MessageOf([&] { (void)f.visitor.D(IR::Reg{254}); }),
              "Overflow on register arithmetic");
}

// The forms that only report themselves; every other form either
// translates or fails with a text of its own family.
const std::set<Opcode>& NotImplementedForms() {
    // Both tests below share this list. A form that gains a translation has to leave it, or they
    // go on expecting the report.
    static const std::set<Opcode> forms{
        Opcode::ATOM_cas,    Opcode::ATOMS_cas,  Opcode::B2R,        Opcode::BPT,
        Opcode::BRA,         Opcode::BRK,        Opcode::CCTL,       Opcode::CCTLL,
        Opcode::CCTLT,       Opcode::CONT,       Opcode::CS2R,       Opcode::FCHK_reg,
        Opcode::FCHK_cbuf,   Opcode::FCHK_imm,   Opcode::GETCRSPTR,  Opcode::GETLMEMBASE,
        Opcode::IDE,         Opcode::IDP_reg,    Opcode::IDP_imm,    Opcode::IMAD_reg,
        Opcode::IMAD_rc,     Opcode::IMAD_cr,    Opcode::IMAD_imm,   Opcode::IMAD32I,
        Opcode::IMADSP_reg,  Opcode::IMADSP_rc,  Opcode::IMADSP_cr,  Opcode::IMADSP_imm,
        Opcode::IMUL_reg,    Opcode::IMUL_cbuf,  Opcode::IMUL_imm,   Opcode::IMUL32I,
        Opcode::JCAL,        Opcode::JMP,        Opcode::LD,         Opcode::LEPC,
        Opcode::LONGJMP,     Opcode::PEXIT,      Opcode::PLONGJMP,   Opcode::PRET,
        Opcode::PRMT_reg,    Opcode::PRMT_rc,    Opcode::PRMT_cr,    Opcode::PRMT_imm,
        Opcode::R2B,         Opcode::RET,        Opcode::RTT,        Opcode::SETCRSPTR,
        Opcode::SETLMEMBASE, Opcode::ST,         Opcode::STP,        Opcode::SUATOM_cas,
        Opcode::SYNC,        Opcode::TXA,        Opcode::VABSDIFF,   Opcode::VABSDIFF4,
        Opcode::VADD,        Opcode::VSET,       Opcode::VSHL,       Opcode::VSHR,
    };
    return forms;
}

// Each unsupported form, alone in a block, throws with its name.
TEST(Translate, NotImplementedFormsNameThemselves) {
    const std::set<Opcode>& forms{NotImplementedForms()};
    // A set drops duplicates, so a repeated entry would lower the size. The number has to change
    // together with the list.
    ASSERT_EQ(forms.size(), 60U);
    for (const Opcode opcode : forms) {
        CodeBuilder code;
        code.Add(Encode(opcode, AlwaysGuard()));
        MockEnvironment env{code.Words()};
        Shader::ObjectPool<IR::Inst> pool{16};
        IR::Block block{pool};
        // Offset 8 is the first instruction after the scheduling word, so the range 8 to 16 holds
        // exactly the form under test.
        EXPECT_EQ(MessageOf([&] { Translate(env, &block, 8, 16); }),
                  fmt::format("Instruction {} is not implemented", NameOf(opcode)));
        EXPECT_TRUE(block.empty()) << NameOf(opcode);
    }
}

// Every opcode reaches its own method: each decoded word's report names it,
// or, for the forms that emit nothing, the block stays empty.
TEST(Translate, DispatchReachesEveryOpcode) {
    // The cast relies on opcode values running from 0 to NUM_OPCODES - 1 without gaps.
    for (u32 index = 0; index < NUM_OPCODES; ++index) {
        const Opcode opcode{static_cast<Opcode>(index)};
        CodeBuilder code;
        code.Add(Encode(opcode, AlwaysGuard()));
        MockEnvironment env{code.Words()};
        Shader::ObjectPool<IR::Inst> pool{64};
        IR::Block block{pool};
        const std::string message{MessageOf([&] { Translate(env, &block, 8, 16); })};
        // Forms outside the list may still throw, since their operand fields are left unset. Just
        // a message containing "Instruction " counts as a failure, that being how a whole form
        // reports itself.
        if (NotImplementedForms().contains(opcode)) {
            EXPECT_EQ(message, fmt::format("Instruction {} is not implemented", NameOf(opcode)));
            EXPECT_TRUE(block.empty());
        } else {
            // The form's own method ran: no other opcode's report.
            EXPECT_EQ(message.find("Instruction "), std::string::npos)
                << NameOf(opcode) << ": " << message;
        }
    }
}

} // namespace
