// On-the-fly SSA construction (current definitions per block, reads that walk
// to predecessors, incomplete phis in unsealed blocks, trivial phi removal)
// over the machine-state pseudo-variables of a translated program.
#include <algorithm>
#include <array>
#include <deque>
#include <map>
#include <unordered_map>
#include <variant>

#include <absl/container/flat_hash_map.h>
#include <boost/container/small_vector.hpp>

#include "shader_compiler/frontend/ir/basic_block.h"
#include "shader_compiler/ir_opt/passes.h"

namespace Shader::Optimization {
namespace {
// The flag tags carry no data: the type alone selects a DefTable overload and a Variant
// alternative. The defaulted comparison lets Variant be the key of a std::map, and two values of
// one tag compare equal.
struct ZeroFlagTag {
    auto operator<=>(const ZeroFlagTag&) const noexcept = default;
};
struct SignFlagTag {
    auto operator<=>(const SignFlagTag&) const noexcept = default;
};
struct CarryFlagTag {
    auto operator<=>(const CarryFlagTag&) const noexcept = default;
};
struct OverflowFlagTag {
    auto operator<=>(const OverflowFlagTag&) const noexcept = default;
};
// The index is part of the comparison, so goto variables with different numbers have separate
// definitions and separate incomplete phis.
struct GotoVariable {
    auto operator<=>(const GotoVariable&) const noexcept = default;
    u32 index;
};
struct IndirectBranchVariable {
    auto operator<=>(const IndirectBranchVariable&) const noexcept = default;
};

// Ordered by kind in this order, then by payload: the order in which a
// block's incomplete phis are completed.
using Variant = std::variant<IR::Reg, IR::Pred, ZeroFlagTag, SignFlagTag, CarryFlagTag,
                             OverflowFlagTag, GotoVariable, IndirectBranchVariable>;
using ValueMap = absl::flat_hash_map<IR::Block*, IR::Value>;

IR::Opcode UndefOpcode(IR::Reg) noexcept {
    return IR::Opcode::UndefU32;
}
IR::Opcode UndefOpcode(IR::Pred) noexcept {
    return IR::Opcode::UndefU1;
}
IR::Opcode UndefOpcode(const IndirectBranchVariable&) noexcept {
    return IR::Opcode::UndefU32;
}
// Serves the flag tags and GotoVariable, which hold one bit. For the other variables the plain
// overloads above win, since a non-template is preferred when the conversions are equally good. A
// new 32-bit variable needs its own overload, or it would get a U1 value from here.
template <typename Tag>
IR::Opcode UndefOpcode(const Tag&) noexcept {
    return IR::Opcode::UndefU1;
}

bool IsPhi(const IR::Inst& inst) noexcept {
    return inst.GetOpcode() == IR::Opcode::Phi;
}

// The current definition of every variable in every block.
class DefTable {
public:
    // Register definitions are stored in the block and not in this table, so they outlast the
    // Pass. An empty value means that the block has no definition yet, here and in the overloads
    // below.
    const IR::Value& Def(IR::Block* block, IR::Reg variable) {
        return block->SsaRegValue(variable);
    }
    void SetDef(IR::Block* block, IR::Reg variable, const IR::Value& value) {
        block->SetSsaRegValue(variable, value);
    }

    // For a block it has not met, operator[] adds an empty value, which ReadVariable takes as no
    // definition. The reference points into the hash map and may go stale at the next insertion,
    // so the value has to be copied before anything is written. The other overloads backed by a
    // ValueMap behave the same way.
    const IR::Value& Def(IR::Block* block, IR::Pred variable) {
        return preds[IR::PredIndex(variable)][block];
    }
    void SetDef(IR::Block* block, IR::Pred variable, const IR::Value& value) {
        // The array has NUM_USER_PREDS maps; VisitInst keeps PT away from here.
        preds[IR::PredIndex(variable)].insert_or_assign(block, value);
    }

