// LOP3: any function of three inputs given by its 8-bit truth table, built
// from the smallest expression of AND, OR, XOR and NOT that computes it.
#include <array>
#include <limits>

#include "shader_compiler/exception.h"
#include "shader_compiler/frontend/maxwell/instruction.h"
#include "shader_compiler/frontend/maxwell/translate/impl/common_funcs.h"
#include "shader_compiler/frontend/maxwell/translate/impl/impl.h"

namespace Shader::Maxwell {
namespace {
// The truth tables of the three operands: the table of an expression is the
// expression applied bitwise to these.
constexpr u32 TABLE_A{0xf0};
// Bit i of a table is the output for the inputs whose bits spell i as A, B, C from high to low. B
// is 1 for i = 2, 3, 6 and 7, which gives 0xcc. A ^ B is therefore 0xf0 ^ 0xcc = 0x3c.
constexpr u32 TABLE_B{0xcc};
constexpr u32 TABLE_C{0xaa};

enum class LutOp : u8 { Operand, Not, And, Or, Xor };

// How to compute one table: the operation, and the tables of its operands as indices into the same
// array. A cost of u32 max means no expression has been found yet.
struct LutExpression {
    u32 cost{std::numeric_limits<u32>::max()};
    LutOp op{LutOp::Operand};
    u8 lhs{};
    u8 rhs{};
};

using LutTable = std::array<LutExpression, 256>;

bool Relax(LutExpression& entry, u32 cost, LutOp op, u32 lhs, u32 rhs) {
    // Only a strictly lower cost replaces an entry. Ties must return false, or the loop that runs
    // until nothing changes would never end.
    if (cost >= entry.cost) {
        return false;
    }
    entry = {cost, op, static_cast<u8>(lhs), static_cast<u8>(rhs)};
    return true;
}

// Smallest expression trees (by operation count) for every table, by
// relaxing until nothing improves. The constants 0 and 0xff are never
// operands: they are emitted as immediates.
LutTable BuildLutTable() {
    LutTable table{};
    // The three inputs cost nothing and are the seeds from which the other tables are built.
    table[TABLE_A] = {0, LutOp::Operand, TABLE_A, 0};
    table[TABLE_B] = {0, LutOp::Operand, TABLE_B, 0};
    table[TABLE_C] = {0, LutOp::Operand, TABLE_C, 0};
    const auto usable = [&](u32 index) {
        // The test for an unreached entry also keeps the cost sums from overflowing, since max + 1
        // would wrap to 0 and look like the best cost.
        return index != 0 && index != 0xff && table[index].cost != std::numeric_limits<u32>::max();
    };
    bool changed{true};
    while (changed) {
        changed = false;
        for (u32 lhs = 0; lhs < 256; ++lhs) {
            if (!usable(lhs)) {
                continue;
            }
            // The complement is masked to eight bits to stay inside the array; for example ~0xf0
            // becomes 0x0f.
            changed |= Relax(table[~lhs & 0xff], table[lhs].cost + 1, LutOp::Not, lhs, 0);
            // AND, OR and XOR are commutative, and combining a table with itself gives nothing
            // useful, so only pairs with rhs above lhs are tried.
            for (u32 rhs = lhs + 1; rhs < 256; ++rhs) {
                if (!usable(rhs)) {
                    continue;
                }
                // Shared subexpressions are counted once per use. 0x96, which is A ^ B ^ C, costs
                // 2: 0x3c at cost 1, then one more XOR with 0xaa.
                const u32 cost{table[lhs].cost + table[rhs].cost + 1};
                changed |= Relax(table[lhs & rhs], cost, LutOp::And, lhs, rhs);
                changed |= Relax(table[lhs | rhs], cost, LutOp::Or, lhs, rhs);
                changed |= Relax(table[lhs ^ rhs], cost, LutOp::Xor, lhs, rhs);
            }
        }
    }
    return table;
}

const LutTable& Lut() {
    // Built on the first call and kept for the life of the program; C++ makes this initialisation
    // run once even with several threads.
    static const LutTable table{BuildLutTable()};
    return table;
}

IR::U32 EmitLut(IR::IREmitter& ir, u32 index, const IR::U32& a, const IR::U32& b,
                const IR::U32& c) {
    // Recursion ends because, once the table has settled, both operands of an entry cost less than
    // the entry itself. The index must not be 0 or 0xff, which ApplyLUT handles first.
    const LutExpression& entry{Lut()[index]};
    switch (entry.op) {
    case LutOp::Operand:
        // Only the three seeds keep the Operand kind among the tables reached here, so whatever is
        // neither A nor B is C.
        return index == TABLE_A ? a : (index == TABLE_B ? b : c);
    case LutOp::Not:
        return ir.BitwiseNot(EmitLut(ir, entry.lhs, a, b, c));
    case LutOp::And:
    case LutOp::Or:
    case LutOp::Xor: {
        const IR::U32 lhs{EmitLut(ir, entry.lhs, a, b, c)};
        const IR::U32 rhs{EmitLut(ir, entry.rhs, a, b, c)};
        if (entry.op == LutOp::And) {
            return ir.BitwiseAnd(lhs, rhs);
        }
        return entry.op == LutOp::Or ? ir.BitwiseOr(lhs, rhs) : ir.BitwiseXor(lhs, rhs);
    }
    }
    throw LogicError("Invalid LUT expression");
}

void LOP3(TranslatorVisitor& v, u64 insn, const IR::U32& op_b, const IR::U32& op_c, u32 table,
          bool has_predicate) {
    if (Bits(insn, 47, 1) != 0) {
        throw NotImplementedException("LOP3 CC");
    }
    const IR::U32 op_a{v.X(Instruction{insn}.SrcReg())};
    const IR::U32 result{ApplyLUT(v.ir, op_a, op_b, op_c, table)};
    v.X(Instruction{insn}.DestReg(), result);
    if (has_predicate) {
        const PredicateOp pred_op{static_cast<PredicateOp>(Bits(insn, 36, 2))};
        v.ir.SetPred(static_cast<IR::Pred>(Bits(insn, 48, 3)),
                     PredicateOperation(v.ir, result, pred_op));
    }
}
} // namespace

IR::U32 ApplyLUT(IR::IREmitter& ir, const IR::U32& a, const IR::U32& b, const IR::U32& c,
                 u32 table) {
    // Keeps the index within the 256 entries, whatever the caller leaves in the upper bits.
    table &= 0xff;
    if (table == 0) {
        return ir.Imm32(0U);
    }
    if (table == 0xff) {
        return ir.Imm32(0xffffffffU);
    }
    return EmitLut(ir, table, a, b, c);
}

void TranslatorVisitor::LOP3_reg(u64 insn) {
    if (Bits(insn, 38, 1) != 0) {
        throw NotImplementedException("LOP3 X");
    }
    const IR::U32 op_c{GetReg39(insn)};
    const IR::U32 op_b{GetReg20(insn)};
    LOP3(*this, insn, op_b, op_c, static_cast<u32>(Bits(insn, 28, 8)), true);
}

void TranslatorVisitor::LOP3_cbuf(u64 insn) {
    const IR::U32 op_c{GetReg39(insn)};
    const IR::U32 op_b{GetCbuf(insn)};
    // The table occupies bits 48 to 55 here, over the place where the register form keeps its
    // predicate index, so no predicate is written.
    LOP3(*this, insn, op_b, op_c, static_cast<u32>(Bits(insn, 48, 8)), false);
}

void TranslatorVisitor::LOP3_imm(u64 insn) {
    const IR::U32 op_c{GetReg39(insn)};
    const IR::U32 op_b{GetImm20(insn)};
    LOP3(*this, insn, op_b, op_c, static_cast<u32>(Bits(insn, 48, 8)), false);
}

} // namespace Shader::Maxwell
