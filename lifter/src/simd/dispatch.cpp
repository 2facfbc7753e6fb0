// Vector instruction dispatch: decodes a word of the floating-point and
// Advanced SIMD data-processing space down to its group and wraps the
// group's statements in one block.
#include "simd/groups.h"
#include "simd/simd.h"

namespace kestrune::simd {
namespace {

unsigned Bits(uint32_t word, unsigned lo, unsigned width) {
  return (word >> lo) & ((1u << width) - 1u);
}

// Bits 28-24 equal 01110: the three-register and two-register groups.
std::string VectorRegisters(uint32_t word) {
  const unsigned q = Bits(word, 30, 1), u = Bits(word, 29, 1), size = Bits(word, 22, 2);
  const unsigned rd = Bits(word, 0, 5), rn = Bits(word, 5, 5), rm = Bits(word, 16, 5);
  if (!Bits(word, 21, 1)) return "";  // table lookups and the rest of that half
  if (Bits(word, 10, 1)) {
    const unsigned opcode = Bits(word, 11, 5);
    return opcode == 3 ? Logic(q, u, size, rd, rn, rm) : ThreeSame(q, u, size, opcode, rd, rn, rm);
  }
  if (Bits(word, 10, 2) == 0) return ThreeDiff(q, u, size, Bits(word, 12, 4), rd, rn, rm);
  if (Bits(word, 17, 4) == 0 && Bits(word, 10, 2) == 2) {
    return TwoMisc(q, u, size, Bits(word, 12, 5), rd, rn);
  }
  if (Bits(word, 17, 4) == 8 && Bits(word, 10, 2) == 2) {
    return AcrossLanes(q, u, size, Bits(word, 12, 5), rd, rn);
  }
  return "";
}

// The statements of a word that is not a scalar floating-point move.
std::string Vector(uint32_t word) {
  if (word >> 31) return "";
  const unsigned q = Bits(word, 30, 1), u = Bits(word, 29, 1);
  const unsigned rd = Bits(word, 0, 5), rn = Bits(word, 5, 5), rm = Bits(word, 16, 5);
  if ((word & 0x9fe08400) == 0x0e000400) {
    return Copy(q, u, Bits(word, 16, 5), Bits(word, 11, 4), rd, rn);
  }
  if ((word & 0xffe0fc00) == 0x5e000400) return ScalarCopy(Bits(word, 16, 5), rd, rn);
  if ((word & 0xdf200400) == 0x5e200400) {  // scalar three same
    return ScalarThreeSame(u, Bits(word, 22, 2), Bits(word, 11, 5), rd, rn, rm);
  }
  if ((word & 0xdf800400) == 0x5f000400) {  // scalar shifts by immediate
    return ScalarShiftImm(u, Bits(word, 16, 7), Bits(word, 11, 5), rd, rn);
  }
  if ((word & 0xbf208c00) == 0x0e000800) {
    return Permute(q, Bits(word, 22, 2), Bits(word, 12, 3), rd, rn, rm);
  }
  if ((word & 0xbfe08400) == 0x2e000000) return Ext(q, Bits(word, 11, 4), rd, rn, rm);
  if ((word & 0x9ff80c00) == 0x0f000400) {
    return ModImm(q, u, Bits(word, 12, 4), Bits(word, 16, 3) << 5 | Bits(word, 5, 5), rd);
  }
  if (Bits(word, 24, 5) == 0x0e) return VectorRegisters(word);
  if ((word & 0x9f000400) == 0x0f000000) {  // a vector by an element
    const unsigned size = Bits(word, 22, 2), h = Bits(word, 11, 1), l = Bits(word, 21, 1), m = Bits(word, 20, 1);
    const unsigned index = size == 1 ? h << 2 | l << 1 | m : h << 1 | l;
    return ByElement(q, u, size, Bits(word, 12, 4), index, rd, rn, size == 1 ? Bits(word, 16, 4) : rm);
  }
  if (Bits(word, 23, 6) == 0x1e) {
    if (!Bits(word, 10, 1) || Bits(word, 19, 4) == 0) return "";
    return ShiftImm(q, u, Bits(word, 16, 7), Bits(word, 11, 5), rd, rn);
  }
  return "";
}

}  // namespace

bool Emit(uint32_t insn, std::string& out) {
  std::string text = ScalarFp(insn);
  if (text.empty()) text = Vector(insn);
  if (text.empty()) return false;
  out += "{ " + text + "}\n";
  return true;
}

}  // namespace kestrune::simd