    const IR::Value& Def(IR::Block* block, GotoVariable variable) {
        return goto_vars[variable.index][block];
    }
    void SetDef(IR::Block* block, GotoVariable variable, const IR::Value& value) {
        goto_vars[variable.index].insert_or_assign(block, value);
    }

    const IR::Value& Def(IR::Block* block, IndirectBranchVariable) {
        return indirect_branch_var[block];
    }
    void SetDef(IR::Block* block, IndirectBranchVariable, const IR::Value& value) {
        indirect_branch_var.insert_or_assign(block, value);
    }

    const IR::Value& Def(IR::Block* block, ZeroFlagTag) {
        return zero_flag[block];
    }
    void SetDef(IR::Block* block, ZeroFlagTag, const IR::Value& value) {
        zero_flag.insert_or_assign(block, value);
    }

    const IR::Value& Def(IR::Block* block, SignFlagTag) {
        return sign_flag[block];
    }
    void SetDef(IR::Block* block, SignFlagTag, const IR::Value& value) {
        sign_flag.insert_or_assign(block, value);
    }

    const IR::Value& Def(IR::Block* block, CarryFlagTag) {
        return carry_flag[block];
    }
    void SetDef(IR::Block* block, CarryFlagTag, const IR::Value& value) {
        carry_flag.insert_or_assign(block, value);
    }

    const IR::Value& Def(IR::Block* block, OverflowFlagTag) {
        return overflow_flag[block];
    }
    void SetDef(IR::Block* block, OverflowFlagTag, const IR::Value& value) {
        overflow_flag.insert_or_assign(block, value);
    }

private:
    std::array<ValueMap, IR::NUM_USER_PREDS> preds;
    // Maps are made on first use of an index, so the number of goto variables need not be known in
    // advance.
    std::map<u32, ValueMap> goto_vars;
    ValueMap indirect_branch_var;
    ValueMap zero_flag;
    ValueMap sign_flag;
    ValueMap carry_flag;
    ValueMap overflow_flag;
};

// A phi none of whose operands differ (but itself) is replaced by that
// operand, or by an undefined value when it has none.
IR::Value TryRemoveTrivialPhi(IR::Inst& phi, IR::Block* block, IR::Opcode undef_opcode) {
    // Empty also serves as the sign that no operand other than the phi itself has been found.
    IR::Value same;
    const size_t num_args{phi.NumArgs()};
    for (size_t arg_index = 0; arg_index < num_args; ++arg_index) {
        const IR::Value op{phi.Arg(arg_index)};
        // Resolving both sides lets operands that lead to one value count as equal. Operands (v7,
        // the phi itself, v7) reduce to v7, while (v7, v9) reach the return below and the phi
        // stays.
        if (op.Resolve() == same.Resolve() || op == IR::Value{&phi}) {
            continue;
        }
        if (!same.IsEmpty()) {
            return IR::Value{&phi};
        }
        same = op;
    }
    IR::Block::InstructionList& list{block->Instructions()};
    // The phi is moved and not destroyed, because definitions and operands may still point at it.
    // It is taken out first so that the search finds the end of the remaining phis, and it goes
    // back behind them, which keeps the real phis together at the head of the block.
    list.erase(IR::Block::InstructionList::s_iterator_to(phi));
    IR::Block::iterator reinsert_point{std::ranges::find_if_not(list, IsPhi)};
    if (same.IsEmpty()) {
        // Unreachable, or read before any definition in the entry block.
        reinsert_point = block->PrependNewInst(reinsert_point, undef_opcode);
        same = IR::Value{&*reinsert_point};
        // Steps past the undefined value, so that it stands before the instruction that is about
        // to refer to it.
        ++reinsert_point;
    }
    list.insert(reinsert_point, phi);
    phi.ReplaceUsesWith(same);
    return same;
}

class Pass {
public:
    template <typename Type>
    void WriteVariable(Type variable, IR::Block* block, const IR::Value& value) {
        current_def.SetDef(block, variable, value);
    }

