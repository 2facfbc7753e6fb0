// LEA: B plus the shifted A (low part), or B plus the high word of a shifted
// 64-bit offset {C:A} (high part).
#include "shader_compiler/exception.h"
#include "shader_compiler/frontend/maxwell/instruction.h"
#include "shader_compiler/frontend/maxwell/translate/impl/impl.h"

namespace Shader::Maxwell {
namespace {
// Computes an address from a base and a scaled offset, in a low form on 32 bits and a high form on
// a 64-bit offset. The entry points gather operands and, for the high form, the scale and flag
// fields, whose positions differ between the register and constant-buffer encodings. The shared
// bodies reject unsupported variants before emitting IR, then negate, shift and add in that order.
struct LeaHiFields {
    u32 scale;
    bool neg;
    bool x;
};

void CheckLea(u64 insn, bool x, const char* x_text, const char* pred_text, const char* cc_text) {
    if (x) {
        throw NotImplementedException(x_text);
    }
    // A predicate field of 7 is the one value accepted; the others throw with the caller's text.
    if (Bits(insn, 48, 3) != 7) {
        throw NotImplementedException(pred_text);
    }
    if (Bits(insn, 47, 1) != 0) {
        throw NotImplementedException(cc_text);
    }
}

void LEA_hi(TranslatorVisitor& v, u64 insn, const IR::U32& base, const IR::U32& offset_hi,
            const LeaHiFields& fields) {
    CheckLea(insn, fields.x, "LEA.HI X", "LEA.HI Pred", "LEA.HI CC");
    const IR::U32 offset_lo{v.X(Instruction{insn}.SrcReg())};
    IR::U64 offset{v.ir.PackUint2x32(v.ir.CompositeConstruct(offset_lo, offset_hi))};
    if (fields.neg) {
        // Negates the whole 64-bit pair, so a borrow from the low word reaches the high word;
        // negating the halves separately would give another value.
        offset = v.ir.INeg(offset);
    }
    // The low word of offset >> (32 - scale) equals the high word of offset << scale. With
    // {1:0x80000000} and scale 4, 0x180000000 >> 28 = 0x18, the high word of 0x1800000000. Scale
    // is 0 to 31, so the shift is 1 to 32, and scale 0 returns offset_hi itself.
    const IR::U64 shifted{v.ir.ShiftRightLogical(offset, v.ir.Imm32(32 - fields.scale))};
    const IR::U32 high_part{v.ir.CompositeExtract(v.ir.UnpackUint2x32(shifted), 0)};
    v.X(Instruction{insn}.DestReg(), v.ir.IAdd(base, high_part));
}

void LEA_lo(TranslatorVisitor& v, u64 insn, const IR::U32& base) {
    CheckLea(insn, Bits(insn, 46, 1) != 0, "LEA.LO X", "LEA.LO Pred", "LEA.LO CC");
    IR::U32 offset{v.X(Instruction{insn}.SrcReg())};
    if (Bits(insn, 45, 1) != 0) {
        offset = v.ir.INeg(offset);
    }
    const u32 shift{static_cast<u32>(Bits(insn, 39, 5))};
    // The offset is negated before scaling: A = 3 with shift 4 and base 0x100 gives 0x130, or 0xD0
    // when negated.
    const IR::U32 shifted{v.ir.ShiftLeftLogical(offset, v.ir.Imm32(shift))};
    v.X(Instruction{insn}.DestReg(), v.ir.IAdd(shifted, base));
}
} // namespace

void TranslatorVisitor::LEA_hi_reg(u64 insn) {
    const IR::U32 offset_hi{GetReg39(insn)};
    const IR::U32 base{GetReg20(insn)};
    // The braces fill LeaHiFields in declaration order: scale, neg, x.
    LEA_hi(*this, insn, base, offset_hi,
           {static_cast<u32>(Bits(insn, 28, 5)), Bits(insn, 37, 1) != 0, Bits(insn, 38, 1) != 0});
}

void TranslatorVisitor::LEA_hi_cbuf(u64 insn) {
    const IR::U32 offset_hi{GetReg39(insn)};
    const IR::U32 base{GetCbuf(insn)};
    LEA_hi(*this, insn, base, offset_hi,
           {static_cast<u32>(Bits(insn, 51, 5)), Bits(insn, 56, 1) != 0, Bits(insn, 57, 1) != 0});
}

void TranslatorVisitor::LEA_lo_reg(u64 insn) {
    LEA_lo(*this, insn, GetReg20(insn));
}

void TranslatorVisitor::LEA_lo_cbuf(u64 insn) {
    LEA_lo(*this, insn, GetCbuf(insn));
}

void TranslatorVisitor::LEA_lo_imm(u64 insn) {
    LEA_lo(*this, insn, GetImm20(insn));
}

} // namespace Shader::Maxwell
