// Doubles on known grids, and the proof that a run's words are exact
// (double_grids.h).
#include "double_grids.h"

#include <algorithm>
#include <bit>
#include <cstdlib>

#include "a64.h"
#include "simd/groups.h"

namespace kestrune {
namespace {

// The widest significand a double holds, the least subnormal's exponent and
// the exponent that a value stays below (2^1023, under the largest double).
constexpr int64_t kGridSignificandLimit = int64_t{1} << 53;
constexpr int kGridLeastExponent = -1074;
constexpr int kGridTopExponent = 1023;

bool GridIsZero(const DoubleGrid& g) { return g.low == 0 && g.high == 0; }

// k * 2^shift, or none where it overflows.
std::optional<int64_t> GridShifted(int64_t k, int shift) {
  if (k == 0) return 0;
  if (shift >= 62) return std::nullopt;
  int64_t out = 0;
  if (__builtin_mul_overflow(k, int64_t{1} << shift, &out)) return std::nullopt;
  return out;
}

std::optional<DoubleGrid> GridChecked(const DoubleGrid& g) {
  if (GridHoldsDoubles(g)) return g;
  return std::nullopt;
}

std::optional<DoubleGrid> GridProductOf(const DoubleGrid& a, const DoubleGrid& b) {
  if (GridIsZero(a) || GridIsZero(b)) return DoubleGrid{};
  int64_t ends[4];
  if (__builtin_mul_overflow(a.low, b.low, &ends[0]) || __builtin_mul_overflow(a.low, b.high, &ends[1]) ||
      __builtin_mul_overflow(a.high, b.low, &ends[2]) || __builtin_mul_overflow(a.high, b.high, &ends[3]))
    return std::nullopt;
  return GridChecked({*std::min_element(ends, ends + 4), *std::max_element(ends, ends + 4), a.exponent + b.exponent});
}

std::optional<DoubleGrid> GridNegated(const DoubleGrid& g) { return DoubleGrid{-g.high, -g.low, g.exponent}; }

std::optional<DoubleGrid> GridSumOf(const DoubleGrid& a, const DoubleGrid& b, bool difference) {
  const DoubleGrid c = difference ? *GridNegated(b) : b;
  if (GridIsZero(c)) return a;
  if (GridIsZero(a)) return c;
  const int exponent = std::min(a.exponent, c.exponent);
  const auto al = GridShifted(a.low, a.exponent - exponent), ah = GridShifted(a.high, a.exponent - exponent);
  const auto cl = GridShifted(c.low, c.exponent - exponent), ch = GridShifted(c.high, c.exponent - exponent);
  if (!al || !ah || !cl || !ch) return std::nullopt;
  DoubleGrid sum{0, 0, exponent};
  if (__builtin_add_overflow(*al, *cl, &sum.low) || __builtin_add_overflow(*ah, *ch, &sum.high)) return std::nullopt;
  return GridChecked(sum);
}

std::optional<DoubleGrid> GridAbsolute(const DoubleGrid& g) {
  if (g.low >= 0) return g;
  if (g.high <= 0) return GridNegated(g);
  return DoubleGrid{0, std::max(-g.low, g.high), g.exponent};
}

// The encodings the facts come from (all scalar, double precision).
bool IsGridFmovFromX(uint32_t w) { return (w & 0xfffffc00u) == 0x9e670000u; }
bool IsGridUshr64(uint32_t w) { return (w & 0xffc0fc00u) == 0x7f400400u; }
// SCVTF and UCVTF of a D register's integer into a double.
bool IsGridVectorConversion(uint32_t w) { return (w & 0xdffffc00u) == 0x5e61d800u; }
// FMUL (0), FADD (2) and FSUB (3).
bool IsGridArithmetic(uint32_t w) {
  const uint32_t op = w >> 12 & 0xfu;
  return (w & 0xffe00c00u) == 0x1e600800u && (op == 0 || op == 2 || op == 3);
}
// FMOV (0), FABS (1) and FNEG (2) of a register.
bool IsGridMove(uint32_t w) { return (w & 0xffe07c00u) == 0x1e604000u && (w >> 15 & 0x3fu) <= 2; }

std::optional<DoubleGrid> GridOfRegister(const KnownDoubleGrids& known, unsigned r) {
  if (!(known.grids >> r & 1u)) return std::nullopt;
  return known.grid[r];
}

}  // namespace

std::optional<DoubleGrid> GridOfDouble(uint64_t bits) {
  const unsigned biased = bits >> 52 & 0x7ffu;
  if (biased == 0x7ffu) return std::nullopt;
  uint64_t significand = bits & ((uint64_t{1} << 52) - 1);
  int exponent = kGridLeastExponent;
  if (biased != 0) {
    significand |= uint64_t{1} << 52;
    exponent = static_cast<int>(biased) - 1075;
  }
  if (significand == 0) return DoubleGrid{};
  for (; !(significand & 1u); significand >>= 1) ++exponent;
  const int64_t k = bits >> 63 ? -static_cast<int64_t>(significand) : static_cast<int64_t>(significand);
  return DoubleGrid{k, k, exponent};
}

bool GridHoldsDoubles(const DoubleGrid& g) {
  if (g.low > g.high) return false;
  if (GridIsZero(g)) return true;
  if (g.low < -kGridSignificandLimit || g.high > kGridSignificandLimit) return false;
  const uint64_t widest = static_cast<uint64_t>(std::max(std::llabs(g.low), std::llabs(g.high)));
  return g.exponent >= kGridLeastExponent && static_cast<int>(std::bit_width(widest)) + g.exponent <= kGridTopExponent;
}

DoubleGridFact DoubleGridOfWord(uint32_t w, const KnownDoubleGrids& known, std::optional<uint64_t> general,
                                bool arithmetic) {
  DoubleGridFact fact;
  const unsigned n = a64::Rn(w), m = a64::Rm(w);
  if (IsFmovDoubleImmediate(w)) fact.grid = GridOfDouble(simd::ExpandFpImm(w >> 13 & 0xff, true));
  if (IsGridFmovFromX(w) && n == 31) fact.grid = DoubleGrid{};
  if (IsGridFmovFromX(w) && n != 31 && general) fact.grid = GridOfDouble(*general);
  if (IsGridUshr64(w)) fact.integer_bits = 64 - (128 - (w >> 16 & 0x7fu));
  if (IsGridVectorConversion(w) && (known.integers >> n & 1u) && known.integer_bits[n] <= 53) {
    fact.grid = DoubleGrid{0, (int64_t{1} << known.integer_bits[n]) - 1, 0};
    fact.exact = true;
  }
  const auto a = GridOfRegister(known, n), b = GridOfRegister(known, m);
  if (arithmetic && IsGridArithmetic(w) && a && b) {
    const uint32_t op = w >> 12 & 0xfu;
    fact.grid = op == 0 ? GridProductOf(*a, *b) : GridSumOf(*a, *b, op == 3);
    fact.exact = fact.grid.has_value();
  }
  if (IsGridMove(w) && a) {
    const uint32_t op = w >> 15 & 0x3fu;
    fact.grid = op == 0 ? a : op == 1 ? GridAbsolute(*a) : GridNegated(*a);
    fact.exact = true;
  }
  return fact;
}

bool StartsDoubleGrid(uint32_t w) { return IsFmovDoubleImmediate(w) || IsGridFmovFromX(w) || IsGridUshr64(w); }

void StepDoubleGrids(KnownDoubleGrids& known, uint32_t w, uint32_t written, const DoubleGridFact& fact) {
  known.grids &= ~written;
  known.integers &= ~written;
  const unsigned d = a64::Rd(w);
  if (!(written >> d & 1u)) return;
  if (fact.grid) {
    known.grids |= 1u << d;
    known.grid[d] = *fact.grid;
  }
  if (fact.integer_bits != 0) {
    known.integers |= 1u << d;
    known.integer_bits[d] = static_cast<uint8_t>(fact.integer_bits);
  }
}

bool MeetDoubleGrids(KnownDoubleGrids& into, const KnownDoubleGrids& way) {
  const uint32_t grids = into.grids, integers = into.integers;
  bool widened = false;
  for (unsigned r = 0; r < 32; ++r) {
    if ((into.grids >> r & 1u) && (!(way.grids >> r & 1u) || !(way.grid[r] == into.grid[r])))
      into.grids &= ~(1u << r);
    if (!(into.integers >> r & 1u)) continue;
    if (!(way.integers >> r & 1u))
      into.integers &= ~(1u << r);
    else if (way.integer_bits[r] > into.integer_bits[r]) {
      into.integer_bits[r] = way.integer_bits[r];
      widened = true;
    }
  }
  return widened || into.grids != grids || into.integers != integers;
}

void ExactDoubleRun::Attempt(uint32_t w) {
  const DoubleGridFact fact = DoubleGridOfWord(w, known_, std::nullopt, true);
  exact_ = exact_ && fact.exact;
  StepDoubleGrids(known_, w, 1u << a64::Rd(w), fact);
}

void ExactDoubleRun::Other(uint32_t w, uint32_t written) {
  StepDoubleGrids(known_, w, written, DoubleGridOfWord(w, known_, std::nullopt, true));
}

}  // namespace kestrune
