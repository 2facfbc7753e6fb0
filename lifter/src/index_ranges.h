// Where a function's accesses lie from an argument's entry value. A
// recursion over an array (`regex`'s matcher walks `nodes[i]` with i a W
// register tested non-negative by the guest itself) reaches its elements at
// `x19 + i * 72` and further offsets: no immediate offset from one base, so
// the stack window's and the entry bases' tests miss them. Followed word by
// word from the entry, each general register is a range of numbers, or an
// entry register's value plus a range; a W register's signed value has a
// range of its own, which TBZ and TBNZ of bit 31 narrow on their ways.
// Calls, system words and anything not followed forget everything.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <vector>

#include "analysis.h"
#include "image.h"

namespace kestrune {

// The accesses based on entry register `reg` at a range of offsets: every
// start address the words in `words` reach lies in [reg + lowest, reg +
// highest] (a pair's second word included).
struct EntryIndexedBase {
  unsigned reg = 0;
  int64_t lowest = 0, highest = 0;
  std::set<uint64_t> words;
};

// The bases of `function` (its words that `reached` marks) with at least one
// access at an offset only a range tells, and a span the window can hold;
// none where a reached word is on no way the pass follows (a jump table's).
std::vector<EntryIndexedBase> EntryIndexedBasesOf(const Image& image, const Function& function,
                                                  const std::vector<bool>& reached);

// A general register's value where a word starts: the image's base plus an
// offset in [lo, hi] (`image`), or a number in [lo, hi].
struct ImageRegisterRange {
  bool image = false;
  int64_t lo = 0, hi = 0;
};
using ImageRegisterRanges = std::array<std::optional<ImageRegisterRange>, 31>;

// The same pass with the image's addresses followed (an ADRP's page, ADD
// immediates and indexes on it) and across SIMD&FP words (each forgets only
// its Rd): for each reached word of `function`, what its registers hold as
// it starts. Empty where a reached word is on no way the pass follows.
std::map<uint64_t, ImageRegisterRanges> ImageRegisterRangesOf(const Image& image, const Function& function,
                                                            const std::vector<bool>& reached);

}  // namespace kestrune
