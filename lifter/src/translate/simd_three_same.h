// The texts of the saturating and shift-by-register members of the integer
// three-same group, shared with the group's decoder.
#pragma once

#include <string>

#include "simd_lanes.h"

namespace zunt::dudori {

// SQADD, UQADD (opcode 0x01), SQSUB, UQSUB (0x05), SQDMULH, SQRDMULH (0x16).
std::string SaturatingArithmeticText(unsigned opcode, const SimdFields& f, const Lanes& lanes);
// SSHL, USHL (0x08), SRSHL, URSHL (0x0A).
std::string ShiftByRegisterText(unsigned opcode, const SimdFields& f, const Lanes& lanes);
// SQSHL, UQSHL (0x09), SQRSHL, UQRSHL (0x0B).
std::string SaturatingShiftByRegisterText(unsigned opcode, const SimdFields& f, const Lanes& lanes);

}  // namespace zunt::dudori
