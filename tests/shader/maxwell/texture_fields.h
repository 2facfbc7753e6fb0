// Field helpers of the texture, surface and atomic tests: single register
// fields and the bound handle every texture form of the tests uses.
#pragma once

#include "maxwell_encoder.h"

namespace Shader::Maxwell::Test {

constexpr u64 D(u64 reg) {
    return Field(reg, 0, 8);
}
constexpr u64 A(u64 reg) {
    return Field(reg, 8, 8);
}
constexpr u64 B(u64 reg) {
    return Field(reg, 20, 8);
}
// The bound handle at byte 0x40 of the texture constant buffer (field
// 36-48 in words); the IR handle is the immediate 64.
constexpr u64 CBUF{Field(0x40 / 4, 36, 13)};

} // namespace Shader::Maxwell::Test
