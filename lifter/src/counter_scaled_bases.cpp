#include "counter_scaled_bases.h"

#include "a64.h"

namespace kestrune {

namespace {

// The last word in [from, at) that is `fits` with Rd == reg and that no
// later word before `at` overwrites; 0 for none.
uint64_t ScaledBaseWriter(const Image& image, uint64_t from, uint64_t at, unsigned reg,
                          const std::function<bool(uint32_t)>& fits,
                          const std::function<bool(uint64_t, uint64_t, unsigned)>& written_between) {
  for (uint64_t q = at; q > from;) {
    q -= 4;
    const uint32_t w = image.Word(q);
    if (fits(w) && a64::Rd(w) == reg) return written_between(q, at, reg) ? 0 : q;
  }
  return 0;
}

// ADD Xd, Xn, Xm, LSL #s (64-bit, shifted register, LSL).
bool IsScaledAdd(uint32_t w) { return (w & 0xffe00000) == 0x8b000000; }

// LSL Xd, Xn, #s (UBFM Xd, Xn, #(64 - s) % 64, #63 - s) for s up to 4; the
// shift, or -1.
int ScaledLslShift(uint32_t w) {
  if ((w & 0xffc00000) != 0xd3400000) return -1;
  const unsigned immr = a64::Bits(w, 16, 6), imms = a64::Bits(w, 10, 6);
  const unsigned s = 63 - imms;
  return s <= 4 && immr == (64 - s) % 64 ? static_cast<int>(s) : -1;
}

}  // namespace

std::optional<CounterScaledBase> CounterScaledBaseOf(
    const Image& image, uint64_t from, uint64_t at, unsigned reg, unsigned counter,
    const std::function<bool(unsigned)>& invariant,
    const std::function<bool(uint64_t, uint64_t, unsigned)>& written_between) {
  if (reg == 31 || reg == counter) return std::nullopt;
  const uint64_t add = ScaledBaseWriter(image, from, at, reg, IsScaledAdd, written_between);
  if (add == 0) return std::nullopt;
  const uint32_t w = image.Word(add);
  const unsigned n = a64::Rn(w), m = a64::Rm(w), s = a64::Bits(w, 10, 6);
  if (n == 31 || m == 31 || s > 4) return std::nullopt;
  if (m == counter && invariant(n)) return CounterScaledBase{n, s};
  if (s != 0) return std::nullopt;
  // An unshifted sum of the invariant register and a shifted copy of the
  // counter, either way round.
  for (const auto& [addend, scaled] : {std::pair{n, m}, std::pair{m, n}}) {
    if (!invariant(addend) || scaled == counter) continue;
    const uint64_t lsl = ScaledBaseWriter(
        image, from, add, scaled, [](uint32_t v) { return ScaledLslShift(v) >= 0; }, written_between);
    if (lsl != 0 && a64::Rn(image.Word(lsl)) == counter)
      return CounterScaledBase{addend, static_cast<unsigned>(ScaledLslShift(image.Word(lsl)))};
  }
  return std::nullopt;
}

}  // namespace kestrune
