// Scalar floating-point words that only move bits: FMOV, FABS and FNEG
// between vector registers, FMOV immediate, FCSEL and the FMOV forms between
// general and vector registers. Plain 64-bit integer C, no rounding.
#include <string>

#include "simd/groups.h"
#include "simd/text.h"

namespace kestrune::simd {
namespace {

// One scalar word's fields and the texts every template uses.
struct Scalar {
  explicit Scalar(uint32_t word)
      : word(word),
        rd(word & 31),
        rn((word >> 5) & 31),
        rm((word >> 16) & 31),
        ftype((word >> 22) & 3),
        d1(Reg(rd) + "[1]"),
        mask(ftype == 0 ? " & 0xFFFFFFFFULL" : ""),
        sign(ftype == 0 ? "0x80000000ULL" : "0x8000000000000000ULL") {}

  uint32_t word;
  unsigned rd, rn, rm, ftype;
  std::string d1, mask, sign;
};

// The register written whole with the value in its low 64 bits, in one
// 16-byte store: two 8-byte stores of a register that a 16-byte load reads
// next cannot be forwarded to it, and the load waits for both to retire.
std::string WriteLow(const Scalar& s, const std::string& value) {
  return "memcpy(" + Reg(s.rd) + ", &((zrv_u64x2){" + value + ", 0}), 16); ";
}

// The condition test over the flag bytes of the register record.
std::string Cond(unsigned cond) {
  static const char* const base[8] = {
      "c->z", "c->c", "c->n", "c->v", "(c->c && !c->z)", "(c->n == c->v)",
      "(!c->z && c->n == c->v)", "1",
  };
  std::string text = base[cond >> 1];
  return (cond & 1) && cond != 15 ? "!" + text : text;
}

std::string OneSource(const Scalar& s) {
  const unsigned opcode = (s.word >> 15) & 63;
  std::string value;
  if (opcode == 0) {
    value = "a";  // FMOV
  } else if (opcode == 1) {
    value = "a & ~" + s.sign;  // FABS
  } else if (opcode == 2) {
    value = "a ^ " + s.sign;  // FNEG
  } else {
    return "";  // conversions, rounding, square root
  }
  return "uint64_t a = " + Reg(s.rn) + "[0]" + s.mask + "; " + WriteLow(s, value);
}

std::string Immediate(const Scalar& s) {
  uint64_t value = ExpandFpImm((s.word >> 13) & 0xFF, s.ftype == 1);
  return WriteLow(s, std::to_string(value) + "ULL");
}

std::string Select(const Scalar& s) {
  return "uint64_t r = " + Cond((s.word >> 12) & 15) + " ? " + Reg(s.rn) + "[0] : " + Reg(s.rm) +
         "[0]; " + WriteLow(s, "r" + s.mask);
}

// FMOV between a general register and S, D or the upper half of V.
std::string GeneralMove(const Scalar& s) {
  const unsigned opcode = (s.word >> 16) & 7, rmode = (s.word >> 19) & 3, sf = s.word >> 31;
  if (opcode != 6 && opcode != 7) return "";  // the conversions
  const bool to_general = opcode == 6;
  const std::string gpr = Gpr(s.rn);
  const std::string target = "c->x[" + std::to_string(s.rd) + "] = ";
  std::string source;
  if (sf == 0 && s.ftype == 0 && rmode == 0) {  // Wd <-> Sn
    if (!to_general) return "uint64_t v = " + gpr + " & 0xFFFFFFFFULL; " + WriteLow(s, "v");
    source = Reg(s.rn) + "[0] & 0xFFFFFFFFULL";
  } else if (sf == 1 && s.ftype == 1 && rmode == 0) {  // Xd <-> Dn
    if (!to_general) return "uint64_t v = " + gpr + "; " + WriteLow(s, "v");
    source = Reg(s.rn) + "[0]";
  } else if (sf == 1 && s.ftype == 2 && rmode == 1) {  // Xd <-> Vn.D[1]
    if (!to_general) return s.d1 + " = " + gpr + "; ";
    source = Reg(s.rn) + "[1]";
  } else {
    return "";
  }
  return s.rd == 31 ? "(void)0; " : target + source + "; ";
}

}  // namespace

std::string ScalarFp(uint32_t word) {
  const Scalar s(word);
  const bool half_or_unallocated = (word >> 23) & 1;
  if ((word & 0xff207c00) == 0x1e204000) return half_or_unallocated ? "" : OneSource(s);
  if ((word & 0xff201fe0) == 0x1e201000) return half_or_unallocated ? "" : Immediate(s);
  if ((word & 0xff200c00) == 0x1e200c00) return half_or_unallocated ? "" : Select(s);
  if ((word & 0x7f20fc00) == 0x1e200000) return GeneralMove(s);
  return "";
}

}  // namespace kestrune::simd
