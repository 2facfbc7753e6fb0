// The translation context of one submission, made on the submitting thread:
// the record translators change the submitting queue's render state
// through it.
#pragma once

#include "nvn/render_state.h"

namespace rt::nvn {

struct Translator {
    RenderState& state;
};

} // namespace rt::nvn
