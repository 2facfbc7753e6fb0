// Advanced SIMD modified immediate: MOVI, MVNI, ORR, BIC and FMOV (vector,
// immediate). The immediate is expanded to its 64-bit pattern here, so the
// text is a plain assignment, OR or AND of each half of the destination.
#include <cstdio>
#include <string>

#include "simd_groups.h"
#include "simd_lanes.h"

namespace zunt::dudori {
namespace {

uint64_t Replicate32(uint64_t value) { return (value & 0xffffffffULL) * 0x0000000100000001ULL; }
uint64_t Replicate16(uint64_t value) { return (value & 0xffffULL) * 0x0001000100010001ULL; }

// Byte i is 0xff when bit i of imm8 is set (MOVI, 64-bit byte mask).
uint64_t ByteMask(unsigned imm8) {
  uint64_t pattern = 0;
  for (unsigned i = 0; i < 8; ++i) {
    if ((imm8 >> i) & 1u) pattern |= 0xffULL << (8 * i);
  }
  return pattern;
}

// a:NOT(b):bb..b:cdefgh in the floating-point layout with `replicas` copies of b.
uint64_t FloatImmediate(unsigned imm8, unsigned replicas, unsigned width) {
  uint64_t a = (imm8 >> 7) & 1u, b = (imm8 >> 6) & 1u, low = imm8 & 0x3fu;
  uint64_t value = a << (width - 1) | (b ^ 1u) << (width - 2);
  for (unsigned i = 0; i < replicas; ++i) value |= b << (width - 3 - i);
  return value | low << (width - 2 - replicas - 6);
}

// The 64-bit pattern of imm8 for cmode and op (MVNI and BIC patterns come
// out inverted).
uint64_t Expand(unsigned imm8, unsigned cmode, bool op) {
  uint64_t pattern;
  switch (cmode >> 1) {
    case 0: case 1: case 2: case 3: pattern = Replicate32(uint64_t{imm8} << (8 * (cmode >> 1))); break;
    case 4: case 5: pattern = Replicate16(uint64_t{imm8} << (8 * ((cmode >> 1) & 1u))); break;
    case 6: pattern = Replicate32((cmode & 1u) ? (uint64_t{imm8} << 16 | 0xffffu) : (uint64_t{imm8} << 8 | 0xffu)); break;
    default:
      if (cmode == 0xe) return op ? ByteMask(imm8) : imm8 * 0x0101010101010101ULL;
      return op ? FloatImmediate(imm8, 8, 64) : Replicate32(FloatImmediate(imm8, 5, 32));
  }
  return op ? ~pattern : pattern;
}

std::string HexConstant(uint64_t value) {
  char text[32];
  std::snprintf(text, sizeof text, "0x%llxULL", static_cast<unsigned long long>(value));
  return text;
}

}  // namespace

Outcome TranslateSimdModifiedImmediate(Emission& e) {
  SimdFields f = ReadSimdFields(e);
  unsigned cmode = e.Field(12, 4);
  bool op = f.u;
  // FMOV (double) exists only with Q set; o2 selects the half-precision FMOV.
  if (e.Bit(11) || (op && cmode == 0xf && !f.q)) return Outcome::kDeclined;
  unsigned imm8 = e.Field(16, 3) << 5 | e.Field(5, 5);
  std::string constant = HexConstant(Expand(imm8, cmode, op));
  bool modifies = cmode < 0xc && (cmode & 1u);
  std::string operation = !modifies ? "=" : op ? "&=" : "|=";
  e.EmitLine(VHalf(f.rd, 0) + operation + constant + "; " + VHalf(f.rd, 1) +
             (f.q ? operation + constant : std::string("=0")) + ";");
  return Outcome::kDone;
}

}  // namespace zunt::dudori
