// The verification pass: four malformed fixtures fail with their messages,
// in the order the checks run; uses are counted per directly named value.
#include <string>

#include <gtest/gtest.h>

#include "shader_compiler/exception.h"
#include "shader_compiler/ir_opt/passes.h"
#include "structured_builder.h"

namespace {
using namespace Shader;
using Shader::Test::StructuredBuilder;

std::string VerificationMessage(const IR::Program& program) {
    try {
        Optimization::VerificationPass(program);
    } catch (const LogicError& error) {
        return error.what();
    }
    return "passed";
}

// One block: r = IAdd32(GetRegister R1, 1); SetRegister R2 <- r.
struct Fixture {
    Fixture() {
        IR::IREmitter ir{builder.Emit()};
        get = ir.GetReg(IR::Reg{1}).Inst();
        add = ir.IAdd(IR::U32{IR::Value{get}}, ir.Imm32(1U)).Inst();
        ir.SetReg(IR::Reg{2}, IR::U32{IR::Value{add}});
        builder.Return();
        block = builder.Finish().blocks.front();
    }
    IR::Program& Program() {
        return builder.program;
    }

    StructuredBuilder builder;
    IR::Inst* get{};
    IR::Inst* add{};
    IR::Block* block{};
};

TEST(Verification, WellFormedProgramsPass) {
    Fixture f;
    EXPECT_EQ(VerificationMessage(f.Program()), "passed");
}

TEST(Verification, MalformedProgramsFailWithTheirMessage) {
    {
        Fixture f;
        f.block->PrependNewInst(f.block->end(), IR::Opcode::IAdd32,
                                {IR::Value{true}, IR::Value{1U}});
        EXPECT_EQ(VerificationMessage(f.Program()),
                  "Invalid types in block:\n" + IR::DumpBlock(*f.block));
    }
    {
        Fixture f;
        f.add->AddExternalUse();
        EXPECT_EQ(VerificationMessage(f.Program()),
                  "Invalid uses in block: " + IR::DumpProgram(f.Program()));
    }
    {
        Fixture f;
        // An addition in front of the instruction it reads.
        f.block->PrependNewInst(IR::Block::InstructionList::s_iterator_to(*f.get),
                                IR::Opcode::IAdd32, {IR::Value{f.add}, IR::Value{1U}});
        EXPECT_EQ(VerificationMessage(f.Program()),
                  "Forward declaration in block: " + IR::DumpBlock(*f.block));
    }
    {
        Fixture f;
        IR::Inst& phi{*f.block->PrependNewInst(f.block->end(), IR::Opcode::Phi)};
        phi.SetFlags(IR::Type::U32);
        EXPECT_EQ(VerificationMessage(f.Program()),
                  "Interleaved phi nodes: " + IR::DumpBlock(*f.block));
        // A type error reports first.
        f.block->PrependNewInst(f.block->end(), IR::Opcode::LogicalNot, {IR::Value{2U}});
        EXPECT_EQ(VerificationMessage(f.Program()).substr(0, 24), "Invalid types in block:\n");
    }
}

// Uses count against the instruction an argument names: the identity, not
// what it forwards.
TEST(Verification, UsesThroughIdentitiesCountOnTheIdentity) {
    Fixture f;
    IR::Inst& identity{*f.block->PrependNewInst(IR::Block::InstructionList::s_iterator_to(*f.add),
                                                IR::Opcode::Identity, {IR::Value{f.get}})};
    f.add->SetArg(0, IR::Value{&identity});
    EXPECT_EQ(f.get->UseCount(), 1);
    EXPECT_EQ(identity.UseCount(), 1);
    EXPECT_EQ(VerificationMessage(f.Program()), "passed");
    identity.AddExternalUse();
    EXPECT_EQ(VerificationMessage(f.Program()).substr(0, 21), "Invalid uses in block");
}

} // namespace