    // The variable's value at the end of `root_block`, walking predecessors
    // with an explicit stack (long single-predecessor chains must not grow
    // the thread's stack).
    template <typename Type>
    IR::Value ReadVariable(Type variable, IR::Block* root_block) {
        // Each frame plays the part of one suspended recursive call. Start looks for a definition
        // and SetValue records a finished result. The two phi states alternate: PreparePhiArgument
        // pushes the read of one predecessor, and PushPhiArgument takes the answer as an operand
        // and moves on to the next.
        enum class Status { Start, SetValue, PreparePhiArgument, PushPhiArgument };
        struct ReadState {
            IR::Block* block{};
            IR::Value result{};
            IR::Inst* phi{};
            IR::Block* const* pred_it{};
            IR::Block* const* pred_end{};
            Status status{Status::Start};
        };
        boost::container::small_vector<ReadState, 64> stack;
        // The bottom frame stands for the caller. It has no block and is not run; the loop ends
        // when it alone is left, holding the result of the frame for root_block.
        stack.push_back(ReadState{});
        stack.push_back(ReadState{.block = root_block});
        const auto prepare_phi{[](IR::Block* block, Type var) {
            // The head of the block puts the phi before its users. In the block being walked it
            // lands behind the walk; in a block still to come VisitInst passes over it.
            IR::Inst* const phi{&*block->PrependNewInst(block->begin(), IR::Opcode::Phi)};
            // A phi keeps its type in its flags. Taking it from the variable's undefined value
            // spares these phis the search in FindPhiType.
            phi->SetFlags(IR::ResultTypeOf(UndefOpcode(var)));
            return phi;
        }};
        while (stack.size() > 1) {
            // The reference is good until the next push_back, which may move the frames to a
            // larger buffer. For that reason the cases that push set the status first.
            ReadState& top{stack.back()};
            IR::Block* const block{top.block};
            switch (top.status) {
            case Status::Start: {
                if (const IR::Value& def{current_def.Def(block, variable)}; !def.IsEmpty()) {
                    top.result = def;
                    top.status = Status::SetValue;
                } else if (!block->IsSsaSealed()) {
                    IR::Inst* const phi{prepare_phi(block, variable)};
                    // The predecessors are not read yet. The phi without operands serves as the
                    // definition for now, and SealBlock fills it in later.
                    incomplete_phis[block].insert_or_assign(Variant{variable}, phi);
                    top.result = IR::Value{phi};
                    top.status = Status::SetValue;
                } else if (const std::span preds{block->ImmPredecessors()}; preds.size() == 1) {
                    // One predecessor needs no phi: when this frame resumes, it records what the
                    // pushed frame left in its result. With A -> B -> C and r defined as v in A,
                    // reading r in C stores v for B and C too, so a later read in either stops at
                    // once.
                    top.status = Status::SetValue;
                    stack.push_back(ReadState{.block = preds.front()});
                } else {
                    IR::Inst* const phi{prepare_phi(block, variable)};
                    // The phi becomes the definition before its predecessors are read. A walk that
                    // comes back here through a loop then finds it and stops; without this write
                    // it would go round without end.
                    WriteVariable(variable, block, IR::Value{phi});
                    top.phi = phi;
                    // The pointers lead into the block's own predecessor array, so edges must not
                    // change during a read. With no predecessors, as in the entry block, both are
                    // equal and the phi goes straight to TryRemoveTrivialPhi, which yields an
                    // undefined value.
                    top.pred_it = preds.data();
                    top.pred_end = preds.data() + preds.size();
                    top.status = Status::PreparePhiArgument;
                }
                break;
            }
            case Status::SetValue: {
                // Copied out because pop_back destroys the frame that holds it.
                const IR::Value result{top.result};
                WriteVariable(variable, block, result);
                stack.pop_back();
                stack.back().result = result;
                break;
            }
            case Status::PushPhiArgument:
                top.phi->AddPhiOperand(*top.pred_it, top.result);
                ++top.pred_it;
                top.status = Status::PreparePhiArgument;
                break;
            case Status::PreparePhiArgument:
                if (top.pred_it == top.pred_end) {
                    const IR::Value result{
                        TryRemoveTrivialPhi(*top.phi, block, UndefOpcode(variable))};
                    stack.pop_back();
                    stack.back().result = result;
                    // Overwrites the provisional entry made in Start: if the phi proved trivial,
                    // later reads get the merged value directly.
                    WriteVariable(variable, block, result);
                } else {
                    IR::Block* const pred{*top.pred_it};
                    top.status = Status::PushPhiArgument;
                    stack.push_back(ReadState{.block = pred});
                }
                break;
            }
        }
        return stack.back().result;
    }

