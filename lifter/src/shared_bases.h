// A loop's heap pointer, tested where it changes. In the direct memory mode
// every access masks its guest address (ZR_MEM_AT). A loop that walks
// pointers loaded from memory (a list's `next`, a tree's children) has no
// value of such a pointer that one test on entry could hold for every pass,
// but each pass reads one node's fields at immediate offsets from one value:
// one test of that value, where the loop is entered and behind each word
// that writes it, tells whether the mask could change any of those
// addresses. The loop runs in two copies: the words as before, whose labels
// go on in the second copy where the test holds, and the second, with those
// accesses unmasked (ZR_MEM_IN), which goes on in the first behind a write
// whose test fails (a tagged pointer, one at the window's top). Both compute
// the same registers, flags and memory.
#pragma once

#include <string>

namespace kestrune {

// The function text (its lifted C) with each such loop written so: inner
// loops first, the register that is the base of most of a loop's masked
// addresses, none where nothing qualifies.
std::string WithSharedBasesTested(const std::string& text);

}  // namespace kestrune
