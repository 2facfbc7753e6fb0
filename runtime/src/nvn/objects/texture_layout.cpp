// Block-linear, linear and buffer storage of textures. A GOB is 64 bytes by
// 8 rows (512 bytes); a block is one GOB wide, 2^bh GOBs high and 2^bd deep.
#include "nvn/objects/texture_layout.h"

#include <cstdio>
#include <mutex>
#include <set>

#include "nvn/objects/formats.h"
#include "nvn/guest_io.h"
#include "rt.h"

namespace rt::nvn {

namespace {

// Equals kGobWidth times kGobRows, so the three must change together.
constexpr uint64_t kGobBytes = 512;
constexpr uint64_t kGobWidth = 64;
constexpr uint64_t kGobRows = 8;
constexpr uint64_t kTileBytes = 65536;
constexpr uint32_t kAlign64K = 65536;

// Needs a non-zero b and a sum a + b - 1 below 2^64. CeilDiv(65, 64) is 2 and CeilDiv(0, 64) is 0.
uint64_t CeilDiv(uint64_t a, uint64_t b) { return (a + b - 1) / b; }
uint64_t RoundUp(uint64_t a, uint64_t b) { return CeilDiv(a, b) * b; }

// Storage sums and products on 64 bits that remember passing 2^64: the
// game's sizes (four 32-bit extents and up to 16 bytes a block) can reach
// far beyond it, and a wrapped size would be a small, wrong answer.
class Bytes {
public:
    // On overflow the wrapped product is returned and the flag stays set for good. A whole
    // calculation can therefore run through and ask passed() once at the end, but no result may be
    // used before that.
    uint64_t Mul(uint64_t a, uint64_t b) {
        uint64_t product = 0;
        passed_ |= __builtin_mul_overflow(a, b, &product);
        return product;
    }
    uint64_t Add(uint64_t a, uint64_t b) {
        uint64_t sum = 0;
        passed_ |= __builtin_add_overflow(a, b, &sum);
        return sum;
    }
    // Divides first and adds one for a remainder, because the usual a + b - 1 could itself wrap
    // for a close to 2^64.
    uint64_t RoundUp(uint64_t a, uint64_t b) { return Mul(a / b + (a % b != 0 ? 1 : 0), b); }
    bool passed() const { return passed_; }

private:
    bool passed_ = false;
};

// Messages longer than 159 characters are cut off, not overrun.
std::string Format(const char* format, auto... args) {
    char text[160];
    std::snprintf(text, sizeof text, format, args...);
    return text;
}

// Smallest k with 2^k >= n, at most `limit`.
uint32_t Log2Cover(uint64_t n, uint32_t limit) {
    // For n = 5 the loop passes 1, 2 and 4 and stops at k = 3, or earlier at the limit. An n of 0
    // or 1 gives 0.
    uint32_t k = 0;
    while (k < limit && (uint64_t{1} << k) < n) ++k;
    return k;
}

// Block height (log2 GOBs) of the whole texture from its rows in blocks.
uint32_t BlockHeight(uint64_t rows, bool is_3d, bool sparse) {
    // Half the rows are added before choosing, so the steps fall at 10, 21, 42 and 85 rows: 10
    // gives e = 15 and height 0, while 11 gives e = 16 and height 1.
    const uint64_t e = rows + rows / 2;
    // A 3D texture that is not sparse always has blocks one GOB high; a sparse one goes up to 2
    // (four GOBs).
    if (is_3d) {
        if (!sparse || e <= 15) return 0;
        return e <= 31 ? 1 : 2;
    }
    if (e <= 15) return 0;
    if (e <= 31) return 1;
    if (e <= 63) return 2;
    if (e <= 127) return 3;
    return 4;
}

// The same one-and-a-half rule on the slices: depth 1 gives 0, 2 gives 1, 3 to 5 give 2, 6 to 10
// give 3, and more gives 4.
uint32_t BlockDepth(uint64_t depth) {
    const uint64_t j = depth + depth / 2;
    if (j <= 1) return 0;
    if (j <= 3) return 1;
    if (j <= 7) return 2;
    if (j <= 15) return 3;
    return 4;
}

struct Tile {
    uint64_t width; // blocks
    uint64_t height;
};

// Width times height times bytes is 65536 in each row, which is kTileBytes. Block sizes that are
// no power of two, such as 12, have no tile.
std::optional<Tile> SparseTile(uint32_t bytes) {
    switch (bytes) {
    case 1: return Tile{256, 256};
    case 2: return Tile{256, 128};
    case 4: return Tile{128, 128};
    case 8: return Tile{128, 64};
    case 16: return Tile{64, 64};
    default: return std::nullopt;
    }
}

// Rows, layers and depth slices of a block-linear texture by target.
struct Extent {
    uint64_t rows;
    uint64_t layers;
    uint64_t depth;
};

// Says which builder field holds the layers. A 1D array keeps them in its height, so it has one
// row; a cube map has a fixed six. A cube map array takes depth as it stands, without multiplying
// by six.
Extent ExtentOf(const TextureBuilder& b) {
    Extent extent{b.height, 1, 1};
    switch (b.target) {
    case kTarget1DArray:
        extent.rows = 1;
        extent.layers = b.height;
        break;
    case kTarget2DArray:
    case kTargetCubeMapArray: extent.layers = b.depth; break;
    case kTargetCubeMap: extent.layers = 6; break;
    case kTarget3D: extent.depth = b.depth; break;
    default: break;
    }
    return extent;
}

// One level's block-linear shape: width in GOBs, GOB rows, slices and the
// level's own block height and depth.
struct LevelShape {
    uint64_t gob_columns;
    uint64_t gob_rows;
    uint64_t slices;
    uint32_t k;
    uint32_t kd;
    uint64_t width_blocks;
    uint64_t height_blocks;
};

// bh and bd are chosen once for the whole texture and act as upper limits; small levels shrink
// below them. Take 100 x 100 texels in 4 x 4 blocks of 16 bytes, with bh = 2. Level 0 has 25 x 25
// blocks, 7 GOB columns and 4 GOB rows, so k = 2. Level 2 has 7 x 7 blocks, 2 columns and 1 row,
// so k = 0.
LevelShape ShapeOf(const TextureBuilder& b, const FormatInfo& f, const Extent& extent, uint32_t level, uint32_t bh,
                   uint32_t bd) {
    // Extents halve rounding down and never fall below 1. The shift needs a level below 64, which
    // the level cap in ComputeLayout ensures.
    const uint64_t wl = std::max<uint64_t>(uint64_t{b.width} >> level, 1);
    const uint64_t hl = std::max<uint64_t>(extent.rows >> level, 1);
    const uint64_t dl = std::max<uint64_t>(extent.depth >> level, 1);
    LevelShape shape{};
    shape.width_blocks = CeilDiv(wl, f.block_width);
    shape.height_blocks = CeilDiv(hl, f.block_height);
    shape.gob_columns = CeilDiv(shape.width_blocks * f.bytes, kGobWidth);
    shape.gob_rows = CeilDiv(shape.height_blocks, kGobRows);
    shape.slices = dl;
    shape.k = Log2Cover(shape.gob_rows, bh);
    shape.kd = Log2Cover(dl, bd);
    return shape;
}

// Counts whole blocks, rounding up in height and depth. Level 0 of the example at ShapeOf has 7 x
// 1 blocks of 2048 bytes, 14336 in all. Columns times rows fits 64 bits for 32-bit extents; the
// slices can push it over, so that product is checked.
uint64_t BlockLinearBytes(const LevelShape& s, Bytes& bytes) {
    const uint64_t blocks = bytes.Mul(s.gob_columns * CeilDiv(s.gob_rows, uint64_t{1} << s.k),
                                      CeilDiv(s.slices, uint64_t{1} << s.kd));
    return bytes.Mul(blocks, kGobBytes << (s.k + s.kd));
}

// Size comes from stride and height alone; width, levels and depth play no part. Stride 100 and
// height 3 make 300 bytes, rounded to 320, or to 384 with the aligned flag. Offsets and layer
// stride keep the unrounded 300.
TextureLayout LinearLayout(const TextureBuilder& b) {
    const uint64_t bytes = uint64_t{static_cast<uint32_t>(b.stride)} * b.height;
    const uint32_t alignment = (b.flags & kTextureFlagLinearAligned) != 0 ? 128 : 32;
    return {RoundUp(bytes, alignment), alignment, {0, bytes}, bytes};
}

// Width counts elements here. Alignment is the element size, except that 12-byte elements align to
// 4.
TextureLayout BufferLayout(const TextureBuilder& b, const FormatInfo& f) {
    const uint64_t bytes = uint64_t{f.bytes} * b.width;
    const uint32_t alignment = f.bytes == 12 ? 4 : f.bytes;
    return {bytes, alignment, {0, bytes}, bytes};
}

// The 64K flag takes effect only for depth/stencil formats and for uncompressed formats of at
// least 4 bytes. Others keep the GOB alignment even with the flag set.
uint32_t SizeAlignment(const TextureBuilder& b, const FormatInfo& f) {
    if ((b.flags & kTextureFlagAlign64K) == 0) return kGobBytes;
    if (f.depth_stencil != 0 || (f.block_width == 1 && f.bytes >= 4)) return kAlign64K;
    return kGobBytes;
}

std::optional<TextureLayout> BlockLinearLayout(const TextureBuilder& b, const FormatInfo& f, std::string& error) {
    const bool sparse = (b.flags & kTextureFlagSparse) != 0;
    const bool is_3d = b.target == kTarget3D;
    if (b.target == kTargetCubeMapArray) Unchecked("cube map arrays");
    if (b.target == kTarget1DArray) Unchecked("1D arrays");
    const Extent extent = ExtentOf(b);
    const uint32_t bh = BlockHeight(CeilDiv(extent.rows, f.block_height), is_3d, sparse);
    const uint32_t bd = is_3d ? BlockDepth(extent.depth) : 0;
    std::optional<Tile> tile;
    if (sparse) {
        tile = SparseTile(f.bytes);
        if (!tile) {
            error = "a sparse texture with 3-, 6- or 12-byte blocks";
            return std::nullopt;
        }
    }
    TextureLayout layout;
    layout.alignment = SizeAlignment(b, f);
    Bytes bytes;
    uint64_t offset = 0;
    bool tiled = sparse;
    const uint32_t levels = std::max<uint32_t>(b.levels, 1);
    for (uint32_t i = 0; i < levels; ++i) {
        // Recorded before the level's size is added, so level i spans from entry i to entry i + 1;
        // the push after the loop supplies the last end.
        layout.level_offsets.push_back(offset);
        const LevelShape shape = ShapeOf(b, f, extent, i, bh, bd);
        // Whole tiles hold the large levels; the first level smaller than a
        // tile starts the block-linear mip tail.
        if (tiled && shape.width_blocks >= tile->width && shape.height_blocks >= tile->height) {
            // With 4-byte texels and 512 x 512 the tile is 128 x 128, so the levels take 16, 4 and
            // 1 tiles, and the 64 x 64 level begins the tail.
            const uint64_t tiles = CeilDiv(shape.width_blocks, tile->width) * CeilDiv(shape.height_blocks, tile->height);
            offset = bytes.Add(offset, bytes.Mul(bytes.Mul(tiles, shape.slices), kTileBytes));
            continue;
        }
        // Stays false for the remaining levels, so tiles never resume after the tail has begun.
        tiled = false;
        offset = bytes.Add(offset, BlockLinearBytes(shape, bytes));
    }
    layout.level_offsets.push_back(offset);
    uint64_t total = offset;
    layout.layer_stride = offset;
    if (extent.layers > 1) {
        // Each layer must start on a full-size block, even where its small levels use smaller
        // ones. With bh = 2 a block is 2048 bytes, so a 14848-byte mip chain gets a stride of
        // 16384. A single layer skips this rounding.
        layout.layer_stride = bytes.RoundUp(offset, kGobBytes << (bh + bd));
        total = bytes.Mul(extent.layers, layout.layer_stride);
    }
    layout.size = bytes.RoundUp(total, layout.alignment);
    // Checked once for all sums above. The offsets may have wrapped by now, so the whole layout is
    // dropped.
    if (bytes.passed()) {
        error = Format("texture storage of %u x %u x %u texels, %u levels, format 0x%x passes 2^64 bytes", b.width,
                       b.height, b.depth, b.levels, b.format);
        return std::nullopt;
    }
    return layout;
}

} // namespace

std::optional<TextureLayout> ComputeLayout(const TextureBuilder& b, std::string& error) {
    const FormatInfo* format = FindFormat(b.format);
    if (format == nullptr) {
        error = Format("texture format 0x%x is not known to the layer yet", b.format);
        return std::nullopt;
    }
    if (b.samples > 1) {
        error = Format("multisample texture storage is not implemented yet (%u samples)", b.samples);
        return std::nullopt;
    }
    if (b.has_packaged_layout != 0) {
        error = "packaged texture layouts are not implemented yet";
        return std::nullopt;
    }
    // The linear flags win over the target. Linear and buffer storage ignore the level count, so
    // both return before it is checked.
    if ((b.flags & (kTextureFlagLinear | kTextureFlagLinearAligned)) != 0) return LinearLayout(b);
    if (b.target == kTargetBuffer) return BufferLayout(b, *format);
    // The game sets the number of levels; each is a shift of the extent.
    if (b.levels > kMaxTextureLevels) {
        error = Format("%u texture levels (at most %u)", b.levels, kMaxTextureLevels);
        return std::nullopt;
    }
    return BlockLinearLayout(b, *format, error);
}

std::optional<std::pair<uint64_t, uint32_t>> ComputeStorage(const TextureBuilder& builder, std::string& error) {
    const auto layout = ComputeLayout(builder, error);
    if (!layout) return std::nullopt;
    return std::pair{layout->size, layout->alignment};
}

std::optional<uint64_t> ViewOffset(const TextureBuilder& b, uint32_t level, uint32_t layer, std::string& error) {
    const auto layout = ComputeLayout(b, error);
    if (!layout) return std::nullopt;
    // The layers (3D: the slices) the texture has, as its images have them.
    const Extent extent = ExtentOf(b);
    // A 3D texture has no layers, so its slices are counted in their place, with depth 0 taken as
    // 1.
    const uint64_t layers = b.target == kTarget3D ? std::max<uint64_t>(extent.depth, 1) : extent.layers;
    if (layer >= layers) {
        error = Format("view layer %u of %llu", layer, static_cast<unsigned long long>(layers));
        return std::nullopt;
    }
    // Slices lie interleaved inside blocks, so they cannot be reached by a layer stride. Slice 0
    // starts where the level does and takes the ordinary path below.
    if (b.target == kTarget3D && layer != 0) {
        const FormatInfo* f = FindFormat(b.format);
        if (level != 0 || f == nullptr) {
            error = "a 3D slice offset of a level > 0";
            return std::nullopt;
        }
        const bool sparse = (b.flags & kTextureFlagSparse) != 0;
        const uint32_t bh = BlockHeight(CeilDiv(extent.rows, f->block_height), true, sparse);
        const LevelShape shape = ShapeOf(b, *f, extent, 0, bh, BlockDepth(extent.depth));
        const auto tile = SparseTile(f->bytes);
        if (sparse && tile && shape.width_blocks >= tile->width && shape.height_blocks >= tile->height) {
            error = "a 3D slice in sparse tiles";
            return std::nullopt;
        }
        const uint64_t per_depth = uint64_t{1} << shape.kd;
        const uint64_t rows = CeilDiv(shape.gob_rows, uint64_t{1} << shape.k);
        // The first term steps between slices within a block, the second skips whole layers of
        // blocks. For 64 x 32 x 5 with 4-byte texels k = 0 and kd = 2, with 4 columns and 4 rows:
        // slice 3 is at 3 * 512 = 1536, slice 4 at 16 * 2048 = 32768.
        return (layer % per_depth) * kGobBytes * (uint64_t{1} << shape.k) +
               shape.gob_columns * rows * kGobBytes * (uint64_t{1} << (shape.k + shape.kd)) * (layer / per_depth);
    }
    if (level < layout->level_offsets.size()) return layout->level_offsets[level] + uint64_t{layer} * layout->layer_stride;
    error = Format("view level %u of %zu", level, layout->level_offsets.size());
    return std::nullopt;
}

std::optional<uint64_t> ZCullStorageSize(const TextureBuilder& b, std::string& error) {
    const FormatInfo* f = FindFormat(b.format);
    if (f == nullptr || f->depth_stencil == 0 || b.samples > 1) {
        error = Format("format 0x%x, %u samples", b.format, b.samples);
        return std::nullopt;
    }
    const uint64_t w32 = RoundUp(b.width, 32);
    const uint64_t h32 = RoundUp(b.height, 32);
    // Both sides are multiples of 32, so the division by 1024 is exact. 100 x 50 becomes 128 x 64,
    // or 8 units, and the result is 32 * (8 + 7) = 480 bytes.
    return 32 * ((w32 * h32 / 1024) * std::max<uint64_t>(b.depth, 1) + 7);
}

void Unchecked(const char* what) {
    static std::mutex mu;
    // Allocated once and never freed, so it remains usable while other static objects are
    // destroyed at exit.
    static auto& told = *new std::set<std::string>;
    std::lock_guard lock(mu);
    if (!told.insert(what).second) return;
    Log("nvn: texture storage of %s computed by a rule no game has checked yet (RT_NVN_TAP compares it)", what);
}

ViewArg ReadView(uint64_t address) {
    // Starting from zero leaves the padding zeroed, so records holding equal views also have equal
    // bytes.
    ViewArg arg{};
    if (address == 0) return arg;
    arg.view = Load<TextureView>(address);
    arg.present = 1;
    return arg;
}

} // namespace rt::nvn
