// MUFU: cosine, sine, base-2 exponent and logarithm, reciprocal, reciprocal
// square root and square root of single-precision A.
#include "shader_compiler/exception.h"
#include "shader_compiler/frontend/maxwell/instruction.h"
#include "shader_compiler/frontend/maxwell/translate/impl/impl.h"

namespace Shader::Maxwell {
namespace {
// The order is the encoding: MUFU casts the four-bit field at bit 20 straight to this type, so Cos
// is 0 and Sqrt is 8. Inserting or moving an entry changes which operation an instruction decodes
// to.
enum class Operation : u64 {
    Cos,
    Sin,
    Ex2,
    Lg2,
    Rcp,
    Rsq,
    Rcp64H,
    Rsq64H,
    Sqrt,
};

IR::F32 Apply(IR::IREmitter& ir, Operation operation, const IR::F32& value) {
    switch (operation) {
    case Operation::Cos:
        return ir.FPCos(value);
    case Operation::Sin:
        return ir.FPSin(value);
    case Operation::Ex2:
        return ir.FPExp2(value);
    case Operation::Lg2:
        return ir.FPLog2(value);
    case Operation::Rcp:
        return ir.FPRecip(value);
    case Operation::Rsq:
        return ir.FPRecipSqrt(value);
    case Operation::Rcp64H:
        throw NotImplementedException("MUFU.RCP64H");
    case Operation::Rsq64H:
        throw NotImplementedException("MUFU.RSQ64H");
    case Operation::Sqrt:
        return ir.FPSqrt(value);
    }
    // Reached by field values 9 to 15, which the cast lets through although no enumerator has
    // them.
    throw NotImplementedException("Invalid MUFU operation {}", static_cast<u64>(operation));
}
} // namespace

void TranslatorVisitor::MUFU(u64 insn) {
    // The modifiers act on the operand before the operation, so a square root with the abs bit set
    // works on the magnitude of A.
    const IR::F32 op_a{
        ir.FPAbsNeg(F(Instruction{insn}.SrcReg()), Bits(insn, 46, 1) != 0, Bits(insn, 48, 1) != 0)};
    IR::F32 value{Apply(ir, static_cast<Operation>(Bits(insn, 20, 4)), op_a)};
    // Saturation clamps the result of the operation, not its operand.
    if (Bits(insn, 50, 1) != 0) {
        value = ir.FPSaturate(value);
    }
    F(Instruction{insn}.DestReg(), value);
}

} // namespace Shader::Maxwell
