// Texture copies and clears at submission. Regions are six i32 from the
// game: every end (x + width and so on) is computed in 64 bits, and layers
// and slices are checked against the texture before Vulkan sees them.
// Scaled images are copied through an unscaled staging image of the
// texture's own size.
#include "nvn/commands/copy_translate.h"

#include <algorithm>
#include <cstring>

#include "nvn/commands/census.h"
#include "memory/memory.h"
#include "nvn/objects/formats.h"
#include "nvn/commands/gpu_view.h"
#include "nvn/objects/images.h"
#include "nvn/objects/memory_pools.h"
#include "nvn/objects/render.h"
#include "nvn/vk_core.h"
#include "rt.h"

namespace rt::nvn {

namespace {

using ull = unsigned long long;

// Image scales are counted in quarters: 4 means one image texel per texture texel, and 6 would
// mean one and a half. A scale of exactly 4 takes the direct copy paths below.
constexpr uint32_t kUnscaled = 4;
// These formats need their own handling in buffer copies. A VkBufferImageCopy names a single
// aspect, so S8 goes through the stencil aspect, and the two combined depth/stencil formats stop
// the run in Geometry.
constexpr uint32_t kFormatS8 = 49;
constexpr uint32_t kFormatD24S8 = 53;
constexpr uint32_t kFormatD32FS8 = 54;

const Vulkan::vk::DeviceDispatch& Dld() { return Vk().device->GetDispatchLoader(); }

// A view's fields count when the view is present and its mask has the matching bit; otherwise the
// texture's own format, level 0 and layer 0 apply. LevelOf and FirstLayerOf follow the same rule.
bool OtherFormat(const TextureState& texture, const ViewArg& view) {
    return view.present != 0 && (view.view.mask & kViewFormat) != 0 && view.view.format != texture.builder.format;
}

uint32_t LevelOf(const ViewArg& view) {
    return view.present != 0 && (view.view.mask & kViewLevels) != 0 ? view.view.base_level : 0;
}

// Returned in 64 bits so that a region's start and count can be added to it without wrapping
// before the layer check.
int64_t FirstLayerOf(const ViewArg& view) {
    return view.present != 0 && (view.view.mask & kViewLayers) != 0 ? view.view.first_layer : 0;
}

// The size of a mip level, at least 1: a width of 5 gives 2 at level 1 and 1 at level 3. Shifting
// a 32-bit value by 32 or more is undefined in C++, so such levels answer 1 and are left to the
// callers' level checks.
uint32_t Shifted(uint32_t size, uint32_t level) { return level >= 32 ? 1 : std::max(1u, size >> level); }

// Rounds up, for values of zero or more: 10 texels in blocks of 4 give (10 + 3) / 4 = 3 blocks.
// Region values reach it after RegionInvalid has ruled out negatives.
int64_t CeilDiv(int64_t value, int64_t by) { return (value + by - 1) / by; }

// How many layers a texture of this target has (3D: none, its slices count).
uint32_t LayerTotal(const TextureBuilder& b) {
    // A 1D array keeps its layer count in the height. The depth of a cube map array is taken as it
    // stands, as a count of faces, and is not multiplied by six.
    switch (b.target) {
    case kTarget1DArray:
        return b.height;
    case kTarget2DArray:
    case kTarget2DMultisampleArray:
    case kTargetCubeMapArray:
        return b.depth;
    case kTargetCubeMap:
        return 6;
    default:
        return 1;
    }
}

// Once this has passed, starts are zero or more and sizes at least 1, which the later casts to
// unsigned and CeilDiv rely on.
bool RegionInvalid(const CopyRegion& r) {
    return r.x < 0 || r.y < 0 || r.z < 0 || r.width < 1 || r.height < 1 || r.depth < 1;
}

uint32_t AspectOfFormat(uint32_t format, const FormatInfo& info) {
    // S8 is tested first because the depth_stencil flag alone can tell depth from colour but
    // cannot name the stencil aspect.
    if (format == kFormatS8) return VK_IMAGE_ASPECT_STENCIL_BIT;
    return info.depth_stencil != 0 ? VK_IMAGE_ASPECT_DEPTH_BIT : VK_IMAGE_ASPECT_COLOR_BIT;
}

// ---- Buffer copies ----

struct BufferGeometry {
    // The region for Vulkan, complete except for bufferOffset, which the caller sets once it has a
    // ring slice of `bytes` bytes.
    VkBufferImageCopy copy{};
    uint64_t bytes = 0;
    uint32_t level = 0;
};

// The width and height printed are those of the addressed level, not of the whole texture, and a
// 1D array shows a height of 1.
[[noreturn]] void Outside(const char* name, const CopyRegion& r, uint32_t level, uint32_t width, uint32_t height,
                          uint32_t total, bool slices) {
    Fatal("nvn: %s: region %d,%d,%d %dx%dx%d level %u outside the texture (%ux%u, %u %s)", name, r.x, r.y, r.z,
          r.width, r.height, r.depth, level, width, height, total, slices ? "slices" : "layers");
}

// Checks a record and turns it into a Vulkan region, for both copy directions; `name` serves the
// messages. All bounds are settled here, so a caller must run it before it allocates a slice or
// records a command. Horizontal and vertical sizes are worked out in format blocks and turned back
// into texels at the end.
BufferGeometry Geometry(const char* name, const CopyBufferToTextureRecord& record) {
    const TextureBuilder& b = record.texture.builder;
    const CopyRegion& r = record.region;
    if (record.flags != 0) Fatal("nvn: %s with flags 0x%x is not implemented yet", name, record.flags);
    if (OtherFormat(record.texture, record.view)) {
        Fatal("nvn: %s through a view of format 0x%x (texture 0x%x) is not implemented yet", name,
              record.view.view.format, b.format);
    }
    const FormatInfo* info = FindFormat(b.format);
    if (info == nullptr) Fatal("nvn: %s: unknown format 0x%x", name, b.format);
    if (b.format == kFormatD24S8 || b.format == kFormatD32FS8) {
        Fatal("nvn: %s with depth/stencil format 0x%x is not implemented yet", name, b.format);
    }
    if (RegionInvalid(r)) Fatal("nvn: %s: region %d,%d,%d %dx%dx%d", name, r.x, r.y, r.z, r.width, r.height, r.depth);

    BufferGeometry g;
    g.level = LevelOf(record.view);
    const int64_t first_layer = FirstLayerOf(record.view);
    const uint32_t wl = Shifted(b.width, g.level);
    const int64_t bw = info->block_width;
    const int64_t bh = info->block_height;
    // Region sizes and starts become blocks, rounded up. With 4x4 blocks, x = 8 and width = 10
    // give block_x = 2 and blocks_x = 3.
    const int64_t blocks_x = CeilDiv(r.width, bw);
    const int64_t block_x = CeilDiv(r.x, bw);
    const bool three_d = b.target == kTarget3D;
    // In a 1D array the region's y and height name layers, not rows: y = 2 and height = 3 mean
    // layers 2 to 4, each a single row. Rows are therefore fixed at 1 here, and layer_start and
    // layer_count come from y and height.
    const bool one_d_array = b.target == kTarget1DArray;
    const uint32_t hl = one_d_array ? 1 : Shifted(b.height, g.level);
    const int64_t blocks_y = one_d_array ? 1 : CeilDiv(r.height, bh);
    const int64_t block_y = one_d_array ? 0 : CeilDiv(r.y, bh);
    const int64_t layer_start = one_d_array ? r.y : r.z;
    const int64_t layer_count = one_d_array ? r.height : r.depth;
    const uint32_t total = three_d ? Shifted(b.depth, g.level) : LayerTotal(b);
    // The data in the buffer is tightly packed, with no padding between rows, layers or slices.
    // Three blocks of 8 bytes make a row of 24, and one block row over a depth of 2 makes 48
    // bytes. The product is not used until the bounds check below has passed.
    const uint64_t row_bytes = static_cast<uint64_t>(blocks_x) * info->bytes;
    g.bytes = one_d_array ? row_bytes * static_cast<uint64_t>(r.height)
                          : row_bytes * static_cast<uint64_t>(r.depth) * static_cast<uint64_t>(blocks_y);

    // The comparison is made in blocks, so a region may end in a partly filled block: a level 10
    // texels wide has 3 columns of 4-wide blocks, and a region covering all 3 is accepted. A
    // texture with 0 levels counts as having one. For 3D textures z is checked against the slices
    // of this level, which shrink with it; layers do not shrink.
    const bool outside = g.level >= std::max(b.levels, 1u) || CeilDiv(wl, bw) < block_x + blocks_x ||
                         CeilDiv(hl, bh) < block_y + blocks_y ||
                         (three_d ? int64_t{r.z} + r.depth > total
                                  : first_layer < 0 || first_layer + layer_start + layer_count > total);
    if (outside) Outside(name, r, g.level, wl, hl, total, three_d);

    // The start and the end must lie in the same pool, with the end measured from the pool's
    // start: 48 bytes at offset 0x100 need a pool of at least 0x130 bytes.
    const PoolSpan pool = FindPool(record.buffer);
    if (pool.pool == 0 || record.buffer - pool.start + g.bytes > pool.size) {
        Fatal("nvn: %s: 0x%llx bytes at 0x%llx are not in one memory pool", name, static_cast<ull>(g.bytes),
              static_cast<ull>(record.buffer));
    }

    VkBufferImageCopy& c = g.copy;
    // Vulkan wants the row length and image height in texels and as multiples of the block size,
    // so these keep the full blocks even where the extent below is cut: 3 blocks of 4 stay 12.
    c.bufferRowLength = static_cast<uint32_t>(blocks_x * bw);
    c.bufferImageHeight = static_cast<uint32_t>(blocks_y * bh);
    c.imageSubresource.aspectMask = AspectOfFormat(b.format, *info);
    c.imageSubresource.mipLevel = g.level;
    // A 3D image has one array layer in Vulkan; its slices are addressed through the offset's z
    // and the extent's depth instead.
    c.imageSubresource.baseArrayLayer = three_d ? 0 : static_cast<uint32_t>(first_layer + layer_start);
    c.imageSubresource.layerCount = three_d ? 1 : static_cast<uint32_t>(layer_count);
    c.imageOffset = {static_cast<int32_t>(block_x * bw), static_cast<int32_t>(block_y * bh), three_d ? r.z : 0};
    // Vulkan accepts an extent that is no multiple of the block size when it ends exactly at the
    // level's edge. For a 10-wide level, block 2 of 4 texels starts at 8, so the extent becomes
    // min(4, 10 - 8) = 2. Without the cut the copy would reach past the level.
    c.imageExtent = {static_cast<uint32_t>(std::min<int64_t>(blocks_x * bw, wl - block_x * bw)),
                     static_cast<uint32_t>(std::min<int64_t>(blocks_y * bh, hl - block_y * bh)),
                     three_d ? static_cast<uint32_t>(r.depth) : 1u};
    return g;
}

// The corners of a box on an image of that scale (quarters): x and y are
// scaled, z is not.
void Corners(VkOffset3D offset, VkExtent3D extent, uint32_t scale, VkOffset3D (&corners)[2]) {
    // Both corners are scaled from absolute positions instead of scaling the size, so neighbouring
    // boxes still meet. At scale 6, x = 3 with width 2 runs from 18 / 4 = 4 to 30 / 4 = 7, and a
    // box starting at x = 5 also begins at 7. The products are taken in 64 bits because the offset
    // times the scale may not fit in 32.
    corners[0] = {static_cast<int32_t>(int64_t{offset.x} * scale / kUnscaled),
                  static_cast<int32_t>(int64_t{offset.y} * scale / kUnscaled), offset.z};
    corners[1] = {static_cast<int32_t>((int64_t{offset.x} + extent.width) * scale / kUnscaled),
                  static_cast<int32_t>((int64_t{offset.y} + extent.height) * scale / kUnscaled),
                  static_cast<int32_t>(int64_t{offset.z} + extent.depth)};
}

// One blit between two images of possibly different scales.
void BlitArea(const Vulkan::vk::CommandBuffer& cmd, const TextureImage& source, const TextureImage& destination,
              const VkImageSubresourceLayers& layers, VkOffset3D offset, VkExtent3D extent) {
    // Layers and box are given in texture texels and serve both sides; each side applies its own
    // scale. A box from 0 to 100 between scales 4 and 8 reads 0 to 100 and writes 0 to 200. Both
    // images must already be in GENERAL.
    VkImageBlit blit{};
    blit.srcSubresource = layers;
    blit.dstSubresource = layers;
    Corners(offset, extent, source.scale, blit.srcOffsets);
    Corners(offset, extent, destination.scale, blit.dstOffsets);
    Dld().vkCmdBlitImage(*cmd, *source.image, VK_IMAGE_LAYOUT_GENERAL, *destination.image, VK_IMAGE_LAYOUT_GENERAL, 1,
                         &blit, VK_FILTER_LINEAR);
}

// An unscaled image of the texture's own size, ready in GENERAL and held.
std::shared_ptr<TextureImage> Staging(Translator& t, const TextureState& texture) {
    // The image has to reach GENERAL before the first command that uses it, and it must outlive
    // the recorded commands. The hold is what keeps it once the caller's pointer is gone.
    std::shared_ptr<TextureImage> staging = MakeImage(texture, false);
    MoveToGeneral(t.cmd, *staging);
    t.Hold(staging);
    return staging;
}

// ---- Copies between images ----

struct Area {
    // One side of an image copy in unscaled texels. The aspect in `layers` stays 0 here; CopyWhole
    // and Blit fill it in from the image they are given.
    VkImageSubresourceLayers layers{};
    VkOffset3D offset{};
    VkExtent3D extent{};
    uint32_t level = 0;
};

// Checks one side of the copy and describes it, so it runs once for the source and once for the
// destination. Unlike Geometry it works in texels throughout and rounds nothing to blocks.
Area AreaOf(const TextureState& texture, const ViewArg& view, const CopyRegion& r) {
    const TextureBuilder& b = texture.builder;
    if (OtherFormat(texture, view)) {
        Fatal("nvn: CopyTextureToTexture through a view of format 0x%x (texture 0x%x) is not implemented yet",
              view.view.format, b.format);
    }
    if (RegionInvalid(r)) {
        Fatal("nvn: CopyTextureToTexture: region %d,%d,%d %dx%dx%d", r.x, r.y, r.z, r.width, r.height, r.depth);
    }
    Area a;
    a.level = LevelOf(view);
    const int64_t first_layer = FirstLayerOf(view);
    const uint32_t wl = Shifted(b.width, a.level);
    const uint32_t hl = Shifted(b.height, a.level);
    const bool one_d_array = b.target == kTarget1DArray;
    const bool three_d = b.target == kTarget3D;
    // For a 3D texture the layer is fixed at 0 with a count of 1, and z stays in the offset. For
    // the others the view's first layer is added to z, or to y in a 1D array.
    const int64_t layer_start = three_d ? 0 : first_layer + (one_d_array ? r.y : r.z);
    const int64_t layer_count = three_d ? 1 : (one_d_array ? r.height : r.depth);
    const bool outside_layers = three_d ? int64_t{r.z} + r.depth > Shifted(b.depth, a.level)
                                        : layer_start < 0 || layer_start + layer_count > LayerTotal(b);
    // The vertical check is skipped for 1D arrays because y and height were already checked as
    // layers in outside_layers.
    if (a.level >= std::max(b.levels, 1u) || int64_t{r.x} + r.width > wl ||
        (!one_d_array && int64_t{r.y} + r.height > hl) || outside_layers) {
        Fatal("nvn: CopyTextureToTexture: region %d,%d %dx%d outside level %u (%ux%u)", r.x, r.y, r.width, r.height,
              a.level, wl, hl);
    }
    a.layers = {0, a.level, static_cast<uint32_t>(layer_start), static_cast<uint32_t>(layer_count)};
    // y and height have moved into the layer range, so each layer is copied as a single row.
    if (one_d_array) {
        a.offset = {r.x, 0, 0};
        a.extent = {static_cast<uint32_t>(r.width), 1, 1};
    } else if (three_d) {
        a.offset = {r.x, r.y, r.z};
        a.extent = {static_cast<uint32_t>(r.width), static_cast<uint32_t>(r.height), static_cast<uint32_t>(r.depth)};
    } else {
        a.offset = {r.x, r.y, 0};
        a.extent = {static_cast<uint32_t>(r.width), static_cast<uint32_t>(r.height), 1};
    }
    return a;
}

void ScaledBox(const Area& a, uint32_t scale, VkOffset3D (&corners)[2]) { Corners(a.offset, a.extent, scale, corners); }

// Whether a format may take part in a scaling or converting blit: it must be known, hold no depth
// or stencil, and not be block-compressed, since Vulkan cannot blit into compressed images.
bool Blittable(uint32_t format) {
    const FormatInfo* info = FindFormat(format);
    return info != nullptr && info->depth_stencil == 0 && info->block_width == 1;
}

// A raw texel copy without filtering or conversion. The areas supply just the layers and levels;
// offsets and extent are passed separately because between scaled images they are in image pixels,
// not in the texels of the areas.
void CopyWhole(const Translator& t, const TextureImage& src, const Area& s, const TextureImage& dst, const Area& d,
               VkOffset3D src_offset, VkOffset3D dst_offset, VkExtent3D extent) {
    VkImageCopy copy{};
    copy.srcSubresource = s.layers;
    copy.srcSubresource.aspectMask = src.aspect;
    copy.dstSubresource = d.layers;
    copy.dstSubresource.aspectMask = dst.aspect;
    copy.srcOffset = src_offset;
    copy.dstOffset = dst_offset;
    copy.extent = extent;
    Dld().vkCmdCopyImage(*t.cmd, *src.image, VK_IMAGE_LAYOUT_GENERAL, *dst.image, VK_IMAGE_LAYOUT_GENERAL, 1, &copy);
}

// Unlike CopyWhole this takes its boxes from the areas and scales each by its own image, so the
// two sides may differ in size.
void Blit(const Translator& t, const TextureImage& src, const Area& s, const TextureImage& dst, const Area& d,
          VkFilter filter) {
    VkImageBlit blit{};
    blit.srcSubresource = s.layers;
    blit.srcSubresource.aspectMask = src.aspect;
    blit.dstSubresource = d.layers;
    blit.dstSubresource.aspectMask = dst.aspect;
    ScaledBox(s, src.scale, blit.srcOffsets);
    ScaledBox(d, dst.scale, blit.dstOffsets);
    Dld().vkCmdBlitImage(*t.cmd, *src.image, VK_IMAGE_LAYOUT_GENERAL, *dst.image, VK_IMAGE_LAYOUT_GENERAL, 1, &blit,
                         filter);
}

} // namespace

// Brings guest data into a texture through a slice of the upload ring. The render pass is ended
// first because Vulkan forbids buffer-to-image copies inside one, and Geometry comes before the
// allocation because it checks the region and gives the byte count.
void TranslateCopyBufferToTexture(Translator& t, const CopyBufferToTextureRecord& record) {
    EndOpenPass(t.cmd);
    BufferGeometry g = Geometry("CopyBufferToTexture", record);
    const UploadRing::Slice slice = t.upload->Allocate(g.bytes, 16, 0);
    if (slice.pointer == nullptr) Fatal("nvn: CopyBufferToTexture: the upload ring is not mapped");
    // The buffer as the GPU will see it: a shader or copy of this or an
    // earlier submission in flight may have written it.
    FillAsGpuSees(t, record.buffer, g.bytes, slice);
    const std::shared_ptr<TextureImage> image = ImageFor(record.texture, t.cmd);
    t.Hold(image);
    g.copy.bufferOffset = slice.offset;
    if (image->scale == kUnscaled) {
        Dld().vkCmdCopyBufferToImage(*t.cmd, slice.buffer, *image->image, VK_IMAGE_LAYOUT_GENERAL, 1, &g.copy);
    } else {
        // BlitArea filters linearly, which Vulkan does not allow for depth or stencil images.
        if (image->aspect != VK_IMAGE_ASPECT_COLOR_BIT) {
            Fatal("nvn: CopyBufferToTexture into a scaled depth or stencil image (RT_RES) is not implemented yet");
        }
        // The staging image has the texture's unscaled size, so the region from Geometry fits it
        // unchanged. Only the blit then converts the box to the scaled image's pixels.
        const std::shared_ptr<TextureImage> staging = Staging(t, record.texture);
        Dld().vkCmdCopyBufferToImage(*t.cmd, slice.buffer, *staging->image, VK_IMAGE_LAYOUT_GENERAL, 1, &g.copy);
        // The blit reads what the copy has just written to the staging image, so the copy must be
        // finished and visible first.
        FullBarrier(t.cmd);
        BlitArea(t.cmd, *staging, *image, g.copy.imageSubresource, g.copy.imageOffset, g.copy.imageExtent);
    }
    NoteImageUse(record.texture, ImageUse::upload, g.level);
    FullBarrier(t.cmd);
}

// Uses the same record and the same Geometry as the upload, in the other direction. The GPU writes
// into a slice of the read-back ring; guest memory is not touched here but through the write-back
// entry queued at the end.
void TranslateCopyTextureToBuffer(Translator& t, const CopyBufferToTextureRecord& record) {
    const bool ended = EndOpenPass(t.cmd);
    BufferGeometry g = Geometry("CopyTextureToBuffer", record);
    const UploadRing::Slice slice = t.readback->Allocate(g.bytes, 16, 0);
    if (slice.pointer == nullptr) Fatal("nvn: CopyTextureToBuffer: the read-back ring is not mapped");
    const std::shared_ptr<TextureImage> image = ImageFor(record.texture, t.cmd);
    t.Hold(image);
    // Earlier writes to the image must be visible to the copy. This barrier is recorded only when
    // EndOpenPass reports that it had no pass to end.
    if (!ended) FullBarrier(t.cmd);
    g.copy.bufferOffset = slice.offset;
    if (image->scale == kUnscaled) {
        Dld().vkCmdCopyImageToBuffer(*t.cmd, *image->image, VK_IMAGE_LAYOUT_GENERAL, slice.buffer, 1, &g.copy);
    } else {
        if (image->aspect != VK_IMAGE_ASPECT_COLOR_BIT) {
            Fatal("nvn: CopyTextureToBuffer from a scaled depth or stencil image (RT_RES) is not implemented yet");
        }
        const std::shared_ptr<TextureImage> staging = Staging(t, record.texture);
        // The reverse of the upload: the scaled image is first brought to the texture's own size,
        // so the bytes in the buffer match the packed layout that Geometry computed. The barrier
        // between the two commands lets the buffer copy see the finished blit.
        BlitArea(t.cmd, *image, *staging, g.copy.imageSubresource, g.copy.imageOffset, g.copy.imageExtent);
        FullBarrier(t.cmd);
        Dld().vkCmdCopyImageToBuffer(*t.cmd, *staging->image, VK_IMAGE_LAYOUT_GENERAL, slice.buffer, 1, &g.copy);
    }
    NoteImageUse(record.texture, ImageUse::to_buffer, g.level);
    FullBarrier(t.cmd);
    if (t.write_backs == nullptr) Fatal("nvn: CopyTextureToBuffer translated without a write-back list");
    // The entry ties the guest address to the slice that will hold the bytes once the GPU has run
    // the commands. Reading the slice at this point would be too early.
    t.write_backs->push_back(
        BytesWriteBack(record.buffer, g.bytes, slice.pointer, slice.buffer, slice.offset, kWriteFromTextureCopy));
}

// Chooses between a raw copy and a blit. Equal formats and equal sizes in actual image pixels
// allow the raw copy; otherwise the blit scales or converts.
void TranslateCopyTextureToTexture(Translator& t, const CopyTextureToTextureRecord& record) {
    EndOpenPass(t.cmd);
    if (record.flags > 3) Fatal("nvn: CopyTextureToTexture with flags 0x%x is not implemented yet", record.flags);
    // The filter matters only where a blit is chosen; a raw copy ignores it.
    const bool linear = (record.flags & 1) != 0;
    const Area s = AreaOf(record.source, record.source_view, record.source_region);
    const Area d = AreaOf(record.destination, record.destination_view, record.destination_region);
    // Vulkan pairs the layers one to one. A 3D side counts as one layer whatever its depth, so it
    // can be paired with a single layer of an array.
    if (s.layers.layerCount != d.layers.layerCount) {
        Fatal("nvn: CopyTextureToTexture between %u and %u layers", s.layers.layerCount, d.layers.layerCount);
    }
    const std::shared_ptr<TextureImage> src = ImageFor(record.source, t.cmd);
    const std::shared_ptr<TextureImage> dst = ImageFor(record.destination, t.cmd);
    t.Hold(src);
    t.Hold(dst);
    NoteImageUse(record.source, ImageUse::copy_src, s.level);
    NoteImageUse(record.destination, ImageUse::copy_dst, d.level);
    // Placed after both ImageFor calls and before the copy, so that whatever was written to either
    // image earlier is visible to it.
    FullBarrier(t.cmd);
    const bool same_format = src->format == dst->format;
    if (src->scale == kUnscaled && dst->scale == kUnscaled) {
        // VkExtent3D is three 32-bit integers without padding, so comparing the bytes compares the
        // values.
        const bool same_extent = std::memcmp(&s.extent, &d.extent, sizeof s.extent) == 0;
        if (same_extent && same_format) {
            CopyWhole(t, *src, s, *dst, d, s.offset, d.offset, s.extent);
        } else {
            const uint32_t from = record.source.builder.format;
            const uint32_t to = record.destination.builder.format;
            // Both formats are checked because the blit reads one and writes the other.
            if (!Blittable(from) || !Blittable(to)) {
                Fatal("nvn: CopyTextureToTexture scaling or converting format 0x%x to 0x%x is not implemented yet",
                      from, to);
            }
            Blit(t, *src, s, *dst, d, linear ? VK_FILTER_LINEAR : VK_FILTER_NEAREST);
        }
    } else {
        VkOffset3D src_box[2];
        VkOffset3D dst_box[2];
        // With a scaled image on either side, sizes are compared in image pixels, not in texture
        // texels. A 100-wide source at scale 8 and a 200-wide destination at scale 4 are both 200
        // pixels wide and can be copied raw, while equal texel sizes at different scales cannot.
        ScaledBox(s, src->scale, src_box);
        ScaledBox(d, dst->scale, dst_box);
        const bool same_size = src_box[1].x - src_box[0].x == dst_box[1].x - dst_box[0].x &&
                               src_box[1].y - src_box[0].y == dst_box[1].y - dst_box[0].y &&
                               s.extent.depth == d.extent.depth;
        if (same_size && same_format) {
            const VkExtent3D extent{static_cast<uint32_t>(src_box[1].x - src_box[0].x),
                                    static_cast<uint32_t>(src_box[1].y - src_box[0].y), s.extent.depth};
            CopyWhole(t, *src, s, *dst, d, src_box[0], dst_box[0], extent);
        } else {
            if (src->aspect != VK_IMAGE_ASPECT_COLOR_BIT || dst->aspect != VK_IMAGE_ASPECT_COLOR_BIT) {
                Fatal("nvn: CopyTextureToTexture between depth images of different scales (RT_RES) is not "
                      "implemented yet");
            }
            // Different scales force the linear filter even if the record did not ask for it,
            // since the blit then resamples the picture.
            Blit(t, *src, s, *dst, d, linear || src->scale != dst->scale ? VK_FILTER_LINEAR : VK_FILTER_NEAREST);
        }
    }
    FullBarrier(t.cmd);
}

// Clears whole levels only: vkCmdClearColorImage takes levels and layers but no rectangle, so a
// region that leaves out part of a level stops the run. A subset of the layers is possible.
void TranslateClearTexture(Translator& t, const ClearTextureRecord& record) {
    EndOpenPass(t.cmd);
    const TextureBuilder& b = record.texture.builder;
    const CopyRegion& r = record.region;
    const FormatInfo* info = FindFormat(b.format);
    if (info == nullptr) Fatal("nvn: ClearTexture: unknown format 0x%x", b.format);
    if (info->depth_stencil != 0) Fatal("nvn: ClearTexture of depth/stencil format 0x%x is not implemented yet", b.format);
    // The clear command writes every channel, so all four low mask bits have to be set.
    if ((record.mask & 0xf) != 0xf) Fatal("nvn: ClearTexture with channel mask 0x%x is not implemented yet", record.mask);
    if (OtherFormat(record.texture, record.view)) {
        Fatal("nvn: ClearTexture through a view of format 0x%x (texture 0x%x) is not implemented yet",
              record.view.view.format, b.format);
    }
    const uint32_t level = LevelOf(record.view);
    const int64_t first_layer = FirstLayerOf(record.view);
    const uint32_t wl = Shifted(b.width, level);
    const uint32_t hl = Shifted(b.height, level);
    const uint32_t dl = Shifted(b.depth, level);
    const bool one_d_array = b.target == kTarget1DArray;
    const bool three_d = b.target == kTarget3D;
    int64_t layer_start = 0;
    int64_t layer_count = 1;
    // A region larger than the level still counts as whole. Height is tested further down, because
    // in a 1D array it counts layers.
    bool whole = level < std::max(b.levels, 1u) && r.x == 0 && int64_t{r.width} >= wl;
    if (one_d_array) {
        layer_start = r.y;
        layer_count = r.height;
    } else {
        whole = whole && r.y == 0 && int64_t{r.height} >= hl;
        // A 3D clear must cover all slices of the level, as a layer range cannot select some of
        // them. In the other targets z and depth select the layers.
        if (three_d) {
            whole = whole && r.z == 0 && int64_t{r.depth} >= dl;
        } else {
            layer_start = r.z;
            layer_count = r.depth;
        }
    }
    const int64_t first = three_d ? 0 : first_layer + layer_start;
    // The layer range must be non-empty and inside the texture before it is cast to unsigned
    // below; for example, first layer 4 with a count of 3 needs at least 7 layers.
    if (!three_d) whole = whole && first >= 0 && layer_count > 0 && first + layer_count <= LayerTotal(b);
    if (!whole) {
        Fatal("nvn: ClearTexture of region %d,%d,%d %dx%dx%d (level %u: %ux%ux%u) is not implemented yet", r.x, r.y,
              r.z, r.width, r.height, r.depth, level, wl, hl, dl);
    }
    const std::shared_ptr<TextureImage> image = ImageFor(record.texture, t.cmd);
    t.Hold(image);
    VkClearColorValue colour{};
    // The colour's bits are copied unconverted into the union, so float and integer formats each
    // find their own kind of value there.
    std::memcpy(&colour, record.colour, sizeof colour);
    const VkImageSubresourceRange range{image->aspect, level, 1, static_cast<uint32_t>(first),
                                        static_cast<uint32_t>(layer_count)};
    Dld().vkCmdClearColorImage(*t.cmd, *image->image, VK_IMAGE_LAYOUT_GENERAL, &colour, 1, &range);
    NoteImageUse(record.texture, ImageUse::clear, level);
    FullBarrier(t.cmd);
}

namespace {

// Copies the payload into a record of its own, so the payload needs no particular alignment. Bytes
// beyond the record are ignored.
template <typename Record>
Record CopyPayload(Op op, const uint8_t* payload, uint32_t length) {
    Record record{};
    if (length < sizeof record) Fatal("nvn: a %s record is too short", OpName(op));
    std::memcpy(&record, payload, sizeof record);
    return record;
}

} // namespace

bool TranslateCopyRecord(Translator& t, Op op, const uint8_t* payload, uint32_t length) {
    switch (op) {
    case Op::CopyBufferToTexture:
        TranslateCopyBufferToTexture(t, CopyPayload<CopyBufferToTextureRecord>(op, payload, length));
        return true;
    case Op::CopyTextureToBuffer:
        // The read-back has no record type of its own: its payload has the layout of
        // CopyBufferToTextureRecord, with `buffer` as the destination.
        TranslateCopyTextureToBuffer(t, CopyPayload<CopyBufferToTextureRecord>(op, payload, length));
        return true;
    case Op::CopyTextureToTexture:
        TranslateCopyTextureToTexture(t, CopyPayload<CopyTextureToTextureRecord>(op, payload, length));
        return true;
    case Op::ClearTexture:
        TranslateClearTexture(t, CopyPayload<ClearTextureRecord>(op, payload, length));
        return true;
    default:
        return false;
    }
}

} // namespace rt::nvn
