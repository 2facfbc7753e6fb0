/*
 * Renders the operands and writes of translated IR as short strings, so that tests can compare
 * whole instructions as text. CheckForms translates each encoded form, picks the single
 * instruction of interest from the block and compares its opcode name, its operands and the
 * block's writes. The operand text comes from Describe, which recurses through the producing
 * instructions and stops at immediates, register reads and image or atomic results.
 */
#include <stdexcept>

#include <gtest/gtest.h>

#include <fmt/format.h>

#include "instruction_fixture.h"
#include "ir_describe.h"
#include "shader_compiler/frontend/ir/opcodes.h"

namespace Shader::Maxwell::Test {
namespace {
using IR::Opcode;

// The match is by name, so IsImageScaled has to be excluded by hand; if it counted, ImageInst
// would throw for a block that also holds a real image instruction.
bool IsImage(Opcode op) {
    const std::string_view name{IR::NameOf(op)};
    return name.find("Image") != std::string_view::npos && op != Opcode::IsImageScaled;
}

std::string Joined(const IR::Inst& inst, size_t first = 0) {
    std::string text;
    for (size_t i = first; i < inst.NumArgs(); ++i) {
        text += (i == first ? "" : ", ") + Describe(inst.Arg(i));
    }
    return text;
}

// Types without a case of their own print just the type name, so two different values of such a
// type give the same text.
std::string Immediate(const IR::Value& value) {
    switch (value.Type()) {
    case IR::Type::Void:
        return "-";
    case IR::Type::U1:
        return value.U1() ? "true" : "false";
    case IR::Type::U32:
        return fmt::format("u32 {}", value.U32());
    case IR::Type::F32:
        return fmt::format("f32 {}", value.F32());
    case IR::Type::U64:
        return fmt::format("u64 {:#x}", value.U64());
    case IR::Type::Reg:
        return fmt::format("{}", value.Reg());
    default:
        return fmt::format("{}", value.Type());
    }
}
} // namespace

std::string Describe(const IR::Value& value) {
    if (value.IsImmediate()) {
        return Immediate(value.Resolve());
    }
    const IR::Inst& inst{*value.InstRecursive()};
    const Opcode op{inst.GetOpcode()};
    const std::string_view name{IR::NameOf(op)};
    // This comes before the other cases so that the recursion stops at an image or atomic result
    // instead of printing that instruction's own operands.
    if (IsImage(op) || name.find("Atomic") != std::string_view::npos) {
        return "result";
    }
    switch (op) {
    case Opcode::GetRegister:
        return fmt::format("{}", inst.Arg(0).Reg());
    case Opcode::BitCastF32U32:
    case Opcode::BitCastU32F32: {
        const std::string inner{Describe(inst.Arg(0))};
        // Casts leave no trace except where a register is read as a float: "R3" becomes "fR3",
        // while a cast of "c0" stays "c0".
        return op == Opcode::BitCastF32U32 && inner.starts_with("R") ? "f" + inner : inner;
    }
    case Opcode::ConvertF32U16:
        return fmt::format("layer({})", Describe(inst.Arg(0)));
    case Opcode::BitFieldUExtract:
        // Offset 0 with width 16 gives "lo16"; a field at bit 8 of width 8 falls through to the
        // general text, "BitFieldUExtract(R1, u32 8, u32 8)".
        if (inst.Arg(1).IsImmediate() && inst.Arg(1).U32() == 0 && inst.Arg(2).U32() == 16) {
            return fmt::format("lo16({})", Describe(inst.Arg(0)));
        }
        break;
    case Opcode::BitFieldSExtract:
        if (inst.Arg(1).IsImmediate() && inst.Arg(2).IsImmediate()) {
            return fmt::format("s{}@{}({})", inst.Arg(2).U32(), inst.Arg(1).U32(),
                               Describe(inst.Arg(0)));
        }
        break;
    case Opcode::PackHalf2x16: {
        // The packed pair must come from an instruction, whose operands are listed directly;
        // describing the pair itself would give "pack((a, b))".
        const IR::Inst& pair{*inst.Arg(0).InstRecursive()};
        return fmt::format("pack({})", Joined(pair));
    }
    default:
        break;
    }
    if (name.starts_with("CompositeConstruct")) {
        return fmt::format("({})", Joined(inst));
    }
    if (name.starts_with("CompositeExtract")) {
        const IR::Value source{inst.Arg(0)};
        // Only components of an image result are shortened; an extract from another source keeps
        // its full text, index included.
        if (!source.IsImmediate() && IsImage(source.InstRecursive()->GetOpcode())) {
            return fmt::format("c{}", inst.Arg(1).U32());
        }
    }
    return fmt::format("{}({})", name, Joined(inst));
}

const IR::Inst& ImageInst(const IR::Block& block) {
    const IR::Inst* found{nullptr};
    for (const IR::Inst& inst : block) {
        if (IsImage(inst.GetOpcode())) {
            if (found != nullptr) {
                throw std::runtime_error("several image instructions");
            }
            found = &inst;
        }
    }
    if (found == nullptr) {
        throw std::runtime_error("no image instruction");
    }
    return *found;
}

std::vector<std::string> Operands(const IR::Inst& inst) {
    std::vector<std::string> operands;
    for (size_t i = 0; i < inst.NumArgs(); ++i) {
        // Empty arguments are kept as "-", so positions in the list match argument indices.
        operands.push_back(Describe(inst.Arg(i)));
    }
    return operands;
}

std::vector<std::string> Writes(const IR::Block& block) {
    std::vector<std::string> writes;
    for (const IR::Inst& inst : block) {
        if (inst.GetOpcode() == Opcode::SetRegister) {
            writes.push_back(fmt::format("{} = {}", inst.Arg(0).Reg(), Describe(inst.Arg(1))));
        } else if (inst.GetOpcode() == Opcode::SetPred) {
            writes.push_back(fmt::format("P{} = {}", static_cast<u32>(inst.Arg(0).Pred()),
                                         Describe(inst.Arg(1))));
        }
    }
    return writes;
}

namespace {
// The one instruction of the block whose name starts with `prefix`.
const IR::Inst& Find(const IR::Block& block, std::string_view prefix) {
    const IR::Inst* found{nullptr};
    for (const IR::Inst& inst : block) {
        if (IR::NameOf(inst.GetOpcode()).starts_with(prefix)) {
            if (found != nullptr) {
                throw std::runtime_error(fmt::format("several {}", prefix));
            }
            found = &inst;
        }
    }
    if (found == nullptr) {
        throw std::runtime_error(fmt::format("no {}", prefix));
    }
    return *found;
}
} // namespace

void CheckForms(std::string_view family, const std::vector<Form>& forms) {
    for (const Form& form : forms) {
        SCOPED_TRACE(form.name);
        // A new fixture for each form keeps its block free of instructions from the forms before
        // it.
        InstructionTest test{form.insn};
        test.Translate();
        const IR::Inst& inst{family.empty() ? ImageInst(test.block) : Find(test.block, family)};
        // EXPECT lets the remaining checks and forms run after a mismatch.
        EXPECT_EQ(IR::NameOf(inst.GetOpcode()), std::string_view{form.opcode});
        EXPECT_EQ(Operands(inst), form.operands);
        EXPECT_EQ(Writes(test.block), form.writes);
    }
}

} // namespace Shader::Maxwell::Test
