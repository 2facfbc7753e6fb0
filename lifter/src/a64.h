// A64 instruction fields and the few instruction forms that discovery and
// jump-table resolution recognise.
#pragma once

#include <cstdint>

namespace kestrune::a64 {

inline unsigned Rd(uint32_t w) { return w & 31; }
inline unsigned Rn(uint32_t w) { return (w >> 5) & 31; }
inline unsigned Rm(uint32_t w) { return (w >> 16) & 31; }
inline unsigned Rt2(uint32_t w) { return (w >> 10) & 31; }
inline uint32_t Bits(uint32_t w, unsigned low, unsigned count) {
  return (w >> low) & ((1u << count) - 1);
}

// Sign-extends the low `bits` bits of `value`.
inline uint64_t SignExtend(uint64_t value, unsigned bits) {
  if (bits == 0 || bits >= 64) return value;
  uint64_t sign = uint64_t{1} << (bits - 1);
  value &= (sign << 1) - 1;
  return (value ^ sign) - sign;
}

inline bool IsBl(uint32_t w) { return (w >> 26) == 37; }
inline bool IsB(uint32_t w) { return (w >> 26) == 5; }
inline bool IsBCond(uint32_t w) { return (w & 0xff000010) == 0x54000000; }
// CBZ or CBNZ, either width.
inline bool IsCompareBranch(uint32_t w) { return (w & 0x7e000000) == 0x34000000; }
// TBZ or TBNZ.
inline bool IsTestBranch(uint32_t w) { return (w & 0x7e000000) == 0x36000000; }
// B.cond, CBZ, CBNZ, TBZ or TBNZ.
inline bool IsConditionalBranch(uint32_t w) { return IsBCond(w) || IsCompareBranch(w) || IsTestBranch(w); }
// BLR Xn.
inline bool IsBlr(uint32_t w) { return (w & 0xfffffc1f) == 0xd63f0000; }
// CMP Xn, Xm (SUBS XZR, LSL #0).
inline bool IsCompareRegisters64(uint32_t w) { return (w & 0xffe0fc1f) == 0xeb00001f; }
// B.NE back by `bytes`, to a loop's first word.
inline bool IsBranchBackNe(uint32_t w, uint64_t bytes) {
  return IsBCond(w) && (w & 15) == 1 && SignExtend(uint64_t{Bits(w, 5, 19)} << 2, 21) == uint64_t{0} - bytes;
}
// BR or RET through any register.
inline bool IsBrOrRet(uint32_t w) { return (w & 0xffbffc1f) == 0xd61f0000; }
// BR Xn (not RET).
inline bool IsBr(uint32_t w) { return (w & 0xfffffc1f) == 0xd61f0000; }
// RET through any register.
inline bool IsRet(uint32_t w) { return (w & 0xfffffc1f) == 0xd65f0000; }
inline bool IsAdr(uint32_t w) { return (w & 0x9f000000) == 0x10000000; }
inline bool IsAdrp(uint32_t w) { return (w & 0x9f000000) == 0x90000000; }
// ADD Xd, Xn, #imm12 (64-bit, unshifted immediate).
inline bool IsAddImm64(uint32_t w) { return (w >> 22) == 0x244; }
inline uint32_t Imm12(uint32_t w) { return Bits(w, 10, 12); }
// SUBS (immediate, unshifted), CMP included, either width.
inline bool IsSubsImm(uint32_t w) { return (w & 0x7fc00000) == 0x71000000; }
// CMP (immediate): SUBS with the zero register as destination.
inline bool IsCmpImm(uint32_t w) { return (w & 0x7fc0001f) == 0x7100001f; }
// CCMP (immediate) with flags NZCV = 0b0010.
inline bool IsCcmpImmC(uint32_t w) { return (w & 0x7fe00c1f) == 0x7a400802; }
// Load or store with a register offset.
inline bool IsRegisterOffsetLoadStore(uint32_t w) { return (w & 0x3b200c00) == 0x38200800; }
// Whether `w` is in the loads and stores group at all.
inline bool IsLoadStore(uint32_t w) { return (w & 0x0a000000) == 0x08000000; }
// The scale of a single-register load or store: log2 of its size.
inline unsigned AccessScale(uint32_t w) {
  const unsigned size = w >> 30;
  const bool vector = (w >> 26) & 1;
  return vector && size == 0 && ((w >> 22) & 2) ? 4 : size;
}

// The signed 21-bit immhi:immlo of ADR and ADRP.
inline uint64_t AdrImmediate(uint32_t w) {
  return SignExtend((Bits(w, 5, 19) << 2) | Bits(w, 29, 2), 21);
}
inline uint64_t AdrTarget(uint32_t w, uint64_t address) { return address + AdrImmediate(w); }
// The target of a branch at `address` whose word offset is the signed
// `bits`-bit `field` (26 for B and BL, 19 for B.cond and CBZ, 14 for TBZ).
inline uint64_t BranchFieldTarget(uint64_t address, uint32_t field, unsigned bits) {
  return address + SignExtend(uint64_t{field} << 2, bits + 2);
}
inline uint64_t AdrpTarget(uint32_t w, uint64_t address) {
  return (address & ~uint64_t{0xfff}) + (AdrImmediate(w) << 12);
}

}  // namespace kestrune::a64