    // Completes the phis made while the block was not sealed, in variable
    // order, and seals it.
    void SealBlock(IR::Block* block) {
        if (const auto it{incomplete_phis.find(block)}; it != incomplete_phis.end()) {
            // Reads below may add entries for other blocks: the node-based map
            // keeps this one in place.
            std::map<Variant, IR::Inst*>& phis{it->second};
            for (auto& [variant, phi] : phis) {
                IR::Inst* const incomplete_phi{phi};
                // A read that comes back to this block finds the phi as the definition of the same
                // variable, so the map being walked gains no entry. A predecessor not yet sealed
                // and without a definition gets an incomplete phi of its own, completed when that
                // block is sealed.
                std::visit([&](auto& variable) { AddPhiOperands(variable, *incomplete_phi, block); },
                           variant);
            }
        }
        // From here on a variable missing in this block is looked up in the predecessors at once
        // instead of leaving an incomplete phi.
        block->SsaSeal();
    }

private:
    template <typename Type>
    void AddPhiOperands(Type variable, IR::Inst& phi, IR::Block* block) {
        for (IR::Block* const imm_pred : block->ImmPredecessors()) {
            phi.AddPhiOperand(imm_pred, ReadVariable(variable, imm_pred));
        }
        // The test has to wait for the last operand: after the first of (v7, v9) the phi would
        // look trivial and be replaced by v7.
        TryRemoveTrivialPhi(phi, block, UndefOpcode(variable));
    }

