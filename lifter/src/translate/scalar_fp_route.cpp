// The scalar floating-point group: every word the dispatch chain sends to it
// goes to the handler of its encoding class (bits 21 and 15-10).
#include "scalar_fp_groups.h"

namespace zunt::dudori {

Outcome RouteScalarFp(Emission& e) {
  if (!e.Bit(21)) return TranslateFpFixedConversion(e);
  switch (e.Field(10, 2)) {
    case 1: return TranslateFpCondCompare(e);
    case 3: return TranslateFpCondSelect(e);
    case 2: return TranslateScalarFp(e);  // two-source arithmetic
    default: break;
  }
  if (e.Field(10, 6) == 0) return TranslateFpIntegerConversion(e);
  if (e.Field(10, 4) == 0x8) return TranslateFpCompare(e);
  if (e.Field(10, 5) == 0x10 && e.Field(15, 6) >= 4) return TranslateFpPrecisionOrRound(e);
  // FMOV, FABS, FNEG, FSQRT, FMOV (immediate) and the unallocated rest.
  return TranslateScalarFp(e);
}

}  // namespace zunt::dudori
