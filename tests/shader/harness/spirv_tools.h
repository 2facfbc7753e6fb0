// Runs the SPIR-V tools (spirv-val, spirv-dis, spirv-as) on modules built by
// the tests: the validator is the oracle every built module must pass.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace ShaderTest {

struct ToolResult {
    int exit_code = -1;
    std::string output;  // standard output and standard error together
};

// spirv-val with the given target environment (for example "vulkan1.1") and
// options naming device features the module relies on (for example
// "--scalar-block-layout").
ToolResult Validate(std::span<const std::uint32_t> words, const std::string& target_env = "vulkan1.1",
                    const std::vector<std::string>& options = {});

// spirv-dis with numeric ids and no header comment.
ToolResult Disassemble(std::span<const std::uint32_t> words);

// spirv-as keeping the ids of the text; the words are empty on failure.
std::vector<std::uint32_t> Assemble(const std::string& text, const std::string& target_env,
                                    std::string* diagnostics = nullptr);

}  // namespace ShaderTest
