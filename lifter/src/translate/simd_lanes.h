// The lane frame of the Advanced SIMD translations: how a word's Q, U, size
// and register fields become a lane type, a lane count and a byte width, and
// the texts every vector block shares (register views, loads, write-back,
// the saturation flag). The vector families build their blocks from these.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "group.h"

namespace zunt::dudori {

// The fields most Advanced SIMD words share.
struct SimdFields {
  bool q;          // bit 30: 128-bit vector, or the upper-half ("2") form
  bool u;          // bit 29: unsigned or the second operation
  bool scalar;     // bit 28: scalar class (a valid scalar word has bit 30 set)
  unsigned size;   // bits 23-22
  unsigned rd, rn, rm;
};

SimdFields ReadSimdFields(const Emission& e);

// Bit 28 set with bit 30 clear: scalar floating point or floating-point
// three-source, which several vector tests of the chain also match.
inline bool IsFloatingPointSpace(uint32_t insn) { return (insn & 0x50000000u) == 0x10000000u; }

// An arrangement: lane bits E, lane count L and the byte width W read and
// written.
struct Lanes {
  unsigned bits;
  unsigned count;
  unsigned bytes;
};

inline unsigned LaneBits(unsigned size) { return 8u << size; }
// L = (Q ? 128 : 64) / E lanes over W = Q ? 16 : 8 bytes.
Lanes VectorLanes(unsigned bits, bool q);
// One lane of E bits.
Lanes ScalarLanes(unsigned bits);
// Lanes of a 64-bit half: the narrow side of the narrowing and widening forms.
Lanes HalfLanes(unsigned bits);

// "uint16_t", "int16_t".
std::string LaneType(unsigned bits, bool is_signed);
// The stdint.h limit macros: "UINT16_MAX", "INT16_MAX", "INT16_MIN".
std::string LaneMax(unsigned bits, bool is_signed);
std::string LaneMin(unsigned bits);
// "c->vreg[n]" and "c->vreg[n][h]".
std::string VReg(unsigned n);
std::string VHalf(unsigned n, unsigned half);

// Sets FPSR.QC; translated code never clears it. The shift-by-immediate
// forms write the second, equal spelling.
inline constexpr std::string_view kSetQc = "c->fpsr|=UINT64_C(1)<<27;";
inline constexpr std::string_view kSetQcShort = "c->fpsr|=1ULL<<27;";

// "memcpy(<array>,c->vreg[n],W);": the lanes of a register into a local array.
std::string LoadLanes(std::string_view array, unsigned n, unsigned bytes);

// The write-back idioms: each leaves every byte of V(d) above the written
// width zero.
enum class WriteBack {
  kFull,              // memcpy(c->vreg[d],_r,16);
  kCopyClearHigh,     // memcpy(c->vreg[d],_r,8); c->vreg[d][1]=0;
  kClearCopy,         // memset(c->vreg[d],0,16); memcpy(c->vreg[d],_r,W);
  kClearHalvesCopy,   // c->vreg[d][0]=0; c->vreg[d][1]=0; memcpy(c->vreg[d],_r,W);
  kClearCopyAtZero,   // memset(c->vreg[d],0,16); memcpy((uint8_t*)c->vreg[d]+0,_r,W);
};
std::string WriteBackText(WriteBack idiom, unsigned d, std::string_view array, unsigned bytes);

// A text pattern with ${name} placeholders, filled from named values. The
// vector families write their statement texts as such patterns.
class LaneText {
 public:
  LaneText& Set(std::string name, std::string value);
  LaneText& Set(std::string name, unsigned value);
  // The pattern with every placeholder replaced; a placeholder without a
  // value is a fault of the caller (std::logic_error).
  std::string Fill(std::string_view pattern) const;

 private:
  std::vector<std::pair<std::string, std::string>> values_;
};

// The placeholders of an arrangement: T and I (unsigned and signed lane
// type), S (the source type: I when is_signed, else T), L, H (L/2), W, E,
// E-1, E-2, and the register numbers d, n, m.
LaneText ArrangementText(const Lanes& lanes, bool is_signed, const SimdFields& f);

}  // namespace zunt::dudori
