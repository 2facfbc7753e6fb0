// Which functions may write memory: those whose words store, that call a
// helper or the runtime, or whose direct calls and tail calls reach one
// that does. A caller's frame holds across a call of any other function,
// so a register saved there before the call still holds its start value
// after it.
#pragma once

#include <cstdint>
#include <map>

#include "register_liveness.h"

namespace kestrune {

// Sets each summary's stores_memory from the flows (their own words') and
// the calls between them: the largest set of functions that call none but
// each other and store nothing.
void SolveMemoryStores(const std::map<uint64_t, RegisterFlow>& functions, RegisterSummaries& summaries);

}  // namespace kestrune
