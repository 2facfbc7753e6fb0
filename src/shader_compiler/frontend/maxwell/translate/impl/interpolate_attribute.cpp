// IPA: reads a fragment input, perspective-corrects it by the interpolation
// the program header gives its generic vector, and applies the multiplier
// and saturation.
#include "shader_compiler/exception.h"
#include "shader_compiler/frontend/maxwell/instruction.h"
#include "shader_compiler/frontend/maxwell/translate/impl/impl.h"

namespace Shader::Maxwell {
namespace {
enum class InterpolationMode : u64 {
    Pass,
    Multiply,
    Constant,
    Sc,
};

// Entries of a generic vector's input map: 0 not read, 2 perspective.
constexpr u32 IMAP_UNUSED{0};
constexpr u32 IMAP_PERSPECTIVE{2};

bool IsLegacyVarying(u64 attribute) {
    return (attribute >= 160 && attribute <= 175) || attribute == 186 ||
           (attribute >= 192 && attribute <= 231);
}

// The first used component of the vector decides, whichever component is
// read; an unused vector is corrected too.
bool GenericIsPerspective(const Environment& env, u64 attribute) {
    const u32 vector{static_cast<u32>(attribute - 32) / 4};
    const u32 byte_index{0x18 + vector};
    const u32 imap{(env.SPH()[byte_index / 4] >> ((byte_index % 4) * 8)) & 0xff};
    for (u32 component = 0; component < 4; ++component) {
        const u32 entry{(imap >> (component * 2)) & 3};
        if (entry != IMAP_UNUSED) {
            return entry == IMAP_PERSPECTIVE;
        }
    }
    return true;
}
} // namespace

void TranslatorVisitor::IPA(u64 insn) {
    const u64 attribute{Bits(insn, 30, 8)};
    const IR::Reg index_reg{Instruction{insn}.SrcReg()};
    const bool indexed{Bits(insn, 38, 1) != 0 && index_reg != IR::RZ};
    IR::F32 value{indexed ? ir.GetAttributeIndexed(X(index_reg))
                          : ir.GetAttribute(static_cast<IR::Attribute>(attribute))};
    const InterpolationMode mode{static_cast<InterpolationMode>(Bits(insn, 54, 2))};
    const bool skip_to_saturate{IsLegacyVarying(attribute) && mode == InterpolationMode::Sc};
    if (!skip_to_saturate) {
        bool perspective{false};
        if (IsLegacyVarying(attribute)) {
            perspective = true;
        } else if (attribute >= 32 && attribute <= 159) {
            // The whole generic range, Generic31Y to Generic31W included.
            perspective = GenericIsPerspective(env, attribute);
        }
        if (perspective) {
            value = ir.FPMul(value, ir.GetAttribute(IR::Attribute::PositionW));
        }
        if (mode == InterpolationMode::Multiply) {
            value = ir.FPMul(value, F(IR::Reg{Bits(insn, 20, 8)}));
        }
    }
    if (Bits(insn, 51, 1) != 0) {
        if (attribute == static_cast<u64>(IR::Attribute::FrontFace)) {
            throw NotImplementedException("IPA.SAT on FrontFace");
        }
        value = ir.FPSaturate(value);
    }
    F(Instruction{insn}.DestReg(), value);
}

} // namespace Shader::Maxwell
