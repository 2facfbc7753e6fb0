// Two passes of a single-precision vector run as one pass on 8-lane
// vectors, where the host has 256-bit vectors (PairedPasses).
#pragma once

#include <string>

namespace kestrune {

// The block text (its lines, without its braces) that computes the passes
// `first` and `second` (the first's text with its locals renamed and its
// stepped registers a step on, minimum starts included) and their stores
// behind the test, `first_behind` and `second_behind`, on 8-lane vectors:
// the first pass in the low lanes, the second in the high ones, one minimum
// for both and one test, which leaves by `leave` where it fails. "" where a
// statement is not one of a 4-lane single-precision sum, difference or
// product tested on values, its loads, register reads and copies and its
// stores, or the test is not the vector minimum's alone.
std::string WidePasses(const std::string& first, const std::string& second, const std::string& first_behind,
                       const std::string& second_behind, const std::string& test, const std::string& leave);

}  // namespace kestrune
