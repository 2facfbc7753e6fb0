/*
 * Turns one encoded instruction into IR and lets a test run it or inspect it. The constructor puts
 * the word into the mock environment, and Translate fills the block from there, so Opcodes and
 * Contains have something to read only after Translate or Run. Execute and FailureOf build a new
 * InstructionTest per call, so no block is shared between them.
 */
#include <algorithm>

#include "instruction_fixture.h"
#include "shader_compiler/exception.h"
#include "shader_compiler/frontend/ir/opcodes.h"
#include "shader_compiler/frontend/maxwell/translate/translate.h"

namespace Shader::Maxwell::Test {
namespace {
std::vector<u64> CodeOf(u64 insn) {
    CodeBuilder code;
    code.Add(insn);
    return code.Words();
}
} // namespace

InstructionTest::InstructionTest(u64 insn) : env{CodeOf(insn)} {}

void InstructionTest::Translate() {
    Maxwell::Translate(env, &block, 8, 16);
}

// The state is taken by value, so the caller's copy keeps its inputs.
MachineState InstructionTest::Run(MachineState state) {
    Translate();
    Evaluate(block, state);
    return state;
}

std::vector<std::string> InstructionTest::Opcodes() const {
    std::vector<std::string> names;
    for (const IR::Inst& inst : block) {
        names.emplace_back(IR::NameOf(inst.GetOpcode()));
    }
    return names;
}

bool InstructionTest::Contains(std::string_view opcode) const {
    const std::vector<std::string> names{Opcodes()};
    return std::find(names.begin(), names.end(), opcode) != names.end();
}

MachineState Execute(u64 insn, const MachineState& state) {
    InstructionTest test{insn};
    return test.Run(state);
}

std::string FailureOf(const std::function<void()>& function) {
    try {
        // Other exception types pass through to the test framework.
        function();
    } catch (const Shader::Exception& error) {
        return error.what();
    }
    return "no exception";
}

std::string FailureOf(u64 insn) {
    InstructionTest test{insn};
    return FailureOf([&] { test.Translate(); });
}

std::vector<u32> SampleWords(size_t random_count, u32 seed) {
    std::vector<u32> words{0,          1,          2,          0x7fffffff, 0x80000000,
                           0x80000001, 0xffffffff, 0xfffffffe, 0x0000ffff, 0xffff0000,
                           0x00010000, 0x12345678, 0xdeadbeef};
    // The standard fixes mt19937's output, so a seed gives the same words on every platform.
    std::mt19937 random{seed};
    for (size_t i = 0; i < random_count; ++i) {
        words.push_back(static_cast<u32>(random()));
    }
    return words;
}

} // namespace Shader::Maxwell::Test
