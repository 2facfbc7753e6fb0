/*
 * Turns 32-bit additions that join two 16-bit halves into bitwise ORs. For each IAdd32, the pass
 * follows the operands back to their defining instructions to match the pattern, then emits an OR
 * of the same operands and redirects the add's users to it.
 */
#include "shader_compiler/frontend/ir/basic_block.h"
#include "shader_compiler/frontend/ir/ir_emitter.h"
#include "shader_compiler/ir_opt/passes.h"

namespace Shader::Optimization {
namespace {
// The defining instruction of a non-constant value, or null.
IR::Inst* Definition(const IR::Value& value) {
    return value.IsImmediate() ? nullptr : value.InstRecursive();
}

bool ArgIs(const IR::Inst& inst, size_t index, u32 value) {
    return inst.Arg(index) == IR::Value{value};
}

bool IsExtract(const IR::Inst* inst, u32 offset, u32 count) {
    return inst != nullptr && inst->GetOpcode() == IR::Opcode::BitFieldUExtract &&
           ArgIs(*inst, 1, offset) && ArgIs(*inst, 2, count);
}

// IAdd32(ShiftLeftLogical32(low half, 16), BitFieldUExtract(b, 16, 16)),
// where the low half is BitFieldUExtract(a, 0, 16) or an IMul32 of one: the
// two halves do not overlap, so the sum is their OR.
bool IsHalvesAddition(const IR::Inst& add) {
    // Operand order matters: shift first, extract second. With a low half of 0x1234 and b =
    // 0x5678ABCD, 0x12340000 + 0x5678 equals their OR, 0x12345678, since no bit carries.
    const IR::Inst* const shift{Definition(add.Arg(0))};
    const IR::Inst* const high{Definition(add.Arg(1))};
    if (shift == nullptr || high == nullptr) {
        return false;
    }
    if (shift->GetOpcode() != IR::Opcode::ShiftLeftLogical32 || !ArgIs(*shift, 1, 16) ||
        !IsExtract(high, 16, 16)) {
        return false;
    }
    const IR::Inst* const middle{Definition(shift->Arg(0))};
    if (middle == nullptr) {
        return false;
    }
    const IR::Inst* low{nullptr};
    // The product may exceed 16 bits, but the shift drops the excess. Only the first factor is
    // examined.
    if (middle->GetOpcode() == IR::Opcode::IMul32) {
        low = Definition(middle->Arg(0));
    } else if (middle->GetOpcode() == IR::Opcode::BitFieldUExtract) {
        low = middle;
    }
    // Other opcodes leave low null, which IsExtract rejects.
    return IsExtract(low, 0, 16);
}
} // namespace

void VendorWorkaroundPass(IR::Program& program) {
    for (IR::Block* const block : program.post_order_blocks) {
        for (auto it = block->begin(); it != block->end(); ++it) {
            IR::Inst& inst{*it};
            if (inst.GetOpcode() != IR::Opcode::IAdd32 || !IsHalvesAddition(inst)) {
                continue;
            }
            // Emitting at the add's position keeps the OR after its operands' definitions.
            IR::IREmitter ir{*block, it};
            const IR::U32 lhs{inst.Arg(0)};
            const IR::U32 rhs{inst.Arg(1)};
            inst.ReplaceUsesWith(ir.BitwiseOr(lhs, rhs));
        }
    }
}

} // namespace Shader::Optimization
