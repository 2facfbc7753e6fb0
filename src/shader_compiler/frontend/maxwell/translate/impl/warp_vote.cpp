// VOTE: all, any or equal over the warp's predicate values, with the ballot
// into a register.
#include "common/logging/log.h"
#include "shader_compiler/exception.h"
#include "shader_compiler/frontend/maxwell/instruction.h"
#include "shader_compiler/frontend/maxwell/translate/impl/impl.h"

namespace Shader::Maxwell {
namespace {
// The values match a 2-bit field, which leaves 3 without an enumerator; VoteOperation throws for
// it.
enum class VoteOp : u64 {
    ALL,
    ANY,
    EQ,
};

IR::U1 VoteOperation(IR::IREmitter& ir, const IR::U1& pred, VoteOp vote_op) {
    switch (vote_op) {
    case VoteOp::ALL:
        return ir.VoteAll(pred);
    case VoteOp::ANY:
        return ir.VoteAny(pred);
    case VoteOp::EQ:
        return ir.VoteEqual(pred);
    }
    throw NotImplementedException("Invalid VOTE op {}", static_cast<u64>(vote_op));
}

void Vote(TranslatorVisitor& v, u64 insn) {
    // Bit 42 negates the predicate before it is used, so the vote and the ballot both see the
    // negated value.
    const IR::U1 pred{
        v.ir.GetPred(static_cast<IR::Pred>(Bits(insn, 39, 3)), Bits(insn, 42, 1) != 0)};
    const IR::U1 result{VoteOperation(v.ir, pred, static_cast<VoteOp>(Bits(insn, 48, 2)))};
    v.ir.SetPred(static_cast<IR::Pred>(Bits(insn, 45, 3)), result);
    v.X(Instruction{insn}.DestReg(), v.ir.SubgroupBallot(pred));
}

// Emits no IR: the instruction leaves registers and predicates as they were.
void VOTE_vtg() {
    LOG_WARNING(Shader, "(STUBBED) called");
}
} // namespace

void TranslatorVisitor::VOTE(u64 insn) {
    Vote(*this, insn);
}

void TranslatorVisitor::VOTE_vtg(u64) {
    // The qualifier is needed: inside the member function, the bare name would find the member
    // itself and hide the free function.
    Maxwell::VOTE_vtg();
}

} // namespace Shader::Maxwell
