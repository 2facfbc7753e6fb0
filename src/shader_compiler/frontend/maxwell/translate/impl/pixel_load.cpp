// PIXLD: of the pixel information only the sample index is translated.
#include "shader_compiler/exception.h"
#include "shader_compiler/frontend/maxwell/instruction.h"
#include "shader_compiler/frontend/maxwell/translate/impl/impl.h"

namespace Shader::Maxwell {

// Writes the sample index to the destination register after checking that the instruction asks for
// nothing else. The checks precede any emission: the predicate field must be 7, which is outside
// P0-P6, both source fields must be empty, and the mode must be 5.
void TranslatorVisitor::PIXLD(u64 insn) {
    if (Bits(insn, 45, 3) != 7) {
        throw NotImplementedException("Destination predicate");
    }
    if (Instruction{insn}.SrcReg() != IR::RZ || Bits(insn, 20, 8) != 0) {
        throw NotImplementedException("Non-zero source register");
    }
    const u64 mode{Bits(insn, 31, 3)};
    if (mode != 5) {
        throw NotImplementedException("Mode {}", mode);
    }
    X(Instruction{insn}.DestReg(), ir.SampleId());
}

} // namespace Shader::Maxwell
