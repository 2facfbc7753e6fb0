// Doubles known at lift time as whole multiples of a power of two within a
// range: an integer's conversion, a constant, and the products, sums and
// differences of such values. Where every such result is a double itself
// (at most 53 significant bits, no overflow, its last bit not below the
// least subnormal), each word computes it exactly: it rounds nothing and,
// with FPCR at its default, raises no FPSR flag (an exact tiny result
// raises no underflow there). A floating-point run of such words then needs
// FPCR at its default alone, whatever FPSR.IXC holds, and no test of its
// values (emit_fp_runs.cpp).
#pragma once

#include <array>
#include <cstdint>
#include <optional>

namespace kestrune {

// A double known to be k * 2^exponent for a whole k in [low, high].
struct DoubleGrid {
  int64_t low = 0, high = 0;
  int exponent = 0;
};

// FMOV of an immediate into a D register.
inline bool IsFmovDoubleImmediate(uint32_t w) { return (w & 0xffe01fe0u) == 0x1e601000u; }

inline bool operator==(const DoubleGrid& a, const DoubleGrid& b) {
  return a.low == b.low && a.high == b.high && a.exponent == b.exponent;
}

// What SIMD&FP registers are known to hold: bit n of `grids` where Vn's low
// double lies on grid[n], bit n of `integers` where Vn's low 64 bits, as an
// unsigned integer, lie below 2^integer_bits[n].
struct KnownDoubleGrids {
  uint32_t grids = 0;
  std::array<DoubleGrid, 32> grid{};
  uint32_t integers = 0;
  std::array<uint8_t, 32> integer_bits{};
};

// The grid of a finite double's bits (its significand at its last bit);
// none for an infinity or a NaN.
std::optional<DoubleGrid> GridOfDouble(uint64_t bits);
// Whether every value on the grid is a double.
bool GridHoldsDoubles(const DoubleGrid& grid);

// What the word `w` leaves in Vd that is known, from what the registers
// held in front of it (`general`: the X register Rn's value, where known):
// FMOV of an immediate or of an X register, USHR of a scalar, SCVTF and
// UCVTF of a small integer in a D register, FMOV, FABS and FNEG of a known
// value, and with `arithmetic` the exact scalar double FMUL, FADD and FSUB
// of known values. `exact` tells whether the word is one of those with an
// exact result. Only the arithmetic depends on FPCR (FZ flushes a tiny
// result), so only a run, whose gate asks FPCR at its default, follows it.
struct DoubleGridFact {
  std::optional<DoubleGrid> grid;
  unsigned integer_bits = 0;  // 0: no small integer
  bool exact = false;
};
DoubleGridFact DoubleGridOfWord(uint32_t w, const KnownDoubleGrids& known, std::optional<uint64_t> general,
                                bool arithmetic);

// Whether the word may leave a fact without knowing any (a constant, a
// small integer), so that a function without one needs no solving.
bool StartsDoubleGrid(uint32_t w);

// Applies a word's fact to Vd, after forgetting the registers `written`
// (bit n: Vn) that the word may write.
void StepDoubleGrids(KnownDoubleGrids& known, uint32_t w, uint32_t written, const DoubleGridFact& fact);

// Keeps in `into` only what `way` knows the same; whether `into` changed.
bool MeetDoubleGrids(KnownDoubleGrids& into, const KnownDoubleGrids& way);

// The proof that every native attempt of a floating-point run computes an
// exact result, followed word by word from what the registers held where
// the run starts.
class ExactDoubleRun {
 public:
  explicit ExactDoubleRun(const KnownDoubleGrids& known) : known_(known) {}
  // A word with a native attempt: the proof holds on only where its result
  // is exact.
  void Attempt(uint32_t w);
  // A word of the run without an attempt (an access, a vector word) that
  // may write the vector registers `written` (bit n: Vn).
  void Other(uint32_t w, uint32_t written);
  bool Exact() const { return exact_; }

 private:
  KnownDoubleGrids known_;
  bool exact_ = true;
};

}  // namespace kestrune
