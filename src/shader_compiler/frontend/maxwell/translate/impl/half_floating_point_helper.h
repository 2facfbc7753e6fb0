// Pairs of half-precision values packed in one 32-bit register: how a source
// is split into two lanes and how two lane results become the destination.
#pragma once

#include <array>
#include <initializer_list>
#include <utility>

#include "common/common_types.h"
#include "shader_compiler/frontend/ir/ir_emitter.h"
#include "shader_compiler/frontend/ir/modifiers.h"

namespace Shader::Maxwell {

enum class Swizzle : u64 {
    H0_H1,
    F32,
    H0_H0,
    H1_H1,
};

enum class Merge : u64 {
    H0_H1,
    F32,
    MRG_H0,
    MRG_H1,
};

enum class HalfPrecision : u64 {
    None,
    FTZ,
    FMZ,
};

[[nodiscard]] IR::FmzMode HalfPrecision2FmzMode(HalfPrecision precision);

[[nodiscard]] std::pair<IR::F16F32F64, IR::F16F32F64> Extract(IR::IREmitter& ir, IR::U32 value,
                                                              Swizzle swizzle);

[[nodiscard]] IR::U32 MergeResult(IR::IREmitter& ir, IR::Reg dest, const IR::F16& lhs,
                                  const IR::F16& rhs, Merge merge);

// Writes the two lane results of an arithmetic instruction: converted back
// to half precision when the operation was promoted, then merged.
void StoreHalfResult(IR::IREmitter& ir, IR::Reg dest, std::array<IR::F16F32F64, 2> results,
                     bool promoted, Merge merge);

// The multiply-by-zero rule of the FMZ mode for one lane: when either factor
// equals zero (compared ordered, so NaN is not zero) the result is
// `on_zero`. Works on single- and on half-precision lanes.
[[nodiscard]] IR::F16F32F64 FmzSelect(IR::IREmitter& ir, const IR::F16F32F64& factor_a,
                                      const IR::F16F32F64& factor_b,
                                      const IR::F16F32F64& on_zero,
                                      const IR::F16F32F64& result);

// One packed source of a half-pair instruction with its modifiers.
struct HalfOperand {
    IR::U32 value;
    Swizzle swizzle;
    bool abs{};
    bool neg{};
};

// The lanes of up to three sources after the shared steps: extraction,
// promotion to single precision when the lane types differ, then each
// source's abs and neg on both of its lanes.
struct HalfLanes {
    std::array<std::array<IR::F16F32F64, 2>, 3> lanes;
    bool promoted{};
};

[[nodiscard]] HalfLanes PrepareHalfOperands(IR::IREmitter& ir,
                                            std::initializer_list<HalfOperand> operands);

// The packed immediate of the half-pair _imm forms: low half sign at bit 29
// and bits 28-20, high half sign at bit 56 and bits 38-30; the six lowest
// bits of each half are zero.
[[nodiscard]] u32 HalfPackedImmediate(u64 insn);

// A zero of the lane's precision.
[[nodiscard]] IR::F16F32F64 LaneZero(IR::IREmitter& ir, IR::Type lane_type);

} // namespace Shader::Maxwell
