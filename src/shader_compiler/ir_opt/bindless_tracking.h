// Finding the constant-buffer address of a texture handle, and the cached
// constant-buffer and handle reads of the texture pass. The three caches
// belong to the environment; the texture pass empties them at its start.
#pragma once

#include <optional>

#include "common/common_types.h"
#include "shader_compiler/environment.h"
#include "shader_compiler/frontend/ir/value.h"
#include "shader_compiler/host_translate_info.h"

namespace Shader::Optimization {

// The address of one handle word: no shift, no second word, no array.
[[nodiscard]] ConstBufferAddr SingleWordAddr(u32 index, u32 offset);

// The address of a handle computed from constant-buffer words (shifted,
// masked, ORed, or indexed into an array of handles); empty when the handle
// has another shape.
[[nodiscard]] std::optional<ConstBufferAddr> Track(const IR::Value& value, Environment& env,
                                                   const HostTranslateInfo& host_info);
// Track, memoised per instruction (only found addresses are kept).
[[nodiscard]] std::optional<ConstBufferAddr> TrackCached(const IR::Value& value,
                                                         Environment& env,
                                                         const HostTranslateInfo& host_info);
// The word of a buffer-1 read at a constant offset, which the host knows at
// translation time; empty for any other value.
[[nodiscard]] std::optional<u32> TryGetConstant(const IR::Value& value, Environment& env);
[[nodiscard]] u32 ReadCbufCached(Environment& env, u32 index, u32 offset);
// The handle stored at an address (of an array: its first element).
[[nodiscard]] u32 GetTextureHandleCached(Environment& env, const ConstBufferAddr& cbuf);
// log2 of the handle stride of a dynamic array offset: the immediate of a
// left shift by 3 to 30, else 3 (8-byte handles).
[[nodiscard]] u32 DynamicDescriptorSizeShift(const IR::Value& dynamic_offset);

} // namespace Shader::Optimization
