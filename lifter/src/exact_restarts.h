// A floating-point run whose test fails takes its words one by one, and its
// way joins the kept one behind the run: the host compiler then keeps the
// registers' values from before the run, and both ways' copies, in the same
// places on both, which in a small leaf costs spills and copies on the kept
// way. Where nothing the guest or the runtime can see has happened yet on
// any way to a run's test (no store into memory or the record, no call,
// no exact helper, no label a later word jumps back to), its failure can
// start the function again from its entry in an unchanged copy of its text
// instead, which reads the same record and memory and does what the
// function would have done; the kept way then ends alone.
#pragma once

#include <string>

namespace kestrune {

// The function's text (as the emitter finishes it: "void NAME(GuestContext*
// c) {" ... "}") with the restarts: the copy as `copy_name`, defined in
// front of it, and each run that may restart ending in a call of the copy.
// The text unchanged where no run may.
std::string WithExactRestarts(const std::string& function, const std::string& copy_name);

// Whether a text does something the guest or the runtime could see, or that
// a start again would do twice.
bool SeenByGuest(const std::string& text);

}  // namespace kestrune
