/*
 * Answers group questions about the attribute mask by testing runs of consecutive bit numbers.
 */
#include "shader_compiler/varying_state.h"

namespace Shader {

namespace {
// Both ends are included; a first above last gives false.
bool AnyInRange(const std::bitset<VaryingState::NUM_BITS>& mask, size_t first, size_t last) {
    for (size_t bit = first; bit <= last; ++bit) {
        if (mask.test(bit)) {
            return true;
        }
    }
    return false;
}
} // namespace

bool VaryingState::Generic(size_t index) const {
    // Relies on X, Y, Z and W being numbered consecutively, so first + 3 is W.
    const size_t first{static_cast<size_t>(IR::GenericAttribute(index))};
    return AnyInRange(mask, first, first + 3);
}

bool VaryingState::Legacy() const {
    using IR::Attribute;
    // Covers every attribute numbered between these two ends.
    return AnyInRange(mask, static_cast<size_t>(Attribute::ColorFrontDiffuseR),
                      static_cast<size_t>(Attribute::ColorBackSpecularA)) ||
           mask.test(static_cast<size_t>(Attribute::FogCoordinate)) ||
           AnyInRange(mask, static_cast<size_t>(Attribute::FixedFncTexture0S),
                      static_cast<size_t>(Attribute::FixedFncTexture9Q));
}

} // namespace Shader
