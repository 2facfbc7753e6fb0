// For hosts without 64-bit integers: a 64-bit value becomes a pair of 32-bit
// words (low word first) and the 64-bit add, subtract, negate and shifts are
// expanded into 32-bit operations.
#include <utility>

#include "shader_compiler/frontend/ir/ir_emitter.h"
#include "shader_compiler/ir_opt/passes.h"

namespace Shader::Optimization {
namespace {
using IR::Opcode;

using Words = std::pair<IR::U32, IR::U32>;

// Splits an operand into low and high words. The constant 0x100000002 gives 2 and 1. A value that
// is not immediate must already be a two-word composite, which is why LowerInt64ToInt32 visits
// definitions ahead of their users.
Words Unpack(IR::IREmitter& ir, const IR::Value& value) {
    if (value.IsImmediate()) {
        const u64 constant{value.U64()};
        return {ir.Imm32(static_cast<u32>(constant)), ir.Imm32(static_cast<u32>(constant >> 32))};
    }
    return {IR::U32{ir.CompositeExtract(value, 0)}, IR::U32{ir.CompositeExtract(value, 1)}};
}

// Turns a condition into 1 or 0, so that a carry or borrow can enter the high-word arithmetic.
IR::U32 Bit(IR::IREmitter& ir, const IR::U1& condition) {
    return IR::U32{ir.Select(condition, ir.Imm32(1U), ir.Imm32(0U))};
}

Words IAdd64To32(IR::IREmitter& ir, const Words& a, const Words& b) {
    const IR::U32 low{ir.IAdd(a.first, b.first)};
    // The carry belongs to the low addition itself, so that exact result is passed. Adding 1 to
    // the words {0xffffffff, 0} gives low 0 with carry 1, hence {0, 1}.
    const IR::U32 carry{Bit(ir, ir.GetCarryFromOp(low))};
    return {low, IR::U32{ir.IAdd(ir.IAdd(a.second, b.second), carry)}};
}

// Subtracting 1 from {0, 1} gives low 0xffffffff, which is above the minuend's 0, so a borrow of 1
// brings the high word down to 0.
Words ISub64To32(IR::IREmitter& ir, const Words& a, const Words& b) {
    const IR::U32 low{ir.ISub(a.first, b.first)};
    // The low result exceeds the low minuend exactly when a borrow was taken.
    const IR::U32 borrow{Bit(ir, ir.IGreaterThan(low, a.first, false))};
    return {low, IR::U32{ir.ISub(ir.ISub(a.second, b.second), borrow)}};
}

// Two's complement negation, inverting both words and adding 1. The increment carries into the
// high word just when the low word is 0: {0, 1} becomes {0, 0xffffffff}, while {1, 0} becomes
// {0xffffffff, 0xffffffff}.
Words INeg64To32(IR::IREmitter& ir, const Words& a) {
    const IR::U32 not_low{ir.BitwiseNot(a.first)};
    const IR::U32 not_high{ir.BitwiseNot(a.second)};
    const IR::U32 low{ir.IAdd(not_low, ir.Imm32(1U))};
    const IR::U32 carry{Bit(ir, ir.GetCarryFromOp(low))};
    return {low, IR::U32{ir.IAdd(not_high, carry)}};
}

// The terms every shift shares: s - 32, 32 - s and the three cases.
struct ShiftTerms {
    IR::U32 count;
    // For counts 32 to 63, how far the word that crosses over still has to move.
    IR::U32 long_count;
    // For counts 1 to 31, the bit position where the bits crossing between the words start.
    IR::U32 complement;
    IR::U1 is_long;
    // A count of 0 returns the operand itself, so the result does not rest on a zero-width bit
    // field at offset 32.
    IR::U1 is_zero;
    // 64 or more: every bit is shifted out.
    IR::U1 is_out;
};

ShiftTerms MakeShiftTerms(IR::IREmitter& ir, const IR::U32& count) {
    const IR::U32 long_count{ir.ISub(count, ir.Imm32(32U))};
    // The comparison is signed on purpose: count 5 gives -27, which is not long, while count 40
    // gives 8, which is. Unsigned, -27 would look like a huge count.
    const IR::U1 is_long{ir.IGreaterThanEqual(long_count, ir.Imm32(0U), true)};
    const IR::U1 is_zero{ir.IEqual(count, ir.Imm32(0U))};
    const IR::U32 complement{ir.ISub(ir.Imm32(32U), count)};
    // Unsigned, so a count with its top bit set also falls here and overrides whatever the signed
    // test said.
    const IR::U1 is_out{ir.IGreaterThanEqual(count, ir.Imm32(64U), false)};
    return {count, long_count, complement, is_long, is_zero, is_out};
}

// All candidates are computed and the right one is selected, without branches. A candidate outside
// its own range of counts may hold garbage, which is discarded. The is_out choice is applied last,
// because counts from 64 on can satisfy is_long too.
Words SelectShift(IR::IREmitter& ir, const ShiftTerms& terms, const Words& operand,
                  const Words& short_result, const Words& long_result, const Words& out_result) {
    const IR::U32 low{ir.Select(terms.is_long, long_result.first, short_result.first)};
    const IR::U32 high{ir.Select(terms.is_long, long_result.second, short_result.second)};
    const IR::U32 low_in_range{ir.Select(terms.is_zero, operand.first, low)};
    const IR::U32 high_in_range{ir.Select(terms.is_zero, operand.second, high)};
    return {IR::U32{ir.Select(terms.is_out, out_result.first, low_in_range)},
            IR::U32{ir.Select(terms.is_out, out_result.second, high_in_range)}};
}

Words ShiftLeftLogical64To32(IR::IREmitter& ir, const Words& a, const IR::U32& count) {
    const ShiftTerms t{MakeShiftTerms(ir, count)};
    const IR::U32 zero{ir.Imm32(0U)};
    // The top count bits of the low word enter the bottom of the high word. Shifting {0x80000001,
    // 0} by 4 extracts 4 bits at offset 28, which is 8, and gives {0x10, 8}.
    const Words short_result{
        IR::U32{ir.ShiftLeftLogical(a.first, count)},
        ir.BitwiseOr(IR::U32{ir.ShiftLeftLogical(a.second, count)},
                     ir.BitFieldExtract(a.first, t.complement, count, false))};
    // By 32 or more the low word lands in the high one: count 40 places it there shifted by 8 and
    // leaves the low word 0.
    const Words long_result{zero, IR::U32{ir.ShiftLeftLogical(a.first, t.long_count)}};
    return SelectShift(ir, t, a, short_result, long_result, {zero, zero});
}

// The low word of a right shift by 1..31: the high word's low bits move in.
IR::U32 ShortRightLow(IR::IREmitter& ir, const Words& a, const ShiftTerms& t) {
    // Shifting {0, 1} right by 4 puts the high word's lowest 4 bits at offset 28, so the low word
    // becomes 0x10000000. The low word's own shift is logical, as its top bit is not a sign, and
    // both right shifts can share this.
    return ir.BitFieldInsert(IR::U32{ir.ShiftRightLogical(a.first, t.count)},
                             ir.BitFieldExtract(a.second, ir.Imm32(0U), t.count, false),
                             t.complement, t.count);
}

Words ShiftRightLogical64To32(IR::IREmitter& ir, const Words& a, const IR::U32& count) {
    const ShiftTerms t{MakeShiftTerms(ir, count)};
    const IR::U32 zero{ir.Imm32(0U)};
    const Words short_result{ShortRightLow(ir, a, t),
                             IR::U32{ir.ShiftRightLogical(a.second, count)}};
    // Count 40 leaves the high word shifted by 8 in the low position, with zeros above.
    const Words long_result{IR::U32{ir.ShiftRightLogical(a.second, t.long_count)}, zero};
    return SelectShift(ir, t, a, short_result, long_result, {zero, zero});
}

Words ShiftRightArithmetic64To32(IR::IREmitter& ir, const Words& a, const IR::U32& count) {
    const ShiftTerms t{MakeShiftTerms(ir, count)};
    // All ones for a negative value and 0 otherwise. It fills the vacated high word of a long
    // shift and both words from 64 on, so -1 shifted by 70 is still -1.
    const IR::U32 sign{ir.ShiftRightArithmetic(a.second, ir.Imm32(31U))};
    const Words short_result{ShortRightLow(ir, a, t),
                             IR::U32{ir.ShiftRightArithmetic(a.second, count)}};
    const Words long_result{IR::U32{ir.ShiftRightArithmetic(a.second, t.long_count)}, sign};
    return SelectShift(ir, t, a, short_result, long_result, {sign, sign});
}

// Serves both as the test for opcodes that need expanding, null meaning no, and as the name in the
// exception text. Keep it in step with Expand.
const char* EmulationName(Opcode op) {
    switch (op) {
    case Opcode::IAdd64:
        return "IAdd64";
    case Opcode::ISub64:
        return "ISub64";
    case Opcode::INeg64:
        return "INeg64";
    case Opcode::ShiftLeftLogical64:
        return "ShiftLeftLogical64";
    case Opcode::ShiftRightLogical64:
        return "ShiftRightLogical64";
    case Opcode::ShiftRightArithmetic64:
        return "ShiftRightArithmetic64";
    default:
        return nullptr;
    }
}

// Both operands of an add or subtract are split into words, but the second argument of a shift is
// a plain 32-bit count and is used as it is.
Words Expand(IR::IREmitter& ir, const IR::Inst& inst) {
    const Words a{Unpack(ir, inst.Arg(0))};
    switch (inst.GetOpcode()) {
    case Opcode::IAdd64:
        return IAdd64To32(ir, a, Unpack(ir, inst.Arg(1)));
    case Opcode::ISub64:
        return ISub64To32(ir, a, Unpack(ir, inst.Arg(1)));
    case Opcode::INeg64:
        return INeg64To32(ir, a);
    case Opcode::ShiftLeftLogical64:
        return ShiftLeftLogical64To32(ir, a, IR::U32{inst.Arg(1)});
    case Opcode::ShiftRightLogical64:
        return ShiftRightLogical64To32(ir, a, IR::U32{inst.Arg(1)});
    // Stands for ShiftRightArithmetic64. An opcode added to EmulationName without a case here
    // would be expanded as that shift.
    default:
        return ShiftRightArithmetic64To32(ir, a, IR::U32{inst.Arg(1)});
    }
}

void ExpandArithmetic(IR::Block& block, IR::Inst& inst, const char* name) {
    // The flags of a 64-bit result have no 32-bit counterpart here.
    if (inst.HasAssociatedPseudoOperation()) {
        throw NotImplementedException("{} emulation with pseudo instructions", name);
    }
    IR::IREmitter ir{block, IR::Block::InstructionList::s_iterator_to(inst)};
    const Words result{Expand(ir, inst)};
    // Users receive a two-word composite, the form in which Unpack reads their operands.
    inst.ReplaceUsesWith(ir.CompositeConstruct(result.first, result.second));
}

// Covers the opcodes that need a new name but no new instructions. Getting the same opcode back
// means there is nothing to replace.
Opcode PairedOpcode(Opcode op) {
    switch (op) {
    case Opcode::PackUint2x32:
    case Opcode::UnpackUint2x32:
        // Once a 64-bit value is itself a pair of words, packing and unpacking have nothing left
        // to do.
        return Opcode::Identity;
    case Opcode::SharedAtomicExchange64:
        return Opcode::SharedAtomicExchange32x2;
    case Opcode::GlobalAtomicIAdd64:
        return Opcode::GlobalAtomicIAdd32x2;
    case Opcode::GlobalAtomicSMin64:
        return Opcode::GlobalAtomicSMin32x2;
    case Opcode::GlobalAtomicUMin64:
        return Opcode::GlobalAtomicUMin32x2;
    case Opcode::GlobalAtomicSMax64:
        return Opcode::GlobalAtomicSMax32x2;
    case Opcode::GlobalAtomicUMax64:
        return Opcode::GlobalAtomicUMax32x2;
    case Opcode::GlobalAtomicAnd64:
        return Opcode::GlobalAtomicAnd32x2;
    case Opcode::GlobalAtomicOr64:
        return Opcode::GlobalAtomicOr32x2;
    case Opcode::GlobalAtomicXor64:
        return Opcode::GlobalAtomicXor32x2;
    case Opcode::GlobalAtomicExchange64:
        return Opcode::GlobalAtomicExchange32x2;
    default:
        return op;
    }
}
} // namespace

void LowerInt64ToInt32(IR::Program& program) {
    // Reverse post order: a 64-bit value is normally a word pair before its
    // users are expanded.
    for (auto it = program.post_order_blocks.rbegin(); it != program.post_order_blocks.rend();
         ++it) {
        IR::Block& block{**it};
        for (IR::Inst& inst : block) {
            // Arithmetic is tried first, and what it does not claim goes to PairedOpcode. The two
            // sets of opcodes do not overlap.
            if (const char* const name{EmulationName(inst.GetOpcode())}) {
                ExpandArithmetic(block, inst, name);
            } else if (const Opcode paired{PairedOpcode(inst.GetOpcode())};
                       paired != inst.GetOpcode()) {
                inst.ReplaceOpcode(paired);
            }
        }
    }
}

} // namespace Shader::Optimization
