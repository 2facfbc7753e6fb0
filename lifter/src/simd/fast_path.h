// The native floating-point fast path's part of "zr_simd.h".
#pragma once

#include <cstdint>
#include <string>

namespace kestrune::simd {

// The C text between "#ifdef DUDORI_FPX_FPCR_MASK" and its "#endif": the
// operation numbers, gate macros, NaN tests, floating-point vector types and
// the zrv_fpx_ functions. Ends with a newline.
const char* FastPathHeaderSection();

// The native attempt of the word, a call of a zrv_fpx_ function whose first
// argument (the gate state) is the character \x01, and whose registers are
// given whole as "c->vreg[N]"; "" when the word has none. FCMP's only tests
// whether the word's text may set the flags itself.
std::string NativeCall(uint32_t word);

}  // namespace kestrune::simd
