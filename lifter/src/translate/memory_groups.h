// Group handlers of the general-register loads and stores and of the system
// instructions. Every guest memory access in their text is a call of a
// memory function of the generated runtime; none touches memory directly.
#pragma once

#include "group.h"

namespace zunt::dudori {

// PRFM (unsigned offset, register offset) and PRFUM: a comment only.
Outcome TranslatePrefetch(Emission& e);
// LDR, LDRSW and PRFM from a literal (general registers; SIMD&FP declined).
Outcome TranslateLoadLiteral(Emission& e);
// Single register, unsigned immediate offset.
Outcome TranslateLoadStoreUnsigned(Emission& e);
// Single register, unscaled, post-indexed, unprivileged and pre-indexed.
Outcome TranslateLoadStoreUnscaled(Emission& e);
// Single register, register offset.
Outcome TranslateLoadStoreRegister(Emission& e);
// LDP, STP, LDNP, STNP of general registers; declines LDPSW.
Outcome TranslateLoadStorePair(Emission& e);
// LDPSW, signed offset, post- and pre-indexed.
Outcome TranslateLoadPairSignedWord(Emission& e);
// Exclusive, acquire and release forms.
Outcome TranslateLoadStoreExclusive(Emission& e);

// Texts the general-register and the SIMD&FP memory groups share.
// The literal's address, "g_module_base+0x...ULL", for pc + imm19 (bits 23-5) x 4.
std::string LiteralAddress(const Emission& e);
// The base text plus a signed offset in decimal ("c->x[1]+8", "_b-16"; the
// base alone for 0): the guest's 64-bit address, wrapping as it does.
std::string OffsetAddress(const std::string& base, int64_t offset);
// The opening of the SIMD&FP indexed and pair blocks: "{ uint64_t _b=c->x[n]; int64_t _o=<offset>; ".
std::string BaseOffsetOpening(unsigned rn, int64_t offset);
// imm9 (bits 20-12), sign-extended.
int64_t Imm9(const Emission& e);
// imm7 (bits 21-15), sign-extended, times the register size in bytes.
int64_t PairOffset(const Emission& e, unsigned scale);

// Hints, CLREX and barriers.
Outcome TranslateHint(Emission& e);
Outcome TranslateClrex(Emission& e);
Outcome TranslateBarrier(Emission& e);
// SYS (cache maintenance, DC ZVA) and MRS/MSR of the user registers.
Outcome TranslateSystem(Emission& e);

}  // namespace zunt::dudori
