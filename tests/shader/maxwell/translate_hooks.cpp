/*
 * Wraps the block translator at link time: calls to the wrapped symbols land in the __wrap_
 * functions here, which reach the genuine code through the __real_ names. The Translate wrapper
 * reads one shared settings object to decide whether to translate and whether to add a marker. The
 * EXIT, BRX and JMX wrappers ignore those settings and run the real method, dropping just its own
 * not-implemented report. The mangled names must match the real signatures, since the linker pairs
 * them by name alone.
 */
#include <string_view>

#include "shader_compiler/exception.h"
#include "shader_compiler/frontend/ir/ir_emitter.h"
#include "shader_compiler/frontend/maxwell/translate/impl/impl.h"
#include "translate_hooks.h"

namespace Shader::Maxwell::Test {

TranslateHookSettings& TranslateHooks() {
    // One object lives for the whole process, so a setting changed by one test stays in force
    // until something sets it back.
    static TranslateHookSettings settings;
    return settings;
}

} // namespace Shader::Maxwell::Test

using Shader::Maxwell::TranslatorVisitor;
using Shader::Maxwell::Test::TranslateHooks;

extern "C" {
void __real__ZN6Shader7Maxwell9TranslateERNS_11EnvironmentEPNS_2IR5BlockEjj(
    Shader::Environment& env, Shader::IR::Block* block, u32 begin, u32 end);
void __real__ZN6Shader7Maxwell17TranslatorVisitor4EXITEm(TranslatorVisitor* self, u64 insn);
void __real__ZN6Shader7Maxwell17TranslatorVisitor3BRXEm(TranslatorVisitor* self, u64 insn);
void __real__ZN6Shader7Maxwell17TranslatorVisitor3JMXEm(TranslatorVisitor* self, u64 insn);

void __wrap__ZN6Shader7Maxwell9TranslateERNS_11EnvironmentEPNS_2IR5BlockEjj(
    Shader::Environment& env, Shader::IR::Block* block, u32 begin, u32 end) {
    if (TranslateHooks().mode == Shader::Maxwell::Test::TranslateMode::Real) {
        __real__ZN6Shader7Maxwell9TranslateERNS_11EnvironmentEPNS_2IR5BlockEjj(env, block, begin,
                                                                               end);
    }
    // This runs after the real translation, so a range whose translation throws gets no marker,
    // and neither does an empty range.
    if (TranslateHooks().markers && begin != end) {
        Shader::IR::IREmitter ir{*block};
        ir.WriteGlobal32(ir.Imm64(Shader::Maxwell::Test::MARKER_ADDRESS), ir.Imm32(begin));
    }
}
}

namespace {
// The real form while it still reports itself as not implemented emits
// nothing; once translated, its own translation runs.
template <typename Real>
void UnlessNotImplemented(Real&& real, std::string_view name) {
    try {
        real();
    } catch (const Shader::NotImplementedException& error) {
        // The whole text is compared, for example "Instruction EXIT is not implemented", so a
        // report about anything else still reaches the caller.
        if (std::string_view{error.what()} !=
            std::string{"Instruction "} + std::string{name} + " is not implemented") {
            throw;
        }
    }
}
} // namespace

extern "C" {
void __wrap__ZN6Shader7Maxwell17TranslatorVisitor4EXITEm(TranslatorVisitor* self, u64 insn) {
    UnlessNotImplemented([&] { __real__ZN6Shader7Maxwell17TranslatorVisitor4EXITEm(self, insn); },
                         "EXIT");
}
void __wrap__ZN6Shader7Maxwell17TranslatorVisitor3BRXEm(TranslatorVisitor* self, u64 insn) {
    UnlessNotImplemented([&] { __real__ZN6Shader7Maxwell17TranslatorVisitor3BRXEm(self, insn); },
                         "BRX");
}
void __wrap__ZN6Shader7Maxwell17TranslatorVisitor3JMXEm(TranslatorVisitor* self, u64 insn) {
    UnlessNotImplemented([&] { __real__ZN6Shader7Maxwell17TranslatorVisitor3JMXEm(self, insn); },
                         "JMX");
}
}
