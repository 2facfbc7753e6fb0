// The flags a function's calls of itself hand it beside its argument
// registers (handed_flags.cpp): the file pass's side.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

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

// A call of another function whose flags one compare's `update` gives:
// its `stores` of them marked for the file's pass that calls that
// function's fa_ body (handed_calls.cpp), which may take the update's
// operands instead, as its calls of itself hand them.
std::string MarkedOtherCall(const std::string& callee, const std::string& update, const std::string& stores);
// Such a mark right in front of the call at `call` (found after `since`),
// where `callee_body`, the callee's fa_ body, takes the same update: the
// text it spans and the statement that replaces it where the call hands
// the packed operands.
struct OtherCallFlags {
  size_t begin = 0, end = 0;
  std::string statement;
};
bool HandsOtherFlagsAt(const std::string& text, const std::string& callee, std::string_view callee_body,
                       size_t call, size_t since, OtherCallFlags& flags);
// The text with every such mark left resolved as its stores.
std::string WithOtherCallStores(const std::string& text);

}  // namespace kestrune
