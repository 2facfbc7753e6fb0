// PSET and PSETP: two boolean operations over three predicates, into a
// register or into two predicates.
#include "shader_compiler/frontend/maxwell/instruction.h"
#include "shader_compiler/frontend/maxwell/translate/impl/common_funcs.h"
#include "shader_compiler/frontend/maxwell/translate/impl/impl.h"

namespace Shader::Maxwell {
namespace {
// Evaluates (A op_1 B) op_2 C over three predicates, each of which may be negated. One reader
// decodes the operands for both instructions; PSETP then stores two predicates, while PSET turns
// the single outcome into a register value and optionally sets flags from it.
struct PredicateOperands {
    IR::U1 a;
    IR::U1 b;
    IR::U1 c;
    BooleanOp op_1;
    BooleanOp op_2;
};

PredicateOperands ReadPredicates(TranslatorVisitor& v, u64 insn) {
    const auto read = [&](u32 position) {
        // The negation bit sits just above each three-bit index: A uses bits 12 to 14 for the
        // index and bit 15 for negation.
        return v.ir.GetPred(static_cast<IR::Pred>(Bits(insn, position, 3)),
                            Bits(insn, position + 3, 1) != 0);
    };
    const IR::U1 pred_a{read(12)};
    const IR::U1 pred_b{read(29)};
    const IR::U1 pred_c{read(39)};
    return {pred_a, pred_b, pred_c, static_cast<BooleanOp>(Bits(insn, 24, 2)),
            static_cast<BooleanOp>(Bits(insn, 45, 2))};
}
} // namespace

void TranslatorVisitor::PSETP(u64 insn) {
    const PredicateOperands p{ReadPredicates(*this, insn)};
    const IR::U1 lhs_a{PredicateCombine(ir, p.a, p.b, p.op_1)};
    // The second result repeats the calculation with A inverted and is not the complement of the
    // first: with AND and B false, both are false.
    const IR::U1 lhs_b{PredicateCombine(ir, ir.LogicalNot(p.a), p.b, p.op_1)};
    const IR::U1 result_a{PredicateCombine(ir, lhs_a, p.c, p.op_2)};
    const IR::U1 result_b{PredicateCombine(ir, lhs_b, p.c, p.op_2)};
    // Both results are computed before either write, so a destination may also be a source. If
    // both fields name the same predicate, the second write wins.
    ir.SetPred(static_cast<IR::Pred>(Bits(insn, 3, 3)), result_a);
    ir.SetPred(static_cast<IR::Pred>(Bits(insn, 0, 3)), result_b);
}

void TranslatorVisitor::PSET(u64 insn) {
    const PredicateOperands p{ReadPredicates(*this, insn)};
    const IR::U1 lhs{PredicateCombine(ir, p.a, p.b, p.op_1)};
    const IR::U1 bop{PredicateCombine(ir, lhs, p.c, p.op_2)};
    const bool bf{Bits(insn, 44, 1) != 0};
    const IR::U32 result{BooleanToRegister(ir, bop, bf)};
    X(Instruction{insn}.DestReg(), result);
    if (Bits(insn, 47, 1) != 0) {
        // Takes the same bf as the conversion above, so the flags are derived for the form the
        // register value was given.
        SetFlagsOfBoolean(*this, result, bf, true);
    }
}

} // namespace Shader::Maxwell
