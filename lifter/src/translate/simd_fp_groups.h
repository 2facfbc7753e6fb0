// Group handlers of the Advanced SIMD floating-point translations. Every lane
// is computed by the exact texts of fp_exact.h, so lane results, NaNs and
// FPSR flags are the guest's whatever the host's floating-point state.
#pragma once

#include <string>

#include "group.h"

namespace zunt::dudori {

// Three-same floating point, vector and scalar: FADD, FSUB, FADDP, FABD,
// FMUL, FDIV, FMLA, FMLS, the minimum and maximum forms and their pairwise
// variants, the register compares, FACGE, FACGT, FRECPS and FRSQRTS.
Outcome TranslateSimdThreeSameFp(Emission& e);
// The scalar pairwise forms (FADDP, FMAXP, ...) and the reductions across
// lanes (FMAXV, FMINV, FMAXNMV, FMINNMV).
Outcome TranslateSimdPairwiseOrAcrossFp(Emission& e);
// FMLA, FMLS and FMUL by element, vector and scalar.
Outcome TranslateSimdByElementFp(Emission& e);

// Two-register miscellaneous floating point, vector and scalar: sign
// operations, FSQRT, FRINT*, compares with zero, conversions, precision
// changes and the estimates.
Outcome TranslateSimdTwoRegFp(Emission& e);
// FRECPE and FRSQRTE, vector and scalar.
Outcome TranslateSimdFpEstimate(Emission& e);
// FCVTZS, FCVTZU, SCVTF, UCVTF with fraction bits (shift by immediate).
Outcome TranslateSimdShiftFixedPoint(Emission& e);

// What differs between single and double lanes in the texts.
struct SimdFpFormat {
  bool is_double;
  unsigned bytes;         // S
  const char* type;       // T
  const char* sign;       // SIGN
  const char* exp;        // EXP
  const char* frac;       // FRAC
  const char* quiet;      // QUIET
};

const SimdFpFormat& SimdFpFormatOf(bool is_double);

}  // namespace zunt::dudori
