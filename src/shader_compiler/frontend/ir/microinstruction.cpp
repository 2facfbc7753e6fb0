/*
 * Keeps an instruction's operands, use counts and pseudo-operation links in step with each other.
 * Operand storage is a union selected by the opcode: a phi holds block and value pairs, other
 * opcodes a fixed array, and ConvertPhiToArgs switches from the first to the second. Operands are
 * attached through Use and detached through UndoUse, which adjust the count on the producing
 * instruction and, when the user is a pseudo-instruction, its slot there. Both read the user's
 * current opcode, so Invalidate and ReplaceUsesWith release operands before they change it.
 */
#include <algorithm>
#include <array>
#include <string_view>

#include "shader_compiler/frontend/ir/basic_block.h"
#include "shader_compiler/frontend/ir/value.h"

namespace Shader::IR {

namespace {

void CheckPseudoInstruction(IR::Inst* inst, IR::Opcode opcode) {
    // Null passes, meaning nothing is attached. A mismatch is possible because several opcodes
    // share one slot.
    if (inst != nullptr && inst->GetOpcode() != opcode) {
        throw LogicError("Invalid pseudo-instruction");
    }
}

void SetPseudoInstruction(IR::Inst*& dest_inst, IR::Inst* pseudo_inst) {
    if (dest_inst != nullptr) {
        throw LogicError("Only one of each type of pseudo-op allowed");
    }
    dest_inst = pseudo_inst;
}

void RemovePseudoInstruction(IR::Inst*& inst, IR::Opcode expected_opcode) {
    // Null is an error here, unlike in the lookup check: a user being detached must have been
    // recorded before.
    if (inst == nullptr || inst->GetOpcode() != expected_opcode) {
        throw LogicError("Undoing use of invalid pseudo-op");
    }
    inst = nullptr;
}

// The slot of a pseudo-instruction opcode in the attached record.
IR::Inst*& PseudoSlot(AssociatedPseudoOperations& record, IR::Opcode opcode) {
    switch (opcode) {
    case Opcode::GetSignFromOp:
        return record.sign_inst;
    case Opcode::GetCarryFromOp:
        return record.carry_inst;
    case Opcode::GetOverflowFromOp:
        return record.overflow_inst;
    default:
        // Zero, sparse and in-bounds share this slot, so one producer can have just one of the
        // three attached at a time.
        return record.zero_inst;
    }
}

bool IsPseudoOpcode(IR::Opcode opcode) noexcept {
    switch (opcode) {
    case Opcode::GetZeroFromOp:
    case Opcode::GetSignFromOp:
    case Opcode::GetCarryFromOp:
    case Opcode::GetOverflowFromOp:
    case Opcode::GetSparseFromOp:
    case Opcode::GetInBoundsFromOp:
        return true;
    default:
        return false;
    }
}

// Every atomic opcode writes memory; the table is built once from the names.
constexpr std::array<bool, Detail::NUM_OPCODES> MakeAtomicTable() {
    std::array<bool, Detail::NUM_OPCODES> result{};
    for (size_t op = 0; op < Detail::NUM_OPCODES; ++op) {
        const std::string_view name{Detail::META_TABLE[op].name};
        // Matching is by prefix, so a new atomic opcode is covered only if its name begins with
        // one of these.
        result[op] = name.starts_with("SharedAtomic") || name.starts_with("GlobalAtomic") ||
                     name.starts_with("StorageAtomic") ||
                     name.starts_with("BindlessImageAtomic") ||
                     name.starts_with("BoundImageAtomic") || name.starts_with("ImageAtomic");
    }
    return result;
}
constexpr std::array<bool, Detail::NUM_OPCODES> IS_ATOMIC{MakeAtomicTable()};

bool IsAtomic(IR::Opcode opcode) noexcept {
    return IS_ATOMIC[static_cast<size_t>(opcode)];
}

} // namespace

// Starts the lifetime of the union member that the opcode selects; the destructor relies on the
// same choice.
Inst::Inst(IR::Opcode op_, u32 flags_) noexcept : op{op_}, flags{flags_} {
    if (op == Opcode::Phi) {
        std::construct_at(&phi_args);
    } else {
        std::construct_at(&args);
    }
}

Inst::Inst(const Inst& base) : op{base.op}, flags{base.flags} {
    if (base.op == Opcode::Phi) {
        throw NotImplementedException("Copying phi node");
    }
    // Operands are copied through SetArg so that each producer counts the copy as a further user.
    // Copying a pseudo-instruction that is still attached throws, because its producer's slot is
    // already taken.
    std::construct_at(&args);
    const size_t num_args{base.NumArgs()};
    for (size_t index = 0; index < num_args; ++index) {
        SetArg(index, base.Arg(index));
    }
}

Inst::~Inst() {
    if (op == Opcode::Phi) {
        std::destroy_at(&phi_args);
    } else {
        std::destroy_at(&args);
    }
}

// A new opcode with an effect beyond its result must be listed here or match an atomic prefix;
// otherwise it is reported as having none.
bool Inst::MayHaveSideEffects() const noexcept {
    switch (op) {
    case Opcode::ConditionRef:
    case Opcode::Reference:
    case Opcode::PhiMove:
    case Opcode::Prologue:
    case Opcode::Epilogue:
    case Opcode::Join:
    case Opcode::DemoteToHelperInvocation:
    case Opcode::EmitVertex:
    case Opcode::EndPrimitive:
    case Opcode::Barrier:
    case Opcode::WorkgroupMemoryBarrier:
    case Opcode::DeviceMemoryBarrier:
    case Opcode::SetAttribute:
    case Opcode::SetAttributeIndexed:
    case Opcode::SetPatch:
    case Opcode::SetFragColor:
    case Opcode::SetSampleMask:
    case Opcode::SetFragDepth:
    case Opcode::WriteGlobalU8:
    case Opcode::WriteGlobalS8:
    case Opcode::WriteGlobalU16:
    case Opcode::WriteGlobalS16:
    case Opcode::WriteGlobal32:
    case Opcode::WriteGlobal64:
    case Opcode::WriteGlobal128:
    case Opcode::WriteStorageU8:
    case Opcode::WriteStorageS8:
    case Opcode::WriteStorageU16:
    case Opcode::WriteStorageS16:
    case Opcode::WriteStorage32:
    case Opcode::WriteStorage64:
    case Opcode::WriteStorage128:
    case Opcode::WriteLocal:
    case Opcode::WriteSharedU8:
    case Opcode::WriteSharedU16:
    case Opcode::WriteSharedU32:
    case Opcode::WriteSharedU64:
    case Opcode::WriteSharedU128:
    case Opcode::BindlessImageWrite:
    case Opcode::BoundImageWrite:
    case Opcode::ImageWrite:
        return true;
    default:
        return IsAtomic(op);
    }
}

bool Inst::IsPseudoInstruction() const noexcept {
    return IsPseudoOpcode(op);
}

bool Inst::AreAllArgsImmediates() const {
    if (op == Opcode::Phi) {
        throw LogicError("Testing for all arguments are immediates on phi instruction");
    }
    // Only the operands the opcode uses are tested. With no operands the answer is true.
    return std::all_of(args.begin(), args.begin() + static_cast<std::ptrdiff_t>(NumArgs()),
                       [](const IR::Value& value) { return value.IsImmediate(); });
}

Inst* Inst::GetAssociatedPseudoOperation(IR::Opcode opcode) {
    // Without a record nothing is attached, so null is returned before the opcode is even
    // validated.
    if (!associated_insts) {
        return nullptr;
    }
    if (!IsPseudoOpcode(opcode)) {
        throw InvalidArgument("{} is not a pseudo-instruction", opcode);
    }
    IR::Inst* const inst{PseudoSlot(*associated_insts, opcode)};
    CheckPseudoInstruction(inst, opcode);
    return inst;
}

IR::Type Inst::Type() const {
    // A phi's result type varies per instruction, so it is kept in the flags word rather than
    // taken from the opcode table.
    return op == Opcode::Phi ? Flags<IR::Type>() : ResultTypeOf(op);
}

void Inst::SetArg(size_t index, Value value) {
    if (index >= NumArgs()) {
        throw InvalidArgument("Out of bounds argument index {} in opcode {}", index, op);
    }
    Value& slot{op == Opcode::Phi ? phi_args[index].second : args[index]};
    // The old operand is released first: when a pseudo-instruction is given the same producer
    // again, its slot must be empty by the time Use fills it.
    if (!slot.IsImmediate()) {
        UndoUse(slot);
    }
    if (!value.IsImmediate()) {
        Use(value);
    }
    slot = value;
}

Block* Inst::PhiBlock(size_t index) const {
    if (op != Opcode::Phi) {
        throw LogicError("{} is not a Phi instruction", op);
    }
    if (index >= phi_args.size()) {
        throw InvalidArgument("Out of bounds argument index {} in phi instruction", index);
    }
    return phi_args[index].first;
}

void Inst::AddPhiOperand(Block* predecessor, const Value& value) {
    // Other opcodes hold no pair list to append to.
    if (op != Opcode::Phi) {
        throw LogicError("{} is not a Phi instruction", op);
    }
    if (!value.IsImmediate()) {
        Use(value);
    }
    phi_args.emplace_back(predecessor, value);
}

// Sorts the pairs by the order number of their predecessor block, so those numbers must be
// assigned beforehand. Operand indices taken before the call may refer to other pairs afterwards.
void Inst::OrderPhiArgs() {
    if (op != Opcode::Phi) {
        throw LogicError("{} is not a Phi instruction", op);
    }
    std::sort(phi_args.begin(), phi_args.end(), [](const auto& lhs, const auto& rhs) {
        return lhs.first->GetOrder() < rhs.first->GetOrder();
    });
}

// Releases the operands while the opcode is still the one they were registered under. A phi ends
// up with no pairs; any other instruction keeps its array, filled with default values.
void Inst::ClearArgs() {
    if (op == Opcode::Phi) {
        for (auto& pair : phi_args) {
            if (!pair.second.IsImmediate()) {
                UndoUse(pair.second);
            }
        }
        phi_args.clear();
        return;
    }
    for (Value& value : args) {
        if (!value.IsImmediate()) {
            UndoUse(value);
        }
        value = {};
    }
}

void Inst::Invalidate() {
    ClearArgs();
    ConvertPhiToArgs();
    op = Opcode::Void;
}

// Turns this instruction into an identity of the replacement. Existing users keep pointing here
// and reach the new value through operand 0, so no list of users is needed.
void Inst::ReplaceUsesWith(Value replacement) {
    ClearArgs();
    ConvertPhiToArgs();
    // Set before Use, so that a former pseudo-instruction does not register itself on the
    // replacement.
    op = Opcode::Identity;
    if (!replacement.IsImmediate()) {
        Use(replacement);
    }
    args[0] = replacement;
}

// Operands of a non-phi instruction stay in place, with their use counts untouched.
void Inst::ReplaceOpcode(IR::Opcode opcode) {
    if (opcode == Opcode::Phi) {
        throw LogicError("Cannot transition into Phi");
    }
    ConvertPhiToArgs();
    op = opcode;
}

// Swaps the active union member without touching use counts; callers that need the phi operands
// released run ClearArgs first.
void Inst::ConvertPhiToArgs() noexcept {
    if (op != Opcode::Phi) {
        return;
    }
    std::destroy_at(&phi_args);
    std::construct_at(&args);
    // The union now holds operands; keep the opcode consistent until the
    // caller sets the final one.
    op = Opcode::Void;
}

void Inst::Use(const Value& value) {
    IR::Inst* const inst{value.Inst()};
    ++inst->use_count;
    if (IsPseudoInstruction()) {
        // The record is allocated when the first pseudo-instruction attaches, so most of the
        // bookkeeping costs other producers only a null pointer.
        if (!inst->associated_insts) {
            inst->associated_insts = std::make_unique<AssociatedPseudoOperations>();
        }
        SetPseudoInstruction(PseudoSlot(*inst->associated_insts, op), this);
    }
}

void Inst::UndoUse(const Value& value) {
    IR::Inst* const inst{value.Inst()};
    --inst->use_count;
    if (IsPseudoInstruction()) {
        if (!inst->associated_insts) {
            throw LogicError("Undoing use of invalid pseudo-op");
        }
        // The slot is cleared only if it holds this opcode. If it holds another one that shares
        // the slot, this throws.
        RemovePseudoInstruction(PseudoSlot(*inst->associated_insts, op), op);
    }
}

} // namespace Shader::IR
