// IR operands (Value, TypedValue) and the IR instruction (Inst).
//
// A Value is a type tag and a 64-bit payload: an instruction reference, a
// register, predicate, attribute or patch name, or an immediate. An Inst is a
// node of the typed SSA graph and a member of its block's instruction list;
// it keeps the use counts of the instructions its operands refer to.
#pragma once

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <memory>
#include <type_traits>
#include <utility>

#include <boost/container/small_vector.hpp>
#include <boost/intrusive/list.hpp>

#include "common/common_types.h"
#include "shader_compiler/exception.h"
#include "shader_compiler/frontend/ir/attribute.h"
#include "shader_compiler/frontend/ir/opcodes.h"
#include "shader_compiler/frontend/ir/patch.h"
#include "shader_compiler/frontend/ir/pred.h"
#include "shader_compiler/frontend/ir/reg.h"
#include "shader_compiler/frontend/ir/type.h"

namespace Shader::IR {

class Block;
class Inst;

struct AssociatedPseudoOperations;

class Value {
public:
    Value() noexcept = default;
    explicit Value(IR::Inst* value) noexcept;
    explicit Value(IR::Reg value) noexcept;
    explicit Value(IR::Pred value) noexcept;
    explicit Value(IR::Attribute value) noexcept;
    explicit Value(IR::Patch value) noexcept;
    explicit Value(bool value) noexcept;
    explicit Value(u8 value) noexcept;
    explicit Value(u16 value) noexcept;
    explicit Value(u32 value) noexcept;
    explicit Value(f32 value) noexcept;
    explicit Value(u64 value) noexcept;
    explicit Value(f64 value) noexcept;

    [[nodiscard]] bool IsIdentity() const noexcept;
    [[nodiscard]] bool IsPhi() const noexcept;
    [[nodiscard]] bool IsEmpty() const noexcept;
    // True when resolving through identities ends in no instruction
    // reference; the empty value is an immediate.
    [[nodiscard]] bool IsImmediate() const noexcept;
    // The tag, or for an instruction reference the type it produces (a Phi's
    // own type, an Identity's operand's type).
    [[nodiscard]] IR::Type Type() const noexcept;

    // The value at the end of its identity chain.
    [[nodiscard]] Value Resolve() const noexcept;
    // The referenced instruction (no identity followed).
    [[nodiscard]] IR::Inst* Inst() const noexcept;
    // The first instruction of the identity chain that is no Identity.
    [[nodiscard]] IR::Inst* InstRecursive() const noexcept;
    // As InstRecursive, or null when the chain ends in an immediate.
    [[nodiscard]] IR::Inst* TryInstRecursive() const noexcept;

    [[nodiscard]] IR::Reg Reg() const noexcept;
    [[nodiscard]] IR::Pred Pred() const noexcept;
    [[nodiscard]] IR::Attribute Attribute() const noexcept;
    [[nodiscard]] IR::Patch Patch() const noexcept;
    [[nodiscard]] bool U1() const noexcept;
    [[nodiscard]] u8 U8() const noexcept;
    [[nodiscard]] u16 U16() const noexcept;
    [[nodiscard]] u32 U32() const noexcept;
    [[nodiscard]] f32 F32() const noexcept;
    [[nodiscard]] u64 U64() const noexcept;
    [[nodiscard]] f64 F64() const noexcept;

    // Same tag and same payload bytes of that tag's width; identities are not
    // followed. Throws LogicError for vector tags.
    [[nodiscard]] bool operator==(const Value& other) const;
    [[nodiscard]] bool operator!=(const Value& other) const;

private:
    IR::Type type{};
    u64 payload{};
};
static_assert(std::is_trivially_copyable_v<Value>);

// A Value whose type is checked, at run time, to share a bit with the set
// given at compile time.
template <IR::Type type_>
class TypedValue : public Value {
public:
    TypedValue() = default;

    // A smaller set converts without a check.
    template <IR::Type other_type>
        requires((other_type & type_) == other_type)
    TypedValue(const TypedValue<other_type>& value) : Value(value) {}

    TypedValue(const Value& value) : Value(value) {
        if ((value.Type() & type_) == IR::Type::Void) {
            throw InvalidArgument("Incompatible types {} and {}", type_, value.Type());
        }
    }

