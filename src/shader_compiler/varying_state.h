// A set of attributes, one bit per attribute number. It is sized to hold
// every number the attribute table names (up to DrawID, 258), so recording
// the draw parameters never reaches past its end.
#pragma once

#include <bitset>
#include <cstddef>

#include "shader_compiler/frontend/ir/attribute.h"

namespace Shader {

struct VaryingState {
    static constexpr size_t NUM_BITS{512};
    static_assert(NUM_BITS >= IR::NUM_ATTRIBUTES);

    // Bits past the end are refused by std::bitset (std::out_of_range).
    std::bitset<NUM_BITS> mask{};

    void Set(IR::Attribute attribute, bool state = true) {
        mask.set(static_cast<size_t>(attribute), state);
    }

    [[nodiscard]] bool operator[](IR::Attribute attribute) const {
        return mask.test(static_cast<size_t>(attribute));
    }

    // Any of the X, Y, Z and W components of generic attribute `index` (0..31).
    [[nodiscard]] bool Generic(size_t index) const;

    // Any front or back colour, the fog coordinate or any fixed-function
    // texture coordinate.
    [[nodiscard]] bool Legacy() const;
};

} // namespace Shader
