// The backend-independent part of a cached guest image: its descriptor,
// guest range and sizes, state flags, the views made of it and its links
// to the cached images that overlap it. The renderer's image derives from
// it; the texture cache owns every record and serialises all use.
#pragma once

#include <array>
#include <optional>
#include <vector>

#include <boost/container/small_vector.hpp>

#include "common/common_types.h"
#include "video_core/texture_cache/image_info.h"
#include "video_core/texture_cache/image_view_info.h"
#include "video_core/texture_cache/types.h"
#include "video_core/texture_cache/util.h"

namespace VideoCommon {

enum class ImageFlagBits : u32 {
    GpuDecodeUpload = 1 << 0, // contents are decoded on the GPU when uploaded
    Converted = 1 << 1,       // the host copy is stored in another format
    CpuDirty = 1 << 2,        // guest memory was written since the host copy was made
    GpuDirty = 1 << 3,        // the host copy was written by the GPU and not written back
    Tracked = 1 << 4,         // pages are tracked for CPU writes
    Trusted = 1 << 5,          // a view was made for a texture descriptor
    Registered = 1 << 6,       // registered in the cache's address tables
    ScanMarked = 1 << 7,       // marker of the cache's walks over a region
    Unmapped = 1 << 8,         // the GPU range was unmapped
    Sparse = 1 << 9,           // spans several GPU mappings
    OverlapConflict = 1 << 10, // overlaps other images in an unresolved way
    Aliased = 1 << 11,         // has aliases
    CostlyReload = 1 << 12,    // needs a format conversion on upload
    Rescaled = 1 << 13,        // uses its resolution-scaled host copy
    RescaleCheckPending = 1 << 14,
    RescaleVerified = 1 << 15, // the image and its aliases are rescalable
    AsyncDecode = 1 << 16,     // decoded on worker threads
    Decoding = 1 << 17,        // an asynchronous decode is in flight
};

constexpr ImageFlagBits operator|(ImageFlagBits a, ImageFlagBits b) noexcept {
    return static_cast<ImageFlagBits>(static_cast<u32>(a) | static_cast<u32>(b));
}
constexpr ImageFlagBits operator&(ImageFlagBits a, ImageFlagBits b) noexcept {
    return static_cast<ImageFlagBits>(static_cast<u32>(a) & static_cast<u32>(b));
}
constexpr ImageFlagBits operator~(ImageFlagBits a) noexcept {
    return static_cast<ImageFlagBits>(~static_cast<u32>(a));
}
constexpr ImageFlagBits& operator|=(ImageFlagBits& a, ImageFlagBits b) noexcept {
    return a = a | b;
}
constexpr ImageFlagBits& operator&=(ImageFlagBits& a, ImageFlagBits b) noexcept {
    return a = a & b;
}
constexpr bool True(ImageFlagBits flags) noexcept {
    return static_cast<u32>(flags) != 0;
}
constexpr bool False(ImageFlagBits flags) noexcept {
    return static_cast<u32>(flags) == 0;
}

// One region copy between two images; the extent counts blocks for
// block-compressed formats.
struct ImageCopy {
    SubresourceLayers src_subresource{.base_level = 0, .base_layer = 0, .num_layers = 1};
    SubresourceLayers dst_subresource{.base_level = 0, .base_layer = 0, .num_layers = 1};
    Offset3D src_offset;
    Offset3D dst_offset;
    Extent3D extent;
};

// The copies that bring another image's contents into this one.
struct AliasedImage {
    std::vector<ImageCopy> copies;
    ImageId id;
};

// One mapping of an image in guest memory.
struct ImageMapView {
    explicit ImageMapView(GPUVAddr gpu_addr, VAddr cpu_addr, size_t size, ImageId image_id);

    GPUVAddr gpu_addr;
    VAddr cpu_addr;
    size_t size;
    ImageId image_id;
    bool marked = false;
};

struct NullImageParams {};

inline constexpr u64 NO_LRU_SLOT = ~u64{0};
inline constexpr u32 NO_MAP_VIEW = ~u32{0};

struct ImageBase {
    explicit ImageBase(const ImageInfo& info, GPUVAddr gpu_addr, VAddr cpu_addr);
    explicit ImageBase(const NullImageParams&);

    // The level and layer (3D: level and slice) of this image that begins
    // at addr. Only subresource starts resolve; the end address does not.
    [[nodiscard]] std::optional<SubresourceBase> TryFindBase(GPUVAddr addr) const noexcept;

    // The id of an existing view equal in every field, else the invalid id.
    [[nodiscard]] ImageViewId FindView(const ImageViewInfo& view_info) const noexcept;

    void InsertView(const ImageViewInfo& view_info, ImageViewId image_view_id);

    // Whether the host copy may be written back to guest memory.
    [[nodiscard]] bool IsSafeDownload() const noexcept;

    void CheckBadOverlapState();
    void CheckAliasState();

    [[nodiscard]] bool HasFlag(ImageFlagBits bits) const noexcept {
        return True(flags & bits);
    }

    ImageInfo info;

    // Layout sizes are 64-bit, as every layout size is.
    u64 guest_size_bytes = 0;
    u64 unswizzled_size_bytes = 0;
    u64 converted_size_bytes = 0;

    u32 rescale_rating = 0;
    u64 rescale_tick = 0;
    bool was_rescaled = false;
    u64 cache_word = 0; // owned by the texture cache

    ImageFlagBits flags = ImageFlagBits::CpuDirty;

    GPUVAddr gpu_addr = 0;
    VAddr cpu_addr = 0;
    VAddr cpu_end_addr = 0;
    // The GPU address space whose page tables hold the image (set when it
    // is registered): another channel's may be bound when it goes.
    u64 address_space = 0;

    u64 modified_tick = 0;
    u64 lru_slot = NO_LRU_SLOT;

    LevelArray mip_level_offsets{};

    std::vector<ImageViewInfo> view_infos;
    std::vector<ImageViewId> view_ids;

    boost::container::small_vector<u64, 16> slice_offsets;
    boost::container::small_vector<SubresourceBase, 16> slice_subresources;

    std::vector<AliasedImage> aliases;
    std::vector<ImageId> overlaps;
    u32 map_view = NO_MAP_VIEW;
};

// Bytes of the host staging data of an image: the guest bytes when the GPU
// decodes them, the converted bytes when the host copy has another format,
// else the unswizzled bytes.
[[nodiscard]] u64 MapSizeBytes(const ImageBase& image) noexcept;

} // namespace VideoCommon