    std::unordered_map<IR::Block*, std::map<Variant, IR::Inst*>> incomplete_phis;
    DefTable current_def;
};

void VisitInst(Pass& pass, IR::Block* block, IR::Inst& inst) {
    // The read takes place during the walk, so a definition in this block comes from the
    // instructions before this one and not from those after it.
    const auto replace_with_read{[&](auto variable) {
        inst.ReplaceUsesWith(pass.ReadVariable(variable, block));
    }};
    switch (inst.GetOpcode()) {
    case IR::Opcode::SetRegister:
        // RZ, like PT below, has a fixed value: writes to it record nothing, and reads keep their
        // instruction.
        if (const IR::Reg reg{inst.Arg(0).Reg()}; reg != IR::RZ) {
            pass.WriteVariable(reg, block, inst.Arg(1));
        }
        break;
    case IR::Opcode::SetPred:
        if (const IR::Pred pred{inst.Arg(0).Pred()}; pred != IR::Pred::PT) {
            pass.WriteVariable(pred, block, inst.Arg(1));
        }
        break;
    case IR::Opcode::SetGotoVariable:
        pass.WriteVariable(GotoVariable{inst.Arg(0).U32()}, block, inst.Arg(1));
        break;
    // Here and for the flags the opcode names the variable, so the value is argument 0 and not
    // argument 1.
    case IR::Opcode::SetIndirectBranchVariable:
        pass.WriteVariable(IndirectBranchVariable{}, block, inst.Arg(0));
        break;
    case IR::Opcode::SetZFlag:
        pass.WriteVariable(ZeroFlagTag{}, block, inst.Arg(0));
        break;
    case IR::Opcode::SetSFlag:
        pass.WriteVariable(SignFlagTag{}, block, inst.Arg(0));
        break;
    case IR::Opcode::SetCFlag:
        pass.WriteVariable(CarryFlagTag{}, block, inst.Arg(0));
        break;
    case IR::Opcode::SetOFlag:
        pass.WriteVariable(OverflowFlagTag{}, block, inst.Arg(0));
        break;
    case IR::Opcode::GetRegister:
        if (const IR::Reg reg{inst.Arg(0).Reg()}; reg != IR::RZ) {
            replace_with_read(reg);
        }
        break;
    case IR::Opcode::GetPred:
        if (const IR::Pred pred{inst.Arg(0).Pred()}; pred != IR::Pred::PT) {
            replace_with_read(pred);
        }
        break;
    case IR::Opcode::GetGotoVariable:
        replace_with_read(GotoVariable{inst.Arg(0).U32()});
        break;
    case IR::Opcode::GetIndirectBranchVariable:
        replace_with_read(IndirectBranchVariable{});
        break;
    case IR::Opcode::GetZFlag:
        replace_with_read(ZeroFlagTag{});
        break;
    case IR::Opcode::GetSFlag:
        replace_with_read(SignFlagTag{});
        break;
    case IR::Opcode::GetCFlag:
        replace_with_read(CarryFlagTag{});
        break;
    case IR::Opcode::GetOFlag:
        replace_with_read(OverflowFlagTag{});
        break;
    default:
        break;
    }
}

// A phi that came in untyped takes the type of the first typed value found
// breadth first through its operands.
IR::Type FindPhiType(const IR::Inst& phi) {
    std::deque<const IR::Inst*> queue{&phi};
    // Phis can feed each other in a loop. Each instruction is queued once, or the search might not
    // end.
    absl::flat_hash_map<const IR::Inst*, bool> visited{{&phi, true}};
    while (!queue.empty()) {
        const IR::Inst* const inst{queue.front()};
        queue.pop_front();
        const size_t num_args{inst->NumArgs()};
        for (size_t i = 0; i < num_args; ++i) {
            const IR::Value arg{inst->Arg(i)};
            const IR::Type type{arg.Type()};
            if (type != IR::Type::Opaque) {
                return type;
            }
            // An immediate has no operands to follow. An untyped instruction is searched in its
            // turn, after the remaining arguments of this one.
            if (!arg.IsImmediate() && visited.emplace(arg.InstRecursive(), true).second) {
                queue.push_back(arg.InstRecursive());
            }
        }
    }
    // Reached when no typed value turns up, for example with phis that refer only to one another;
    // the phi then stays untyped.
    return IR::Type::Opaque;
}
} // namespace

void SsaRewritePass(IR::Program& program) {
    Pass pass;
    // Reverse post-order brings a block after its predecessors except along back edges, so outside
    // loops a read finds its predecessors already walked and sealed.
    const auto end{program.post_order_blocks.rend()};
    for (auto block = program.post_order_blocks.rbegin(); block != end; ++block) {
        for (IR::Inst& inst : (*block)->Instructions()) {
            VisitInst(pass, *block, inst);
        }
        pass.SealBlock(*block);
    }
    // The phis get a second walk because a read in a later block can still add phis to blocks the
    // first walk has left.
    for (auto block = program.post_order_blocks.rbegin(); block != end; ++block) {
        for (IR::Inst& inst : (*block)->Instructions()) {
            if (!IsPhi(inst)) {
                continue;
            }
            if (inst.Type() == IR::Type::Opaque) {
                inst.SetFlags(FindPhiType(inst));
            }
            inst.OrderPhiArgs();
        }
    }
}

} // namespace Shader::Optimization
