// The emitter's view of switchable mods: each mod's writes at linked-image
// offsets, and the code words the mods replace.
#pragma once

#include <cstdint>
#include <vector>

#include "emit.h"
#include "image.h"
#include "patch.h"

namespace kestrune {

// Appends every mod write to the `writes` of its mod in `options.mods` (at
// `bases[module]` + offset) and fills `options.modded_words` with each
// code word a mod changes. `image` is the image that will be emitted.
void FillModOptions(const std::vector<ModWrite>& writes, const Image& image,
                    const std::vector<uint64_t>& bases, EmitOptions& options);

}  // namespace kestrune
