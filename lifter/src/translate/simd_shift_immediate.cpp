// Advanced SIMD shift by immediate, vector and scalar: the same-width right
// and left shifts with their accumulating, rounding and inserting forms, the
// truncating and saturating narrowing shifts and the widening shifts. The
// element size comes from the highest set bit of immh (bits 22-19); a zero
// immh is a modified-immediate word, which every handler here declines.
#include <string>

#include "simd_groups.h"
#include "simd_lanes.h"

namespace zunt::dudori {
namespace {

enum : unsigned {
  kShiftRight = 0x00,
  kShiftRightAccumulate = 0x02,
  kRoundingShiftRight = 0x04,
  kRoundingShiftRightAccumulate = 0x06,
  kInsertRight = 0x08,
  kShiftLeft = 0x0a,
  kNarrow = 0x10,          // SHRN; SQSHRUN with U set
  kRoundingNarrow = 0x11,  // RSHRN; SQRSHRUN with U set
  kSaturatingNarrow = 0x12,
  kSaturatingRoundingNarrow = 0x13,
  kWiden = 0x14,
};

// What the shift fields of a word give.
struct ShiftFields {
  SimdFields f;
  unsigned opcode;
  unsigned bits;     // E: the element size by immh's highest set bit
  unsigned right;    // 2E - immh:immb
  unsigned left;     // immh:immb - E
};

ShiftFields ReadShiftFields(const Emission& e) {
  unsigned immh = e.Field(19, 4), immhb = e.Field(16, 7);
  unsigned bits = (immh & 8u) ? 64u : (immh & 4u) ? 32u : (immh & 2u) ? 16u : 8u;
  return {ReadSimdFields(e), e.Field(11, 5), bits, 2 * bits - immhb, immhb - bits};
}

// A word of this class at all: bit 23 clear, immh not zero, not in the
// floating-point space.
bool IsShiftWord(const Emission& e) {
  return !IsFloatingPointSpace(e.insn()) && !e.Bit(23) && e.Field(19, 4) != 0;
}

std::string Decimal(unsigned value) { return std::to_string(value); }

// All ones shifted left by `shift` (all ones when shift is 0), as "<n>ULL".
std::string HighOnes(unsigned shift) { return UllText(shift >= 64 ? 0 : ~0ULL << shift); }

// The loop body of SSHR to SLI over the zero-extended lane _v into _z.
std::string SameWidthBody(const ShiftFields& s) {
  std::string body;
  unsigned e_bits = s.bits, sh = s.right;
  bool is_signed = !s.f.u;
  switch (s.opcode) {
    case kShiftLeft:
      body = "_z=_v<<" + Decimal(s.left) + "; ";
      if (s.f.u) body += "_z|=(uint64_t)_d[_i]&" + UllText((1ULL << s.left) - 1) + "; ";
      return body;
    case kInsertRight:
      body = sh == 64 ? "_z=0; " : "_z=_v>>" + Decimal(sh) + "; ";
      return body + "_z|=(uint64_t)_d[_i]&" + HighOnes(e_bits - sh) + "; ";
    default: break;
  }
  body = sh == 64 ? "_z=0; " : "_z=_v>>" + Decimal(sh) + "; ";
  if (is_signed) body += "if(_v&(1ULL<<" + Decimal(e_bits - 1) + ")) _z|=" + HighOnes(e_bits - sh) + "; ";
  if (s.opcode == kRoundingShiftRight || s.opcode == kRoundingShiftRightAccumulate)
    body += "_z+=(_v>>" + Decimal(sh - 1) + ")&1; ";
  if (s.opcode == kShiftRightAccumulate || s.opcode == kRoundingShiftRightAccumulate)
    body += "_z+=(uint64_t)_d[_i]; ";
  return body;
}

bool IsSameWidthOpcode(unsigned opcode, bool u) {
  switch (opcode) {
    case kShiftRight:
    case kShiftRightAccumulate:
    case kRoundingShiftRight:
    case kRoundingShiftRightAccumulate:
    case kShiftLeft: return true;
    case kInsertRight: return u;  // opcode 01000 with U clear is not allocated
    default: return false;
  }
}

// SSHR, USHR, SSRA, USRA, SRSHR, URSHR, SRSRA, URSRA, SRI, SHL, SLI.
std::string SameWidthText(const ShiftFields& s) {
  Lanes lanes = s.f.scalar ? Lanes{64, 1, 8} : VectorLanes(s.bits, s.f.q);
  std::string t = LaneType(s.bits, false), l = Decimal(lanes.count), w = Decimal(lanes.bytes);
  std::string d = VReg(s.f.rd);
  return "{ " + t + " _a[" + l + "]; " + t + " _d[" + l + "],_r[" + l + "]; " + LoadLanes("_a", s.f.rn, lanes.bytes) +
         " " + LoadLanes("_d", s.f.rd, lanes.bytes) + " for(int _i=0;_i<" + l +
         ";++_i) { uint64_t _v=_a[_i],_z; " + SameWidthBody(s) + "_r[_i]=(" + t + ")_z; } " + d + "[0]=0; " + d +
         "[1]=0; memcpy((uint8_t*)" + d + "+0,_r," + w + "); }";
}

// The store of a narrow result: Q clear (and scalar) clears the register
// and writes from byte 0, the "2" forms write the upper half only.
std::string NarrowStore(const ShiftFields& s, unsigned bytes) {
  std::string d = VReg(s.f.rd);
  if (s.f.q && !s.f.scalar) return "memcpy((uint8_t*)" + d + "+8,_r,8); }";
  return d + "[0]=0; " + d + "[1]=0; memcpy((uint8_t*)" + d + "+0,_r," + Decimal(bytes) + "); }";
}

// SHRN, RSHRN and their "2" forms.
std::string TruncatingNarrowText(const ShiftFields& s) {
  Lanes lanes = HalfLanes(s.bits);
  std::string wide = LaneType(2 * s.bits, false), t = LaneType(s.bits, false), l = Decimal(lanes.count);
  std::string body = "_z=_v>>" + Decimal(s.right) + "; ";
  if (s.opcode == kRoundingNarrow) body += "_z+=(_v>>" + Decimal(s.right - 1) + ")&1; ";
  return "{ " + wide + " _a[" + l + "]; " + t + " _d[" + l + "],_r[" + l + "]; " + LoadLanes("_a", s.f.rn, 16) + " " +
         LoadLanes("_d", s.f.rd, 8) + " for(int _i=0;_i<" + l + ";++_i) { uint64_t _v=_a[_i],_z; " + body +
         "_r[_i]=(" + t + ")_z; } " + NarrowStore(s, 8);
}

// The clamps of the saturating narrowing shifts; each sets QC.
std::string NarrowClamps(bool unsigned_source, bool unsigned_result, unsigned bits) {
  std::string qc(kSetQcShort);
  if (unsigned_source) {
    std::string max = "(uint64_t)" + LaneMax(bits, false);
    return "if(_x>" + max + "){_x=" + max + ";" + qc + "} ";
  }
  if (unsigned_result) {
    std::string max = "(int64_t)" + LaneMax(bits, false);
    return "if(_x<0){_x=0;" + qc + "} if(_x>" + max + "){_x=" + max + ";" + qc + "} ";
  }
  std::string max = "(int64_t)" + LaneMax(bits, true), min = "(int64_t)" + LaneMin(bits);
  return "if(_x>" + max + "){_x=" + max + ";" + qc + "} else if(_x<" + min + "){_x=" + min + ";" + qc + "} ";
}

// SQSHRN, SQRSHRN, UQSHRN, UQRSHRN, SQSHRUN, SQRSHRUN, vector and scalar.
std::string SaturatingNarrowText(const ShiftFields& s) {
  bool to_unsigned = s.opcode == kNarrow || s.opcode == kRoundingNarrow;  // SQSHRUN, SQRSHRUN
  bool unsigned_source = !to_unsigned && s.f.u;                          // UQSHRN, UQRSHRN
  bool rounding = s.opcode == kRoundingNarrow || s.opcode == kSaturatingRoundingNarrow;
  Lanes lanes = s.f.scalar ? ScalarLanes(s.bits) : HalfLanes(s.bits);
  unsigned source_bytes = s.f.scalar ? 2 * s.bits / 8 : 16;
  std::string l = Decimal(lanes.count), t = LaneType(s.bits, false);
  std::string value = unsigned_source ? "uint64_t" : "int64_t";
  std::string shifted = "(_v>>" + Decimal(s.right) + ")";
  if (rounding) shifted += "+((_v>>" + Decimal(s.right - 1) + ")&1)";
  return "{ " + LaneType(2 * s.bits, !unsigned_source) + " _a[" + l + "]; " + t + " _r[" + l + "]; " +
         LoadLanes("_a", s.f.rn, source_bytes) + " for(int _i=0;_i<" + l + ";_i++){ " + value + " _v=(" + value +
         ")_a[_i]; " + value + " _x=" + shifted + "; " + NarrowClamps(unsigned_source, to_unsigned, s.bits) +
         "_r[_i]=(" + t + ")_x; } " + NarrowStore(s, lanes.count * s.bits / 8);
}

// SSHLL, USHLL and their "2" forms (SXTL, UXTL with a zero shift).
std::string WideningText(const ShiftFields& s) {
  Lanes lanes = HalfLanes(s.bits);
  std::string wide = LaneType(2 * s.bits, false), l = Decimal(lanes.count);
  return "{ " + LaneType(s.bits, !s.f.u) + " _a[" + l + "]; " + wide + " _r[" + l + "]; memcpy(_a,(const uint8_t*)" +
         VReg(s.f.rn) + "+" + (s.f.q ? "8" : "0") + ",8); for(int _i=0;_i<" + l + ";_i++) _r[_i]=(" + wide + ")((" +
         wide + ")_a[_i]<<" + Decimal(s.left) + "); memcpy(" + VReg(s.f.rd) + ",_r,16); }";
}

}  // namespace

Outcome TranslateSimdShiftSameWidth(Emission& e) {
  if (!IsShiftWord(e)) return Outcome::kDeclined;
  ShiftFields s = ReadShiftFields(e);
  if (IsSameWidthOpcode(s.opcode, s.f.u)) {
    bool accepted = s.f.scalar ? s.bits == 64 : (s.bits < 64 || s.f.q);
    if (!accepted) return Outcome::kDeclined;
    e.EmitLine(SameWidthText(s));
    return Outcome::kDone;
  }
  if ((s.opcode == kNarrow || s.opcode == kRoundingNarrow) && !s.f.u && !s.f.scalar && s.bits < 64) {
    e.EmitLine(TruncatingNarrowText(s));
    return Outcome::kDone;
  }
  return Outcome::kDeclined;
}

Outcome TranslateSimdShiftNarrowSaturating(Emission& e) {
  if (!IsShiftWord(e)) return Outcome::kDeclined;
  ShiftFields s = ReadShiftFields(e);
  bool saturating = s.opcode == kSaturatingNarrow || s.opcode == kSaturatingRoundingNarrow ||
                    ((s.opcode == kNarrow || s.opcode == kRoundingNarrow) && s.f.u);
  if (!saturating || s.bits == 64) return Outcome::kDeclined;
  e.EmitLine(SaturatingNarrowText(s));
  return Outcome::kDone;
}

Outcome TranslateSimdShiftWidening(Emission& e) {
  if (!IsShiftWord(e) || e.Bit(28)) return Outcome::kDeclined;
  ShiftFields s = ReadShiftFields(e);
  if (s.opcode != kWiden || s.bits == 64) return Outcome::kDeclined;
  e.EmitLine(WideningText(s));
  return Outcome::kDone;
}

}  // namespace zunt::dudori
