// RAM and SAM have no effect the IR can express; they are logged and
// skipped.
#include "common/logging/log.h"
#include "shader_compiler/frontend/maxwell/translate/impl/impl.h"

namespace Shader::Maxwell {
namespace {
void RAM() {
    LOG_WARNING(Shader, "(STUBBED) RAM Instruction");
}

void SAM() {
    LOG_WARNING(Shader, "(STUBBED) SAM Instruction");
}
} // namespace

void TranslatorVisitor::RAM(u64) {
    Maxwell::RAM();
}

void TranslatorVisitor::SAM(u64) {
    Maxwell::SAM();
}

} // namespace Shader::Maxwell
