// A vector register's copy written as two halves, the low one a value and
// the high one zero, written as one 16-byte store instead.
#pragma once

#include <string>

namespace kestrune {

// The function text with each "_vrN[0]=_t; _vrN[1]=0;" (a scalar load's or
// result's write, `_t` a local) whose copy the next line naming it reads
// whole as "memcpy(_vrN, &((zrv_u64x2){_t, 0}), 16);": the same bytes, but
// the whole read (a run's copy-in, a floating-point word's attempt, a store
// into the record) takes them from the one store in flight, where from two
// it stalls, and the host compiler can keep a copy written and read whole
// in a vector register.
std::string WithWholeCopyStores(const std::string& body);

}  // namespace kestrune
