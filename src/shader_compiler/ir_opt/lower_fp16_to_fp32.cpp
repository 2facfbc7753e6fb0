// For hosts without 16-bit floats: every half-precision operation works on
// 32-bit floats instead.
#include "shader_compiler/ir_opt/passes.h"

namespace Shader::Optimization {
namespace {
using IR::Opcode;

// Maps a half-precision opcode to its 32-bit counterpart. The caller swaps the opcode and leaves
// the arguments alone, so both names in an entry must take the same operands in the same order.
// The two conversions between F16 and F32 become Identity because both sides are 32-bit floats
// after the pass.
Opcode Replace(Opcode op) {
    switch (op) {
#define SAME_AS(from, to)                                                                          \
    case Opcode::from:                                                                             \
        return Opcode::to;
        // These entries rely on one another: a CompositeConstructF16x2 that feeds PackFloat2x16
        // turns into CompositeConstructF32x2 feeding PackHalf2x16, which takes two 32-bit floats
        // and does the narrowing to half itself.
        SAME_AS(CompositeConstructF16x2, CompositeConstructF32x2)
        SAME_AS(CompositeConstructF16x3, CompositeConstructF32x3)
        SAME_AS(CompositeConstructF16x4, CompositeConstructF32x4)
        SAME_AS(CompositeExtractF16x2, CompositeExtractF32x2)
        SAME_AS(CompositeExtractF16x3, CompositeExtractF32x3)
        SAME_AS(CompositeExtractF16x4, CompositeExtractF32x4)
        SAME_AS(CompositeInsertF16x2, CompositeInsertF32x2)
        SAME_AS(CompositeInsertF16x3, CompositeInsertF32x3)
        SAME_AS(CompositeInsertF16x4, CompositeInsertF32x4)
        SAME_AS(PackFloat2x16, PackHalf2x16)
        SAME_AS(UnpackFloat2x16, UnpackHalf2x16)
        SAME_AS(FPAbs16, FPAbs32)
        SAME_AS(FPAdd16, FPAdd32)
        SAME_AS(FPFma16, FPFma32)
        SAME_AS(FPMul16, FPMul32)
        SAME_AS(FPNeg16, FPNeg32)
        SAME_AS(FPSaturate16, FPSaturate32)
        SAME_AS(FPClamp16, FPClamp32)
        SAME_AS(FPRoundEven16, FPRoundEven32)
        SAME_AS(FPFloor16, FPFloor32)
        SAME_AS(FPCeil16, FPCeil32)
        SAME_AS(FPTrunc16, FPTrunc32)
        SAME_AS(FPOrdEqual16, FPOrdEqual32)
        SAME_AS(FPUnordEqual16, FPUnordEqual32)
        SAME_AS(FPOrdNotEqual16, FPOrdNotEqual32)
        SAME_AS(FPUnordNotEqual16, FPUnordNotEqual32)
        SAME_AS(FPOrdLessThan16, FPOrdLessThan32)
        SAME_AS(FPUnordLessThan16, FPUnordLessThan32)
        SAME_AS(FPOrdGreaterThan16, FPOrdGreaterThan32)
        SAME_AS(FPUnordGreaterThan16, FPUnordGreaterThan32)
        SAME_AS(FPOrdLessThanEqual16, FPOrdLessThanEqual32)
        SAME_AS(FPUnordLessThanEqual16, FPUnordLessThanEqual32)
        SAME_AS(FPOrdGreaterThanEqual16, FPOrdGreaterThanEqual32)
        SAME_AS(FPUnordGreaterThanEqual16, FPUnordGreaterThanEqual32)
        SAME_AS(FPIsNan16, FPIsNan32)
        SAME_AS(GlobalAtomicAddF16x2, GlobalAtomicAddF32x2)
        SAME_AS(GlobalAtomicMinF16x2, GlobalAtomicMinF32x2)
        SAME_AS(GlobalAtomicMaxF16x2, GlobalAtomicMaxF32x2)
        SAME_AS(StorageAtomicAddF16x2, StorageAtomicAddF32x2)
        SAME_AS(StorageAtomicMinF16x2, StorageAtomicMinF32x2)
        SAME_AS(StorageAtomicMaxF16x2, StorageAtomicMaxF32x2)
        SAME_AS(ConvertS16F16, ConvertS16F32)
        SAME_AS(ConvertS32F16, ConvertS32F32)
        SAME_AS(ConvertS64F16, ConvertS64F32)
        SAME_AS(ConvertU16F16, ConvertU16F32)
        SAME_AS(ConvertU32F16, ConvertU32F32)
        SAME_AS(ConvertU64F16, ConvertU64F32)
        SAME_AS(ConvertF16S8, ConvertF32S8)
        SAME_AS(ConvertF16S16, ConvertF32S16)
        SAME_AS(ConvertF16S32, ConvertF32S32)
        SAME_AS(ConvertF16S64, ConvertF32S64)
        SAME_AS(ConvertF16U8, ConvertF32U8)
        SAME_AS(ConvertF16U16, ConvertF32U16)
        SAME_AS(ConvertF16U32, ConvertF32U32)
        SAME_AS(ConvertF16U64, ConvertF32U64)
        SAME_AS(ConvertF16F32, Identity)
        SAME_AS(ConvertF32F16, Identity)
#undef SAME_AS
    default:
        // Opcodes outside the table come back unchanged, so the caller need not filter. No target
        // is also a source in the table, so a second run changes nothing.
        return op;
    }
}
} // namespace

// Each replacement depends on the instruction's own opcode alone, so the order in which blocks are
// visited does not matter.
void LowerFp16ToFp32(IR::Program& program) {
    for (IR::Block* const block : program.blocks) {
        for (IR::Inst& inst : *block) {
            // The instruction is changed in place, so its users keep referring to it. Results are
            // no longer rounded to half between operations: 2048 + 1 gives 2048 in half precision
            // but stays 2049 here until something packs it.
            inst.ReplaceOpcode(Replace(inst.GetOpcode()));
        }
    }
}

} // namespace Shader::Optimization
