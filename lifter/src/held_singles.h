// Scalar single results of kept floating-point runs held as floats.
#pragma once

#include <cstddef>
#include <string>

namespace kestrune {

// A function's body (its statements from `from` on, register copies in
// locals) where each kept run hands the scalar single results it stores
// whole on as float locals ("_hfN", lanes 1 to 3 zero), the whole copy
// rebuilt in front of every other read of it. The body as it was where
// its text takes a form the pass does not know.
std::string WithRunSinglesHeld(const std::string& body, size_t from);

}  // namespace kestrune
