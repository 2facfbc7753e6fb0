// A counted loop's access based on a register that the pass sets to an
// invariant register plus the counter shifted left (`lsl x2, x6, #2; add
// x3, x9, x2; ldur w7, [x3, #-4]`: a table walked by the count itself).
#pragma once

#include <cstdint>
#include <functional>
#include <optional>

#include "image.h"

namespace kestrune {

struct CounterScaledBase {
  unsigned base = 0;   // the invariant register
  unsigned shift = 0;  // the counter's shift, at most 4
};

// How register `reg` reaches the access at `at`: set from the words in
// [`from`, `at`) to an invariant register plus `counter` shifted left, by
// ADD Xd, Xn, Xcounter, LSL #s, or by ADD Xd, Xn, Xt behind LSL Xt,
// Xcounter, #s, with no word between writing Xd or Xt. `written_between(a,
// b, r)` tells whether a word strictly between a and b writes r.
std::optional<CounterScaledBase> CounterScaledBaseOf(
    const Image& image, uint64_t from, uint64_t at, unsigned reg, unsigned counter,
    const std::function<bool(unsigned)>& invariant,
    const std::function<bool(uint64_t, uint64_t, unsigned)>& written_between);

}  // namespace kestrune
