/*
 * Recognises four instruction sequences and replaces each with a simpler equivalent: a 32-bit
 * multiply, a multiply-add, a fine derivative and an explicit-gradient 3D sample. The matchers
 * start at the last instruction of a sequence and walk back through its operands, giving up with
 * null or an empty optional at the first mismatch. Emission starts only once a whole sequence has
 * matched, so a failed attempt leaves nothing behind in the block. The folds redirect the uses of
 * the final instruction and do not erase the instructions that fed it.
 */
#include <array>
#include <bit>
#include <optional>

#include "shader_compiler/frontend/ir/ir_emitter.h"
#include "shader_compiler/frontend/ir/modifiers.h"
#include "shader_compiler/ir_opt/constant_propagation_patterns.h"

namespace Shader::Optimization {
namespace {
using IR::Opcode;

IR::Block::iterator Position(IR::Inst& inst) {
    return IR::Block::InstructionList::s_iterator_to(inst);
}

// The defining instruction of a non-constant value when it has opcode `op`.
const IR::Inst* Def(const IR::Value& value, Opcode op) {
    const IR::Inst* const def{value.TryInstRecursive()};
    return def != nullptr && def->GetOpcode() == op ? def : nullptr;
}

// The type is tested before the value is read, so a constant of another type simply fails to
// match.
bool IsU32Imm(const IR::Value& value, u32 expected) {
    const IR::Value resolved{value.Resolve()};
    return resolved.Type() == IR::Type::U32 && resolved.IsImmediate() &&
           resolved.U32() == expected;
}

// BitFieldUExtract(x, offset, count) with those exact immediates.
const IR::Inst* Extract(const IR::Value& value, u32 offset, u32 count) {
    // With (16, 16) this matches the high half of a word, with (0, 16) the low half.
    const IR::Inst* const def{Def(value, Opcode::BitFieldUExtract)};
    return def != nullptr && IsU32Imm(def->Arg(1), offset) && IsU32Imm(def->Arg(2), count)
               ? def
               : nullptr;
}

// ShiftLeftLogical32(x, 16).
const IR::Inst* ShiftBy16(const IR::Value& value) {
    const IR::Inst* const def{Def(value, Opcode::ShiftLeftLogical32)};
    return def != nullptr && IsU32Imm(def->Arg(1), 16) ? def : nullptr;
}

// Equal values, or two reads of one constant-buffer word.
bool IsSameSource(const IR::Value& a, const IR::Value& b) {
    const IR::Value lhs{a.Resolve()};
    const IR::Value rhs{b.Resolve()};
    // Repeated reads of a constant-buffer word are separate instructions and therefore unequal
    // values, though they yield the same data. Comparing binding and offset lets a multiply-add
    // still match when each half of an operand was loaded on its own.
    if (lhs == rhs) {
        return true;
    }
    const IR::Inst* const cbuf_a{Def(lhs, Opcode::GetCbufU32)};
    const IR::Inst* const cbuf_b{Def(rhs, Opcode::GetCbufU32)};
    return cbuf_a != nullptr && cbuf_b != nullptr && cbuf_a->Arg(0) == cbuf_b->Arg(0) &&
           cbuf_a->Arg(1) == cbuf_b->Arg(1);
}

// The operand of `value`'s defining BitCast `op`, or `value` itself.
IR::Value ThroughBitCast(const IR::Value& value, Opcode op) {
    // Strips at most one cast, so the result may be U32 or F32 depending on where the value
    // started. Callers must cope with both types.
    const IR::Value resolved{value.Resolve()};
    const IR::Inst* const cast{Def(resolved, op)};
    return cast != nullptr ? cast->Arg(0).Resolve() : resolved;
}

// ShuffleIndex(w, index, clamp, mask) with constant controls and index 3 or
// clamp 3: the source is w seen as a float.
std::optional<IR::Value> QualifyingShuffle(const IR::Value& value) {
    // The shuffle works on U32, so a float passes through a cast on the way in and another on the
    // way out. The outer one is removed here and the inner one at the return, which leaves the
    // value as the program first had it.
    const IR::Inst* const shuffle{
        Def(ThroughBitCast(value, Opcode::BitCastF32U32), Opcode::ShuffleIndex)};
    if (shuffle == nullptr) {
        return std::nullopt;
    }
    const IR::Value index{shuffle->Arg(1).Resolve()};
    const IR::Value clamp{shuffle->Arg(2).Resolve()};
    const IR::Value mask{shuffle->Arg(3).Resolve()};
    if (!index.IsImmediate() || !clamp.IsImmediate() || !mask.IsImmediate()) {
        return std::nullopt;
    }
    if (index.U32() != 3 && clamp.U32() != 3) {
        return std::nullopt;
    }
    return ThroughBitCast(shuffle->Arg(0), Opcode::BitCastU32F32);
}

// A swizzled add whose two operands are both qualifying shuffles. `first` and `second` are the
// sources beneath the shuffles, in operand order, and `swizzle` packs four 2-bit selectors.
struct PairNode {
    IR::Value first;
    IR::Value second;
    u32 swizzle;
};

std::optional<PairNode> AsPairNode(const IR::Value& value) {
    const IR::Inst* const add{Def(value, Opcode::FSwizzleAdd)};
    if (add == nullptr || !add->Arg(2).IsImmediate()) {
        return std::nullopt;
    }
    const std::optional<IR::Value> first{QualifyingShuffle(add->Arg(0))};
    const std::optional<IR::Value> second{QualifyingShuffle(add->Arg(1))};
    if (!first || !second) {
        return std::nullopt;
    }
    return PairNode{*first, *second, add->Arg(2).U32()};
}

// The positions (bit i for selector i) whose selector is 3, or nothing when
// a selector is 2.
std::optional<u32> PositionsOfThree(u32 swizzle) {
    // Selector i sits in bits 2i and 2i+1. For example 0xCC reads as selectors 0, 3, 0, 3 and
    // gives 0b1010, while 0xF0 reads as 0, 0, 3, 3 and gives 0b1100.
    u32 positions{0};
    for (u32 position = 0; position < 4; ++position) {
        const u32 selector{(swizzle >> (position * 2)) & 3};
        if (selector == 2) {
            return std::nullopt;
        }
        positions |= selector == 3 ? 1U << position : 0U;
    }
    return positions;
}

// True when the chosen positions are every other one, which in a 2x2 quad is one column; a row
// such as 0b1100 gives false. ComponentRow uses this to decide which derivative slot a source
// belongs in.
bool IsAlternating(u32 positions) {
    return positions == 0b0101 || positions == 0b1010;
}

// One component's value and its two derivatives.
using GradientRow = std::array<IR::Value, 3>;

// Matches an outer swizzled add that has a PairNode on one side and a single qualifying shuffle on
// the other. The three sources found this way become the row, and the selector sets decide their
// order.
std::optional<GradientRow> ComponentRow(const IR::Value& component) {
    const IR::Inst* const add{Def(component.Resolve(), Opcode::FSwizzleAdd)};
    if (add == nullptr || !add->Arg(2).IsImmediate()) {
        return std::nullopt;
    }
    const IR::Value p{add->Arg(0).Resolve()};
    const IR::Value q{add->Arg(1).Resolve()};
    if (p.IsImmediate() || q.IsImmediate()) {
        return std::nullopt;
    }
    const std::optional<PairNode> pair_p{AsPairNode(p)};
    const std::optional<IR::Value> shuffle_q{QualifyingShuffle(q)};
    // The pair may be either operand. The order (pair, shuffle) is tried first, and if it does not
    // fit completely both roles are swapped and tested again.
    const bool pair_first{pair_p && shuffle_q};
    const std::optional<PairNode> pair{pair_first ? pair_p : AsPairNode(q)};
    const std::optional<IR::Value> shuffle{pair_first ? shuffle_q : QualifyingShuffle(p)};
    if (!pair || !shuffle) {
        return std::nullopt;
    }
    const std::optional<u32> s_set{PositionsOfThree(add->Arg(2).U32())};
    const std::optional<u32> t_set{PositionsOfThree(pair->swizzle)};
    // Each add must have exactly two selectors of 3, and not at the same positions. An outer 0xCC
    // with an inner 0xF0 passes as 0b1010 against 0b1100; two adds that both use 0xF0 are
    // rejected.
    if (!s_set || !t_set || std::popcount(*s_set) != 2 || std::popcount(*t_set) != 2 ||
        *s_set == *t_set) {
        return std::nullopt;
    }
    const bool t_alternating{IsAlternating(*t_set)};
    // With the pair first, the lone shuffle supplies the coordinate and the pair supplies both
    // derivatives. An inner 0xCC alternates and keeps the pair's order; an inner 0xF0 does not, so
    // the two are exchanged.
    if (pair_first) {
        return t_alternating ? GradientRow{*shuffle, pair->first, pair->second}
                             : GradientRow{*shuffle, pair->second, pair->first};
    }
    // Both derivatives must land in different slots; when the two sets
    // disagree on that the program is no gradient we know, so keep it.
    const bool s_alternating{IsAlternating(*s_set)};
    if (t_alternating == s_alternating) {
        return std::nullopt;
    }
    // Here the coordinate is the pair's second source, and the derivatives are its first source
    // and the lone shuffle. With inner 0xCC and outer 0xF0 the pair's source takes slot 1 and the
    // shuffle's slot 2.
    return t_alternating ? GradientRow{pair->second, pair->first, *shuffle}
                         : GradientRow{pair->second, *shuffle, pair->first};
}

// Reinterprets bits without converting the number: the immediate 0x3F800000 becomes 1.0f. A
// non-constant U32 needs a new BitCast instruction, so this must run only after matching has
// succeeded.
IR::Value AsFloat(IR::IREmitter& ir, const IR::Value& value) {
    if (value.Type() != IR::Type::U32) {
        return value;
    }
    if (value.IsImmediate()) {
        return IR::Value{std::bit_cast<f32>(value.U32())};
    }
    return ir.BitCast<IR::F32, IR::U32>(IR::U32{value});
}

// Argument 2 of the sample is shared between bias and clamp. When the flag says a clamp is
// present, a lone value there is the clamp itself; without the flag the result is an empty F32.
IR::F32 LodClamp(const IR::Inst& sample, IR::TextureInstInfo info) {
    if (info.lod_clamp_present == 0) {
        return IR::F32{};
    }
    const IR::Value bias_clamp{sample.Arg(2)};
    if (bias_clamp.IsImmediate()) {
        return IR::F32{bias_clamp};
    }
    // With a bias too, the clamp is the second element of the pair.
    const IR::Inst* const pair{Def(bias_clamp, Opcode::CompositeConstructF32x2)};
    return IR::F32{pair != nullptr ? pair->Arg(1).Resolve() : bias_clamp};
}
} // namespace

// Relies on x = hi * 65536 + lo, so ((hi * f) << 16) + lo * f equals x * f modulo 2^32. With x =
// 0x00030002 and f = 5 the parts are 0xF0000 and 0xA, and their sum 0xF000A is the direct product.
bool FoldXmadMultiply(IR::Block& block, IR::Inst& inst) {
    const IR::Value lhs{inst.Arg(0)};
    const IR::Value rhs{inst.Arg(1)};
    if (lhs.IsImmediate() || rhs.IsImmediate()) {
        return false;
    }
    // Operand order is fixed: the shifted high product must be the first operand and the low
    // product the second.
    const IR::Inst* const shift{ShiftBy16(lhs)};
    const IR::Inst* const high_mul{shift != nullptr ? Def(shift->Arg(0), Opcode::IMul32) : nullptr};
    const IR::Inst* const low_mul{Def(rhs, Opcode::IMul32)};
    if (high_mul == nullptr || low_mul == nullptr) {
        return false;
    }
    const IR::Inst* const high{Extract(high_mul->Arg(0), 16, 16)};
    const IR::Inst* const low{Extract(low_mul->Arg(0), 0, 16)};
    if (high == nullptr || low == nullptr) {
        return false;
    }
    const IR::Value factor{high_mul->Arg(1).Resolve()};
    // Both products must share the same factor, and both halves must come from the same x;
    // otherwise the sum is not a single multiplication.
    if (factor != low_mul->Arg(1).Resolve() || high->Arg(0).Resolve() != low->Arg(0).Resolve()) {
        return false;
    }
    IR::IREmitter ir{block, Position(inst)};
    inst.ReplaceUsesWith(ir.IMul(IR::U32{high->Arg(0).Resolve()}, IR::U32{factor}));
    return true;
}

// The product a_hi * b_hi would land above bit 31, so three partial products suffice. With a =
// 0x00020003, b = 0x00050007 and c = 1, t0 is 0x16 and t1 is 0x0007000F. Shifting t1 leaves
// 0x000F0000, its high half 7 times a_hi gives 0x000E0000 after the shift, and the total
// 0x001D0016 equals a * b + c modulo 2^32.
bool FoldXmadMultiplyAdd(IR::Block& block, IR::Inst& inst) {
    // inst = (a_hi * t1_hi << 16) + ((t1 << 16) + t0)
    const IR::Inst* const outer_shift{ShiftBy16(inst.Arg(0))};
    const IR::Inst* const inner_add{Def(inst.Arg(1), Opcode::IAdd32)};
    if (outer_shift == nullptr || inner_add == nullptr) {
        return false;
    }
    const IR::Inst* const high_mul{Def(outer_shift->Arg(0), Opcode::IMul32)};
    const IR::Inst* const t1_shift{ShiftBy16(inner_add->Arg(0))};
    const IR::Inst* const t0{Def(inner_add->Arg(1), Opcode::IAdd32)};
    if (high_mul == nullptr || t1_shift == nullptr || t0 == nullptr) {
        return false;
    }
    const IR::Inst* const a_high{Extract(high_mul->Arg(0), 16, 16)};
    const IR::Inst* const t1_high{Extract(high_mul->Arg(1), 16, 16)};
    if (a_high == nullptr || t1_high == nullptr) {
        return false;
    }
    // t1 = BitFieldInsert(a_lo * b_hi, b_lo, 16, 16), one instruction in both places.
    const IR::Inst* const t1{Def(t1_high->Arg(0), Opcode::BitFieldInsert)};
    // Instruction identity matters because t1 carries two things at once: its low half is the
    // middle product and its high half is b_lo for the outer product.
    if (t1 == nullptr || t1 != t1_shift->Arg(0).TryInstRecursive() || !IsU32Imm(t1->Arg(2), 16) ||
        !IsU32Imm(t1->Arg(3), 16)) {
        return false;
    }
    const IR::Inst* const middle_mul{Def(t1->Arg(0), Opcode::IMul32)};
    const IR::Inst* const b_low_inserted{Extract(t1->Arg(1), 0, 16)};
    // t0 = a_lo * b_lo + c
    const IR::Inst* const low_mul{Def(t0->Arg(0), Opcode::IMul32)};
    if (middle_mul == nullptr || b_low_inserted == nullptr || low_mul == nullptr) {
        return false;
    }
    const IR::Inst* const a_low_middle{Extract(middle_mul->Arg(0), 0, 16)};
    const IR::Inst* const b_high{Extract(middle_mul->Arg(1), 16, 16)};
    const IR::Inst* const a_low{Extract(low_mul->Arg(0), 0, 16)};
    const IR::Inst* const b_low{Extract(low_mul->Arg(1), 0, 16)};
    if (a_low_middle == nullptr || b_high == nullptr || a_low == nullptr || b_low == nullptr) {
        return false;
    }
    const IR::Value a{a_low->Arg(0).Resolve()};
    const IR::Value b{b_low->Arg(0).Resolve()};
    // The low product names a and b; the remaining four halves must trace back to those same two
    // sources before the sum can be treated as one product.
    if (!IsSameSource(a, a_low_middle->Arg(0)) || !IsSameSource(a, a_high->Arg(0)) ||
        !IsSameSource(b, b_high->Arg(0)) || !IsSameSource(b, b_low_inserted->Arg(0))) {
        return false;
    }
    IR::IREmitter ir{block, Position(inst)};
    const IR::U32 product{ir.IMul(IR::U32{b}, IR::U32{a})};
    inst.ReplaceUsesWith(ir.IAdd(product, IR::U32{t0->Arg(1)}));
    return true;
}

// Reading selectors from the lowest bits, 0x99 is 1, 2, 1, 2, which changes between the columns of
// a quad, and 0xA5 is 1, 1, 2, 2, which changes between its rows. The first can become DPdxFine
// and the second DPdyFine.
void FoldDerivative(IR::Block& block, IR::Inst& inst) {
    const IR::Value swizzle{inst.Arg(2)};
    if (!swizzle.IsImmediate() || (swizzle.U32() != 0x99 && swizzle.U32() != 0xA5)) {
        return;
    }
    const IR::Inst* const shuffle{
        Def(ThroughBitCast(inst.Arg(0), Opcode::BitCastF32U32), Opcode::ShuffleButterfly)};
    if (shuffle == nullptr) {
        return;
    }
    const IR::Value b{ThroughBitCast(inst.Arg(1), Opcode::BitCastF32U32)};
    const IR::Value v{ThroughBitCast(shuffle->Arg(0), Opcode::BitCastU32F32)};
    // The add sees a float and the shuffle a U32, so one constant can appear in two types. F32 1.0
    // and U32 0x3F800000 count as the same value here because their bits are compared.
    const bool same_bits{b.IsImmediate() && v.IsImmediate() &&
                         (b.Type() == IR::Type::U32 ? b.U32() : std::bit_cast<u32>(b.F32())) ==
                             (v.Type() == IR::Type::U32 ? v.U32() : std::bit_cast<u32>(v.F32()))};
    if (!(b == v) && !same_bits) {
        return;
    }
    const IR::Value index{shuffle->Arg(1).Resolve()};
    const IR::Value clamp{shuffle->Arg(2).Resolve()};
    const IR::Value mask{shuffle->Arg(3).Resolve()};
    if (!index.IsImmediate() || !clamp.IsImmediate() || !mask.IsImmediate() ||
        clamp.U32() != 3 || mask.U32() != 0x1C) {
        return;
    }
    IR::IREmitter ir{block, Position(inst)};
    const IR::F32 value{inst.Arg(1)};
    // Swizzle and shuffle index must agree on the direction. A mix such as 0x99 with index 2 takes
    // neither branch and emits nothing.
    if (swizzle.U32() == 0x99 && index.U32() == 1) {
        inst.ReplaceUsesWith(ir.DPdxFine(value));
    } else if (swizzle.U32() == 0xA5 && index.U32() == 2) {
        inst.ReplaceUsesWith(ir.DPdyFine(value));
    }
}

void FoldGradient3D(IR::Block& block, IR::Inst& inst) {
    IR::TextureInstInfo info{inst.Flags<IR::TextureInstInfo>()};
    // The replacement is given no operand for argument 3, so a computed value there prevents the
    // fold. The test on argument 1 also guarantees that the coordinates have a defining
    // instruction to inspect below.
    if (info.ndv == 0 || info.Type() != TextureType::Tex3D || !inst.Arg(3).IsImmediate() ||
        inst.Arg(1).IsImmediate()) {
        return;
    }
    const IR::Inst* const coords{inst.Arg(1).InstRecursive()};
    if (coords->GetOpcode() != Opcode::CompositeConstructF32x3) {
        return;
    }
    // All three components are matched before any cast is emitted, so a failure on the last one
    // leaves the block as it was.
    std::array<GradientRow, 3> rows;
    for (size_t component = 0; component < 3; ++component) {
        const std::optional<GradientRow> row{ComponentRow(coords->Arg(component))};
        if (!row) {
            return;
        }
        rows[component] = *row;
    }
    const IR::F32 lod_clamp{LodClamp(inst, info)};
    IR::IREmitter ir{block, Position(inst)};
    for (GradientRow& row : rows) {
        for (IR::Value& value : row) {
            value = AsFloat(ir, value);
        }
    }
    const IR::Value new_coords{ir.CompositeConstruct(rows[0][0], rows[1][0], rows[2][0])};
    // The first vector holds both derivatives of component 0 followed by both of component 1.
    // Component 2 travels in its own pair because a vector has at most four elements.
    const IR::Value derivatives{
        ir.CompositeConstruct(rows[0][1], rows[0][2], rows[1][1], rows[1][2])};
    const IR::Value derivatives_z{ir.CompositeConstruct(rows[2][1], rows[2][2])};
    info.derivative_count = 3;
    const IR::Value gradient{
        ir.ImageGradient(inst.Arg(0), new_coords, derivatives, derivatives_z, lod_clamp, info)};
    // For an ImageSampleImplicitLod the new instruction's opcode is set to ImageGradient
    // explicitly; for other sample opcodes the one chosen by the emitter stays.
    if (inst.GetOpcode() == Opcode::ImageSampleImplicitLod) {
        gradient.InstRecursive()->ReplaceOpcode(Opcode::ImageGradient);
    }
    inst.ReplaceUsesWith(gradient);
}

} // namespace Shader::Optimization
