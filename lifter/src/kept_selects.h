// Conditional selects of loaded registers kept as host conditional moves.
#pragma once

#include <string>

namespace kestrune {

// A function's body (register copies in locals) where each CSEL, CSINC,
// CSINV or CSNEG that picks a register a load of its own block wrote takes
// that register through an empty asm first, so that the host compiler
// cannot fold the load into its conditional move.
std::string WithLoadedSelectsInRegisters(const std::string& body);

}  // namespace kestrune
