// The registers a function reloads from the stack slot it saved their start
// value in, and the stack pointer brought back to its start: such a reload
// gives the copy the value the record still holds, so it leaves the copy
// clean and its return need not store it.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <utility>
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
//
// Where `guard` is given, a store at an immediate offset from a register
// (not sp) whose copy still holds its start value leaves the slots known:
// it reaches one only if that register points into the frame, which one
// test at the entry tells (SlotGuardTest). The restores behind such a store
// go to `guard`, which they hold only where the test finds no
// such store reaching a restored slot.
struct SlotGuard {
  std::map<int, std::pair<int64_t, int64_t>> stores;  // base register: [from, to) of its start value
  int64_t slots_from = 0, slots_to = 0;                // the restored slots, from the start's sp
  std::vector<RegisterMask> restores;                  // per node, those behind such a store
};
// Whether the word neither writes memory nor leaves the function: a load,
// a data-processing word or a branch within it (not a call, a RET, a
// system word or anything else).
bool WritesNoMemory(uint32_t word);

std::vector<RegisterMask> StackRestores(const std::vector<RegisterNode>& nodes, const std::vector<uint32_t>& words,
                                        const std::vector<bool>& single, const std::vector<RegisterMask>& allowed,
                                        const RegisterSummaries& summaries, SlotGuard* guard = nullptr);

// The entry's test, true where a store the guard lets by may reach a
// restored slot ("" where it lets none by): its addresses and the slots'
// compared as the window masks them, on the record's entry values.
std::string SlotGuardTest(const SlotGuard& guard);

// A word's text on the copies with its loads of the registers in `restores`
// reading the record instead of the stack slot: both hold the start value
// there, and the record is one load where the slot is a masked guest
// access. A pair is read so only where both its registers are restored.
// Those in `guarded` read the record only where the entry's test (`_zg`)
// holds no store reaching a slot; otherwise they load the slot and write the
// record with it, so the copy leaves as the record holds it either way.
std::string RestoredFromRecord(const std::string& text, RegisterMask restores, RegisterMask guarded = 0);

}  // namespace kestrune
