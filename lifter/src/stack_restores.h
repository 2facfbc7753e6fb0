// The registers a function reloads from the stack slot it saved their start
// value in, and the stack pointer brought back to its start: such a reload
// gives the copy the value the record still holds, so it leaves the copy
// clean and its return need not store it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "register_liveness.h"

namespace kestrune {

// Per node, the registers that the word of its text restores: a 64-bit
// load from a stack slot (at a known offset from the start's stack pointer)
// that every path reaches with the register's start value stored there and
// neither the slot nor the record's register changed since, or the stack
// pointer's write that brings it back to its start value while the record
// still holds that. Anything else that may write memory, a call, a helper,
// a text on the record or a stack pointer of unknown offset ends what is
// known, but a direct call of a lifted function, which changes only what
// its callee's summary says it may write (and any memory). `words[i]`: node
// i's word; `single[i]`: whether node i is that one word alone. Only node
// i's registers in `allowed[i]` count as restored.
std::vector<RegisterMask> StackRestores(const std::vector<RegisterNode>& nodes, const std::vector<uint32_t>& words,
                                        const std::vector<bool>& single, const std::vector<RegisterMask>& allowed,
                                        const RegisterSummaries& summaries);

// A word's text on the copies with its loads of the registers in `restores`
// reading the record instead of the stack slot: both hold the start value
// there, and the record is one load where the slot is a masked guest
// access. A pair is read so only where both its registers are restored.
std::string RestoredFromRecord(const std::string& text, RegisterMask restores);

}  // namespace kestrune
