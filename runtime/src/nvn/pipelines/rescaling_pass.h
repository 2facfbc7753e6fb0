// The layer's resolution rescaling pass: texel fetches, image reads, size
// queries, fragment positions and point sizes of a translated program
// follow the per-draw rescaling data, and each stage's share of its bits.
#pragma once

#include <cstdint>

#include "shader_compiler/backend/bindings.h"
#include "shader_compiler/frontend/ir/program.h"
#include "shader_compiler/stage.h"

namespace rt::nvn {

// A stage's texture slot k follows texture-mask bit texture_base + k for
// k < texture_count; images the same over the image mask.
struct RescaleRange {
    uint32_t texture_base;
    uint32_t texture_count;
    uint32_t image_base;
    uint32_t image_count;
};

// RT_NVN_RESCALE_PASS, read once: off when it begins with "0".
bool RescalingPassOn();
RescaleRange RescaleRangeOf(Shader::Stage stage);
// The stage's start bits in the back end's counters (0 for fragment and
// compute).
void SetRescaleBase(Shader::Backend::Bindings& bindings, Shader::Stage stage);
// Rewrites the program in place; nothing when the pass is off.
void RescalingPass(Shader::IR::Program& program);

} // namespace rt::nvn
