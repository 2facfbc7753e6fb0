// Pairs of vector words computed as one: a signed 16-bit widening multiply
// (SMULL, SMLAL, SMLSL) of the low halves of two registers next to the same
// word on their high halves, into the same accumulator. Together they add
// a[i] * b[i] + a[i + 4] * b[i + 4] to lane i, which one host multiply-add
// of adjacent 16-bit pairs computes on the sources' lanes interleaved.
#include <string>

#include "simd/simd.h"
#include "simd/text.h"

namespace kestrune::simd {
namespace {

// One signed 16-bit widening multiply word (three registers, different
// arrangements: U clear, size 1).
struct Widening {
  unsigned q, opcode, rd, rn, rm;
};

constexpr unsigned kMultiplyAdd = 8, kMultiplySubtract = 10, kMultiply = 12;

bool DecodeWidening(uint32_t word, Widening& out) {
  if ((word & 0xbfe00c00) != 0x0e600000) return false;
  out = {(word >> 30) & 1, (word >> 12) & 15, word & 31, (word >> 5) & 31, (word >> 16) & 31};
  return out.opcode == kMultiplyAdd || out.opcode == kMultiplySubtract || out.opcode == kMultiply;
}

// The statement that makes r from the sum of both halves' products p, or
// empty where the two words do not combine that way: the second word
// accumulates, the first accumulates the same way or starts from zero.
std::string Combination(const Widening& first, const Widening& second) {
  if (second.opcode == kMultiply) return "";  // the first word's result is dead
  const char* sign = second.opcode == kMultiplyAdd ? " + " : " - ";
  if (first.opcode == kMultiply) return second.opcode == kMultiplyAdd ? "zrv_u32x4 r = p; " : "";
  if (first.opcode != second.opcode) return "";
  return Load("zrv_u32x4", "d", first.rd, 0) + "zrv_u32x4 r = d" + sign + "p; ";
}

}  // namespace

bool EmitPair(uint32_t first_word, uint32_t second_word, std::string& out) {
  Widening first{}, second{};
  if (!DecodeWidening(first_word, first) || !DecodeWidening(second_word, second)) return false;
  // One low half and one high half of the same two sources, which the
  // first word's result must not overwrite.
  const bool same_sources = (first.rn == second.rn && first.rm == second.rm) ||
                            (first.rn == second.rm && first.rm == second.rn);
  if (first.q == second.q || !same_sources || first.rd != second.rd || first.rd == first.rn ||
      first.rd == first.rm)
    return false;
  const std::string result = Combination(first, second);
  if (result.empty()) return false;
  out += "{ " + Load("zrv_s16x8", "a", first.rn, 0) + Load("zrv_s16x8", "b", first.rm, 0) +
         "zrv_u32x4 p = zrv_dot16(a, b); " + result + Store(first.rd, "r", true) + "}\n";
  return true;
}

}  // namespace kestrune::simd
