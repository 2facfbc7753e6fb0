// Passes whose rewrites have not landed yet leave the program unchanged;
// each moves to its own source file when it is written.
#include "shader_dudoriiler/ir_opt/passes.h"

namespace Shader::Optimization {

void ConstantPropagationPass(Environment&, IR::Program&) {}

void DeadCodeEliminationPass(IR::Program&) {}

void LayerPass(IR::Program&, const HostTranslateInfo&) {}

void LowerFp16ToFp32(IR::Program&) {}

void LowerFp64ToFp32(IR::Program&) {}

void LowerInt64ToInt32(IR::Program&) {}

void PositionPass(Environment&, IR::Program&) {}

void RescalingPass(IR::Program&, const TranslationSettings&) {}

} // namespace Shader::Optimization
