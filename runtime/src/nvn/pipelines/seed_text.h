// What a seed stage's assembly text tells about the stage that its code
// alone does not: the texture target each bindless handle is used with,
// keyed by the constant-buffer words the handle was loaded from, and the
// vertex attributes read with integer instructions.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>

#include "shader_compiler/shader_info.h"

namespace rt::nvn {

// Word key -> texture type. A word key is a byte offset in constant buffer
// 2 ("buf14[N]" is offset N + 32), or the OR of two keys for a handle made
// of two words; keys used with two different targets are left out.
using SeedTypeMap = std::unordered_map<uint32_t, Shader::TextureType>;
SeedTypeMap TextureTargets(const std::string& text);

// Bit n set when the text reads vertex attribute n (below 32) with an
// integer instruction.
uint64_t IntegerAttributes(const std::string& text);

// The type of a handle the text does not explain: buffer when the text
// samples a buffer anywhere, else two-dimensional.
Shader::TextureType DefaultTextureType(const std::string& text);

} // namespace rt::nvn
