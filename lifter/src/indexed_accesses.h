// The in-window accesses at a register plus a shifted index, re-spelled so
// that clang reads the index as an address offset.
#pragma once

#include <string>

namespace kestrune {

// The function files' text with each unmasked access (zr_in_load*,
// zr_in_store*, ZR_MEM_IN) whose address reads "(_xN+...<<...)" spelled as
// the register unmasked plus the index added to a byte pointer (zr_ix_*):
// the same host address, which clang then reaches from the register's copy
// with the loop's own counter instead of stepping a pointer for each access.
std::string WithIndexedAccesses(const std::string& functions);

}  // namespace kestrune
