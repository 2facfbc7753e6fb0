// Folds of constant propagation that recognise whole instruction sequences
// the Maxwell translator emits for one operation. Each inserts its
// replacement before `inst` and leaves `inst` unchanged when the sequence
// does not match exactly.
#pragma once

#include "shader_compiler/frontend/ir/basic_block.h"

namespace Shader::Optimization {

// IAdd32 of the two-XMAD expansion of x * f: becomes IMul32(x, f).
bool FoldXmadMultiply(IR::Block& block, IR::Inst& inst);
// IAdd32 ending the three-XMAD expansion of a * b + c.
bool FoldXmadMultiplyAdd(IR::Block& block, IR::Inst& inst);
// FSwizzleAdd over a butterfly shuffle: a fine derivative.
void FoldDerivative(IR::Block& block, IR::Inst& inst);
// A 3D implicit-lod sample whose derivatives the program built from quad
// shuffles: an explicit gradient sample.
void FoldGradient3D(IR::Block& block, IR::Inst& inst);

} // namespace Shader::Optimization
