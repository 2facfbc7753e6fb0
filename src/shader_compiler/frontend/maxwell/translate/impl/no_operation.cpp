// Forms that emit no IR: NOP and DEPBAR do nothing the IR can see, and the
// control-flow graph has already turned CAL, KIL, PBK, PCNT and SSY into
// edges and blocks.
#include "shader_compiler/frontend/maxwell/translate/impl/impl.h"

namespace Shader::Maxwell {

void TranslatorVisitor::NOP(u64) {}

void TranslatorVisitor::DEPBAR(u64) {}

void TranslatorVisitor::CAL(u64) {}

void TranslatorVisitor::KIL(u64) {}

void TranslatorVisitor::PBK(u64) {}

void TranslatorVisitor::PCNT(u64) {}

void TranslatorVisitor::SSY(u64) {}

} // namespace Shader::Maxwell
