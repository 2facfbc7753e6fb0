// Group handlers of the SIMD&FP loads and stores and of the Advanced SIMD
// forms that widen, narrow, take an element, move lanes or compute AES and
// SHA steps. Each writes one statement line over c->vreg (and c->x, guest
// memory through the runtime's memory functions, and c->fpsr's saturation
// flag where a form says so) and refuses what it does not translate.
#pragma once

#include "group.h"

namespace zunt::dudori {

// LDR (literal) of S, D and Q registers.
Outcome TranslateFpLoadLiteral(Emission& e);
// Single B/H/S/D/Q registers (unsigned offset, unscaled, pre- and
// post-indexed, register offset) and S/D/Q pairs.
Outcome TranslateFpLoadStore(Emission& e);
// LD1-LD4 and ST1-ST4, multiple structures.
Outcome TranslateSimdLoadStoreMultiple(Emission& e);
// LD1-LD4 and ST1-ST4 of one lane, and LD1R-LD4R.
Outcome TranslateSimdLoadStoreSingle(Emission& e);

// Widening, narrowing and long-multiply three-different forms.
Outcome TranslateSimdThreeDifferent(Emission& e);
// MUL, MLA, MLS, the long multiplies, SQDMULH and SQRDMULH by element.
Outcome TranslateSimdByElementInteger(Emission& e);

// DUP, INS, SMOV, UMOV; UZP/TRN/ZIP; EXT; TBL and TBX.
Outcome TranslateSimdCopy(Emission& e);
Outcome TranslateSimdPermute(Emission& e);
Outcome TranslateSimdExtract(Emission& e);
Outcome TranslateSimdTable(Emission& e);

// AESE, AESD, AESMC, AESIMC; the SHA-1 and SHA-256 steps.
Outcome TranslateSimdAes(Emission& e);
Outcome TranslateSimdSha(Emission& e);

}  // namespace zunt::dudori
