// The instruction groups of the host-vector emitter. Each returns the
// statements of one instruction without the surrounding braces, or the empty
// string when it does not cover the encoding (reserved ones included), which
// leaves the word to the instruction translator.
#pragma once

#include <cstdint>
#include <string>

namespace kestrune::simd {

// Copies and permutes.
std::string Copy(unsigned q, unsigned op, unsigned imm5, unsigned imm4, unsigned rd, unsigned rn);
std::string ScalarCopy(unsigned imm5, unsigned rd, unsigned rn);
std::string Permute(unsigned q, unsigned size, unsigned opcode, unsigned rd, unsigned rn,
                    unsigned rm);
std::string Ext(unsigned q, unsigned imm4, unsigned rd, unsigned rn, unsigned rm);
// Element reversal inside containers of 16, 32 or 64 bits.
std::string Rev(unsigned q, unsigned size, unsigned container_bits, unsigned rd, unsigned rn);

// Three registers and modified immediates.
std::string ThreeSame(unsigned q, unsigned u, unsigned size, unsigned opcode, unsigned rd,
                      unsigned rn, unsigned rm);
// The scalar (D register) forms of ADD, SUB and the integer compares.
std::string ScalarThreeSame(unsigned u, unsigned size, unsigned opcode, unsigned rd, unsigned rn, unsigned rm);
std::string Logic(unsigned q, unsigned u, unsigned size, unsigned rd, unsigned rn, unsigned rm);
std::string ThreeDiff(unsigned q, unsigned u, unsigned size, unsigned opcode, unsigned rd,
                      unsigned rn, unsigned rm);
std::string ModImm(unsigned q, unsigned op, unsigned cmode, unsigned imm8, unsigned rd);
// The floating-point constant of an 8-bit immediate as single-precision bits
// (in the low 32 bits) or double-precision bits.
uint64_t ExpandFpImm(unsigned imm8, bool is_double);

// MUL, MLA and MLS by an element (16-bit lanes: index H:L:M, Rm 0-15;
// 32-bit lanes: index H:L).
std::string ByElement(unsigned q, unsigned u, unsigned size, unsigned opcode, unsigned index, unsigned rd,
                      unsigned rn, unsigned rm);

// Shifts by immediate and the shift and clamp texts shared with others.
std::string Shr(const std::string& x, const std::string& type, bool is_signed, unsigned bits,
                unsigned shift);
std::string RoundShr(const std::string& x, const std::string& type, bool is_signed,
                     unsigned bits, unsigned shift);
std::string Clamp(const std::string& x, const std::string& type, bool is_signed, unsigned bits,
                  int64_t lo, int64_t hi, bool lower, bool lower_signed);
std::string ShiftImm(unsigned q, unsigned u, unsigned immhb, unsigned opcode, unsigned rd,
                     unsigned rn);
// The scalar shifts by immediate (the 64-bit forms).
std::string ScalarShiftImm(unsigned u, unsigned immhb, unsigned opcode, unsigned rd, unsigned rn);

// Two-register miscellaneous.
std::string TwoMisc(unsigned q, unsigned u, unsigned size, unsigned opcode, unsigned rd,
                    unsigned rn);

// Integer reductions across lanes (ADDV, SADDLV/UADDLV, the max and min).
std::string AcrossLanes(unsigned q, unsigned u, unsigned size, unsigned opcode, unsigned rd, unsigned rn);

// Scalar floating-point moves, sign operations, immediates and selects.
std::string ScalarFp(uint32_t word);

}  // namespace kestrune::simd
