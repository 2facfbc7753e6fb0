// Group handlers of the Advanced SIMD integer translations: three-same,
// shifts by immediate, modified immediates, two-register miscellaneous and
// across-lanes forms. Each writes one statement line over c->vreg (and
// c->fpsr's saturation flag), refuses the arrangements the architecture
// reserves and declines the words of other groups that its tests also match.
#pragma once

#include "group.h"

namespace zunt::dudori {

// Integer three-same, vector and scalar: arithmetic, logic, compares,
// pairwise, saturating arithmetic and shifts by register.
Outcome TranslateSimdThreeSameInteger(Emission& e);
// The last three-same test: the integer opcodes here, the floating-point
// ones to their own group.
Outcome TranslateSimdThreeSame(Emission& e);

// Shift by immediate: same-width and truncating narrowing shifts, the
// saturating narrowing shifts and the widening shifts.
Outcome TranslateSimdShiftSameWidth(Emission& e);
Outcome TranslateSimdShiftNarrowSaturating(Emission& e);
Outcome TranslateSimdShiftWidening(Emission& e);

// MOVI, MVNI, ORR, BIC and FMOV (vector, immediate).
Outcome TranslateSimdModifiedImmediate(Emission& e);

// Integer two-register miscellaneous, vector and scalar; the floating-point
// opcodes of the class go to their own group.
Outcome TranslateSimdTwoRegInteger(Emission& e);

// Integer reductions across lanes and the scalar ADDP.
Outcome TranslateSimdAcrossLanesInteger(Emission& e);
Outcome TranslateSimdScalarPairwiseInteger(Emission& e);

}  // namespace zunt::dudori
