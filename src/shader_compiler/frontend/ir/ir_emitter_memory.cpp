// Constant buffers, attributes, memory, atomics, composites, selection and
// packing of the IR builder. Every check runs before anything is appended.
#include "shader_compiler/frontend/ir/ir_emitter.h"

namespace Shader::IR {

// Reads a 32-bit word with a typed U32 result, and is the plain form of the sized overload below.
// Like most methods here it is a thin wrapper that appends one instruction through Inst and
// returns its result. The methods that do more first choose an opcode, from a bit size, a
// signedness flag or the type of an operand, and throw if no opcode fits. Values wider than a
// scalar travel as vectors, which the composite and packing methods towards the end build, take
// apart and convert.
U32 IREmitter::GetCbuf(const U32& binding, const U32& byte_offset) {
    return Inst<U32>(Opcode::GetCbufU32, binding, byte_offset);
}

// The result is an untyped Value because its shape depends on bitsize. Only the sizes 8, 16, 32
// and 64 are accepted, and anything else throws before an instruction exists.
Value IREmitter::GetCbuf(const U32& binding, const U32& byte_offset, size_t bitsize,
                         bool is_signed) {
    switch (bitsize) {
    case 8:
        // Signedness matters only for sizes narrower than the 32-bit register, where the upper
        // bits must be filled: a byte 0xFF becomes 255 unsigned or -1 signed. The 32-bit and
        // 64-bit cases ignore is_signed.
        return Inst(is_signed ? Opcode::GetCbufS8 : Opcode::GetCbufU8, binding, byte_offset);
    case 16:
        return Inst(is_signed ? Opcode::GetCbufS16 : Opcode::GetCbufU16, binding, byte_offset);
    case 32:
        return Inst(Opcode::GetCbufU32, binding, byte_offset);
    case 64:
        // A 64-bit read yields a pair of U32 and not a U64. A caller that needs a U64 has to join
        // the pair with PackUint2x32.
        return Inst(Opcode::GetCbufU32x2, binding, byte_offset);
    default:
        throw InvalidArgument("Invalid bit size {}", bitsize);
    }
}

F32 IREmitter::GetFloatCbuf(const U32& binding, const U32& byte_offset) {
    return Inst<F32>(Opcode::GetCbufF32, binding, byte_offset);
}

// Without a vertex the read uses vertex 0, as an immediate operand, so the instruction has the
// same two operands in both overloads.
F32 IREmitter::GetAttribute(IR::Attribute attribute) {
    return GetAttribute(attribute, Imm32(0U));
}

F32 IREmitter::GetAttribute(IR::Attribute attribute, const U32& vertex) {
    return Inst<F32>(Opcode::GetAttribute, attribute, vertex);
}

// Same defaulting to vertex 0 as the float form, but with its own opcode, so the value is read as
// an integer and needs no bit cast afterwards.
U32 IREmitter::GetAttributeU32(IR::Attribute attribute) {
    return GetAttributeU32(attribute, Imm32(0U));
}

U32 IREmitter::GetAttributeU32(IR::Attribute attribute, const U32& vertex) {
    return Inst<U32>(Opcode::GetAttributeU32, attribute, vertex);
}

// Writing has no overload that defaults the vertex, so the caller must always pass one. The vertex
// is the last operand, after the value.
void IREmitter::SetAttribute(IR::Attribute attribute, const F32& value, const U32& vertex) {
    Inst(Opcode::SetAttribute, attribute, value, vertex);
}

// For an attribute whose address is known only at run time: the address is an ordinary U32 operand
// here, whereas GetAttribute needs the enumerator when the instruction is built. The vertex again
// defaults to 0.
F32 IREmitter::GetAttributeIndexed(const U32& phys_address) {
    return GetAttributeIndexed(phys_address, Imm32(0U));
}

F32 IREmitter::GetAttributeIndexed(const U32& phys_address, const U32& vertex) {
    return Inst<F32>(Opcode::GetAttributeIndexed, phys_address, vertex);
}

void IREmitter::SetAttributeIndexed(const U32& phys_address, const F32& value,
                                    const U32& vertex) {
    Inst(Opcode::SetAttributeIndexed, phys_address, value, vertex);
}

// Patch values are addressed by the enumerator alone. They have no vertex operand, unlike the
// attributes above.
F32 IREmitter::GetPatch(IR::Patch patch) {
    return Inst<F32>(Opcode::GetPatch, patch);
}

void IREmitter::SetPatch(IR::Patch patch, const F32& value) {
    Inst(Opcode::SetPatch, patch, value);
}

// The index and component are plain integers, not IR values, so they are fixed when the
// instruction is built and stored as immediates. Only the colour value can be computed by the
// shader.
void IREmitter::SetFragColor(u32 index, u32 component, const F32& value) {
    Inst(Opcode::SetFragColor, Imm32(index), Imm32(component), value);
}

void IREmitter::SetSampleMask(const U32& value) {
    Inst(Opcode::SetSampleMask, value);
}

void IREmitter::SetFragDepth(const F32& value) {
    Inst(Opcode::SetFragDepth, value);
}

// The 8-bit and 16-bit loads return a full U32, so zero extension and sign extension need separate
// opcodes. Choosing the wrong one changes the value whenever the top bit of the loaded byte or
// halfword is set.
U32 IREmitter::LoadGlobalU8(const U64& address) {
    return Inst<U32>(Opcode::LoadGlobalU8, address);
}

U32 IREmitter::LoadGlobalS8(const U64& address) {
    return Inst<U32>(Opcode::LoadGlobalS8, address);
}

U32 IREmitter::LoadGlobalU16(const U64& address) {
    return Inst<U32>(Opcode::LoadGlobalU16, address);
}

U32 IREmitter::LoadGlobalS16(const U64& address) {
    return Inst<U32>(Opcode::LoadGlobalS16, address);
}

U32 IREmitter::LoadGlobal32(const U64& address) {
    return Inst<U32>(Opcode::LoadGlobal32, address);
}

// Results wider than 32 bits come back as an untyped Value, so the compiler no longer catches a
// mix-up between this and the 128-bit load.
Value IREmitter::LoadGlobal64(const U64& address) {
    return Inst(Opcode::LoadGlobal64, address);
}

Value IREmitter::LoadGlobal128(const U64& address) {
    return Inst(Opcode::LoadGlobal128, address);
}

// The value is a whole U32 even for the narrow stores, so callers need not narrow it before the
// call.
void IREmitter::WriteGlobalU8(const U64& address, const U32& value) {
    Inst(Opcode::WriteGlobalU8, address, value);
}

void IREmitter::WriteGlobalS8(const U64& address, const U32& value) {
    Inst(Opcode::WriteGlobalS8, address, value);
}

void IREmitter::WriteGlobalU16(const U64& address, const U32& value) {
    Inst(Opcode::WriteGlobalU16, address, value);
}

void IREmitter::WriteGlobalS16(const U64& address, const U32& value) {
    Inst(Opcode::WriteGlobalS16, address, value);
}

void IREmitter::WriteGlobal32(const U64& address, const U32& value) {
    Inst(Opcode::WriteGlobal32, address, value);
}

// Takes the data as one Value, so separate words must be combined with CompositeConstruct before
// the call.
void IREmitter::WriteGlobal64(const U64& address, const Value& vector) {
    Inst(Opcode::WriteGlobal64, address, vector);
}

void IREmitter::WriteGlobal128(const U64& address, const Value& vector) {
    Inst(Opcode::WriteGlobal128, address, vector);
}

// The offset counts words and is passed on unscaled. A caller holding a byte offset converts it
// first, for example byte 12 to word 3.
U32 IREmitter::LoadLocal(const U32& word_offset) {
    return Inst<U32>(Opcode::LoadLocal, word_offset);
}

void IREmitter::WriteLocal(const U32& word_offset, const U32& value) {
    Inst(Opcode::WriteLocal, word_offset, value);
}

// As in the sized GetCbuf, is_signed is used only for 8 and 16 bits and an unlisted size throws.
// This one also accepts 128 bits.
Value IREmitter::LoadShared(int bit_size, bool is_signed, const U32& offset) {
    switch (bit_size) {
    case 8:
        return Inst(is_signed ? Opcode::LoadSharedS8 : Opcode::LoadSharedU8, offset);
    case 16:
        return Inst(is_signed ? Opcode::LoadSharedS16 : Opcode::LoadSharedU16, offset);
    case 32:
        return Inst(Opcode::LoadSharedU32, offset);
    case 64:
        return Inst(Opcode::LoadSharedU64, offset);
    case 128:
        return Inst(Opcode::LoadSharedU128, offset);
    default:
        throw InvalidArgument("Invalid bit size {}", bit_size);
    }
}

// Takes no signedness, unlike LoadShared: sign matters when a narrow value is widened, not when it
// is stored. The type of value is not compared with bit_size here, so the caller has to keep the
// two in step.
void IREmitter::WriteShared(int bit_size, const U32& offset, const Value& value) {
    switch (bit_size) {
    case 8:
        Inst(Opcode::WriteSharedU8, offset, value);
        break;
    case 16:
        Inst(Opcode::WriteSharedU16, offset, value);
        break;
    case 32:
        Inst(Opcode::WriteSharedU32, offset, value);
        break;
    case 64:
        Inst(Opcode::WriteSharedU64, offset, value);
        break;
    case 128:
        Inst(Opcode::WriteSharedU128, offset, value);
        break;
    default:
        throw InvalidArgument("Invalid bit size {}", bit_size);
    }
}

U32 IREmitter::SharedAtomicIAdd(const U32& pointer_offset, const U32& value) {
    return Inst<U32>(Opcode::SharedAtomicIAdd32, pointer_offset, value);
}

U32 IREmitter::SharedAtomicSMin(const U32& pointer_offset, const U32& value) {
    return Inst<U32>(Opcode::SharedAtomicSMin32, pointer_offset, value);
}

U32 IREmitter::SharedAtomicUMin(const U32& pointer_offset, const U32& value) {
    return Inst<U32>(Opcode::SharedAtomicUMin32, pointer_offset, value);
}

// Picks one of the two methods above, since the order of the same bits depends on signedness: of
// 0x80000000 and 1, the signed minimum is 0x80000000 and the unsigned minimum is 1.
U32 IREmitter::SharedAtomicIMin(const U32& pointer_offset, const U32& value, bool is_signed) {
    return is_signed ? SharedAtomicSMin(pointer_offset, value)
                     : SharedAtomicUMin(pointer_offset, value);
}

U32 IREmitter::SharedAtomicSMax(const U32& pointer_offset, const U32& value) {
    return Inst<U32>(Opcode::SharedAtomicSMax32, pointer_offset, value);
}

U32 IREmitter::SharedAtomicUMax(const U32& pointer_offset, const U32& value) {
    return Inst<U32>(Opcode::SharedAtomicUMax32, pointer_offset, value);
}

// For the same pair, 0x80000000 and 1, the signed maximum is 1 and the unsigned maximum is
// 0x80000000.
U32 IREmitter::SharedAtomicIMax(const U32& pointer_offset, const U32& value, bool is_signed) {
    return is_signed ? SharedAtomicSMax(pointer_offset, value)
                     : SharedAtomicUMax(pointer_offset, value);
}

U32 IREmitter::SharedAtomicInc(const U32& pointer_offset, const U32& value) {
    return Inst<U32>(Opcode::SharedAtomicInc32, pointer_offset, value);
}

U32 IREmitter::SharedAtomicDec(const U32& pointer_offset, const U32& value) {
    return Inst<U32>(Opcode::SharedAtomicDec32, pointer_offset, value);
}

U32 IREmitter::SharedAtomicAnd(const U32& pointer_offset, const U32& value) {
    return Inst<U32>(Opcode::SharedAtomicAnd32, pointer_offset, value);
}

U32 IREmitter::SharedAtomicOr(const U32& pointer_offset, const U32& value) {
    return Inst<U32>(Opcode::SharedAtomicOr32, pointer_offset, value);
}

U32 IREmitter::SharedAtomicXor(const U32& pointer_offset, const U32& value) {
    return Inst<U32>(Opcode::SharedAtomicXor32, pointer_offset, value);
}

// The only shared atomic here that also works on 64 bits. The width comes from the type of value,
// and the result has that same type, so a U64 operand gives a U64 back.
U32U64 IREmitter::SharedAtomicExchange(const U32& pointer_offset, const U32U64& value) {
    switch (value.Type()) {
    case Type::U32:
        return Inst<U32>(Opcode::SharedAtomicExchange32, pointer_offset, value);
    case Type::U64:
        return Inst<U64>(Opcode::SharedAtomicExchange64, pointer_offset, value);
    default:
        // There is no return after the switch, so this path relies on ThrowInvalidType never
        // coming back.
        ThrowInvalidType(value.Type());
    }
}

// Common path of the integer atomics that exist in both widths. The caller passes the 32-bit and
// 64-bit opcode of one operation, and the type of value selects one and fixes the result type.
// Swapping the two opcodes would still compile, so their order at each call matters.
U32U64 IREmitter::GlobalAtomic(Opcode op32, Opcode op64, const U64& address,
                               const U32U64& value) {
    switch (value.Type()) {
    case Type::U32:
        return Inst<U32>(op32, address, value);
    case Type::U64:
        return Inst<U64>(op64, address, value);
    default:
        ThrowInvalidType(value.Type());
    }
}

// Only the opcode pair is chosen here, and GlobalAtomic settles the width. With a U64 value this
// emits GlobalAtomicIAdd64 and returns a U64.
U32U64 IREmitter::GlobalAtomicIAdd(const U64& pointer_offset, const U32U64& value) {
    return GlobalAtomic(Opcode::GlobalAtomicIAdd32, Opcode::GlobalAtomicIAdd64, pointer_offset,
                        value);
}

U32U64 IREmitter::GlobalAtomicSMin(const U64& pointer_offset, const U32U64& value) {
    return GlobalAtomic(Opcode::GlobalAtomicSMin32, Opcode::GlobalAtomicSMin64, pointer_offset,
                        value);
}

U32U64 IREmitter::GlobalAtomicUMin(const U64& pointer_offset, const U32U64& value) {
    return GlobalAtomic(Opcode::GlobalAtomicUMin32, Opcode::GlobalAtomicUMin64, pointer_offset,
                        value);
}

// Two choices follow each other: signedness picks the method here, then GlobalAtomic picks the
// width. A signed call with a U32 value ends at GlobalAtomicSMin32.
U32U64 IREmitter::GlobalAtomicIMin(const U64& pointer_offset, const U32U64& value,
                                   bool is_signed) {
    return is_signed ? GlobalAtomicSMin(pointer_offset, value)
                     : GlobalAtomicUMin(pointer_offset, value);
}

U32U64 IREmitter::GlobalAtomicSMax(const U64& pointer_offset, const U32U64& value) {
    return GlobalAtomic(Opcode::GlobalAtomicSMax32, Opcode::GlobalAtomicSMax64, pointer_offset,
                        value);
}

U32U64 IREmitter::GlobalAtomicUMax(const U64& pointer_offset, const U32U64& value) {
    return GlobalAtomic(Opcode::GlobalAtomicUMax32, Opcode::GlobalAtomicUMax64, pointer_offset,
                        value);
}

// Resolved in the same two steps as the minimum, so an unsigned call with a U64 value ends at
// GlobalAtomicUMax64.
U32U64 IREmitter::GlobalAtomicIMax(const U64& pointer_offset, const U32U64& value,
                                   bool is_signed) {
    return is_signed ? GlobalAtomicSMax(pointer_offset, value)
                     : GlobalAtomicUMax(pointer_offset, value);
}

U32U64 IREmitter::GlobalAtomicAnd(const U64& pointer_offset, const U32U64& value) {
    return GlobalAtomic(Opcode::GlobalAtomicAnd32, Opcode::GlobalAtomicAnd64, pointer_offset,
                        value);
}

U32U64 IREmitter::GlobalAtomicOr(const U64& pointer_offset, const U32U64& value) {
    return GlobalAtomic(Opcode::GlobalAtomicOr32, Opcode::GlobalAtomicOr64, pointer_offset,
                        value);
}

U32U64 IREmitter::GlobalAtomicXor(const U64& pointer_offset, const U32U64& value) {
    return GlobalAtomic(Opcode::GlobalAtomicXor32, Opcode::GlobalAtomicXor64, pointer_offset,
                        value);
}

// The same width rule as SharedAtomicExchange, but reached through GlobalAtomic and with a 64-bit
// address.
U32U64 IREmitter::GlobalAtomicExchange(const U64& pointer_offset, const U32U64& value) {
    return GlobalAtomic(Opcode::GlobalAtomicExchange32, Opcode::GlobalAtomicExchange64,
                        pointer_offset, value);
}

// Increment and decrement take a U32 and have one opcode each, so they bypass GlobalAtomic and its
// choice of width.
U32 IREmitter::GlobalAtomicInc(const U64& pointer_offset, const U32& value) {
    return Inst<U32>(Opcode::GlobalAtomicInc32, pointer_offset, value);
}

U32 IREmitter::GlobalAtomicDec(const U64& pointer_offset, const U32& value) {
    return Inst<U32>(Opcode::GlobalAtomicDec32, pointer_offset, value);
}

// The floating-point atomics attach control as flags, which the integer ones do not have. Here
// value is a plain Value although the result is F32, so its type is not enforced by the signature.
F32 IREmitter::GlobalAtomicF32Add(const U64& pointer_offset, const Value& value,
                                  FpControl control) {
    return Inst<F32>(Opcode::GlobalAtomicAddF32, Flags{control}, pointer_offset, value);
}

// The three F16x2 atomics return an untyped Value and differ only in opcode. Each handles a pair
// of halves in one instruction.
Value IREmitter::GlobalAtomicF16x2Add(const U64& pointer_offset, const Value& value,
                                      FpControl control) {
    return Inst(Opcode::GlobalAtomicAddF16x2, Flags{control}, pointer_offset, value);
}

Value IREmitter::GlobalAtomicF16x2Min(const U64& pointer_offset, const Value& value,
                                      FpControl control) {
    return Inst(Opcode::GlobalAtomicMinF16x2, Flags{control}, pointer_offset, value);
}

Value IREmitter::GlobalAtomicF16x2Max(const U64& pointer_offset, const Value& value,
                                      FpControl control) {
    return Inst(Opcode::GlobalAtomicMaxF16x2, Flags{control}, pointer_offset, value);
}

namespace {

// The construct opcode for `count` elements (2..4) of one element type.
Opcode CompositeConstructOpcode(Type element_type, size_t count) {
    // Any count other than 2 or 3 selects the four-element opcode, so the range has to be kept by
    // the callers. The CompositeConstruct overloads do so by passing the literals 2, 3 and 4.
    const auto pick = [count](Opcode x2, Opcode x3, Opcode x4) {
        return count == 2 ? x2 : count == 3 ? x3 : x4;
    };
    switch (element_type) {
    case Type::U32:
        return pick(Opcode::CompositeConstructU32x2, Opcode::CompositeConstructU32x3,
                    Opcode::CompositeConstructU32x4);
    case Type::F16:
        return pick(Opcode::CompositeConstructF16x2, Opcode::CompositeConstructF16x3,
                    Opcode::CompositeConstructF16x4);
    case Type::F32:
        return pick(Opcode::CompositeConstructF32x2, Opcode::CompositeConstructF32x3,
                    Opcode::CompositeConstructF32x4);
    case Type::F64:
        return pick(Opcode::CompositeConstructF64x2, Opcode::CompositeConstructF64x3,
                    Opcode::CompositeConstructF64x4);
    default:
        // U1, U8, U16 and U64 elements end here, as do vectors: a composite is built from scalars
        // of the four listed types.
        ThrowInvalidType(element_type);
    }
}

// What is needed to reach one element of a vector type: the matching pair of opcodes and the
// element count that bounds the index.
struct CompositeAccess {
    Opcode extract;
    Opcode insert;
    size_t num_elements;
};

// Each row must keep its type, both opcodes and its count in agreement. CheckedCompositeAccess
// trusts the count, so a wrong one would let a bad index through or reject a good one.
CompositeAccess CompositeAccessOf(Type vector_type) {
    switch (vector_type) {
    case Type::U32x2:
        return {Opcode::CompositeExtractU32x2, Opcode::CompositeInsertU32x2, 2};
    case Type::U32x3:
        return {Opcode::CompositeExtractU32x3, Opcode::CompositeInsertU32x3, 3};
    case Type::U32x4:
        return {Opcode::CompositeExtractU32x4, Opcode::CompositeInsertU32x4, 4};
    case Type::F16x2:
        return {Opcode::CompositeExtractF16x2, Opcode::CompositeInsertF16x2, 2};
    case Type::F16x3:
        return {Opcode::CompositeExtractF16x3, Opcode::CompositeInsertF16x3, 3};
    case Type::F16x4:
        return {Opcode::CompositeExtractF16x4, Opcode::CompositeInsertF16x4, 4};
    case Type::F32x2:
        return {Opcode::CompositeExtractF32x2, Opcode::CompositeInsertF32x2, 2};
    case Type::F32x3:
        return {Opcode::CompositeExtractF32x3, Opcode::CompositeInsertF32x3, 3};
    case Type::F32x4:
        return {Opcode::CompositeExtractF32x4, Opcode::CompositeInsertF32x4, 4};
    case Type::F64x2:
        return {Opcode::CompositeExtractF64x2, Opcode::CompositeInsertF64x2, 2};
    case Type::F64x3:
        return {Opcode::CompositeExtractF64x3, Opcode::CompositeInsertF64x3, 3};
    case Type::F64x4:
        return {Opcode::CompositeExtractF64x4, Opcode::CompositeInsertF64x4, 4};
    default:
        ThrowInvalidType(vector_type);
    }
}

// Gate for both CompositeExtract and CompositeInsert. The type is checked first, so a non-vector
// throws for its type whatever the index is.
CompositeAccess CheckedCompositeAccess(const Value& vector, size_t element) {
    const CompositeAccess access{CompositeAccessOf(vector.Type())};
    // Indices start at 0: for an F32x3 the count is 3, so element 2 passes and element 3 throws.
    // Because size_t is unsigned, a negative index turned into one becomes huge and is refused
    // too.
    if (element >= access.num_elements) {
        throw InvalidArgument("Out of bounds element {}", element);
    }
    return access;
}

} // namespace

// Elements must agree in type because the opcode is chosen from e1 alone. Two F32 values give
// CompositeConstructF32x2, which is how the image sampling methods join bias and clamp.
Value IREmitter::CompositeConstruct(const Value& e1, const Value& e2) {
    if (e1.Type() != e2.Type()) {
        throw InvalidArgument("Mismatching types {} and {}", e1.Type(), e2.Type());
    }
    return Inst(CompositeConstructOpcode(e1.Type(), 2), e1, e2);
}

// Comparing e1 with each of the others is enough, since equality with e1 makes them equal to one
// another.
Value IREmitter::CompositeConstruct(const Value& e1, const Value& e2, const Value& e3) {
    if (e1.Type() != e2.Type() || e1.Type() != e3.Type()) {
        throw InvalidArgument("Mismatching types {}, {}, and {}", e1.Type(), e2.Type(),
                              e3.Type());
    }
    return Inst(CompositeConstructOpcode(e1.Type(), 3), e1, e2, e3);
}

Value IREmitter::CompositeConstruct(const Value& e1, const Value& e2, const Value& e3,
                                    const Value& e4) {
    if (e1.Type() != e2.Type() || e1.Type() != e3.Type() || e1.Type() != e4.Type()) {
        throw InvalidArgument("Mismatching types {}, {}, {}, and {}", e1.Type(), e2.Type(),
                              e3.Type(), e4.Type());
    }
    // The opcode is worked out while the arguments are evaluated, so an unsupported element type
    // throws before Inst is entered.
    return Inst(CompositeConstructOpcode(e1.Type(), 4), e1, e2, e3, e4);
}

// The index is a plain integer and becomes an immediate, so an element chosen at run time cannot
// be read this way. It is below 4 after the check, so the cast to u32 loses nothing.
Value IREmitter::CompositeExtract(const Value& vector, size_t element) {
    const CompositeAccess access{CheckedCompositeAccess(vector, element)};
    return Inst(access.extract, vector, Imm32(static_cast<u32>(element)));
}

// The changed vector is the returned Value, and later code must use that instead of the one passed
// in. Only the vector type and index are checked, so object has to be of the element type.
Value IREmitter::CompositeInsert(const Value& vector, const Value& object, size_t element) {
    const CompositeAccess access{CheckedCompositeAccess(vector, element)};
    return Inst(access.insert, vector, object, Imm32(static_cast<u32>(element)));
}

// Both values are operands and so are computed before the choice, which makes this no replacement
// for a branch around code with side effects. They must share one type, as the opcode is taken
// from true_value.
Value IREmitter::Select(const U1& condition, const Value& true_value, const Value& false_value) {
    if (true_value.Type() != false_value.Type()) {
        throw InvalidArgument("Mismatching types {} and {}", true_value.Type(),
                              false_value.Type());
    }
    switch (true_value.Type()) {
    case Type::U1:
        return Inst(Opcode::SelectU1, condition, true_value, false_value);
    case Type::U8:
        return Inst(Opcode::SelectU8, condition, true_value, false_value);
    case Type::U16:
        return Inst(Opcode::SelectU16, condition, true_value, false_value);
    case Type::U32:
        return Inst(Opcode::SelectU32, condition, true_value, false_value);
    case Type::U64:
        return Inst(Opcode::SelectU64, condition, true_value, false_value);
    case Type::F32:
        return Inst(Opcode::SelectF32, condition, true_value, false_value);
    case Type::F64:
        return Inst(Opcode::SelectF64, condition, true_value, false_value);
    // F16 and all vector types land here and throw. To choose between vectors, a caller extracts
    // the elements, selects each and constructs the result again.
    default:
        ThrowInvalidType(true_value.Type());
    }
}

// Turns a pair of U32 into a U64, for example the result of a 64-bit GetCbuf. UnpackUint2x32 goes
// the other way, giving back a vector whose words CompositeExtract can reach.
U64 IREmitter::PackUint2x32(const Value& vector) {
    return Inst<U64>(Opcode::PackUint2x32, vector);
}

Value IREmitter::UnpackUint2x32(const U64& value) {
    return Inst(Opcode::UnpackUint2x32, value);
}

// Returns a U32 just as PackHalf2x16 does, and both accept any Value, so confusing them still
// compiles. The GLSL functions of the same names differ in input: this one takes two 16-bit floats
// and keeps their bits.
U32 IREmitter::PackFloat2x16(const Value& vector) {
    return Inst<U32>(Opcode::PackFloat2x16, vector);
}

Value IREmitter::UnpackFloat2x16(const U32& value) {
    return Inst(Opcode::UnpackFloat2x16, value);
}

// In GLSL the function of this name takes two 32-bit floats and converts each to half precision,
// with the first in the low 16 bits: (1.0, 0.0) packs to 0x00003C00.
U32 IREmitter::PackHalf2x16(const Value& vector) {
    return Inst<U32>(Opcode::PackHalf2x16, vector);
}

Value IREmitter::UnpackHalf2x16(const U32& value) {
    return Inst(Opcode::UnpackHalf2x16, value);
}

// Joins two 32-bit halves into an F64, where PackUint2x32 yields a U64. The return type is the
// only part of the signature that tells the two apart.
F64 IREmitter::PackDouble2x32(const Value& vector) {
    return Inst<F64>(Opcode::PackDouble2x32, vector);
}

Value IREmitter::UnpackDouble2x32(const F64& value) {
    return Inst(Opcode::UnpackDouble2x32, value);
}

} // namespace Shader::IR
