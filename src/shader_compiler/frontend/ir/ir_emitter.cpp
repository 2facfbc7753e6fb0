// Foundation, control flow, machine state, system values and flow tests of
// the IR builder.
#include "common/logging/log.h"
#include "shader_compiler/frontend/ir/ir_emitter.h"

namespace Shader::IR {

// Does not return, so a caller's type switch can end in this call with no value to return after
// it.
void ThrowInvalidType(Type type) {
    throw InvalidArgument("Invalid type {}", type);
}

// Immediates are wrapped constants: no instruction is created and the insertion point plays no
// part, which is why these methods can be const.
U1 IREmitter::Imm1(bool value) const {
    return U1{Value{value}};
}

U8 IREmitter::Imm8(u8 value) const {
    return U8{Value{value}};
}

U16 IREmitter::Imm16(u16 value) const {
    return U16{Value{value}};
}

U32 IREmitter::Imm32(u32 value) const {
    return U32{Value{value}};
}

// The signed value is stored by its bit pattern, so -1 becomes 0xffffffff and cannot be told apart
// from the unsigned immediate with the same bits.
U32 IREmitter::Imm32(s32 value) const {
    return U32{Value{static_cast<u32>(value)}};
}

F32 IREmitter::Imm32(f32 value) const {
    return F32{Value{value}};
}

U64 IREmitter::Imm64(u64 value) const {
    return U64{Value{value}};
}

U64 IREmitter::Imm64(s64 value) const {
    return U64{Value{static_cast<u64>(value)}};
}

F64 IREmitter::Imm64(f64 value) const {
    return F64{Value{value}};
}

// The template is declared without a general body, so these six specialisations are the whole set;
// another pair of types fails at link time.
template <>
U16 IREmitter::BitCast<U16, F16>(const F16& value) {
    return Inst<U16>(Opcode::BitCastU16F16, value);
}

template <>
U32 IREmitter::BitCast<U32, F32>(const F32& value) {
    return Inst<U32>(Opcode::BitCastU32F32, value);
}

template <>
U64 IREmitter::BitCast<U64, F64>(const F64& value) {
    return Inst<U64>(Opcode::BitCastU64F64, value);
}

template <>
F16 IREmitter::BitCast<F16, U16>(const U16& value) {
    return Inst<F16>(Opcode::BitCastF16U16, value);
}

template <>
F32 IREmitter::BitCast<F32, U32>(const U32& value) {
    return Inst<F32>(Opcode::BitCastF32U32, value);
}

template <>
F64 IREmitter::BitCast<F64, U64>(const U64& value) {
    return Inst<F64>(Opcode::BitCastF64U64, value);
}

U1 IREmitter::ConditionRef(const U1& value) {
    return Inst<U1>(Opcode::ConditionRef, value);
}

void IREmitter::Reference(const Value& value) {
    Inst(Opcode::Reference, value);
}

// The phi goes in by address as operand 0 and the value to move as operand 1; code that reads the
// instruction depends on that order.
void IREmitter::PhiMove(IR::Inst& phi, const Value& value) {
    Inst(Opcode::PhiMove, Value{&phi}, value);
}

void IREmitter::Prologue() {
    Inst(Opcode::Prologue);
}

void IREmitter::Epilogue() {
    Inst(Opcode::Epilogue);
}

void IREmitter::DemoteToHelperInvocation() {
    Inst(Opcode::DemoteToHelperInvocation);
}

void IREmitter::EmitVertex(const U32& stream) {
    Inst(Opcode::EmitVertex, stream);
}

void IREmitter::EndPrimitive(const U32& stream) {
    Inst(Opcode::EndPrimitive, stream);
}

void IREmitter::Barrier() {
    Inst(Opcode::Barrier);
}

void IREmitter::WorkgroupMemoryBarrier() {
    Inst(Opcode::WorkgroupMemoryBarrier);
}

void IREmitter::DeviceMemoryBarrier() {
    Inst(Opcode::DeviceMemoryBarrier);
}

// The register becomes an operand of the read, not part of the opcode, and repeated reads of one
// register each append their own instruction.
U32 IREmitter::GetReg(IR::Reg reg) {
    return Inst<U32>(Opcode::GetRegister, reg);
}

void IREmitter::SetReg(IR::Reg reg, const U32& value) {
    Inst(Opcode::SetRegister, reg, value);
}

// For PT the negation is folded into the constant, so !PT is the immediate false with no
// LogicalNot.
U1 IREmitter::GetPred(IR::Pred pred, bool is_negated) {
    if (pred == Pred::PT) {
        return Imm1(!is_negated);
    }
    // The read has to exist before the LogicalNot that uses it, so !P2 appends GetPred, then
    // LogicalNot, and returns the latter.
    const U1 value{Inst<U1>(Opcode::GetPred, pred)};
    return is_negated ? Inst<U1>(Opcode::LogicalNot, value) : value;
}

// Dropping the write keeps this in step with GetPred, which answers PT with a constant and would
// not see a stored value.
void IREmitter::SetPred(IR::Pred pred, const U1& value) {
    if (pred != Pred::PT) {
        Inst(Opcode::SetPred, pred, value);
    }
}

// The id is stored as an immediate operand, so a read is matched to its writes by the same number.
U1 IREmitter::GetGotoVariable(u32 id) {
    return Inst<U1>(Opcode::GetGotoVariable, Value{id});
}

void IREmitter::SetGotoVariable(u32 id, const U1& value) {
    Inst(Opcode::SetGotoVariable, Value{id}, value);
}

U32 IREmitter::GetIndirectBranchVariable() {
    return Inst<U32>(Opcode::GetIndirectBranchVariable);
}

void IREmitter::SetIndirectBranchVariable(const U32& value) {
    Inst(Opcode::SetIndirectBranchVariable, value);
}

U1 IREmitter::GetZFlag() {
    return Inst<U1>(Opcode::GetZFlag);
}

U1 IREmitter::GetSFlag() {
    return Inst<U1>(Opcode::GetSFlag);
}

U1 IREmitter::GetCFlag() {
    return Inst<U1>(Opcode::GetCFlag);
}

U1 IREmitter::GetOFlag() {
    return Inst<U1>(Opcode::GetOFlag);
}

void IREmitter::SetZFlag(const U1& value) {
    Inst(Opcode::SetZFlag, value);
}

void IREmitter::SetSFlag(const U1& value) {
    Inst(Opcode::SetSFlag, value);
}

void IREmitter::SetCFlag(const U1& value) {
    Inst(Opcode::SetCFlag, value);
}

void IREmitter::SetOFlag(const U1& value) {
    Inst(Opcode::SetOFlag, value);
}

// Each test is one expression over the Z, S, C and O flags. The operands of
// an operation are appended before it, its last operand first; every flag
// occurrence is its own read.
U1 IREmitter::GetFlowTest(FlowTest test) {
    // Named locals fix the order of the reads, since C++ may evaluate nested call arguments in
    // either order. LT, for example, reads O, then Z, then S. The unordered case in the tests
    // below is S and Z both set, the flags that NaN looks for.
    switch (test) {
    case FlowTest::F:
        return Imm1(false);
    // With S and Z set and O clear this gives (1 & 0) ^ 0 = 0, so an unordered pair is not less;
    // with S alone it gives 1.
    case FlowTest::LT: { // (S & !Z) ^ O
        const U1 o{GetOFlag()};
        const U1 not_z{LogicalNot(GetZFlag())};
        const U1 s{GetSFlag()};
        const U1 s_and_not_z{LogicalAnd(s, not_z)};
        return LogicalXor(s_and_not_z, o);
    }
    // The S term rejects the unordered case: S = 1, Z = 1 gives 0 here, while EQU looks at Z alone
    // and gives 1.
    case FlowTest::EQ: { // !S & Z
        const U1 z{GetZFlag()};
        const U1 not_s{LogicalNot(GetSFlag())};
        return LogicalAnd(not_s, z);
    }
    // S = 1, Z = 1, O = 0 gives 1 ^ 1 = 0, so the unordered case fails; S = 0, Z = 1, O = 0 gives
    // 1, the equal case.
    case FlowTest::LE: { // S ^ (Z | O)
        const U1 o{GetOFlag()};
        const U1 z{GetZFlag()};
        const U1 z_or_o{LogicalOr(z, o)};
        const U1 s{GetSFlag()};
        return LogicalXor(s, z_or_o);
    }
    // Exact complement of LEU: negating (S ^ O) | Z gives this expression, so a change to one test
    // has to be mirrored in the other.
    case FlowTest::GT: { // (!S ^ O) & !Z
        const U1 not_z{LogicalNot(GetZFlag())};
        const U1 o{GetOFlag()};
        const U1 not_s{LogicalNot(GetSFlag())};
        const U1 not_s_xor_o{LogicalXor(not_s, o)};
        return LogicalAnd(not_s_xor_o, not_z);
    }
    case FlowTest::NE: // !Z
        return LogicalNot(GetZFlag());
    case FlowTest::GE: { // !(S ^ O)
        const U1 o{GetOFlag()};
        const U1 s{GetSFlag()};
        return LogicalNot(LogicalXor(s, o));
    }
    // Complement of NaN by De Morgan's rule.
    case FlowTest::NUM: { // !S | !Z
        const U1 not_z{LogicalNot(GetZFlag())};
        const U1 not_s{LogicalNot(GetSFlag())};
        return LogicalOr(not_s, not_z);
    }
    case FlowTest::NaN: { // S & Z
        const U1 z{GetZFlag()};
        const U1 s{GetSFlag()};
        return LogicalAnd(s, z);
    }
    // Leaves Z out, so S = 1, Z = 1, O = 0 passes; LT masks S with !Z and rejects the same flags.
    case FlowTest::LTU: { // S ^ O
        const U1 o{GetOFlag()};
        const U1 s{GetSFlag()};
        return LogicalXor(s, o);
    }
    case FlowTest::EQU: // Z
        return GetZFlag();
    case FlowTest::LEU: { // (S ^ O) | Z
        const U1 z{GetZFlag()};
        const U1 o{GetOFlag()};
        const U1 s{GetSFlag()};
        const U1 s_xor_o{LogicalXor(s, o)};
        return LogicalOr(s_xor_o, z);
    }
    // Complement of LE, obtained by inverting S: the unordered flags S = 1, Z = 1, O = 0 give 0 ^
    // 1 = 1.
    case FlowTest::GTU: { // !S ^ (Z | O)
        const U1 o{GetOFlag()};
        const U1 z{GetZFlag()};
        const U1 z_or_o{LogicalOr(z, o)};
        const U1 not_s{LogicalNot(GetSFlag())};
        return LogicalXor(not_s, z_or_o);
    }
    case FlowTest::NEU: { // S | !Z
        const U1 not_z{LogicalNot(GetZFlag())};
        const U1 s{GetSFlag()};
        return LogicalOr(s, not_z);
    }
    // Complement of LT: S = 1, Z = 1, O = 0 gives (0 | 1) ^ 0 = 1, where LT gives 0.
    case FlowTest::GEU: { // (!S | Z) ^ O
        const U1 o{GetOFlag()};
        const U1 z{GetZFlag()};
        const U1 not_s{LogicalNot(GetSFlag())};
        const U1 not_s_or_z{LogicalOr(not_s, z)};
        return LogicalXor(not_s_or_z, o);
    }
    case FlowTest::T:
        return Imm1(true);
    case FlowTest::OFF: // !O
        return LogicalNot(GetOFlag());
    case FlowTest::LO: // !C
        return LogicalNot(GetCFlag());
    case FlowTest::SFF: // !S
        return LogicalNot(GetSFlag());
    // Complement of HI: C = 1, Z = 0 is the one pair of flags that fails here and passes there.
    case FlowTest::LS: { // Z | !C
        const U1 not_c{LogicalNot(GetCFlag())};
        const U1 z{GetZFlag()};
        return LogicalOr(z, not_c);
    }
    case FlowTest::HI: { // C & !Z
        const U1 not_z{LogicalNot(GetZFlag())};
        const U1 c{GetCFlag()};
        return LogicalAnd(c, not_z);
    }
    case FlowTest::SFT: // S
        return GetSFlag();
    case FlowTest::HS: // C
        return GetCFlag();
    case FlowTest::OFT: // O
        return GetOFlag();
    case FlowTest::FCSM_TR:
        LOG_WARNING(Shader, "(STUBBED) FCSM_TR");
        return Imm1(false);
    // Ignores O, unlike LE: S = 1, Z = 0, O = 1 gives 1 here and 1 ^ 1 = 0 in LE. RGT is the
    // complement of this test.
    case FlowTest::RLE: { // S | Z
        const U1 z{GetZFlag()};
        const U1 s{GetSFlag()};
        return LogicalOr(s, z);
    }
    case FlowTest::RGT: { // !S & !Z
        const U1 not_z{LogicalNot(GetZFlag())};
        const U1 not_s{LogicalNot(GetSFlag())};
        return LogicalAnd(not_s, not_z);
    }
    // Reached by CSM_TA, CSM_TR, CSM_MX, FCSM_TA, FCSM_MX and numbers above 31. Nothing has been
    // appended by then, so the block is unchanged when the exception leaves.
    default:
        throw NotImplementedException("Flow test {}", test);
    }
}

U1 IREmitter::GetFlowTestResult(FlowTest test) {
    return GetFlowTest(test);
}

U1 IREmitter::Condition(IR::Condition cond) {
    const FlowTest flow_test{cond.GetFlowTest()};
    const auto [pred, is_negated]{cond.GetPred()};
    // Constants are not folded, so an AND with the immediate true of test T would stay in the
    // block as a needless instruction. The default condition, T with PT, ends as an immediate and
    // appends nothing.
    if (flow_test == FlowTest::T) {
        return GetPred(pred, is_negated);
    }
    // The flow test is built first because it is the last operand of the AND, the same order as
    // inside the tests. EQ with PT still appends an AND with the immediate true.
    const U1 flow_value{GetFlowTest(flow_test)};
    const U1 pred_value{GetPred(pred, is_negated)};
    return LogicalAnd(pred_value, flow_value);
}

U1 IREmitter::GetZeroFromOp(const Value& op) {
    return Inst<U1>(Opcode::GetZeroFromOp, op);
}

U1 IREmitter::GetSignFromOp(const Value& op) {
    return Inst<U1>(Opcode::GetSignFromOp, op);
}

U1 IREmitter::GetCarryFromOp(const Value& op) {
    return Inst<U1>(Opcode::GetCarryFromOp, op);
}

U1 IREmitter::GetOverflowFromOp(const Value& op) {
    return Inst<U1>(Opcode::GetOverflowFromOp, op);
}

U1 IREmitter::GetSparseFromOp(const Value& op) {
    return Inst<U1>(Opcode::GetSparseFromOp, op);
}

U1 IREmitter::GetInBoundsFromOp(const Value& op) {
    return Inst<U1>(Opcode::GetInBoundsFromOp, op);
}

// The component accessors append a fresh read of the whole vector and then extract from it, so
// asking for X, Y and Z makes three reads. Elements count from 0.
U32 IREmitter::WorkgroupIdX() {
    return U32{CompositeExtract(Inst(Opcode::WorkgroupId), 0)};
}

U32 IREmitter::WorkgroupIdY() {
    return U32{CompositeExtract(Inst(Opcode::WorkgroupId), 1)};
}

U32 IREmitter::WorkgroupIdZ() {
    return U32{CompositeExtract(Inst(Opcode::WorkgroupId), 2)};
}

Value IREmitter::LocalInvocationId() {
    return Inst(Opcode::LocalInvocationId);
}

U32 IREmitter::LocalInvocationIdX() {
    return U32{CompositeExtract(Inst(Opcode::LocalInvocationId), 0)};
}

U32 IREmitter::LocalInvocationIdY() {
    return U32{CompositeExtract(Inst(Opcode::LocalInvocationId), 1)};
}

U32 IREmitter::LocalInvocationIdZ() {
    return U32{CompositeExtract(Inst(Opcode::LocalInvocationId), 2)};
}

U32 IREmitter::InvocationId() {
    return Inst<U32>(Opcode::InvocationId);
}

U32 IREmitter::InvocationInfo() {
    return Inst<U32>(Opcode::InvocationInfo);
}

U32 IREmitter::SampleId() {
    return Inst<U32>(Opcode::SampleId);
}

U1 IREmitter::IsHelperInvocation() {
    return Inst<U1>(Opcode::IsHelperInvocation);
}

F32 IREmitter::YDirection() {
    return Inst<F32>(Opcode::YDirection);
}

F32 IREmitter::ResolutionDownFactor() {
    return Inst<F32>(Opcode::ResolutionDownFactor);
}

// Width and height are elements 0 and 1 of one RenderArea vector; swapping the indices would swap
// the two sizes without a type error.
F32 IREmitter::RenderAreaWidth() {
    return F32{CompositeExtract(Inst(Opcode::RenderArea), 0)};
}

F32 IREmitter::RenderAreaHeight() {
    return F32{CompositeExtract(Inst(Opcode::RenderArea), 1)};
}

U32 IREmitter::SR_WScaleFactorXY() {
    return Inst<U32>(Opcode::SR_WScaleFactorXY);
}

U32 IREmitter::SR_WScaleFactorZ() {
    return Inst<U32>(Opcode::SR_WScaleFactorZ);
}

U32 IREmitter::LaneId() {
    return Inst<U32>(Opcode::LaneId);
}

U1 IREmitter::IsTextureScaled(const U32& index) {
    return Inst<U1>(Opcode::IsTextureScaled, index);
}

U1 IREmitter::IsImageScaled(const U32& index) {
    return Inst<U1>(Opcode::IsImageScaled, index);
}

} // namespace Shader::IR
