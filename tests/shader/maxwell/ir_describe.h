// Test-only text of IR operands, for tests that check exactly which
// registers and fields an instruction feeds into which operand.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "shader_compiler/frontend/ir/basic_block.h"

namespace Shader::Maxwell::Test {

// "result" (the image or atomic instruction), "R3" (a register read), "fR3" (read as a float), "u32 12", "f32 1",
// "true", "-" (empty), "(a, b)" (a composite), "c2" (component 2 of the
// image result), "layer(R1)" (a float array layer), "lo16(R1)" (bits 0-15),
// "s4@8(R2)" (a signed 4-bit field at bit 8), "pack(a, b)" (two halves);
// anything else by its opcode name with its operands.
std::string Describe(const IR::Value& value);

// The one image instruction of a block (throws when there is none or several).
const IR::Inst& ImageInst(const IR::Block& block);

// Its operands, described.
std::vector<std::string> Operands(const IR::Inst& inst);

// The register writes of a block in order: "R4 = c0", "R5 = f32 1".
std::vector<std::string> Writes(const IR::Block& block);

// One encoded form and what its translation must hold: the opcode name of
// its image instruction (or of the one instruction whose name starts with a
// family prefix), the operands and the register writes, all described.
struct Form {
    const char* name;
    u64 insn;
    const char* opcode;
    std::vector<std::string> operands;
    std::vector<std::string> writes;
};

// Translates each form alone and checks it; `family` empty: the block's
// image instruction.
void CheckForms(std::string_view family, const std::vector<Form>& forms);

} // namespace Shader::Maxwell::Test
