// Loads and stores of whole vector registers as one 16-byte host access, and
// of one lane of a register through a copy of the whole register.
// The translator moves a Q register through the pair functions, as two
// 8-byte halves; a later 16-byte read of the register then waits for both
// stores (no store forwarding). With guest memory reached inline (direct or
// page-table) the emitter writes one 16-byte copy instead; through the
// runtime's helpers alone the text stays as it is.
#pragma once

#include <cstdint>
#include <string>

namespace kestrune {

enum class InlineMemory { kNone, kDirect, kPageTable };

// The text with every pair access of one whole vector register
// (dudori_ldp64(c,A,&c->vreg[t][0],&c->vreg[t][1]) and the dudori_stp64
// form) made one 16-byte access.
std::string WholeVectorAccesses(const std::string& text, InlineMemory memory);

// LD1 and ST1 of one to four whole registers (Q set, no offset or
// post-indexed): one 16-byte access per register; with host `vectors` also
// LD2 to LD4 and ST2 to ST4 of whole registers, their lanes moved by host
// vector shuffles. False, and `out` untouched, for every other word and
// without inline memory.
bool WholeVectorStructure(uint32_t word, InlineMemory memory, bool vectors, std::string& out);

// LD1 and ST1 of one lane and LD1R (no offset or post-indexed), as host
// vector code: the lane read from or written into one 16-byte copy of the
// register, the replicated element as a vector, so that a register a
// function keeps in a local stays one host vector. False, and `out`
// untouched, for every other word.
bool VectorLaneStructure(uint32_t word, std::string& out);

}  // namespace kestrune
