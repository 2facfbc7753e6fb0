// Backward slicing over instruction words, used to take apart the code
// that computes a jump-table dispatch. Every search is bounded and never
// goes below its lower limit `low`; none follows control flow forward.
#pragma once

#include <cstdint>
#include <optional>

#include "image.h"

namespace kestrune {

// Whether the instruction word may write general register `r`.
bool Defines(uint32_t word, unsigned r);

// The nearest word in [low, before) that defines `r`, looking at most 64
// words back and ignoring control flow.
std::optional<uint64_t> FindDefShort(const Image& image, uint64_t low, uint64_t before,
                                     unsigned r);

// As FindDefShort, but where the word before a position never falls through
// (B, BR, RET) the search continues before the branch that reaches the
// position. At most `max_steps` steps.
std::optional<uint64_t> FindDefLong(const Image& image, uint64_t low, uint64_t before,
                                    unsigned r, unsigned max_steps = 2048);

// The nearest direct branch (not BL) in [max(low, to - 64 KiB), to) whose
// target is `to`, or 0 when there is none.
uint64_t BranchSourceTo(const Image& image, uint64_t low, uint64_t to);

// The constant address that register `r` holds just before `before`, built
// by ADR or ADRP+ADD (possibly through MOV).
std::optional<uint64_t> AddressIn(const Image& image, uint64_t low, uint64_t before, unsigned r);

// The definition an index register comes from, following moves and
// zero or sign extensions; `at` is 0 when no definition was found.
struct IndexRoot {
  unsigned reg = 0;
  uint64_t at = 0;
  bool operator==(const IndexRoot&) const = default;
};

// Follows `r` back from `before`; `mask` is narrowed to the value bits that
// can be set after the extensions passed on the way.
IndexRoot Root(const Image& image, uint64_t low, uint64_t before, unsigned r, uint64_t& mask);

}  // namespace kestrune
