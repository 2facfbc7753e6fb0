// JMX and BRX: the jump itself is built by structured control flow from the
// tracked jump table; only unsupported encodings are reported here.
#include "shader_compiler/exception.h"
#include "shader_compiler/frontend/maxwell/instruction.h"
#include "shader_compiler/frontend/maxwell/translate/impl/impl.h"

namespace Shader::Maxwell {
namespace {
void CheckIndirectBranch(u64 insn) {
    if (Bits(insn, 5, 1) != 0) {
        throw NotImplementedException("Constant buffer mode");
    }
    if (Bits(insn, 6, 1) != 0) {
        throw NotImplementedException("LMT");
    }
}
} // namespace

void TranslatorVisitor::JMX(u64 insn) {
    CheckIndirectBranch(insn);
}

void TranslatorVisitor::BRX(u64 insn) {
    CheckIndirectBranch(insn);
}

} // namespace Shader::Maxwell
