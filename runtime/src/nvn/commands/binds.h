// Bind records (vertex layout, programs, state objects, stencil values,
// polygon offset, handles and buffers) and their translation into the
// queue's render state.
#pragma once

#include <cstdint>

#include "nvn/objects/cmdbuf.h"
#include "nvn/commands/translator.h"

namespace rt::nvn {

// Applies a bind record (ops 18 to 25) to the translator's render state;
// false, touching nothing, for any other op.
bool TranslateBindRecord(Translator& translator, Op op, const uint8_t* payload, uint32_t length);

} // namespace rt::nvn
