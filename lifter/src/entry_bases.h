// The base registers of a function that can start again, tested once at its
// entry. In the direct memory mode every access masks its guest address
// (ZR_MEM_AT), two host instructions beside the access and a host register
// for each masked address the compiler keeps. Where a general register that
// the function never writes is the base of its accesses at immediate
// offsets, one test of its entry value tells whether the mask could change
// any of them; where it could not, they add the address to the window's
// base unmasked (ZR_MEM_IN). Where it could (a tagged pointer, an address
// at the window's top), the function starts again in its unchanged copy
// (exact_restarts.h) before anything the guest or the runtime can see.
#pragma once

#include <string>

namespace kestrune {

// The function's text as WithExactRestarts leaves it, with its copy
// `copy_name` in front of it: in the function (not the copy) the accesses
// based on each such register unmasked behind one test of all of them at
// the entry, whose failure calls the copy. The text unchanged where the
// function has no copy or no such register.
std::string WithBasesTestedAtEntry(const std::string& text, const std::string& copy_name);

}  // namespace kestrune
