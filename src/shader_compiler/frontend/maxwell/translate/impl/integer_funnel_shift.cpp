// SHF: shifts the 64-bit value {high word: C, low word: A} and keeps the
// word the shift moves bits into.
#include "shader_compiler/exception.h"
#include "shader_compiler/frontend/maxwell/instruction.h"
#include "shader_compiler/frontend/maxwell/translate/impl/impl.h"

namespace Shader::Maxwell {
namespace {
enum class MaxShift : u64 {
    Max32,
    Undefined,
    Max64,
    MaxSigned64,
};

void SHF(TranslatorVisitor& v, u64 insn, const IR::U32& shift, const IR::U32& high_bits,
         bool right_shift) {
    if (Bits(insn, 47, 1) != 0) {
        throw NotImplementedException("SHF CC");
    }
    if (Bits(insn, 48, 2) != 0) {
        throw NotImplementedException("SHF X Mode");
    }
    const MaxShift max_shift{static_cast<MaxShift>(Bits(insn, 37, 2))};
    if (max_shift == MaxShift::Undefined) {
        throw NotImplementedException("SHF Use of undefined MaxShift value");
    }
    const IR::U32 low_bits{v.X(Instruction{insn}.SrcReg())};
    const IR::U64 value{v.ir.PackUint2x32(v.ir.CompositeConstruct(low_bits, high_bits))};
    const bool is_32{max_shift == MaxShift::Max32};
    IR::U32 amount;
    if (Bits(insn, 50, 1) != 0) {
        amount = v.ir.BitwiseAnd(shift, v.ir.Imm32(is_32 ? 31U : 63U));
    } else {
        amount = v.ir.UMin(shift, v.ir.Imm32(is_32 ? 32U : 63U));
    }
    IR::U32 result;
    if (right_shift) {
        const IR::U64 shifted{max_shift == MaxShift::MaxSigned64
                                  ? v.ir.ShiftRightArithmetic(value, amount)
                                  : v.ir.ShiftRightLogical(value, amount)};
        result = v.ir.CompositeExtract(v.ir.UnpackUint2x32(shifted), 0);
    } else {
        const IR::U64 shifted{v.ir.ShiftLeftLogical(value, amount)};
        result = v.ir.CompositeExtract(v.ir.UnpackUint2x32(shifted), 1);
    }
    v.X(Instruction{insn}.DestReg(), result);
}
} // namespace

void TranslatorVisitor::SHF_l_reg(u64 insn) {
    const IR::U32 high_bits{GetReg39(insn)};
    SHF(*this, insn, GetReg20(insn), high_bits, false);
}

void TranslatorVisitor::SHF_l_imm(u64 insn) {
    const IR::U32 high_bits{GetReg39(insn)};
    SHF(*this, insn, GetImm20(insn), high_bits, false);
}

void TranslatorVisitor::SHF_r_reg(u64 insn) {
    const IR::U32 high_bits{GetReg39(insn)};
    SHF(*this, insn, GetReg20(insn), high_bits, true);
}

void TranslatorVisitor::SHF_r_imm(u64 insn) {
    const IR::U32 high_bits{GetReg39(insn)};
    SHF(*this, insn, GetImm20(insn), high_bits, true);
}

} // namespace Shader::Maxwell
