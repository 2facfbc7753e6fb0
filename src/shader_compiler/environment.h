// The compiler's only window on the guest: a shader stage's code, constant
// buffers and texture state. Implementations live with their owners (the NVN
// layer, the pipeline caches); the compiler takes one by reference and never
// creates one.
#pragma once

#include <array>
#include <optional>

#include <absl/container/flat_hash_map.h>

#include "common/common_types.h"
#include "shader_compiler/frontend/ir/value.h"
#include "shader_compiler/shader_info.h"
#include "shader_compiler/stage.h"

namespace Shader {

// A constant-buffer word: buffer index and byte offset.
struct CbufWordKey {
    u32 index;
    u32 offset;

    bool operator==(const CbufWordKey&) const = default;
};

struct CbufWordKeyHash {
    size_t operator()(const CbufWordKey& key) const noexcept {
        return absl::Hash<u64>{}((static_cast<u64>(key.index) << 32) | key.offset);
    }
};

// Where a texture handle lives: one constant-buffer word, or the OR of two,
// each shifted left, for `count` descriptors.
struct ConstBufferAddr {
    u32 index;
    u32 offset;
    u32 shift;
    u32 second_index;
    u32 second_offset;
    u32 second_shift;
    IR::U32 dynamic_offset; // the non-constant byte offset of an array, or empty
    u32 count;
    bool has_second_word;
};

// A handle's address without its dynamic offset.
struct HandleKey {
    u32 index;
    u32 offset;
    u32 shift;
    u32 second_index;
    u32 second_offset;
    u32 second_shift;
    u32 count;
    bool has_second_word;

    bool operator==(const HandleKey&) const = default;
};

struct HandleKeyHash {
    size_t operator()(const HandleKey& key) const noexcept {
        return absl::HashOf(key.index, key.offset, key.shift, key.second_index,
                            key.second_offset, key.second_shift, key.count,
                            key.has_second_word);
    }
};

class Environment {
public:
    Environment() = default;
    // Copies the data members and the three caches (each copy owns its own
    // storage).
    Environment(const Environment&) = default;
    Environment& operator=(const Environment&) = default;
    virtual ~Environment() = default;

    // The 64-bit word at byte `address` of the stage's code.
    [[nodiscard]] virtual u64 ReadInstruction(u32 address) = 0;
    // The word at byte `offset` of constant buffer `index`.
    [[nodiscard]] virtual u32 ReadCbufValue(u32 index, u32 offset) = 0;
    [[nodiscard]] virtual TextureType ReadTextureType(u32 raw_handle) = 0;
    [[nodiscard]] virtual TexturePixelFormat ReadTexturePixelFormat(u32 raw_handle) = 0;
    [[nodiscard]] virtual bool IsTexturePixelFormatInteger(u32 raw_handle) = 0;
    // 0 when the guest's viewport transform is disabled.
    [[nodiscard]] virtual u32 ReadViewportTransformState() = 0;
    [[nodiscard]] virtual u32 TextureBoundBuffer() const = 0;
    [[nodiscard]] virtual u32 LocalMemorySize() const = 0;
    [[nodiscard]] virtual u32 SharedMemorySize() const = 0;
    [[nodiscard]] virtual std::array<u32, 3> WorkgroupSize() const = 0;
    [[nodiscard]] virtual bool HasHLEMacroState() const = 0;
    [[nodiscard]] virtual std::optional<ReplaceConstant> GetReplaceConstBuffer(u32 bank,
                                                                               u32 offset) = 0;
    // Diagnostic hook with the pipeline's and the stage's hashes.
    virtual void Dump(u64 pipeline_hash, u64 shader_hash) = 0;

    [[nodiscard]] const std::array<u32, 20>& SPH() const noexcept {
        return sph;
    }
    [[nodiscard]] const std::array<u32, 8>& GpPassthroughMask() const noexcept {
        return gp_passthrough_mask;
    }
    [[nodiscard]] Stage ShaderStage() const noexcept {
        return stage;
    }
    [[nodiscard]] u32 StartAddress() const noexcept {
        return start_address;
    }
    // Constant reads of buffer 1 at constant offsets may be folded to the
    // words ReadCbufValue returns.
    [[nodiscard]] bool FoldsCbuf1() const noexcept {
        return fold_cbuf1;
    }

    // Caches of the texture pass.
    absl::flat_hash_map<CbufWordKey, u32, CbufWordKeyHash> cbuf_word_cache;
    absl::flat_hash_map<HandleKey, u32, HandleKeyHash> handle_cache;
    absl::flat_hash_map<const IR::Inst*, ConstBufferAddr> track_cache;

protected:
    // The 80-byte program header of a graphics stage.
    std::array<u32, 20> sph{};
    // Bit i clear: attribute i passes through a passthrough geometry stage.
    std::array<u32, 8> gp_passthrough_mask{};
    Stage stage{};
    u32 start_address{};
    bool fold_cbuf1{};
};

} // namespace Shader
