// Texts of "zr_mem.h", which puts guest memory access inline into the
// generated function files.
#pragma once

#include <string>

namespace kestrune {

// Direct variant: the whole guest address space is one host range at a fixed
// address, so an access is a masked add and needs no test.
const std::string& DirectMemHeader();
// Page-table variant: plain memory pages are resolved inline through the
// host memory bridge; everything else goes to the runtime's helpers.
const std::string& PageTableMemHeader();
// The direct variant's accesses as each function file spells them: the same
// addresses, with the window's base in a register.
const std::string& DirectMemWindowText();

}  // namespace kestrune
