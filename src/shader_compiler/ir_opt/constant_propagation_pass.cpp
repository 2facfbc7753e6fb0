// Folds instructions whose operands are known, removes algebraic identities
// and replaces constant-buffer reads the environment can answer. The
// instruction sequences the Maxwell translator emits for single operations
// (XMAD multiplies, shuffle derivatives, 3D gradients) are recognised in
// constant_propagation_patterns.cpp.
#include <bit>
#include <functional>
#include <optional>

#include "shader_compiler/exception.h"
#include "shader_compiler/frontend/ir/ir_emitter.h"
#include "shader_compiler/ir_opt/constant_propagation_patterns.h"
#include "shader_compiler/ir_opt/passes.h"

namespace Shader::Optimization {
namespace {
using IR::Opcode;

bool IsConstant(const IR::Value& value) {
    return value.IsImmediate();
}

// A fold that needs every operand known; a flag read attached to the
// instruction keeps it, since the flag would lose its source.
bool AllConstant(const IR::Inst& inst) {
    return !inst.HasAssociatedPseudoOperation() && inst.AreAllArgsImmediates();
}

// The parameter type fixes the immediate's type: a fold's result becomes u32 here, before the
// Value is built, so users expecting an integer word get one.
void ReplaceByU32(IR::Inst& inst, u32 value) {
    inst.ReplaceUsesWith(IR::Value{value});
}

void ReplaceByU1(IR::Inst& inst, bool value) {
    inst.ReplaceUsesWith(IR::Value{value});
}

// The zero register has a known value without tracking any writes; reads of other registers are
// left as they are.
void FoldGetRegister(IR::Inst& inst) {
    if (inst.Arg(0).Reg() == IR::RZ) {
        ReplaceByU32(inst, 0);
    }
}

// PT is the predicate that reads as true, so it needs no tracking of writes either.
void FoldGetPred(IR::Inst& inst) {
    if (inst.Arg(0).Pred() == IR::Pred::PT) {
        ReplaceByU1(inst, true);
    }
}

// Swaps a constant-buffer read for an attribute read when the environment's macro state names a
// replacement for that exact buffer and offset. The lookup is made by value during translation, so
// both operands must be immediates.
void FoldReplacementConstant(Environment& env, IR::Block& block, IR::Inst& inst) {
    const IR::Value index{inst.Arg(0)};
    const IR::Value offset{inst.Arg(1)};
    if (!env.HasHLEMacroState() || !IsConstant(index) || !IsConstant(offset)) {
        return;
    }
    const std::optional<ReplaceConstant> replacement{
        env.GetReplaceConstBuffer(index.U32(), offset.U32())};
    if (!replacement) {
        return;
    }
    const u32 variable{static_cast<u32>(*replacement)};
    // The number is added to BaseInstance below, so 0, 1 and 2 select that attribute and the next
    // two enum values. A larger number would land on some other attribute, hence the exception.
    if (variable > 2) {
        throw NotImplementedException("Not implemented replacement variable {}", variable);
    }
    const auto attribute{static_cast<IR::Attribute>(
        static_cast<u64>(IR::Attribute::BaseInstance) + variable)};
    // Emitting at inst's own position makes the new value available wherever the result of inst
    // was used.
    IR::IREmitter ir{block, IR::Block::InstructionList::s_iterator_to(inst)};
    // The replacement keeps the type of the read, as the users of a U32 read expect an integer and
    // those of an F32 read a float.
    if (inst.GetOpcode() == Opcode::GetCbufU32) {
        inst.ReplaceUsesWith(ir.GetAttributeU32(attribute));
    } else {
        inst.ReplaceUsesWith(ir.GetAttribute(attribute));
    }
}

// Reads the word from buffer 1 during translation and bakes it into the program, so the translated
// shader is tied to the contents the buffer had then.
void FoldCbuf1(Environment& env, IR::Inst& inst) {
    const Opcode op{inst.GetOpcode()};
    if (op != Opcode::GetCbufU32 && op != Opcode::GetCbufF32) {
        return; // already replaced
    }
    const IR::Value index{inst.Arg(0)};
    const IR::Value offset{inst.Arg(1)};
    if (!env.FoldsCbuf1() || !IsConstant(index) || !IsConstant(offset) || index.U32() != 1 ||
        offset.U32() > 0xfffe) {
        return;
    }
    const u32 word{env.ReadCbufValue(1, offset.U32())};
    if (op == Opcode::GetCbufU32) {
        ReplaceByU32(inst, word);
    } else {
        // The bits are reinterpreted, not converted: the word 0x3F800000 becomes 1.0f, as a float
        // read of the buffer would give.
        inst.ReplaceUsesWith(IR::Value{std::bit_cast<f32>(word)});
    }
}

void FoldGetCbuf(Environment& env, IR::Block& block, IR::Inst& inst) {
    // The order matters. After a successful attribute replacement FoldCbuf1 sees from the opcode
    // that inst is no longer a buffer read and leaves it alone. FoldReplacementConstant has no
    // such test at its start, so it must see the instruction first.
    FoldReplacementConstant(env, block, inst);
    FoldCbuf1(env, inst);
}

// Both opcodes carry the same type suffix as the extraction, so FindComponent follows builders of
// that one composite type and stops at others.
struct CompositeOps {
    Opcode construct;
    Opcode insert;
};

// The construct and insert opcodes of the composite an extraction reads.
std::optional<CompositeOps> CompositeOpsOf(Opcode extract) {
    switch (extract) {
#define COMPOSITE_CASE(suffix)                                                                     \
    case Opcode::CompositeExtract##suffix:                                                         \
        return CompositeOps{Opcode::CompositeConstruct##suffix, Opcode::CompositeInsert##suffix};
        COMPOSITE_CASE(U32x2)
        COMPOSITE_CASE(U32x3)
        COMPOSITE_CASE(U32x4)
        COMPOSITE_CASE(F16x2)
        COMPOSITE_CASE(F16x3)
        COMPOSITE_CASE(F16x4)
        COMPOSITE_CASE(F32x2)
        COMPOSITE_CASE(F32x3)
        COMPOSITE_CASE(F32x4)
#undef COMPOSITE_CASE
    default:
        return std::nullopt;
    }
}

// The component `index` of a composite built in the program, or nothing.
std::optional<IR::Value> FindComponent(const CompositeOps& ops, IR::Value composite, u32 index) {
    // Walks from the newest insert back to older ones, so the latest write to the wanted component
    // wins. For insert(construct(a, b), c, 1), index 1 returns c at the first step, while index 0
    // passes over the insert and returns a from the construct.
    while (!IsConstant(composite)) {
        const IR::Inst* const def{composite.InstRecursive()};
        if (def->GetOpcode() == ops.construct) {
            // A component past the end is left for the verifier to report.
            return index < def->NumArgs() ? std::optional{def->Arg(index)} : std::nullopt;
        }
        // Any other definition ends the search. That includes a phi, whose value depends on the
        // path taken, so the walk cannot circle around a loop.
        if (def->GetOpcode() != ops.insert) {
            return std::nullopt;
        }
        const IR::Value insert_index{def->Arg(2)};
        // An insert at a computed index may have overwritten the wanted component, so nothing
        // older can be used.
        if (!IsConstant(insert_index)) {
            return std::nullopt;
        }
        if (insert_index.U32() == index) {
            return def->Arg(1);
        }
        // This insert wrote a different component, so the wanted one still comes from the
        // composite it was applied to.
        composite = def->Arg(0);
    }
    return std::nullopt;
}

void FoldCompositeExtract(IR::Inst& inst, const CompositeOps& ops) {
    const IR::Value composite{inst.Arg(0)};
    const IR::Value index{inst.Arg(1)};
    // A constant composite has no defining instruction to walk back from, and a computed index
    // does not name one component.
    if (IsConstant(composite) || !IsConstant(index)) {
        return;
    }
    if (const std::optional<IR::Value> component{FindComponent(ops, composite, index.U32())}) {
        inst.ReplaceUsesWith(*component);
    }
}

void FoldSelect(IR::Inst& inst) {
    const IR::Value condition{inst.Arg(0)};
    // Knowing the condition is enough; the operand it picks may itself be unknown.
    if (IsConstant(condition)) {
        inst.ReplaceUsesWith(condition.U1() ? inst.Arg(1) : inst.Arg(2));
    }
}

// Selects the attributes for which FoldBitCastU32F32 turns a float read plus a bit cast into one
// integer read. For other attributes the cast stays.
bool IsPipelineIndexAttribute(IR::Attribute attribute) {
    switch (attribute) {
    case IR::Attribute::PrimitiveId:
    case IR::Attribute::InstanceId:
    case IR::Attribute::VertexId:
    case IR::Attribute::BaseInstance:
    case IR::Attribute::BaseVertex:
    case IR::Attribute::DrawID:
        return true;
    default:
        return false;
    }
}

// Turns `inst` into `op` reading the two operands of `source`.
void RetargetRead(IR::Inst& inst, Opcode op, const IR::Inst& source) {
    // Both operands are copied before inst changes, since inst's own operand is what led to
    // source. The opcode is switched before the operands are written because a bit cast has one
    // operand while the reads have two.
    const IR::Value first{source.Arg(0)};
    const IR::Value second{source.Arg(1)};
    inst.ReplaceOpcode(op);
    inst.SetArg(0, first);
    inst.SetArg(1, second);
}

void FoldBitCastU32F32(IR::Inst& inst) {
    const IR::Value value{inst.Arg(0)};
    if (IsConstant(value)) {
        // Keeps the bit pattern: 1.0f becomes 0x3F800000, not 1.
        ReplaceByU32(inst, std::bit_cast<u32>(value.F32()));
        return;
    }
    const IR::Inst* const def{value.InstRecursive()};
    // Casting there and back leaves the bits unchanged, so users can take the value that went into
    // the first cast.
    if (def->GetOpcode() == Opcode::BitCastF32U32) {
        inst.ReplaceUsesWith(def->Arg(0));
    } else if (def->GetOpcode() == Opcode::GetAttribute &&
               IsPipelineIndexAttribute(def->Arg(0).Attribute())) {
        // Here inst itself becomes the read; the float read it came from stays in place for its
        // other users.
        RetargetRead(inst, Opcode::GetAttributeU32, *def);
    }
}

void FoldBitCastF32U32(IR::Inst& inst) {
    const IR::Value value{inst.Arg(0)};
    if (IsConstant(value)) {
        inst.ReplaceUsesWith(IR::Value{std::bit_cast<f32>(value.U32())});
        return;
    }
    const IR::Inst* const def{value.InstRecursive()};
    if (def->GetOpcode() == Opcode::BitCastU32F32) {
        inst.ReplaceUsesWith(def->Arg(0));
    } else if (def->GetOpcode() == Opcode::GetCbufU32) {
        // A float read of the same buffer and offset yields the same bits, so the cast is absorbed
        // into the load. The integer read remains for users that need it.
        RetargetRead(inst, Opcode::GetCbufF32, *def);
    }
}

// Cancels a conversion applied to the result of its opposite: for PackHalf2x16(UnpackHalf2x16(x)),
// users receive x. The caller must pass the opcode that undoes inst's own. Constants are not
// evaluated here and are turned away first, because InstRecursive needs a defining instruction.
void FoldInversePair(IR::Inst& inst, Opcode inverse) {
    const IR::Value value{inst.Arg(0)};
    if (IsConstant(value)) {
        return;
    }
    const IR::Inst* const def{value.InstRecursive()};
    if (def->GetOpcode() == inverse) {
        inst.ReplaceUsesWith(def->Arg(0));
    }
}

// The comparison is by value, so -0.0f matches as well. The constant test must come first, since
// F32() reads an immediate.
bool IsZeroF32(const IR::Value& value) {
    return IsConstant(value) && value.F32() == 0.0f;
}

void FoldFPAdd32(IR::Inst& inst) {
    if (AllConstant(inst)) {
        inst.ReplaceUsesWith(IR::Value{inst.Arg(0).F32() + inst.Arg(1).F32()});
    } else if (IsZeroF32(inst.Arg(0))) {
        inst.ReplaceUsesWith(inst.Arg(1));
    } else if (IsZeroF32(inst.Arg(1))) {
        inst.ReplaceUsesWith(inst.Arg(0));
    }
}

// Gives nullptr both when there is no defining instruction and when its opcode differs, so pattern
// matchers need a single check per operand.
const IR::Inst* DefinitionIf(const IR::Value& value, Opcode op) {
    const IR::Inst* const def{value.TryInstRecursive()};
    return def != nullptr && def->GetOpcode() == op ? def : nullptr;
}

// (p × attr) × 1/attr = p for one attribute read twice.
std::optional<IR::Value> CancelledAttribute(const IR::Value& lhs, const IR::Value& rhs) {
    const IR::Inst* const product{DefinitionIf(lhs, Opcode::FPMul32)};
    const IR::Inst* const recip{DefinitionIf(rhs, Opcode::FPRecip32)};
    if (product == nullptr || recip == nullptr) {
        return std::nullopt;
    }
    // The attribute is looked for in the product's second factor; a product written as attr × p
    // does not match.
    const IR::Value factor{product->Arg(1).Resolve()};
    const IR::Value reciprocal_of{recip->Arg(0)};
    if (IsConstant(factor) || IsConstant(reciprocal_of)) {
        return std::nullopt;
    }
    // Two reads of one attribute are separate instructions, so they are matched by attribute
    // number rather than by pointer.
    const IR::Inst* const attr_a{DefinitionIf(factor, Opcode::GetAttribute)};
    const IR::Inst* const attr_b{DefinitionIf(reciprocal_of, Opcode::GetAttribute)};
    if (attr_a == nullptr || attr_b == nullptr ||
        attr_a->Arg(0).Attribute() != attr_b->Arg(0).Attribute()) {
        return std::nullopt;
    }
    // With p = 6 and attr = 0.5, the product is 3 and the reciprocal 2; 3 × 2 is 6 again, which is
    // p.
    return product->Arg(0);
}

void FoldFPMul32(IR::Inst& inst) {
    if (AllConstant(inst)) {
        inst.ReplaceUsesWith(IR::Value{inst.Arg(0).F32() * inst.Arg(1).F32()});
        return;
    }
    // The rewrites below remove multiplications and with them their rounding steps, so an
    // instruction marked no_contraction is left alone. Folding two constants above still performs
    // the multiplication, so it comes before this test.
    if (inst.Flags<IR::FpControl>().no_contraction) {
        return;
    }
    const IR::Value lhs{inst.Arg(0)};
    const IR::Value rhs{inst.Arg(1)};
    if (IsConstant(lhs) || IsConstant(rhs)) {
        return;
    }
    // YDirection × DPdyFine(v) is the derivative the translator flipped.
    const IR::Inst* const dpdy_rhs{DefinitionIf(rhs, Opcode::DPdyFine)};
    const IR::Inst* const dpdy_lhs{DefinitionIf(lhs, Opcode::DPdyFine)};
    // The factor may stand on either side, so both orders are tested; in each case users get the
    // plain derivative without the multiplication.
    if (DefinitionIf(lhs, Opcode::YDirection) != nullptr && dpdy_rhs != nullptr) {
        inst.ReplaceUsesWith(rhs);
        return;
    }
    if (DefinitionIf(rhs, Opcode::YDirection) != nullptr && dpdy_lhs != nullptr) {
        inst.ReplaceUsesWith(lhs);
        return;
    }
    if (const std::optional<IR::Value> cancelled{CancelledAttribute(lhs, rhs)}) {
        inst.ReplaceUsesWith(*cancelled);
    }
}

void FoldFPNeg32(IR::Inst& inst) {
    if (AllConstant(inst)) {
        inst.ReplaceUsesWith(IR::Value{-inst.Arg(0).F32()});
    }
}

// An associative, commutative operation on constants of one width.
struct Combine {
    // RearrangeConstants swaps and regroups operands, so an operation such as subtraction must not
    // be passed here.
    std::function<IR::Value(const IR::Value&, const IR::Value&)> apply;
};

// Constants go second; op(op(x, k), c) becomes op(x, k op c). Returns false
// when both operands were constant and the instruction was replaced.
bool RearrangeConstants(IR::Inst& inst, const Combine& combine) {
    const IR::Value lhs{inst.Arg(0)};
    const IR::Value rhs{inst.Arg(1)};
    if (IsConstant(lhs) && IsConstant(rhs)) {
        inst.ReplaceUsesWith(combine.apply(lhs, rhs));
        return false;
    }
    if (IsConstant(lhs)) {
        const IR::Inst* const inner{DefinitionIf(rhs, inst.GetOpcode())};
        if (inner != nullptr && IsConstant(inner->Arg(1))) {
            // Now inst bypasses the inner operation, which is left untouched for its other users.
            // For 5 + (x + 3) the constants combine to 8 and inst becomes x + 8.
            const IR::Value folded{combine.apply(lhs, inner->Arg(1))};
            inst.SetArg(0, inner->Arg(0));
            inst.SetArg(1, folded);
        } else {
            // With the constant second, an outer operation of the same kind can find it at Arg(1)
            // and merge it in turn, and callers need to test just that one operand.
            inst.SetArg(0, rhs);
            inst.SetArg(1, lhs);
        }
    } else if (IsConstant(rhs)) {
        const IR::Inst* const inner{DefinitionIf(lhs, inst.GetOpcode())};
        if (inner != nullptr && IsConstant(inner->Arg(1))) {
            const IR::Value folded{combine.apply(rhs, inner->Arg(1))};
            inst.SetArg(0, inner->Arg(0));
            inst.SetArg(1, folded);
        }
    }
    // True means that inst is still in use, not that it changed; callers must read its operands
    // again.
    return true;
}

void FoldAdd(IR::Block& block, IR::Inst& inst, bool is_64bit) {
    // A flag read from this addition depends on how the operands are grouped. With x = 0xFFFFFFFF,
    // (x + 1) + 1 has no carry in its outer addition, whereas x + 2 gives the same sum, 1, with a
    // carry.
    if (inst.HasAssociatedPseudoOperation()) {
        return;
    }
    const Combine sum{[is_64bit](const IR::Value& a, const IR::Value& b) {
        // Unsigned addition wraps, matching integer addition at either width, so merging constants
        // cannot overflow into undefined behaviour.
        return is_64bit ? IR::Value{a.U64() + b.U64()} : IR::Value{a.U32() + b.U32()};
    }};
    if (!RearrangeConstants(inst, sum)) {
        return;
    }
    // Read after rearranging, since merged constants may cancel: (x + 3) + 0xFFFFFFFD becomes x +
    // 0, and users then get x.
    const IR::Value rhs{inst.Arg(1)};
    if (IsConstant(rhs) && (is_64bit ? rhs.U64() == 0 : rhs.U32() == 0)) {
        inst.ReplaceUsesWith(inst.Arg(0));
        return;
    }
    // The multiply-add pattern is tried when the plain multiply did not match. Both are limited to
    // 32-bit additions.
    if (!is_64bit && !FoldXmadMultiply(block, inst)) {
        FoldXmadMultiplyAdd(block, inst);
    }
}

// Compares the operands, not the instructions: two reads with equal index and offset yield the
// same word, even if those operands are computed. Null is accepted and counts as different.
bool AreSameCbufRead(const IR::Inst* a, const IR::Inst* b) {
    return a != nullptr && b != nullptr && a->GetOpcode() == Opcode::GetCbufU32 &&
           b->GetOpcode() == Opcode::GetCbufU32 && a->Arg(0) == b->Arg(0) &&
           a->Arg(1) == b->Arg(1);
}

void FoldISub32(IR::Inst& inst) {
    if (AllConstant(inst)) {
        ReplaceByU32(inst, inst.Arg(0).U32() - inst.Arg(1).U32());
        return;
    }
    // Past this point both operands need a defining instruction, which an immediate does not have.
    if (IsConstant(inst.Arg(0)) || IsConstant(inst.Arg(1))) {
        return;
    }
    const IR::Inst* const lhs{inst.Arg(0).InstRecursive()};
    const IR::Inst* const rhs{inst.Arg(1).InstRecursive()};
    if (AreSameCbufRead(lhs, rhs)) {
        ReplaceByU32(inst, 0);
        return;
    }
    if (lhs->GetOpcode() != Opcode::IAdd32 || rhs->GetOpcode() != Opcode::GetCbufU32) {
        return;
    }
    // (x + c) - c = x, with c one constant-buffer word.
    const bool second_constant{IsConstant(lhs->Arg(1))};
    if (second_constant && IsConstant(lhs->Arg(0))) {
        return;
    }
    // If the addition's second operand is an immediate, the buffer read can only be the first;
    // otherwise the second is tested. For (c + 4) - c, tested is 0, the reads match, and operand
    // 1, the 4, is the result.
    const size_t tested{second_constant ? 0U : 1U};
    if (AreSameCbufRead(lhs->Arg(tested).TryInstRecursive(), rhs)) {
        inst.ReplaceUsesWith(lhs->Arg(1 - tested));
    }
}

// The operands reach func as raw u32 words, so signed operations convert them inside their
// lambdas.
template <typename Func>
void FoldU32Binary(IR::Inst& inst, Func&& func) {
    if (AllConstant(inst)) {
        ReplaceByU32(inst, func(inst.Arg(0).U32(), inst.Arg(1).U32()));
    }
}

// Like FoldU32Binary, but the result is a U1 immediate, the type that selects and logical
// operations read as their condition.
template <typename Func>
void FoldCompare(IR::Inst& inst, Func&& func) {
    if (AllConstant(inst)) {
        ReplaceByU1(inst, func(inst.Arg(0).U32(), inst.Arg(1).U32()));
    }
}

// Reinterprets the word as two's complement: 0xFFFFFFFF becomes -1, so SLessThan(0xFFFFFFFF, 1)
// folds to true while ULessThan on the same words folds to false.
s32 Signed(u32 value) {
    return static_cast<s32>(value);
}

// Callers depend on this not returning: in FoldBitFieldSExtract, an end above 32 would make the
// next shift amount wrap to a huge number.
[[noreturn]] void ThrowUndefined(const IR::Inst& inst, u32 a, u32 b, u32 c) {
    throw LogicError("Undefined result in {}({}, {}, {})", inst.GetOpcode(), a, b, c);
}

void FoldBitFieldInsert(IR::Inst& inst) {
    if (!AllConstant(inst)) {
        return;
    }
    const u32 base{inst.Arg(0).U32()};
    const u32 insert{inst.Arg(1).U32()};
    const u32 offset{inst.Arg(2).U32()};
    const u32 count{inst.Arg(3).U32()};
    // Shifting a u32 by 32 or more is undefined in C++, so such values are refused before the mask
    // is built. A count of 0 is accepted: the mask is then empty and the result is base.
    if (offset >= 32 || count >= 32) {
        throw LogicError("Undefined result in {}({}, {}, {}, {})", inst.GetOpcode(), base,
                         insert, offset, count);
    }
    // Only the low `count` bits of the insert land in the field.
    const u32 field_mask{((1U << count) - 1) << offset};
    // With base 0xFFFFFFFF, insert 5, offset 4 and count 3, the mask is 0x70, the insert
    // contributes 0x50 and the rest of base 0xFFFFFF8F, giving 0xFFFFFFDF.
    ReplaceByU32(inst, ((insert << offset) & field_mask) | (base & ~field_mask));
}

void FoldBitFieldSExtract(IR::Inst& inst) {
    if (!AllConstant(inst)) {
        return;
    }
    const u32 base{inst.Arg(0).U32()};
    const u32 offset{inst.Arg(1).U32()};
    const u32 count{inst.Arg(2).U32()};
    // Summed in 64 bits so that a very large offset and count cannot wrap around and pass the
    // range test.
    const u64 end{static_cast<u64>(offset) + count};
    // An empty field is refused too, since a count of 0 would lead to a right shift by 32 below.
    if (count < 1 || end > 32) {
        ThrowUndefined(inst, base, offset, count);
    }
    // Moves the field's top bit to bit 31 so that the arithmetic shift back copies it as the sign.
    // For base 0xF0, offset 4 and count 4, the left shift by 24 gives 0xF0000000, and shifting
    // right by 28 gives 0xFFFFFFFF, or -1.
    const u32 left_aligned{base << (32 - end)};
    ReplaceByU32(inst, static_cast<u32>(Signed(left_aligned) >> (32 - count)));
}

void FoldBitFieldUExtract(IR::Inst& inst) {
    if (!AllConstant(inst)) {
        return;
    }
    const u32 base{inst.Arg(0).U32()};
    const u32 offset{inst.Arg(1).U32()};
    const u32 count{inst.Arg(2).U32()};
    if (static_cast<u64>(offset) + count > 32) {
        ThrowUndefined(inst, base, offset, count);
    }
    // The range test lets offset 32 through with a count of 0. The remainder keeps that shift
    // defined, and the empty mask then makes the result 0.
    const u32 shifted{base >> (offset % 32)};
    // A full-width field needs its own case because 1U << 32 is undefined. For base 0xABCD, offset
    // 4 and count 8, the shifted value is 0xABC, the mask 0xFF and the result 0xBC.
    const u32 mask{count >= 32 ? ~0U : (1U << count) - 1};
    ReplaceByU32(inst, shifted & mask);
}

void FoldLogical(IR::Inst& inst, bool is_and) {
    const Combine combine{[is_and](const IR::Value& a, const IR::Value& b) {
        return IR::Value{is_and ? (a.U1() && b.U1()) : (a.U1() || b.U1())};
    }};
    if (!RearrangeConstants(inst, combine)) {
        return;
    }
    const IR::Value rhs{inst.Arg(1)};
    if (!IsConstant(rhs)) {
        return;
    }
    // A constant second operand settles the operation whatever the first one is: true leaves an
    // AND unchanged and decides an OR, while false does the reverse.
    if (is_and) {
        inst.ReplaceUsesWith(rhs.U1() ? inst.Arg(0) : IR::Value{false});
    } else {
        inst.ReplaceUsesWith(rhs.U1() ? IR::Value{true} : inst.Arg(0));
    }
}

void FoldLogicalNot(IR::Inst& inst) {
    const IR::Value value{inst.Arg(0)};
    // Types combine as bit flags, so the test asks whether the operand's type shares a bit with
    // U1. It runs before the value is read as a boolean.
    if ((value.Type() & IR::Type::U1) == IR::Type::Void) {
        throw InvalidArgument("Incompatible types {} and {}", value.Type(), IR::Type::U1);
    }
    if (IsConstant(value)) {
        ReplaceByU1(inst, !value.U1());
        return;
    }
    const IR::Inst* const def{value.InstRecursive()};
    // A double negation gives its users the original condition.
    if (def->GetOpcode() == Opcode::LogicalNot) {
        inst.ReplaceUsesWith(def->Arg(0));
    }
}

// The result tells whether the opcode belongs to this group, not whether anything was folded.
// FoldValueOpcode uses it to decide whether to try the comparisons.
bool FoldIntegerOpcode(IR::Block& block, IR::Inst& inst) {
    switch (inst.GetOpcode()) {
    case Opcode::IAdd32:
        FoldAdd(block, inst, false);
        return true;
    case Opcode::IAdd64:
        FoldAdd(block, inst, true);
        return true;
    case Opcode::ISub32:
        FoldISub32(inst);
        return true;
    case Opcode::IMul32:
        // The low 32 bits of a product are the same for signed and unsigned operands, so one
        // unsigned multiplication serves both.
        FoldU32Binary(inst, [](u32 a, u32 b) { return a * b; });
        return true;
    case Opcode::ShiftRightArithmetic32:
        // The remainder keeps the C++ shift in range: a count of 33 shifts by 1. The signed
        // operand makes the vacated bits copies of the sign.
        FoldU32Binary(inst, [](u32 a, u32 b) { return static_cast<u32>(Signed(a) >> (b % 32)); });
        return true;
    case Opcode::BitwiseAnd32:
        FoldU32Binary(inst, [](u32 a, u32 b) { return a & b; });
        return true;
    case Opcode::BitwiseOr32:
        FoldU32Binary(inst, [](u32 a, u32 b) { return a | b; });
        return true;
    case Opcode::BitwiseXor32:
        FoldU32Binary(inst, [](u32 a, u32 b) { return a ^ b; });
        return true;
    case Opcode::BitFieldInsert:
        FoldBitFieldInsert(inst);
        return true;
    case Opcode::BitFieldSExtract:
        FoldBitFieldSExtract(inst);
        return true;
    case Opcode::BitFieldUExtract:
        FoldBitFieldUExtract(inst);
        return true;
    default:
        return false;
    }
}

// Signed and unsigned orderings need separate entries because the operands arrive as plain words;
// equality does not depend on the sign.
bool FoldComparisonOpcode(IR::Inst& inst) {
    switch (inst.GetOpcode()) {
    case Opcode::SLessThan:
        FoldCompare(inst, [](u32 a, u32 b) { return Signed(a) < Signed(b); });
        return true;
    case Opcode::ULessThan:
        FoldCompare(inst, [](u32 a, u32 b) { return a < b; });
        return true;
    case Opcode::IEqual:
        FoldCompare(inst, [](u32 a, u32 b) { return a == b; });
        return true;
    case Opcode::SLessThanEqual:
        FoldCompare(inst, [](u32 a, u32 b) { return Signed(a) <= Signed(b); });
        return true;
    case Opcode::ULessThanEqual:
        FoldCompare(inst, [](u32 a, u32 b) { return a <= b; });
        return true;
    case Opcode::SGreaterThan:
        FoldCompare(inst, [](u32 a, u32 b) { return Signed(a) > Signed(b); });
        return true;
    case Opcode::UGreaterThan:
        FoldCompare(inst, [](u32 a, u32 b) { return a > b; });
        return true;
    case Opcode::INotEqual:
        FoldCompare(inst, [](u32 a, u32 b) { return a != b; });
        return true;
    case Opcode::SGreaterThanEqual:
        FoldCompare(inst, [](u32 a, u32 b) { return Signed(a) >= Signed(b); });
        return true;
    case Opcode::UGreaterThanEqual:
        FoldCompare(inst, [](u32 a, u32 b) { return a >= b; });
        return true;
    default:
        return false;
    }
}

bool FoldValueOpcode(IR::Block& block, IR::Inst& inst) {
    switch (inst.GetOpcode()) {
    case Opcode::SelectU1:
    case Opcode::SelectU8:
    case Opcode::SelectU16:
    case Opcode::SelectU32:
    case Opcode::SelectU64:
    case Opcode::SelectF16:
    case Opcode::SelectF32:
    case Opcode::SelectF64:
        FoldSelect(inst);
        return true;
    case Opcode::BitCastU32F32:
        FoldBitCastU32F32(inst);
        return true;
    case Opcode::BitCastF32U32:
        FoldBitCastF32U32(inst);
        return true;
    case Opcode::PackFloat2x16:
        FoldInversePair(inst, Opcode::UnpackFloat2x16);
        return true;
    case Opcode::UnpackFloat2x16:
        FoldInversePair(inst, Opcode::PackFloat2x16);
        return true;
    case Opcode::PackHalf2x16:
        FoldInversePair(inst, Opcode::UnpackHalf2x16);
        return true;
    case Opcode::UnpackHalf2x16:
        FoldInversePair(inst, Opcode::PackHalf2x16);
        return true;
    case Opcode::FPAdd32:
        FoldFPAdd32(inst);
        return true;
    case Opcode::FPMul32:
        FoldFPMul32(inst);
        return true;
    case Opcode::FPNeg32:
        FoldFPNeg32(inst);
        return true;
    case Opcode::LogicalAnd:
        FoldLogical(inst, true);
        return true;
    case Opcode::LogicalOr:
        FoldLogical(inst, false);
        return true;
    case Opcode::LogicalNot:
        FoldLogicalNot(inst);
        return true;
    case Opcode::FSwizzleAdd:
        FoldDerivative(block, inst);
        return true;
    case Opcode::BindlessImageSampleImplicitLod:
    case Opcode::BoundImageSampleImplicitLod:
    case Opcode::ImageSampleImplicitLod:
        FoldGradient3D(block, inst);
        return true;
    default:
        // The second group is consulted when the first did not recognise the opcode, so an
        // instruction goes to at most one fold.
        return FoldIntegerOpcode(block, inst) || FoldComparisonOpcode(inst);
    }
}

void FoldInstruction(Environment& env, IR::Block& block, IR::Inst& inst) {
    switch (inst.GetOpcode()) {
    case Opcode::GetRegister:
        FoldGetRegister(inst);
        return;
    case Opcode::GetPred:
        FoldGetPred(inst);
        return;
    case Opcode::GetCbufU32:
    case Opcode::GetCbufF32:
        FoldGetCbuf(env, block, inst);
        return;
    default:
        break;
    }
    // The lookup both recognises an extraction and supplies the builder opcodes its fold needs.
    if (const std::optional<CompositeOps> ops{CompositeOpsOf(inst.GetOpcode())}) {
        FoldCompositeExtract(inst, *ops);
        return;
    }
    // The result is dropped on purpose: an opcode that no group recognises is left as it is.
    static_cast<void>(FoldValueOpcode(block, inst));
}
} // namespace

// Visits each listed block once and does not repeat until nothing changes. A value that becomes
// constant after its user was visited, as can happen around a loop, does not get folded into that
// user here.
void ConstantPropagationPass(Environment& env, IR::Program& program) {
    // Reverse post order: definitions are usually folded before their uses.
    for (auto block_it = program.post_order_blocks.rbegin();
         block_it != program.post_order_blocks.rend(); ++block_it) {
        IR::Block& block{**block_it};
        // Folds may emit instructions into this block while the loop runs, and must leave inst
        // linked in it, because the iteration continues from there.
        for (IR::Inst& inst : block) {
            FoldInstruction(env, block, inst);
        }
    }
}

} // namespace Shader::Optimization
