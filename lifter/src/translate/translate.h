// The instruction translator: one A64 word into C statements over the guest
// register record `GuestContext* c`, and the register, condition and flag
// texts that the function emitter shares with it.
#pragma once

#include <cstdint>
#include <string>

namespace zunt::dudori {

// Process-wide switch for the floating-point texts (native fast path on or
// off). The header writer sets it once before any function is emitted.
extern bool g_emit_fpx;

// Appends the C text of `insn` at image offset `pc` to `out`, one line per
// statement, each indented by four spaces. When `unhandled` is not null it is
// set to false on entry and to true when the word ends as the unhandled line.
// Returns false only when the text ends the block; no form translated here
// does.
bool Translate(uint32_t insn, uint64_t pc, std::string& out, bool* unhandled);

// "c->x[n]" for n below 31, "(uint64_t)0" for the zero register.
std::string Xz(unsigned n);
// "(uint32_t)c->x[n]" for n below 31, "(uint32_t)0" for the zero register.
std::string Wz(unsigned n);
// As Xz, but 31 is the stack pointer "c->x[31]".
std::string Xsp(unsigned n);

// Parenthesised C test of the condition code (0 to 15) over c->n/z/c/v.
std::string Cond(unsigned code);

// The condition code (0 to 13) after an addition (sub false) or subtraction
// (sub true) of 32 or 64 bits, tested on its operands _ka and _kb directly
// rather than on the flags: exactly what Cond gives after SetFlags of those
// operands (a flag-setting AND is an addition of its result and 0).
std::string CondOfOperands(unsigned code, bool sub, bool is64);

// The statements that set N, Z, C and V from the operands a and b and the
// truncated result r of an addition (sub false) or subtraction (sub true):
// assignments of the four flags where the operands are names and either
// the form is 64-bit or it is a flag-setting AND (a = r, b = "0"), else one
// brace block that copies the operands into _fa, _fb and _fr first.
std::string SetFlags(bool sub, const std::string& a, const std::string& b, const std::string& r,
                     bool is64);

// The logical-immediate decoder: the element mask replicated to 32 or 64
// bits. False for the reserved combinations.
bool DecodeBitMasks(unsigned n, unsigned imms, unsigned immr, bool is64, uint64_t& mask);

}  // namespace zunt::dudori
