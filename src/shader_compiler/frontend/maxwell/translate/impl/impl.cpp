#include <bit>
#include <utility>

#include "shader_compiler/exception.h"
#include "shader_compiler/frontend/maxwell/instruction.h"
#include "shader_compiler/frontend/maxwell/translate/impl/impl.h"

namespace Shader::Maxwell {
namespace {
// Binding (bits 34..38) and byte offset (word offset at bits 20..33, times 4).
std::pair<IR::U32, IR::U32> CbufAddr(const IR::IREmitter& ir, u64 insn) {
    const u32 binding{static_cast<u32>(Bits(insn, 34, 5))};
    if (binding > 17) {
        throw NotImplementedException("Out of bounds constant buffer binding {}", binding);
    }
    const u32 byte_offset{static_cast<u32>(Bits(insn, 20, 14)) * 4};
    return {ir.Imm32(binding), ir.Imm32(byte_offset)};
}

// The 20-bit immediate: bits 20..38 with bit 56 as the sign.
u32 Imm20Bits(u64 insn) {
    return static_cast<u32>(Bits(insn, 20, 19)) | (static_cast<u32>(Bits(insn, 56, 1)) << 19);
}

IR::Reg Field(u64 insn, u32 position) {
    return IR::Reg{Bits(insn, position, 8)};
}

void CheckAligned(IR::Reg reg, const char* message) {
    if (!IR::IsAligned(reg, 2)) {
        throw NotImplementedException(message, reg);
    }
}
} // namespace

IR::U32 TranslatorVisitor::X(IR::Reg reg) {
    return ir.GetReg(reg);
}

IR::U64 TranslatorVisitor::L(IR::Reg reg) {
    CheckAligned(reg, "Unaligned source register {}");
    const IR::U32 high{X(reg + 1)};
    const IR::U32 low{X(reg)};
    return ir.PackUint2x32(ir.CompositeConstruct(low, high));
}

IR::F32 TranslatorVisitor::F(IR::Reg reg) {
    return ir.BitCast<IR::F32>(X(reg));
}

IR::F64 TranslatorVisitor::D(IR::Reg reg) {
    CheckAligned(reg, "Unaligned source register {}");
    const IR::U32 high{X(reg + 1)};
    const IR::U32 low{X(reg)};
    return ir.PackDouble2x32(ir.CompositeConstruct(low, high));
}

void TranslatorVisitor::X(IR::Reg dest_reg, const IR::U32& value) {
    ir.SetReg(dest_reg, value);
}

void TranslatorVisitor::L(IR::Reg dest_reg, const IR::U64& value) {
    CheckAligned(dest_reg, "Unaligned destination register {}");
    const IR::Reg high_reg{dest_reg + 1};
    const IR::Value result{ir.UnpackUint2x32(value)};
    const IR::U32 low{ir.CompositeExtract(result, 0)};
    const IR::U32 high{ir.CompositeExtract(result, 1)};
    X(dest_reg, low);
    X(high_reg, high);
}

void TranslatorVisitor::F(IR::Reg dest_reg, const IR::F32& value) {
    X(dest_reg, ir.BitCast<IR::U32>(value));
}

void TranslatorVisitor::D(IR::Reg dest_reg, const IR::F64& value) {
    CheckAligned(dest_reg, "Unaligned destination register {}");
    const IR::Reg high_reg{dest_reg + 1};
    const IR::Value result{ir.UnpackDouble2x32(value)};
    const IR::U32 low{ir.CompositeExtract(result, 0)};
    const IR::U32 high{ir.CompositeExtract(result, 1)};
    X(dest_reg, low);
    X(high_reg, high);
}

IR::U32 TranslatorVisitor::GetReg8(u64 insn) {
    return X(Field(insn, 8));
}
IR::U32 TranslatorVisitor::GetReg20(u64 insn) {
    return X(Field(insn, 20));
}
IR::U32 TranslatorVisitor::GetReg39(u64 insn) {
    return X(Field(insn, 39));
}
IR::F32 TranslatorVisitor::GetFloatReg8(u64 insn) {
    return F(Field(insn, 8));
}
IR::F32 TranslatorVisitor::GetFloatReg20(u64 insn) {
    return F(Field(insn, 20));
}
IR::F32 TranslatorVisitor::GetFloatReg39(u64 insn) {
    return F(Field(insn, 39));
}
IR::F64 TranslatorVisitor::GetDoubleReg20(u64 insn) {
    return D(Field(insn, 20));
}
IR::F64 TranslatorVisitor::GetDoubleReg39(u64 insn) {
    return D(Field(insn, 39));
}

IR::U32 TranslatorVisitor::GetCbuf(u64 insn) {
    const auto [binding, byte_offset]{CbufAddr(ir, insn)};
    return ir.GetCbuf(binding, byte_offset);
}

IR::F32 TranslatorVisitor::GetFloatCbuf(u64 insn) {
    const auto [binding, byte_offset]{CbufAddr(ir, insn)};
    return ir.GetFloatCbuf(binding, byte_offset);
}

IR::F64 TranslatorVisitor::GetDoubleCbuf(u64 insn) {
    const auto [binding, offset_value]{CbufAddr(ir, insn)};
    const bool unaligned{Bits(insn, 20, 1) != 0};
    const u32 offset{offset_value.U32()};
    // The high word first: at o itself when o is odd in words, else at o + 4.
    const IR::U32 high_offset{ir.Imm32(unaligned ? offset | 4U : (offset & ~7U) | 4U)};
    const IR::U32 value{ir.GetCbuf(binding, high_offset)};
    const IR::U32 lower_bits{unaligned ? ir.Imm32(0U) : ir.GetCbuf(binding, offset_value)};
    return ir.PackDouble2x32(ir.CompositeConstruct(lower_bits, value));
}

IR::U64 TranslatorVisitor::GetPackedCbuf(u64 insn) {
    if (Bits(insn, 20, 1) != 0) {
        throw NotImplementedException("Unaligned packed constant buffer read");
    }
    const auto [binding, lower_offset]{CbufAddr(ir, insn)};
    const IR::U32 upper_offset{ir.Imm32(lower_offset.U32() + 4)};
    const IR::U32 lower_value{ir.GetCbuf(binding, lower_offset)};
    const IR::U32 upper_value{ir.GetCbuf(binding, upper_offset)};
    return ir.PackUint2x32(ir.CompositeConstruct(lower_value, upper_value));
}

IR::U32 TranslatorVisitor::GetImm20(u64 insn) {
    const u32 value{static_cast<u32>(Bits(insn, 20, 19))};
    if (Bits(insn, 56, 1) != 0) {
        return ir.Imm32(value - 0x80000U);
    }
    return ir.Imm32(value);
}

IR::F32 TranslatorVisitor::GetFloatImm20(u64 insn) {
    return ir.Imm32(std::bit_cast<f32>(Imm20Bits(insn) << 12));
}

IR::F64 TranslatorVisitor::GetDoubleImm20(u64 insn) {
    return ir.Imm64(std::bit_cast<f64>(u64{Imm20Bits(insn)} << 44));
}

IR::U64 TranslatorVisitor::GetPackedImm20(u64 insn) {
    const u64 value{GetImm20(insn).U32()};
    return ir.Imm64(value << 32);
}

IR::U32 TranslatorVisitor::GetImm32(u64 insn) {
    return ir.Imm32(static_cast<u32>(Bits(insn, 20, 32)));
}

IR::F32 TranslatorVisitor::GetFloatImm32(u64 insn) {
    return ir.Imm32(std::bit_cast<f32>(static_cast<u32>(Bits(insn, 20, 32))));
}

void TranslatorVisitor::SetZFlag(const IR::U1& value) {
    ir.SetZFlag(value);
}
void TranslatorVisitor::SetSFlag(const IR::U1& value) {
    ir.SetSFlag(value);
}
void TranslatorVisitor::SetCFlag(const IR::U1& value) {
    ir.SetCFlag(value);
}
void TranslatorVisitor::SetOFlag(const IR::U1& value) {
    ir.SetOFlag(value);
}
void TranslatorVisitor::ResetZero() {
    SetZFlag(ir.Imm1(false));
}
void TranslatorVisitor::ResetSFlag() {
    SetSFlag(ir.Imm1(false));
}
void TranslatorVisitor::ResetCFlag() {
    SetCFlag(ir.Imm1(false));
}
void TranslatorVisitor::ResetOFlag() {
    SetOFlag(ir.Imm1(false));
}

} // namespace Shader::Maxwell
