// The direct calls that hand a function its argument registers as host
// arguments (handed_arguments.cpp): the register pass's side.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "register_liveness.h"

namespace kestrune {

// Marks every function that a direct call or tail call of the flows
// reaches (RegisterSummary::called_directly).
void SolveDirectCalls(const std::map<uint64_t, RegisterFlow>& flows, RegisterSummaries& summaries);
// The function's calls of itself read the handed copies (their arguments).
void MarkHandedCalls(std::vector<RegisterNode>& nodes, uint64_t start, RegisterMask handed);
// The summaries with the function's own reads less the handed registers:
// its calls of itself need not store them.
RegisterSummaries WithoutHandedReads(const RegisterSummaries& summaries, uint64_t start, RegisterMask handed);
// The copies' declaration (RegisterLocals, the handed copies declared
// unloaded) with the handed copies starting as the arguments.
std::string WithHandedInitials(std::string declaration, RegisterMask handed);
// The head of fa_<address>: the record, the handed registers and, where it
// `takes_flags`, the flags' word (handed_flags.cpp); its definition and the
// prototypes of its calls from elsewhere (handed_calls.cpp) share it.
std::string HandedSignature(const std::string& address, RegisterMask handed, bool takes_flags);
// The registers such a head takes, read from its text in [from, line_end).
RegisterMask HandedParameters(const std::string& text, size_t from, size_t line_end);

}  // namespace kestrune
