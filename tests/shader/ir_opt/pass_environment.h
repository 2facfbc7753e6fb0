// Test-only environment for the passes: constant-buffer words, texture
// types, pixel formats and integer flags by handle, the bound buffer, the
// stage and the program header, with counts of the reads the passes make.
#pragma once

#include <map>
#include <utility>

#include "shader_dudoriiler/environment.h"

namespace Shader::Test {

class PassEnvironment : public Environment {
public:
    u64 ReadInstruction(u32) override {
        return 0;
    }
    u32 ReadCbufValue(u32 index, u32 offset) override {
        ++cbuf_reads;
        const auto it{cbufs.find({index, offset})};
        return it == cbufs.end() ? 0 : it->second;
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
        return integer_handles.contains(handle) && integer_handles.at(handle);
    }
    u32 ReadViewportTransformState() override {
        return 1;
    }
    u32 TextureBoundBuffer() const override {
        return bound_buffer;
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
        return false;
    }
    std::optional<ReplaceConstant> GetReplaceConstBuffer(u32, u32) override {
        return std::nullopt;
    }
    void Dump(u64, u64) override {}

    void SetStage(Stage new_stage) {
        stage = new_stage;
    }
    // Byte `offset` of the 80-byte program header.
    void SetHeaderByte(size_t offset, u8 value) {
        u32& word{sph.at(offset / 4)};
        const u32 shift{static_cast<u32>(offset % 4) * 8};
        word = (word & ~(0xffU << shift)) | (u32{value} << shift);
    }

    std::map<std::pair<u32, u32>, u32> cbufs;
    std::map<u32, TextureType> texture_types;
    std::map<u32, u32> pixel_formats;
    std::map<u32, bool> integer_handles;
    u32 bound_buffer{2};
    u32 cbuf_reads{};
    u32 integer_queries{};
};

} // namespace Shader::Test
