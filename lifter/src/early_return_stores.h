// A return's unconditional stores of general copies, moved up to behind
// the last line of the return's straight run that may change each copy.
#pragma once

#include <string>

namespace kestrune {

// `before` is the function's text up to a return placed once, `stores` what
// that return stores ("XS(3)XS(4) if (...) { ... }"). Where the return runs
// whenever its line does, each leading XS(n) moves up to behind the last
// line in front of it that may change the copy or names its record entry,
// or that ends the straight run (a label, a jump, a call, the runtime): the
// record then holds from there on the value the return would store, and
// the host compiler need not keep the copy alive to the return. Returns the
// stores left for the return itself.
std::string StoreReturnCopiesEarly(std::string& before, const std::string& stores);

}  // namespace kestrune