    explicit TypedValue(IR::Inst* inst) : TypedValue(Value(inst)) {}
};

using U1 = TypedValue<Type::U1>;
using U8 = TypedValue<Type::U8>;
using U16 = TypedValue<Type::U16>;
using U32 = TypedValue<Type::U32>;
using U64 = TypedValue<Type::U64>;
using F16 = TypedValue<Type::F16>;
using F32 = TypedValue<Type::F32>;
using F64 = TypedValue<Type::F64>;
using U32U64 = TypedValue<Type::U32 | Type::U64>;
using F32F64 = TypedValue<Type::F32 | Type::F64>;
using U8U16U32U64 = TypedValue<Type::U8 | Type::U16 | Type::U32 | Type::U64>;
using F16F32F64 = TypedValue<Type::F16 | Type::F32 | Type::F64>;

class Inst : public boost::intrusive::list_base_hook<
                 boost::intrusive::link_mode<boost::intrusive::safe_link>> {
public:
    explicit Inst(IR::Opcode op_, u32 flags_) noexcept;
    // Copies opcode, flags and operands (counting the operands' uses again);
    // a Phi cannot be copied.
    explicit Inst(const Inst& base);
    ~Inst();

    Inst& operator=(const Inst&) = delete;
    Inst(Inst&&) = delete;
    Inst& operator=(Inst&&) = delete;

    [[nodiscard]] int UseCount() const noexcept {
        return use_count;
    }
    [[nodiscard]] bool HasUses() const noexcept {
        return use_count > 0;
    }
    // Counts a use that no instruction operand holds (a syntax node that
    // names the value directly), so dead-code elimination keeps it.
    void AddExternalUse() noexcept {
        ++use_count;
    }

    [[nodiscard]] IR::Opcode GetOpcode() const noexcept {
        return op;
    }

    // True for the opcodes that dead-code elimination must keep.
    [[nodiscard]] bool MayHaveSideEffects() const noexcept;
    [[nodiscard]] bool IsPseudoInstruction() const noexcept;
    // Throws for a Phi.
    [[nodiscard]] bool AreAllArgsImmediates() const;
    [[nodiscard]] bool HasAssociatedPseudoOperation() const noexcept {
        return associated_insts != nullptr;
    }
    // The attached pseudo-instruction of that opcode, or null.
    [[nodiscard]] Inst* GetAssociatedPseudoOperation(IR::Opcode opcode);

    // The Phi's own type (its flags word), else the opcode's result type.
    [[nodiscard]] IR::Type Type() const;

    // Pair count for a Phi, else the opcode's argument count.
    [[nodiscard]] size_t NumArgs() const {
        return op == IR::Opcode::Phi ? phi_args.size() : ArgCountOf(op);
    }

    // Operand `index` (the value of pair `index` for a Phi); not bound checked.
    [[nodiscard]] IR::Value Arg(size_t index) const noexcept {
        return op == IR::Opcode::Phi ? phi_args[index].second : args[index];
    }

    void SetArg(size_t index, Value value);
    void Invalidate();
    void ClearArgs();
    void ReplaceUsesWith(Value replacement);
    void ReplaceOpcode(IR::Opcode opcode);

    [[nodiscard]] Block* PhiBlock(size_t index) const;
    void AddPhiOperand(Block* predecessor, const Value& value);
    // Sorts the pairs by the predecessors' order numbers.
    void OrderPhiArgs();

    template <typename FlagsType>
        requires(sizeof(FlagsType) <= sizeof(u32) && std::is_trivially_copyable_v<FlagsType>)
    [[nodiscard]] FlagsType Flags() const noexcept {
        FlagsType ret;
        std::memcpy(reinterpret_cast<char*>(&ret), &flags, sizeof(ret));
        return ret;
    }

    template <typename FlagsType>
        requires(sizeof(FlagsType) <= sizeof(u32) && std::is_trivially_copyable_v<FlagsType>)
    void SetFlags(FlagsType value) noexcept {
        std::memcpy(&flags, &value, sizeof(value));
    }

    // The back end's slot for the identifier it emitted for this instruction.
    template <typename DefinitionType>
        requires(sizeof(DefinitionType) <= sizeof(u32) &&
                 std::is_trivially_copyable_v<DefinitionType>)
    [[nodiscard]] DefinitionType Definition() const noexcept {
        DefinitionType def;
        std::memcpy(&def, &definition, sizeof(def));
        return def;
    }

    template <typename DefinitionType>
        requires(sizeof(DefinitionType) <= sizeof(u32) &&
                 std::is_trivially_copyable_v<DefinitionType>)
    void SetDefinition(DefinitionType def) noexcept {
        std::memcpy(&definition, &def, sizeof(def));
    }

private:
    using PhiArgs = boost::container::small_vector<std::pair<Block*, Value>, 2>;

    void Use(const Value& value);
    void UndoUse(const Value& value);
    // Drops a Phi's pair storage and gives the instruction five empty
    // operands.
    void ConvertPhiToArgs() noexcept;

    IR::Opcode op{};
    int use_count{};
    u32 flags{};
    u32 definition{};
    union {
        PhiArgs phi_args;
        std::array<Value, 5> args;
    };
    std::unique_ptr<AssociatedPseudoOperations> associated_insts;
};

// The pseudo-instructions attached to one instruction, one slot per kind; the
// zero, sparse and in-bounds reads share slot 0.
struct AssociatedPseudoOperations {
    Inst* zero_inst{};
    Inst* sign_inst{};
    Inst* carry_inst{};
    Inst* overflow_inst{};
};

// Inline definitions of the value accessors that every pass calls.

inline bool Value::IsIdentity() const noexcept {
    return type == Type::Opaque && Inst()->GetOpcode() == Opcode::Identity;
}

inline bool Value::IsPhi() const noexcept {
    return type == Type::Opaque && Inst()->GetOpcode() == Opcode::Phi;
}

inline bool Value::IsEmpty() const noexcept {
    return type == Type::Void;
}

inline bool Value::IsImmediate() const noexcept {
    IR::Type current_type{type};
    const IR::Inst* current_inst{Inst()};
    while (current_type == Type::Opaque && current_inst->GetOpcode() == Opcode::Identity) {
        const Value arg{current_inst->Arg(0)};
        current_type = arg.type;
        current_inst = arg.Inst();
    }
    return current_type != Type::Opaque;
}

inline IR::Inst* Value::Inst() const noexcept {
    return type == Type::Opaque ? std::bit_cast<IR::Inst*>(static_cast<uintptr_t>(payload))
                                : nullptr;
}

inline IR::Inst* Value::InstRecursive() const noexcept {
    IR::Inst* inst{Inst()};
    while (inst != nullptr && inst->GetOpcode() == Opcode::Identity) {
        const Value arg{inst->Arg(0)};
        if (arg.type != Type::Opaque) {
            break;
        }
        inst = arg.Inst();
    }
    return inst;
}

inline IR::Inst* Value::TryInstRecursive() const noexcept {
    return IsImmediate() ? nullptr : InstRecursive();
}

inline Value Value::Resolve() const noexcept {
    Value current{*this};
    while (current.IsIdentity()) {
        current = current.Inst()->Arg(0);
    }
    return current;
}

} // namespace Shader::IR
