// FCMP, FCMPE, FCCMP, FCCMPE and FCSEL, single and double precision. The
// compares run on the bit patterns (EmitFPCompareFlags) and set NZCV; the
// select copies bits, so NaNs pass through unchanged and no flag is raised.
#include <string>

#include "scalar_fp_groups.h"
#include "translate.h"
#include "translate/fp_exact.h"

namespace zunt::dudori {
namespace {

// Type field (bits 23-22): 0 single, 1 double; half precision and the
// reserved type are not translated here. M (bit 31) and S (bit 29) must be
// clear in every form of this file.
bool ReadPrecision(const Emission& e, bool& is_double) {
  unsigned type = e.Field(22, 2);
  if (type > 1 || e.Bit(31) || e.Bit(29)) return false;
  is_double = type == 1;
  return true;
}

std::string Vreg(unsigned n) { return "c->vreg[" + std::to_string(n) + "]"; }

Outcome RefuseCompare(Emission& e) {
  e.EmitUnhandled();
  return Outcome::kDone;
}

}  // namespace

// Bit 4 selects the signalling compare, bit 3 the compare with +0.0 (Rm is
// then ignored).
Outcome TranslateFpCompare(Emission& e) {
  bool is_double = false;
  if (!ReadPrecision(e, is_double) || e.Field(14, 2) != 0 || e.Field(0, 3) != 0) return RefuseCompare(e);
  std::string b = e.Bit(3) ? std::string() : Vreg(e.Field(16, 5));
  e.EmitLine(EmitFPCompareFlags(is_double, e.Bit(4), Vreg(e.Field(5, 5)), b));
  return Outcome::kDone;
}

// When the condition fails the flags come from the nzcv field and FPSR is
// left alone, whatever the operands hold.
Outcome TranslateFpCondCompare(Emission& e) {
  bool is_double = false;
  if (!ReadPrecision(e, is_double)) return RefuseCompare(e);
  unsigned nzcv = e.Field(0, 4);
  std::string compare =
      EmitFPCompareFlags(is_double, e.Bit(4), Vreg(e.Field(5, 5)), Vreg(e.Field(16, 5)));
  e.EmitLine("{ if " + Cond(e.Field(12, 4)) + " " + compare + " else { c->n=" +
             std::to_string((nzcv >> 3) & 1) + "; c->z=" + std::to_string((nzcv >> 2) & 1) +
             "; c->c=" + std::to_string((nzcv >> 1) & 1) + "; c->v=" + std::to_string(nzcv & 1) +
             "; } }");
  return Outcome::kDone;
}

Outcome TranslateFpCondSelect(Emission& e) {
  bool is_double = false;
  if (!ReadPrecision(e, is_double)) return RefuseCompare(e);
  std::string d = std::to_string(e.Field(0, 5));
  std::string text = "{ uint64_t _r = " + Cond(e.Field(12, 4)) + " ? c->vreg[" +
                     std::to_string(e.Field(5, 5)) + "][0] : c->vreg[" +
                     std::to_string(e.Field(16, 5)) + "][0]; ";
  if (!is_double) text += "_r &= 0xFFFFFFFFULL; ";
  text += "c->vreg[" + d + "][0]=_r; c->vreg[" + d + "][1]=0; }";
  e.EmitLine(text);
  return Outcome::kDone;
}

}  // namespace zunt::dudori
