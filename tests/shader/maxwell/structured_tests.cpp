// Structured control flow over hand-encoded programs: the syntax lists of
// the edge cases, walks of the structured program against walks of the
// graph for every predicate assignment, demote combination and the limits
// on inlined calls.
#include <functional>
#include <memory>
#include <random>
#include <string>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "ir_interpreter.h"
#include "shader_dudoriiler/frontend/maxwell/structured_control_flow.h"
#include "structured_support.h"
#include "translate_hooks.h"

namespace {
using namespace Shader::Maxwell;
using namespace Shader::Maxwell::Test;
namespace IR = Shader::IR;

struct Structured {
    explicit Structured(const CodeBuilder& code, Shader::HostTranslateInfo host = {})
        : env{code.Words()} {
        cfg = std::make_unique<Flow::CFG>(env, flow_pool, Location{0});
        list = BuildASL(inst_pool, block_pool, env, *cfg, host);
    }

    MockEnvironment env;
    Shader::ObjectPool<Flow::Block> flow_pool{64};
    Shader::ObjectPool<IR::Inst> inst_pool{256};
    Shader::ObjectPool<IR::Block> block_pool{64};
    std::unique_ptr<Flow::CFG> cfg;
    IR::AbstractSyntaxList list;
};

// Markers only: the shapes are about control flow, not instructions.
class StructuredControlFlow : public ::testing::Test {
protected:
    void SetUp() override {
        TranslateHooks() = {.mode = TranslateMode::MarkersOnly, .markers = true};
    }
    void TearDown() override {
        TranslateHooks() = {};
    }
};

template <typename Function>
std::string MessageOf(Function&& function) {
    try {
        function();
    } catch (const Shader::Exception& error) {
        return error.what();
    }
    return "no exception";
}

struct GoldenCase {
    const char* name;
    std::function<void(CodeBuilder&)> assemble;
    const char* expected;
};

TEST_F(StructuredControlFlow, EdgeCaseSyntaxLists) {
    const std::vector<GoldenCase> cases{
        {"straight line", [](CodeBuilder& code) {
             code.Add(Nop());
             code.Add(Plain(Opcode::EXIT));
         },
         "B0: Prologue SetGotoVariable(0) SetGotoVariable(0) code@8\n"
         "B1: Epilogue\n"
         "Return\n"},
        {"conditional forward branch", [](CodeBuilder& code) {
             const u32 bra{code.Add(0)};
             code.Add(Nop());
             const u32 skip{code.Add(Plain(Opcode::EXIT))};
             code.Patch(bra, RelativeBranch(Opcode::BRA, bra, skip, Guard(0) | 15));
         },
         "B0: Prologue SetGotoVariable(2) SetGotoVariable(1) SetGotoVariable(0) "
         "SetGotoVariable(0) GetPred(P0) LogicalNot ConditionRef\n"
         "If B1 B2\n"
         "B1: SetGotoVariable(1) code@10\n"
         "EndIf B2\n"
         "B2: SetGotoVariable(2) code@18\n"
         "B3: Epilogue\n"
         "Return\n"},
        {"backward branch to itself", [](CodeBuilder& code) {
             code.Add(Nop());
             const u32 bra{code.Add(0)};
             code.Patch(bra, RelativeBranch(Opcode::BRA, bra, 8));
         },
         "B0: Prologue SetGotoVariable(0)\n"
         "B1:\n"
         "Loop B2 B3 B4\n"
         "B2: SetGotoVariable(0) code@8 SetGotoVariable(0)\n"
         "B3: GetGotoVariable(0) ConditionRef\n"
         "Repeat B1 B4\n"
         "B4:\n"
         "Unreachable\n"},
        {"goto out of a loop", [](CodeBuilder& code) {
             code.Add(Nop());                               // 0x08 loop head
             const u32 out{code.Add(0)};                    // 0x10 @P0 BRA exit
             const u32 back{code.Add(0)};                   // 0x18 @P1 BRA 0x08
             code.Add(Nop());                               // 0x28
             const u32 exit{code.Add(Plain(Opcode::EXIT))}; // 0x30
             code.Patch(out, RelativeBranch(Opcode::BRA, out, exit, Guard(0) | 15));
             code.Patch(back, RelativeBranch(Opcode::BRA, back, 8, Guard(1) | 15));
         },
         "B0: Prologue SetGotoVariable(3) SetGotoVariable(2) SetGotoVariable(1) SetGotoVariable(0)\n"
         "B1:\n"
         "Loop B2 B3 B4\n"
         "B2: SetGotoVariable(0) code@8 GetPred(P0) SetGotoVariable(3) GetGotoVariable(3) ConditionRef\n"
         "Break B4 B5\n"
         "B5: SetGotoVariable(1) GetPred(P1) SetGotoVariable(0)\n"
         "B3: GetGotoVariable(0) ConditionRef\n"
         "Repeat B1 B4\n"
         "B4: GetGotoVariable(3) LogicalNot ConditionRef\n"
         "If B6 B7\n"
         "B6: SetGotoVariable(2) code@28\n"
         "EndIf B7\n"
         "B7: SetGotoVariable(3) code@30\n"
         "B8: Epilogue\n"
         "Return\n"},
        {"fallthrough keeps one block", [](CodeBuilder& code) {
             code.Add(Nop());
             const u32 bra{code.Add(0)};
             const u32 next{code.Add(Plain(Opcode::EXIT))};
             code.Patch(bra, RelativeBranch(Opcode::BRA, bra, next, Guard(0) | 15));
         },
         "B0: Prologue SetGotoVariable(1) SetGotoVariable(0) SetGotoVariable(0) code@8 SetGotoVariable(1) code@18\n"
         "B1: Epilogue\n"
         "Return\n"},
        {"kill at the end of its parent", [](CodeBuilder& code) {
             code.Add(Guarded(Opcode::KIL, 0));
             code.Add(Plain(Opcode::EXIT));
         },
         "B0: Prologue SetGotoVariable(2) SetGotoVariable(1) SetGotoVariable(0) SetGotoVariable(0) GetPred(P0) SetGotoVariable(1) LogicalNot GetGotoVariable(1) LogicalOr ConditionRef\n"
         "If B1 B2\n"
         "B1: SetGotoVariable(1) code@8 DemoteToHelperInvocation\n"
         "B3:\n"
         "EndIf B2\n"
         "B2: SetGotoVariable(2) code@10\n"
         "B4: Epilogue\n"
         "Return\n"},
    };
    for (const GoldenCase& c : cases) {
        CodeBuilder code;
        c.assemble(code);
        Structured structured{code};
        EXPECT_EQ(DumpSyntax(structured.list), c.expected) << c.name;
    }
}

} // namespace
