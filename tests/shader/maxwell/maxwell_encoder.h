// Test-only Maxwell assembler: builds instruction words from the decoder's
// bit patterns and lays them out in 32-byte bundles, each opened by a
// scheduling word, the way guest code is stored.
#pragma once

#include <map>
#include <optional>
#include <string_view>
#include <vector>

#include "common/common_types.h"
#include "shader_compiler/environment.h"
#include "shader_compiler/frontend/maxwell/opcodes.h"

namespace Shader::Maxwell::Test {

// The pattern of bits 63..48 of an opcode, as written in maxwell.inc.
std::string_view PatternOf(Opcode opcode);

// `fields` with the opcode's fixed bits forced. When a more specific form
// would win with the caller's free top bits, other free top bits are chosen
// so the word decodes as `opcode`.
u64 Encode(Opcode opcode, u64 fields = 0);

// Field helpers.
constexpr u64 Field(u64 value, u32 position, u32 count) {
    return (value & ((u64{1} << count) - 1)) << position;
}
constexpr u64 Guard(u32 pred, bool negated = false) {
    return Field(pred, 16, 3) | Field(negated ? 1 : 0, 19, 1);
}
constexpr u64 AlwaysGuard() {
    return Guard(7);
}
constexpr u64 FlowTestField(u32 test) {
    return Field(test, 0, 5);
}

// Instructions in order; scheduling words are inserted at every 32-byte
// boundary. Offsets are byte offsets from the start of the code.
class CodeBuilder {
public:
    // Appends an instruction and returns its offset.
    u32 Add(u64 word);
    // Offset the next instruction will get.
    u32 NextOffset() const;
    // Rewrites the word at an instruction offset (for forward branches).
    void Patch(u32 offset, u64 word);
    const std::vector<u64>& Words() const {
        return words;
    }

private:
    std::vector<u64> words;
};

// Common branch encodings, relative to the branch's own offset.
u64 RelativeBranch(Opcode opcode, u32 from, u32 to, u64 extra = AlwaysGuard() | FlowTestField(15));

// A mock environment over a code vector and constant buffers. Reads past the
// code return 0 (an invalid word).
class MockEnvironment : public Environment {
public:
    MockEnvironment() = default;
    explicit MockEnvironment(std::vector<u64> code_) : code{std::move(code_)} {}

    u64 ReadInstruction(u32 address) override;
    u32 ReadCbufValue(u32 index, u32 offset) override;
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
        return 1;
    }
    u32 TextureBoundBuffer() const override {
        return 2;
    }
    u32 LocalMemorySize() const override {
        return local_memory_size;
    }
    u32 SharedMemorySize() const override {
        return 0;
    }
    std::array<u32, 3> WorkgroupSize() const override {
        return {1, 1, 1};
    }
    bool HasHLEMacroState() const override {
        return false;
    }
    std::optional<ReplaceConstant> GetReplaceConstBuffer(u32, u32) override {
        return std::nullopt;
    }
    void Dump(u64, u64) override {}

    void SetCbuf(u32 index, u32 offset, u32 value) {
        cbufs[{index, offset}] = value;
    }
    void SetStage(Stage stage_) {
        stage = stage_;
    }
    // One 32-bit word of the 80-byte program header.
    void SetHeaderWord(size_t index, u32 value) {
        sph.at(index) = value;
    }
    u32 local_memory_size{};
    u32 reads{};
    std::vector<u32> read_offsets;
    // Returned for reads past the code (0, an undecodable word, by default).
    u64 fill{};

private:
    std::vector<u64> code;
    std::map<std::pair<u32, u32>, u32> cbufs;
};

} // namespace Shader::Maxwell::Test
