// Scalar floating-point compares, selects and conversions, and the precision
// conversion and rounding-to-integral templates that the vector forms reuse.
// The arithmetic forms of the same encoding space are in scalar_fp_arith.cpp;
// RouteScalarFp hands every word of the scalar floating-point group to the
// handler of its encoding class.
#pragma once

#include <string>

#include "group.h"

namespace zunt::dudori {

// The handler of the scalar floating-point group of the dispatch chain.
Outcome RouteScalarFp(Emission& e);

// FCMP, FCMPE (register and zero), FCCMP, FCCMPE and FCSEL.
Outcome TranslateFpCompare(Emission& e);
Outcome TranslateFpCondCompare(Emission& e);
Outcome TranslateFpCondSelect(Emission& e);

// Conversions between floating point and integers (FCVT[NPMZA][SU], SCVTF,
// UCVTF), FMOV between general and floating-point registers, and the
// fixed-point conversions.
Outcome TranslateFpIntegerConversion(Emission& e);
Outcome TranslateFpFixedConversion(Emission& e);

// One-source opcodes 4 and up: FCVT between precisions and FRINT*.
Outcome TranslateFpPrecisionOrRound(Emission& e);

// The interchange formats a conversion reads or writes.
enum class FpFormatKind { kHalf, kSingle, kDouble };

// Where a conversion or rounding template reads and writes its lanes: the
// number of lanes, and the first source and destination element.
struct FpLaneShape {
  unsigned lanes;
  unsigned source_offset;
  unsigned dest_offset;
};

// The conversion template: every lane of V<n> in format `from` converted to
// `to` by FPCR (RMode, FZ, DN, AHP) into V<d>; elements not written are zero.
void EmitFPConvertPrecision(Emission& e, FpFormatKind from, FpFormatKind to, unsigned n, unsigned d,
                            const FpLaneShape& shape);

// The rounding mode of a FRINT form: a fixed mode 0 to 4 (4 = to nearest with
// ties away) or the mode of FPCR.
inline constexpr int kFpcrRounding = -1;

// The rounding template: every lane rounded to an integral value in `mode`;
// `exact` (FRINTX) raises IXC when the value changes.
void EmitFPRoundIntegral(Emission& e, bool is_double, int mode, bool exact, unsigned n, unsigned d,
                         unsigned lanes);

}  // namespace zunt::dudori
