/*
 * Splits a generic patch slot into its vector and component by removing the six tessellation level
 * slots and dividing by four.
 */
#include "shader_compiler/exception.h"
#include "shader_compiler/frontend/ir/patch.h"

namespace Shader::IR {

bool IsGeneric(Patch patch) noexcept {
    return patch >= Patch::Component0 && patch <= Patch::Component119;
}

u32 GenericPatchIndex(Patch patch) {
    if (!IsGeneric(patch)) {
        throw InvalidArgument("Patch {} is not generic", patch);
    }
    // Slot 13 is 7 past the base: vector 1 here, component 3 below.
    return static_cast<u32>((static_cast<u64>(patch) - 6) / 4);
}

u32 GenericPatchElement(Patch patch) {
    if (!IsGeneric(patch)) {
        throw InvalidArgument("Patch {} is not generic", patch);
    }
    return static_cast<u32>((static_cast<u64>(patch) - 6) % 4);
}

} // namespace Shader::IR
