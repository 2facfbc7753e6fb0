// Helpers of the pass tests: an environment whose answers the test sets, a
// text form of a value's expression tree, opcode counts and the XMAD
// expansion the translator emits.
#pragma once

#include <map>
#include <optional>
#include <string>

#include "maxwell_encoder.h"
#include "shader_compiler/frontend/ir/ir_emitter.h"
#include "shader_compiler/frontend/ir/program.h"

namespace Shader::Test {

// The front end's mock environment with the answers the passes ask for set
// by the test: the viewport transform, the macro state's replacement
// constants, whether constant buffer 1 folds (its words via SetCbuf), the
// texture type, pixel format and integer flag of each handle, the program
// header byte by byte; with counts of constant-buffer and integer-format
// reads.
class PassEnvironment final : public Maxwell::Test::MockEnvironment {
public:
    explicit PassEnvironment(Stage stage_ = Stage::Compute) {
        SetStage(stage_);
    }

    u32 ReadViewportTransformState() override {
        return viewport_transform;
    }
    bool HasHLEMacroState() const override {
        return hle_macro_state;
    }
    std::optional<ReplaceConstant> GetReplaceConstBuffer(u32 bank, u32 offset) override {
        const auto it{replacements.find({bank, offset})};
        return it != replacements.end() ? std::optional{it->second} : std::nullopt;
    }

    u32 ReadCbufValue(u32 index, u32 offset) override {
        ++cbuf_reads;
        return MockEnvironment::ReadCbufValue(index, offset);
    }
    TextureType ReadTextureType(u32 handle) override {
        const auto it{texture_types.find(handle)};
        return it == texture_types.end() ? TextureType::Tex2D : it->second;
    }
    TexturePixelFormat ReadTexturePixelFormat(u32 handle) override {
        const auto it{pixel_formats.find(handle)};
        return TexturePixelFormat{it == pixel_formats.end() ? 0 : it->second};
    }
    bool IsTexturePixelFormatInteger(u32 handle) override {
        ++integer_queries;
        const auto it{integer_handles.find(handle)};
        return it != integer_handles.end() && it->second;
    }

    void SetFoldsCbuf1(bool folds) {
        fold_cbuf1 = folds;
    }
    // Byte `offset` of the 80-byte program header.
    void SetHeaderByte(size_t offset, u8 value) {
        u32& word{sph.at(offset / 4)};
        const u32 shift{static_cast<u32>(offset % 4) * 8};
        word = (word & ~(0xffU << shift)) | (u32{value} << shift);
    }

    std::map<std::pair<u32, u32>, ReplaceConstant> replacements;
    bool hle_macro_state{};
    u32 viewport_transform{1};
    std::map<u32, TextureType> texture_types;
    std::map<u32, u32> pixel_formats;
    std::map<u32, bool> integer_handles;
    u32 cbuf_reads{};
    u32 integer_queries{};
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
