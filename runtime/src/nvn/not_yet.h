// The exception of NVN use the layer does not translate: its text names the
// reason, and the draw or dispatch that meets it is skipped.
#pragma once

#include <stdexcept>

namespace rt::nvn {

struct NotYet : std::runtime_error {
    using std::runtime_error::runtime_error;
};

} // namespace rt::nvn
