// Pairs of half-precision values packed in one 32-bit register: how a source
// is split into two lanes and how two lane results become the destination.
#pragma once

#include <utility>

#include "common/common_types.h"
#include "shader_dudoriiler/frontend/ir/ir_emitter.h"
#include "shader_dudoriiler/frontend/ir/modifiers.h"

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

// Converts every half lane to single precision when the sources do not all
// have the same lane type (one of them used the F32 swizzle); returns
// whether it did.
bool PromoteLanes(IR::IREmitter& ir, std::initializer_list<IR::F16F32F64*> lanes);

// Converts both results back to half precision after a promoted operation.
void DemoteLanes(IR::IREmitter& ir, IR::F16F32F64& lhs, IR::F16F32F64& rhs);

// The multiply-by-zero rule of the FMZ mode for one lane: when either factor
// equals zero (compared ordered, so NaN is not zero) the result is
// `on_zero`. Works on single- and on half-precision lanes.
[[nodiscard]] IR::F16F32F64 FmzSelect(IR::IREmitter& ir, const IR::F16F32F64& factor_a,
                                      const IR::F16F32F64& factor_b,
                                      const IR::F16F32F64& on_zero,
                                      const IR::F16F32F64& result);

// A zero of the lane's precision.
[[nodiscard]] IR::F16F32F64 LaneZero(IR::IREmitter& ir, IR::Type lane_type);

} // namespace Shader::Maxwell
