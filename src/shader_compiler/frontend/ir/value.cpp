/*
 * Stores a value as a type tag plus a 64-bit payload, which holds either an immediate's bits or a
 * pointer to the producing instruction. Type and the accessors follow identity instructions to the
 * value behind them, whereas equality compares the tag and payload as stored.
 */
#include "shader_compiler/frontend/ir/value.h"

namespace Shader::IR {

namespace {
template <typename T>
u64 Bits(T value) noexcept {
    // Zeroed first because a 32-bit float fills only four of the eight bytes.
    u64 bits{};
    std::memcpy(&bits, &value, sizeof(value));
    return bits;
}

template <typename T>
T FromBits(u64 bits) noexcept {
    // Mirrors Bits by reading back the same leading bytes; T must be trivially copyable and at
    // most eight bytes.
    T value;
    std::memcpy(&value, &bits, sizeof(value));
    return value;
}

// Bytes of the payload an immediate of that tag occupies; 0 for tags that
// values never carry.
size_t PayloadWidth(Type type) noexcept {
    switch (type) {
    case Type::Opaque:
    case Type::Reg:
    case Type::Pred:
    case Type::Attribute:
    case Type::Patch:
    case Type::U64:
    case Type::F64:
        return 8;
    case Type::U1:
    case Type::U8:
        return 1;
    case Type::U16:
    case Type::F16:
        return 2;
    case Type::U32:
    case Type::F32:
        return 4;
    default:
        return 0;
    }
}
} // namespace

// The pointer is stored as an integer under the Opaque tag. The value does not own the
// instruction.
Value::Value(IR::Inst* value) noexcept
    : type{Type::Opaque}, payload{static_cast<u64>(std::bit_cast<uintptr_t>(value))} {}
Value::Value(IR::Reg value) noexcept : type{Type::Reg}, payload{static_cast<u64>(value)} {}
Value::Value(IR::Pred value) noexcept : type{Type::Pred}, payload{static_cast<u64>(value)} {}
Value::Value(IR::Attribute value) noexcept
    : type{Type::Attribute}, payload{static_cast<u64>(value)} {}
Value::Value(IR::Patch value) noexcept : type{Type::Patch}, payload{static_cast<u64>(value)} {}
Value::Value(bool value) noexcept : type{Type::U1}, payload{value ? 1U : 0U} {}
Value::Value(u8 value) noexcept : type{Type::U8}, payload{value} {}
Value::Value(u16 value) noexcept : type{Type::U16}, payload{value} {}
Value::Value(u32 value) noexcept : type{Type::U32}, payload{value} {}
Value::Value(f32 value) noexcept : type{Type::F32}, payload{Bits(value)} {}
Value::Value(u64 value) noexcept : type{Type::U64}, payload{value} {}
Value::Value(f64 value) noexcept : type{Type::F64}, payload{Bits(value)} {}

IR::Type Value::Type() const noexcept {
    // Works on a copy, so a chain of identities is followed in a loop without changing this value.
    // An Opaque value must hold a non-null instruction pointer here.
    Value current{*this};
    while (current.type == Type::Opaque) {
        const IR::Inst* const inst{current.Inst()};
        switch (inst->GetOpcode()) {
        case Opcode::Identity:
            current = inst->Arg(0);
            continue;
        case Opcode::Phi:
            // As in Inst::Type, a phi carries its type in the flags word.
            return inst->Flags<IR::Type>();
        default:
            return ResultTypeOf(inst->GetOpcode());
        }
    }
    return current.type;
}

// The accessors below see through identities and read the payload without
// checking the tag; callers test the type first.

IR::Reg Value::Reg() const noexcept {
    // Each call resolves one identity and recurses for the next, so chains of any length end at
    // the underlying value.
    return IsIdentity() ? Inst()->Arg(0).Reg() : static_cast<IR::Reg>(payload);
}

IR::Pred Value::Pred() const noexcept {
    return IsIdentity() ? Inst()->Arg(0).Pred() : static_cast<IR::Pred>(payload);
}

IR::Attribute Value::Attribute() const noexcept {
    return IsIdentity() ? Inst()->Arg(0).Attribute() : static_cast<IR::Attribute>(payload);
}

IR::Patch Value::Patch() const noexcept {
    return IsIdentity() ? Inst()->Arg(0).Patch() : static_cast<IR::Patch>(payload);
}

bool Value::U1() const noexcept {
    // Only the low byte counts, matching the one-byte width used in comparisons.
    return IsIdentity() ? Inst()->Arg(0).U1() : (payload & 0xff) != 0;
}

u8 Value::U8() const noexcept {
    // Narrow reads keep the low bits: a payload of 0x1234 gives 0x34.
    return IsIdentity() ? Inst()->Arg(0).U8() : static_cast<u8>(payload);
}

u16 Value::U16() const noexcept {
    return IsIdentity() ? Inst()->Arg(0).U16() : static_cast<u16>(payload);
}

u32 Value::U32() const noexcept {
    return IsIdentity() ? Inst()->Arg(0).U32() : static_cast<u32>(payload);
}

f32 Value::F32() const noexcept {
    // Reinterprets bits and does no numeric conversion: a payload of 0x3F800000 reads as 1.0.
    return IsIdentity() ? Inst()->Arg(0).F32() : FromBits<f32>(payload);
}

u64 Value::U64() const noexcept {
    return IsIdentity() ? Inst()->Arg(0).U64() : payload;
}

f64 Value::F64() const noexcept {
    return IsIdentity() ? Inst()->Arg(0).F64() : FromBits<f64>(payload);
}

bool Value::operator==(const Value& other) const {
    if (type != other.type) {
        return false;
    }
    if (type == Type::Void) {
        return true;
    }
    const size_t width{PayloadWidth(type)};
    if (width == 0) {
        throw LogicError("Invalid type {}", type);
    }
    // Width 8 is handled apart because shifting a 64-bit value by 64 is undefined. Width 2 gives
    // 0xffff.
    const u64 mask{width == 8 ? ~u64{0} : (u64{1} << (width * 8)) - 1};
    return (payload & mask) == (other.payload & mask);
}

// Throws for the same tags as operator==.
bool Value::operator!=(const Value& other) const {
    return !operator==(other);
}

} // namespace Shader::IR
