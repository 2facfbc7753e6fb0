// Text builders shared by every group of the host-vector emitter: register,
// lane, type and literal names, and the statements that move whole vectors
// between the guest register record and block-local variables.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kestrune::simd {

// "c->vreg[n]": vector register n, two 64-bit words, little-endian lanes.
std::string Reg(unsigned n);
// "c->x[n]"; register 31 reads as the zero register "0ULL".
std::string Gpr(unsigned n);
// The expression followed by "[i]".
std::string Lane(const std::string& expression, unsigned index);
// "zrv_" + s/u + lane bits + "x" + lane count, for a vector of `bytes` bytes.
std::string T(bool is_signed, unsigned lane_bits, unsigned bytes);
// Decimal literal of a lane constant; 64-bit lanes carry "LL" or "ULL".
std::string K(int64_t value, bool is_signed, unsigned lane_bits);
// Compound literal "(type){e0, e1, ...}".
std::string Init(const std::string& type, const std::vector<std::string>& elements);
// ORs FPSR.QC into c->fpsr when any of the first `bytes` bytes of the mask is set.
std::string Qc(const std::string& mask, unsigned bytes);
// Declares `name` of `type` and copies it from register n at byte `offset`
// (an 8-byte vector type's half taken from the register's whole 16 bytes).
std::string Load(const std::string& type, const std::string& name, unsigned n, unsigned offset);
// Declares `name`, the low (`high` false) or high 8 bytes of register n as
// lanes of `lane_bits`, taken from one 16-byte copy of the register: a
// register read only whole stays one host vector, where an 8-byte copy of a
// half would split it into two integers.
std::string LoadHalf(bool is_signed, unsigned lane_bits, const std::string& name, unsigned n, bool high);
// Writes the variable to register n: 16 bytes, or its first 8 bytes and a
// cleared high half, as one 16-byte copy.
std::string Store(unsigned n, const std::string& name, bool q);
// Writes an 8-byte narrowed result: the high half (second-half forms, q set)
// keeping the low half, or the low half clearing the high half; one 16-byte
// copy either way.
std::string StoreNarrow(unsigned n, const std::string& name, bool q);

}  // namespace kestrune::simd
