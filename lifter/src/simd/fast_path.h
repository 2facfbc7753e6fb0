// The native floating-point fast path's part of "zr_simd.h".
#pragma once

namespace kestrune::simd {

// The C text between "#ifdef DUDORI_FPX_FPCR_MASK" and its "#endif": the
// operation numbers, gate macros, NaN tests, floating-point vector types and
// the zrv_fpx_ functions. Ends with a newline.
const char* FastPathHeaderSection();

}  // namespace kestrune::simd
