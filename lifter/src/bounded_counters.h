// Loops whose counter steps up by one to an equality exit. gcc counts
// `while (i < n && ...)` as `cmp x6, x9; b.eq out` with `add x6, x6, #1` in
// the body: the counter never passes the bound, so where the loop starts its
// value lies below the bound's, if it did on entry. This is the loops'
// shape alone; what the counter and the bound hold is the range pass's.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <vector>

#include "image.h"

namespace kestrune {

// Each reached word's ways on inside its function.
using WordSuccessors = std::map<uint64_t, std::vector<uint64_t>>;

// Every way from `head` back to it passes `exit` (a B.EQ out or a B.NE
// back, right behind CMP of `counter` and `bound`, entered from that CMP
// alone) on its unequal way; no word of `body` (the words on the ways from
// `head` to `exit`) but `head` is entered from elsewhere; and no such way
// runs `step` (ADD counter, counter, #1) more than once.
struct CountedUpLoop {
  uint64_t head = 0, exit = 0, step = 0;
  unsigned counter = 0, bound = 0;
  std::set<uint64_t> body;
};

// The loops of the function entered at `start`, by its words' ways on.
// Whether anything else in a body writes the counter or the bound is not
// looked at here.
std::vector<CountedUpLoop> CountedUpLoopsOf(const Image& image, uint64_t start, const WordSuccessors& successors);

// The words entered only by falling through from the word in front of them.
std::set<uint64_t> EnteredOnlyFromAbove(uint64_t start, const WordSuccessors& successors);

}  // namespace kestrune
