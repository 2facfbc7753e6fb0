// CSET and CSETP: a condition-code test combined with a predicate, into a
// register or into two predicates.
#include "shader_compiler/frontend/maxwell/instruction.h"
#include "shader_compiler/frontend/maxwell/translate/impl/common_funcs.h"
#include "shader_compiler/frontend/maxwell/translate/impl/impl.h"

namespace Shader::Maxwell {
namespace {
// Both instructions read the same fields: a flow test in bits 8-12, a predicate in bits 39-41 with
// its negation in bit 42, and the operator joining the two in bits 45-46.
IR::FlowTest TestOf(u64 insn) {
    return static_cast<IR::FlowTest>(Bits(insn, 8, 5));
}

IR::U1 PredicateOf(TranslatorVisitor& v, u64 insn) {
    return v.ir.GetPred(static_cast<IR::Pred>(Bits(insn, 39, 3)), Bits(insn, 42, 1) != 0);
}

BooleanOp BopOf(u64 insn) {
    return static_cast<BooleanOp>(Bits(insn, 45, 2));
}
} // namespace

void TranslatorVisitor::CSET(u64 insn) {
    const IR::U1 test{ir.GetFlowTestResult(TestOf(insn))};
    const IR::U1 pred{PredicateOf(*this, insn)};
    const IR::U1 bop{PredicateCombine(ir, test, pred, BopOf(insn))};
    const bool bf{Bits(insn, 44, 1) != 0};
    const IR::U32 result{BooleanToRegister(ir, bop, bf)};
    X(Instruction{insn}.DestReg(), result);
    if (Bits(insn, 47, 1) != 0) {
        SetFlagsOfBoolean(*this, result, bf, true);
    }
}

void TranslatorVisitor::CSETP(u64 insn) {
    const IR::U1 pred{PredicateOf(*this, insn)};
    const IR::U1 test{ir.GetFlowTestResult(TestOf(insn))};
    const IR::U1 result_a{PredicateCombine(ir, test, pred, BopOf(insn))};
    // The negated test is combined afresh, so this is not the inverse of result_a: with AND, a
    // true test and a false predicate make both results false.
    const IR::U1 result_b{PredicateCombine(ir, ir.LogicalNot(test), pred, BopOf(insn))};
    // Both results exist before either write, so a destination may also be the source predicate.
    // If both fields name one predicate, the write from bits 0-2 comes last.
    ir.SetPred(static_cast<IR::Pred>(Bits(insn, 3, 3)), result_a);
    ir.SetPred(static_cast<IR::Pred>(Bits(insn, 0, 3)), result_b);
}

} // namespace Shader::Maxwell
