// VSETP: compares the lanes of A and B into two predicates.
#include "shader_compiler/exception.h"
#include "shader_compiler/frontend/maxwell/instruction.h"
#include "shader_compiler/frontend/maxwell/translate/impl/common_funcs.h"
#include "shader_compiler/frontend/maxwell/translate/impl/impl.h"
#include "shader_compiler/frontend/maxwell/translate/impl/video_helper.h"

namespace Shader::Maxwell {
namespace {
// The 5-bit comparison field: 0-3 and 16-19 are the eight comparisons.
CompareOp VideoCompareOp(u64 field) {
    if (field <= 3) {
        return static_cast<CompareOp>(field);
    }
    if (field >= 16 && field <= 19) {
        return static_cast<CompareOp>(field - 12);
    }
    throw NotImplementedException("Invalid compare op {}", field);
}
} // namespace

void TranslatorVisitor::VSETP(u64 insn) {
    const IR::U32 src_a{GetReg8(insn)};
    const IR::U32 src_b{VideoOperandB(*this, insn)};
    const auto [op_a, op_b]{PrepareVideoOperands(*this, insn, src_a, src_b)};
    const CompareOp compare_op{VideoCompareOp(Bits(insn, 43, 5))};
    const IR::U1 cmp{IntegerCompare(ir, op_a, op_b, compare_op, Bits(insn, 49, 1) != 0)};
    SetPredicatePair(*this, insn, cmp);
}

} // namespace Shader::Maxwell
