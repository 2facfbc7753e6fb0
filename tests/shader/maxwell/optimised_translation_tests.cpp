// A hand-encoded program through the whole translation with the real passes:
// the three-XMAD expansion of a * b + c that compilers emit comes out as one
// multiply and one add, and the interpreter computes a * b + c on random
// constant-buffer words.
#include <cstring>
#include <memory>
#include <random>

#include <gtest/gtest.h>

#include "instruction_fixture.h"
#include "ir_interpreter.h"
#include "shader_compiler/frontend/maxwell/translate_program.h"

namespace {
using namespace Shader::Maxwell;
using namespace Shader::Maxwell::Test;
namespace IR = Shader::IR;

u64 MovFromCbuf(u64 rd, u32 offset) {
    return Encode(Opcode::MOV_cbuf,
                  Field(rd, 0, 8) | AlwaysGuard() | CbufOperand(0, offset) | Field(0xf, 39, 4));
}

// XMAD Rd, Ra.H<ha>, Rb.H<hb>, Rc with the select mode, PSL and MRG bits.
u64 Xmad(u64 rd, u64 ra, u64 rb, u64 rc, u64 ha, u64 hb, u64 mode, u64 psl, u64 mrg) {
    return Encode(Opcode::XMAD_reg, Regs(rd, ra, rb) | RegC(rc) | Field(ha, 53, 1) |
                                        Field(hb, 35, 1) | Field(mode, 50, 3) |
                                        Field(psl, 36, 1) | Field(mrg, 37, 1));
}

constexpr u32 RESULT_ADDRESS{0x40};

TEST(OptimisedTranslation, ThreeXmadsBecomeOneMultiplyAdd) {
    CodeBuilder code;
    code.Add(MovFromCbuf(1, 0));
    code.Add(MovFromCbuf(2, 4));
    code.Add(MovFromCbuf(3, 8));
    code.Add(Xmad(4, 1, 2, 3, 0, 0, 0, 0, 0));     // a.lo * b.lo + c
    code.Add(Xmad(5, 1, 2, 255, 0, 1, 0, 0, 1));   // MRG: a.lo * b.hi, b.lo on top
    code.Add(Xmad(0, 1, 5, 4, 1, 1, 4, 1, 0));     // PSL CBCC: a.hi * t1.hi
    code.Add(Encode(Opcode::STG, RegsA(0, 255) | Field(RESULT_ADDRESS, 20, 24) | Field(4, 48, 3)));
    code.Add(Encode(Opcode::EXIT, AlwaysGuard() | FlowTestField(15)));
    MockEnvironment env{code.Words()};
    env.SetStage(Shader::Stage::Compute);
    Shader::ObjectPool<Flow::Block> flow_pool{16};
    Shader::ObjectPool<IR::Inst> inst_pool{512};
    Shader::ObjectPool<IR::Block> block_pool{16};
    Flow::CFG cfg{env, flow_pool, Location{0}};
    // The store's 64-bit address needs a host with 64-bit integers.
    Shader::HostTranslateInfo host{};
    host.support_int64 = true;
    const IR::Program program{TranslateProgram(inst_pool, block_pool, env, cfg, host)};

    size_t multiplies{0};
    size_t extracts{0};
    for (const IR::Block* const block : program.blocks) {
        for (const IR::Inst& inst : *block) {
            multiplies += inst.GetOpcode() == IR::Opcode::IMul32 ? 1 : 0;
            extracts += inst.GetOpcode() == IR::Opcode::BitFieldUExtract ? 1 : 0;
        }
    }
    EXPECT_EQ(multiplies, 1U) << IR::DumpProgram(program);
    EXPECT_EQ(extracts, 0U) << IR::DumpProgram(program);

    std::mt19937 rng{11};
    for (int i = 0; i < 1'000; ++i) {
        const u32 words[3]{static_cast<u32>(rng()), static_cast<u32>(rng()),
                           static_cast<u32>(rng())};
        Shader::Test::Interpreter interp{program};
        std::vector<u8> cbuf(sizeof(words));
        std::memcpy(cbuf.data(), words, sizeof(words));
        interp.cbufs[0] = cbuf;
        interp.Run();
        u32 stored{0};
        for (u32 byte = 0; byte < 4; ++byte) {
            stored |= u32{interp.global_memory[RESULT_ADDRESS + byte]} << (byte * 8);
        }
        ASSERT_EQ(stored, words[0] * words[1] + words[2]) << i;
    }
}

} // namespace
