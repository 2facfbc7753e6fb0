// Test-only environment for the passes: the Maxwell tests' mock environment
// (constant buffers, stage, program header) plus texture types, pixel
// formats and integer flags by handle, the bound buffer, and counts of the
// reads the passes make.
#pragma once

#include <map>

#include "maxwell_encoder.h"

namespace Shader::Test {

class PassEnvironment : public Maxwell::Test::MockEnvironment {
public:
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
        return integer_handles.contains(handle) && integer_handles.at(handle);
    }
    u32 TextureBoundBuffer() const override {
        return 2;
    }

    // Byte `offset` of the 80-byte program header.
    void SetHeaderByte(size_t offset, u8 value) {
        u32& word{sph.at(offset / 4)};
        const u32 shift{static_cast<u32>(offset % 4) * 8};
        word = (word & ~(0xffU << shift)) | (u32{value} << shift);
    }

    std::map<u32, TextureType> texture_types;
    std::map<u32, u32> pixel_formats;
    std::map<u32, bool> integer_handles;
    u32 cbuf_reads{};
    u32 integer_queries{};
};

} // namespace Shader::Test
