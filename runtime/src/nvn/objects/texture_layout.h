// Texture builders, views and the value record of a texture in the layouts
// the game and the command records use, and the storage rules that give a
// texture's size, alignment, level offsets and zcull size as the game's own
// driver does.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace rt::nvn {

// The game's 96-byte texture builder, as it lies in guest memory.
struct TextureBuilder {
    uint64_t device;
    uint64_t pool;
    int64_t offset;
    uint64_t packaged_data;
    uint64_t packaged_layout;
    uint32_t flags;
    uint32_t target;
    uint32_t width;
    uint32_t height;
    uint32_t depth;
    uint32_t levels;
    uint32_t format;
    uint32_t samples;
    uint32_t depth_stencil_mode;
    int32_t stride;
    uint32_t gl_name;
    uint8_t swizzle[4];
    uint8_t has_packaged_layout;
    uint8_t zero[7];
};
static_assert(sizeof(TextureBuilder) == 96);

// Texture targets.
enum TextureTarget : uint32_t {
    kTarget1D = 0,
    kTarget2D = 1,
    kTarget3D = 2,
    kTarget1DArray = 3,
    kTarget2DArray = 4,
    kTarget2DMultisample = 5,
    kTarget2DMultisampleArray = 6,
    kTargetRectangle = 7,
    kTargetCubeMap = 8,
    kTargetCubeMapArray = 9,
    kTargetBuffer = 10,
};

// Builder flag bits the storage rules read.
inline constexpr uint32_t kTextureFlagAlign64K = 0x8;
inline constexpr uint32_t kTextureFlagLinear = 0x10;
inline constexpr uint32_t kTextureFlagSparse = 0x20;
inline constexpr uint32_t kTextureFlagLinearAligned = 0x40;

// The game's 16-byte texture view; a field counts only when its bit is set
// in `mask` (bits 6-7 hold the depth/stencil mode).
struct TextureView {
    int16_t first_layer;
    int16_t layer_count;
    uint8_t base_level;
    uint8_t level_count;
    uint8_t target;
    uint8_t mask;
    uint32_t format;
    uint8_t swizzle[4];
};
static_assert(sizeof(TextureView) == 16);

inline constexpr uint8_t kViewLevels = 0x1;
inline constexpr uint8_t kViewLayers = 0x2;
inline constexpr uint8_t kViewFormat = 0x4;
inline constexpr uint8_t kViewSwizzle = 0x8;
inline constexpr uint8_t kViewDepthStencilMode = 0x10;
inline constexpr uint8_t kViewTarget = 0x20;

// An optional view as records and pool entries hold it (24 bytes).
struct ViewArg {
    TextureView view;
    uint8_t present;
    uint8_t zero[7];
};
static_assert(sizeof(ViewArg) == 24);

// Absent for address 0, otherwise the view's bytes.
ViewArg ReadView(uint64_t address);

// The value record of an initialised texture; embedded byte for byte in
// command records and pool entries.
struct TextureState {
    TextureBuilder builder;
    uint64_t size;
    uint32_t alignment;
    uint32_t zero;
    uint64_t address; // the pool's storage start plus the builder's offset
};
static_assert(sizeof(TextureState) == 120);

struct TextureLayout {
    uint64_t size = 0;
    uint32_t alignment = 0;
    std::vector<uint64_t> level_offsets; // one per level, then the end
    uint64_t layer_stride = 0;
};

// The most levels a texture may have.
inline constexpr uint32_t kMaxTextureLevels = 32;

// The storage of a texture; absent with the reason in `error`.
std::optional<TextureLayout> ComputeLayout(const TextureBuilder& builder, std::string& error);
// Size and alignment only.
std::optional<std::pair<uint64_t, uint32_t>> ComputeStorage(const TextureBuilder& builder, std::string& error);
// Byte offset of a level and a layer (or 3D slice) inside the storage.
std::optional<uint64_t> ViewOffset(const TextureBuilder& builder, uint32_t level, uint32_t layer, std::string& error);
// The zcull storage of a depth texture.
std::optional<uint64_t> ZCullStorageSize(const TextureBuilder& builder, std::string& error);

// Logs once per text that a storage rule no game has checked was used.
void Unchecked(const char* what);

} // namespace rt::nvn
