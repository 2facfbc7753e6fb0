// SUATOM and SURED: surface atomics with and without a result.
#include "shader_compiler/exception.h"
#include "shader_compiler/frontend/maxwell/instruction.h"
#include "shader_compiler/frontend/maxwell/translate/impl/atomic_operation.h"
#include "shader_compiler/frontend/maxwell/translate/impl/texture_common.h"

namespace Shader::Maxwell {
namespace {
// Performs an atomic operation on a surface texel. The two public methods decode their different
// bit layouts into this common description, after which one routine validates it, builds
// coordinates and handle, and dispatches on the operation. The only difference in outcome is
// whether the resulting value is written to a register.
struct SurfaceAtomic {
    IR::Reg dest;
    IR::Reg operand;
    IR::Reg coords;
    u64 op;
    u64 clamp;
    u64 size;
    u64 type;
    bool bound;
    bool write_result;
};

IR::Value ApplyAtomicOp(IR::IREmitter& ir, const IR::Value& handle, const IR::Value& coords,
                        const IR::U32& value, u64 op, bool is_signed, IR::TextureInstInfo info) {
    switch (static_cast<AtomOp>(op)) {
    case AtomOp::ADD:
        return ir.ImageAtomicIAdd(handle, coords, value, info);
    case AtomOp::MIN:
        // Signedness is passed on only for MIN and MAX, where it changes the outcome: 0xffffffff
        // is the largest unsigned value but -1 when signed.
        return ir.ImageAtomicIMin(handle, coords, value, is_signed, info);
    case AtomOp::MAX:
        return ir.ImageAtomicIMax(handle, coords, value, is_signed, info);
    case AtomOp::INC:
        return ir.ImageAtomicInc(handle, coords, value, info);
    case AtomOp::DEC:
        return ir.ImageAtomicDec(handle, coords, value, info);
    case AtomOp::AND:
        return ir.ImageAtomicAnd(handle, coords, value, info);
    case AtomOp::OR:
        return ir.ImageAtomicOr(handle, coords, value, info);
    case AtomOp::XOR:
        return ir.ImageAtomicXor(handle, coords, value, info);
    case AtomOp::EXCH:
        return ir.ImageAtomicExchange(handle, coords, value, info);
    }
    // Reached for any operation code without a case above, as the cast from the raw field does not
    // check it.
    throw NotImplementedException("Atomic Operation {}", op);
}

void ImageAtomOp(TranslatorVisitor& v, u64 insn, const SurfaceAtomic& atom) {
    // Clamp and size are checked before any IR is emitted for the instruction; only clamp mode 0
    // is accepted.
    if (atom.clamp != 0) {
        throw NotImplementedException("Clamp {}", atom.clamp);
    }
    bool is_signed{};
    switch (atom.size) {
    case 0: // U32
    case 6: // the 32-bit form of the 64-bit size codes
        is_signed = false;
        break;
    case 1: // S32
        is_signed = true;
        break;
    default:
        throw NotImplementedException("Size {}", atom.size);
    }
    IR::TextureInstInfo info{};
    info.texture_type = static_cast<u32>(SurfaceTextureType(atom.type));
    // The format stays R32_UINT for signed operands too; is_signed alone carries the difference.
    info.storage_format = static_cast<u32>(ImageFormat::R32_UINT);
    const IR::Value coords{MakeSurfaceCoords(v, atom.coords, atom.type)};
    const IR::Value handle{SurfaceHandle(v, insn, atom.bound)};
    // Read before the destination is written, so the operand and destination may be the same
    // register.
    const IR::U32 value{v.X(atom.operand)};
    const IR::Value result{ApplyAtomicOp(v.ir, handle, coords, value, atom.op, is_signed, info)};
    // SURED emits the same atomic but drops its value; the surface is still updated.
    if (atom.write_result) {
        v.X(atom.dest, IR::U32{result});
    }
}
} // namespace

// Bit 54 is inverted here: 0 means bound. SURED uses bit 51 with the opposite sense, so the two
// decoders cannot share that line.
void TranslatorVisitor::SUATOM(u64 insn) {
    ImageAtomOp(*this, insn,
                SurfaceAtomic{
                    .dest = IR::Reg{Bits(insn, 0, 8)},
                    .operand = IR::Reg{Bits(insn, 20, 8)},
                    .coords = IR::Reg{Bits(insn, 8, 8)},
                    .op = Bits(insn, 29, 4),
                    .clamp = Bits(insn, 49, 2),
                    .size = Bits(insn, 51, 3),
                    .type = Bits(insn, 33, 3),
                    .bound = Bits(insn, 54, 1) == 0,
                    .write_result = true,
                });
}

// Bits 0 to 7 name the operand, where SUATOM has its destination, and bits 20 to 22 hold the size.
// The operation field is three bits wide instead of four, so codes above 7 cannot be encoded. RZ
// only fills the unused destination.
void TranslatorVisitor::SURED(u64 insn) {
    ImageAtomOp(*this, insn,
                SurfaceAtomic{
                    .dest = IR::RZ,
                    .operand = IR::Reg{Bits(insn, 0, 8)},
                    .coords = IR::Reg{Bits(insn, 8, 8)},
                    .op = Bits(insn, 24, 3),
                    .clamp = Bits(insn, 49, 2),
                    .size = Bits(insn, 20, 3),
                    .type = Bits(insn, 33, 3),
                    .bound = Bits(insn, 51, 1) != 0,
                    .write_result = false,
                });
}

} // namespace Shader::Maxwell
