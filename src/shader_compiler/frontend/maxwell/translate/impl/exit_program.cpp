// EXIT: a fragment program writes its outputs from consecutive registers as
// the program header's output map gives them.
#include "shader_compiler/frontend/maxwell/translate/impl/impl.h"
#include "shader_compiler/stage.h"

namespace Shader::Maxwell {
namespace {
// Header bytes 0x48 (four enable bits per render target) and 0x4C (bit 0:
// sample mask, bit 1: depth).
constexpr size_t OMAP_TARGETS_WORD{0x48 / 4};
constexpr size_t OMAP_FLAGS_WORD{0x4c / 4};

void ExitFragment(TranslatorVisitor& v) {
    const u32 target_mask{v.env.SPH()[OMAP_TARGETS_WORD]};
    const u32 flags{v.env.SPH()[OMAP_FLAGS_WORD]};
    IR::Reg src_reg{0};
    for (u32 target = 0; target < 8; ++target) {
        const u32 mask{(target_mask >> (target * 4)) & 0xf};
        for (u32 component = 0; component < 4 && mask != 0; ++component) {
            if (((mask >> component) & 1) != 0) {
                v.ir.SetFragColor(target, component, v.F(src_reg));
            }
            src_reg = src_reg + 1;
        }
    }
    if ((flags & 1) != 0) {
        v.ir.SetSampleMask(v.X(src_reg));
    }
    if ((flags & 2) != 0) {
        // Depth follows the sample mask's slot whether or not it is written.
        v.ir.SetFragDepth(v.F(src_reg + 1));
    }
}
} // namespace

void TranslatorVisitor::EXIT(u64) {
    if (env.ShaderStage() == Stage::Fragment) {
        ExitFragment(*this);
    }
}

} // namespace Shader::Maxwell
