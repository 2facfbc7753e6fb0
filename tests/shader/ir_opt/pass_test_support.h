// Helpers of the pass tests: an environment whose answers the test sets, a
// text form of a value's expression tree, and opcode counts.
#pragma once

#include <map>
#include <optional>
#include <string>

#include "shader_dudoriiler/environment.h"
#include "shader_dudoriiler/frontend/ir/ir_emitter.h"
#include "shader_dudoriiler/frontend/ir/program.h"

namespace Shader::Test {

class PassEnvironment final : public Environment {
public:
    explicit PassEnvironment(Stage stage_ = Stage::Compute) {
        stage = stage_;
    }

    u64 ReadInstruction(u32) override {
        return 0;
    }
    u32 ReadCbufValue(u32 index, u32 offset) override {
        const auto it{cbuf_words.find({index, offset})};
        return it != cbuf_words.end() ? it->second : 0;
    }
    TextureType ReadTextureType(u32) override {
        return TextureType::Tex2D;
    }
    TexturePixelFormat ReadTexturePixelFormat(u32) override {
        return TexturePixelFormat{};
    }
    bool IsTexturePixelFormatInteger(u32) override {
        return false;
    }
    u32 ReadViewportTransformState() override {
        return viewport_transform;
    }
    u32 TextureBoundBuffer() const override {
        return 2;
    }
    u32 LocalMemorySize() const override {
        return 0;
    }
    u32 SharedMemorySize() const override {
        return 0;
    }
    std::array<u32, 3> WorkgroupSize() const override {
        return {1, 1, 1};
    }
    bool HasHLEMacroState() const override {
        return hle_macro_state;
    }
    std::optional<ReplaceConstant> GetReplaceConstBuffer(u32 bank, u32 offset) override {
        const auto it{replacements.find({bank, offset})};
        return it != replacements.end() ? std::optional{it->second} : std::nullopt;
    }
    void Dump(u64, u64) override {}

    void SetFoldsCbuf1(bool folds) {
        fold_cbuf1 = folds;
    }

    std::map<std::pair<u32, u32>, u32> cbuf_words;
    std::map<std::pair<u32, u32>, ReplaceConstant> replacements;
    bool hle_macro_state{};
    u32 viewport_transform{1};
};

// The expression tree of a value with identities resolved: immediates as
// numbers ("7", floats as "1.5f"), instructions as "Opcode(arg, ...)",
// registers as "R1", attributes by name, an empty operand as "_".
[[nodiscard]] std::string Describe(const IR::Value& value);

[[nodiscard]] size_t CountOpcode(const IR::Program& program, IR::Opcode opcode);

// The three-XMAD expansion of a * b + c that the translator emits; `shift`
// is the high product's shift (16 in the real expansion).
[[nodiscard]] IR::U32 XmadMultiplyAdd(IR::IREmitter& ir, const IR::U32& a, const IR::U32& b,
                                      const IR::U32& c, u32 shift = 16);

} // namespace Shader::Test
