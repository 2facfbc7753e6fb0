// A direct call's loads of what the callee wrote, moved behind its resume
// checks (reloads_behind_checks.cpp).
#pragma once

#include <string>

namespace kestrune {

// The function file's text with the loads `XL(n)VL(n)FL(k)` behind each
// direct call in a stack window's copies (of a function other than the one
// they stand in) moved behind the checks that leave where the callee did
// not come back as called: in the window copy `if (c->x[31] != _x31) goto
// ZM_n;` and `if (c->pc != R) return;`, in the masked copy the landing
// `ZM_n:; XL(31)` and the same pc check. Those ways read none of the loaded
// copies, so the loads run only where the caller goes on, and the host
// compiler may sink each to its first use.
std::string WithReloadsBehindChecks(const std::string& functions);

}  // namespace kestrune
