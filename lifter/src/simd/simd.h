// The host-vector emitter: Advanced SIMD words as C over the host compiler's
// vector types, and the generated header "zr_simd.h" that this C uses.
#pragma once

#include <cstdint>
#include <string>

namespace kestrune::simd {

// When the word is covered, appends one line "{ ...}\n" of host-vector C for
// it and returns true; otherwise appends nothing and returns false. Never
// throws for an uncovered word.
bool Emit(uint32_t insn, std::string& out);

// When a native floating-point fast path exists for the word, appends
// "{ if (!<attempt>) { <fallback> } }\n" and returns true; otherwise appends
// nothing and returns false. The attempt tests the gate state `gate` (a C
// expression of the value of ZRV_FPX_STATE(c), such as a variable that holds
// it for a run of instructions); the three-argument form tests
// ZRV_FPX_STATE(c) itself.
bool EmitFp(uint32_t insn, const std::string& gate, const std::string& fallback, std::string& out);
bool EmitFp(uint32_t insn, const std::string& fallback, std::string& out);

// The complete text of "zr_simd.h", built once; the same string object on
// every call.
const std::string& Header();

}  // namespace kestrune::simd
