// Which of the GPU caches a flush or invalidation applies to.
#pragma once

#include "common/common_types.h"

namespace VideoCommon {

enum class CacheType : u32 {
    None = 0,
    TextureCache = 1 << 0,
    QueryCache = 1 << 1,
    BufferCache = 1 << 2,
    ShaderCache = 1 << 3,
    // Each No... value is the union of the other three bits, so NoTextureCache is 2 | 4 | 8 = 14.
    // A new cache bit must be added by hand here and in All.
    NoTextureCache = QueryCache | BufferCache | ShaderCache,
    NoBufferCache = TextureCache | QueryCache | ShaderCache,
    NoQueryCache = TextureCache | BufferCache | ShaderCache,
    All = TextureCache | QueryCache | BufferCache | ShaderCache,
};

constexpr CacheType operator|(CacheType a, CacheType b) {
    return static_cast<CacheType>(static_cast<u32>(a) | static_cast<u32>(b));
}

// A scoped enum does not convert to bool by itself.
constexpr bool True(CacheType value) { return static_cast<u32>(value) != 0; }

} // namespace VideoCommon
