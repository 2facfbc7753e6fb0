// Binding counters that one pipeline's stages share: the back end numbers
// every resource of a program from next_binding and counts the rescaling
// bits of textures and storage images, so successive stages translated with
// the same record get disjoint bindings and consecutive bits.
#pragma once

#include "common/common_types.h"

namespace Shader::Backend {

struct Bindings {
    u32 next_binding{};
    // Per-kind counters, preset by callers; the SPIR-V back end leaves them.
    u32 next_uniform_buffer{};
    u32 next_storage_buffer{};
    u32 next_texture{};
    u32 next_image{};
    u32 next_texture_scale_bit{};
    u32 next_image_scale_bit{};
};

}  // namespace Shader::Backend
