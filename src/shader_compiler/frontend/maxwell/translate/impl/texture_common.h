// Pieces shared by the texture instructions: the Maxwell texture type, the
// coordinate vectors, operand-register cursors, component write-back, the
// sparse-residency predicate and the compact forms' masks and half packing.
#pragma once

#include <functional>
#include <initializer_list>
#include <vector>

#include "common/common_types.h"
#include "shader_compiler/frontend/ir/ir_emitter.h"
#include "shader_compiler/frontend/ir/modifiers.h"
#include "shader_compiler/frontend/maxwell/translate/impl/impl.h"

namespace Shader::Maxwell {

// The 3-bit texture type of TEX, TLD4, TXD, TLD and TMML.
enum class MaxwellTextureType : u64 {
    _1D,
    ARRAY_1D,
    _2D,
    ARRAY_2D,
    _3D,
    ARRAY_3D,
    CUBE,
    ARRAY_CUBE,
};

// Throws "3D array texture type" for the one type the host has no match for.
[[nodiscard]] TextureType GetTextureType(MaxwellTextureType type);

[[nodiscard]] inline bool IsCube(MaxwellTextureType type) noexcept {
    return type == MaxwellTextureType::CUBE || type == MaxwellTextureType::ARRAY_CUBE;
}

// One value when a single element is given, else their CompositeConstruct.
[[nodiscard]] IR::Value MakeVector(IR::IREmitter& ir, const std::vector<IR::Value>& elements);

// The float array layer: the register's low 16 bits as an unsigned number.
// `masked` first keeps only bits 0-15 (TEXS, TXD); TEX and TLD4 convert the
// register as read.
[[nodiscard]] IR::F32 FloatLayer(TranslatorVisitor& v, IR::Reg reg, bool masked);
// The integer array layer of fetches and surfaces: bits 0-15 of the register.
[[nodiscard]] IR::U32 IntegerLayer(TranslatorVisitor& v, IR::Reg reg);

// Coordinates of TEX, TLD4 (float) and TLD (integer) from Ra by texture type;
// the layer is the last element.
[[nodiscard]] IR::Value MakeCoords(TranslatorVisitor& v, IR::Reg reg, MaxwellTextureType type,
                                   bool integer);

// Operand registers read one after another from a first register.
class RegCursor {
public:
    explicit RegCursor(IR::Reg first_) : first{first_} {}
    [[nodiscard]] IR::Reg Take() {
        return first + taken++;
    }

private:
    IR::Reg first;
    int taken{0};
};

// Signed offsets of `bits` bits at the given positions of one register, as a
// scalar (one position) or a vector.
[[nodiscard]] IR::Value MakeOffsets(TranslatorVisitor& v, IR::Reg reg, u32 bits,
                                    std::initializer_list<u32> positions);

// The AOFFI offsets of one register by texture type: one, two or three
// signed fields of `bits` bits, `stride` bits apart; cube types throw
// "Illegal offset on CUBE sample".
[[nodiscard]] IR::Value MakeTypedOffsets(TranslatorVisitor& v, IR::Reg reg, MaxwellTextureType type,
                                         u32 bits, u32 stride);

// Throws "Unaligned source register {}" for an odd register other than RZ.
void CheckAlignedRegister(IR::Reg reg);

// Writes component k (mask bit k) of a vector result to consecutive registers
// from `dest`, advancing after every write; `as_float` writes with F.
void WriteMaskedComponents(TranslatorVisitor& v, IR::Reg dest, u32 mask, const IR::Value& result,
                           bool as_float);

// With a predicate other than PT: it becomes true when the access touched
// non-resident memory.
void WriteSparsePredicate(TranslatorVisitor& v, u64 predicate, const IR::Value& result);

// The compact forms' component masks: RG_LUT when the second destination is
// RZ, else RGBA_LUT ("Illegal RGBA encoding {}" above index 4).
[[nodiscard]] u32 CompactComponentMask(u64 mask_index, bool two_destinations);

// Write-back of TEXS and TLDS: the components the mask index (bits 50-52)
// enables go, as floats (bit 59 set), to Rd_a, Rd_a + 1, Rd_b, Rd_b + 1, or
// packed in pairs of halves to Rd_a and Rd_b. Each component is read by
// `component` only when it is written.
void WriteCompactResult(TranslatorVisitor& v, u64 insn,
                        const std::function<IR::F32(u32)>& component);

// PackHalf2x16 of (low, high).
[[nodiscard]] IR::U32 PackHalves(IR::IREmitter& ir, const IR::F32& low, const IR::F32& high);

// Component k of a vector result as F32.
[[nodiscard]] IR::F32 ComponentOf(IR::IREmitter& ir, const IR::Value& result, u32 k);

// The bound handle: the constant-buffer offset field (bits 36-48) in bytes.
[[nodiscard]] IR::U32 BoundHandle(IR::IREmitter& ir, u64 insn);

// Surfaces: the 3-bit surface type ("Invalid type {}" above 5), its
// integer coordinates from Ra with the layer last, and the handle: the offset
// field in bytes when bound, else the register at bits 39-46.
[[nodiscard]] TextureType SurfaceTextureType(u64 type);
[[nodiscard]] IR::Value MakeSurfaceCoords(TranslatorVisitor& v, IR::Reg reg, u64 type);
[[nodiscard]] IR::Value SurfaceHandle(TranslatorVisitor& v, u64 insn, bool bound);

} // namespace Shader::Maxwell
