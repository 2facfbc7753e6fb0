/*
 * Turns IR into checkable form for the pass tests and builds the multiply-add pattern that they
 * expect to be folded. Describe recurses through an instruction's operands until it reaches
 * immediates or empty values, and CountOpcode scans the program's blocks linearly. Neither changes
 * the program; XmadMultiplyAdd emits instructions.
 */
#include <fmt/format.h>

#include "pass_test_support.h"

namespace Shader::Test {

std::string Describe(const IR::Value& value_) {
    const IR::Value value{value_.Resolve()};
    if (value.IsEmpty()) {
        return "_";
    }
    if (!value.IsImmediate()) {
        const IR::Inst* const inst{value.Inst()};
        std::string text{fmt::format("{}(", inst->GetOpcode())};
        for (size_t i = 0; i < inst->NumArgs(); ++i) {
            text += (i == 0 ? "" : ", ") + Describe(inst->Arg(i));
        }
        return text + ")";
    }
    switch (value.Type()) {
    case IR::Type::U1:
        return value.U1() ? "true" : "false";
    case IR::Type::U32:
        return fmt::format("{}", value.U32());
    case IR::Type::U64:
        return fmt::format("{}", value.U64());
    case IR::Type::F32:
        return fmt::format("{}f", value.F32());
    case IR::Type::Reg:
        return fmt::format("{}", value.Reg());
    case IR::Type::Pred:
        return fmt::format("P{}", static_cast<u32>(value.Pred()));
    case IR::Type::Attribute:
        return fmt::format("{}", value.Attribute());
    default:
        return fmt::format("<{}>", value.Type());
    }
}

size_t CountOpcode(const IR::Program& program, IR::Opcode opcode) {
    size_t count{0};
    for (const IR::Block* const block : program.blocks) {
        for (const IR::Inst& inst : *block) {
            count += inst.GetOpcode() == opcode ? 1 : 0;
        }
    }
    return count;
}

IR::U32 XmadMultiplyAdd(IR::IREmitter& ir, const IR::U32& a, const IR::U32& b, const IR::U32& c,
                        u32 shift) {
    const auto lo = [&](const IR::U32& v) {
        return ir.BitFieldExtract(v, ir.Imm32(0U), ir.Imm32(16U));
    };
    const auto hi = [&](const IR::U32& v) {
        return ir.BitFieldExtract(v, ir.Imm32(16U), ir.Imm32(16U));
    };
    const IR::U32 t0{ir.IAdd(ir.IMul(lo(a), lo(b)), c)};
    // The low half holds the low 16 bits of lo(a) * hi(b), and the upper half carries lo(b) along
    // for the next multiply.
    const IR::U32 t1{
        ir.BitFieldInsert(ir.IMul(lo(a), hi(b)), lo(b), ir.Imm32(16U), ir.Imm32(16U))};
    // hi(t1) is lo(b), so this is the other cross product. hi(a) * hi(b) is left out because it
    // only affects bits from 32 up.
    const IR::U32 high{ir.ShiftLeftLogical(ir.IMul(hi(a), hi(t1)), ir.Imm32(shift))};
    return ir.IAdd(high, ir.IAdd(ir.ShiftLeftLogical(t1, ir.Imm32(16U)), t0));
}

} // namespace Shader::Test
