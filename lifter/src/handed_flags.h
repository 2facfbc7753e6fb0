// The flags a function's calls of itself hand it beside its argument
// registers (handed_flags.cpp): the file pass's side.
#pragma once

#include <cstddef>
#include <string>

namespace kestrune {

// The parameter fa_<address> takes them in, and the word a marked call of
// itself hands (another call, and f_, hand 0: the record holds them).
std::string HandedFlagParameter();
std::string HandedFlagWord();
// How many calls' statements the flag pass marked for the function at
// `address` in its body.
size_t MarkedHandedFlags(const std::string& body, const std::string& address);
// Whether the call of itself at `call` (found after `since`, the end of the
// one before) is one whose statement the body marks right in front of it.
bool HandsFlagsAt(const std::string& body, const std::string& address, size_t call, size_t since);
// The body of the function at `address` that hands them: the calls'
// statements run only for the pair that packs to zero, the callee's stores
// kept.
std::string WithHandedFlags(const std::string& body, const std::string& address);
// The text with every mark left resolved as if nothing were handed: the
// calls' statements as they were, the callee's stores gone.
std::string WithoutHandedFlags(const std::string& text);

}  // namespace kestrune
