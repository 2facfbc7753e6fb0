// The square root of the scalar FSQRT and the vector FSQRT: one lane frame
// with one to four lanes, and the exact digit-by-digit root in integers.
#pragma once

#include <string>

#include "group.h"

namespace zunt::dudori {

// The root of a positive, finite, non-zero `_a` into `_v`, rounded by
// `_mode` (IXC when inexact). Reads `_f`, `_hidden`, `_frac`, `_exp` and
// `_bias` of the enclosing lane frame.
std::string FPSquareRootText();

// FSQRT over `lanes` lanes (1 for the scalar form) of V<n> into V<d>: the
// NaN prologue, zero, negative and infinite inputs, then the root; lanes the
// loop does not write are zero. `m` (bits 20-16 of the word) is loaded as
// the frame's second source and never used.
void EmitFPSquareRoot(Emission& e, bool is_double, unsigned n, unsigned m, unsigned d,
                      unsigned lanes);

}  // namespace zunt::dudori
