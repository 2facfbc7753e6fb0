/*
 * Answers whether two different pixel formats may alias each other in a view or a copy, by testing
 * one bit in tables built at compile time. Each table is a square bit matrix with a row per
 * format, filled by OR-ing in classes of mutually compatible formats. The view tables keep
 * block-compressed formats apart from plain ones, whereas the copy tables also join formats whose
 * block and texel have the same size. IsViewCompatible and IsCopyCompatible settle equal formats
 * first and then pick a table by native_bgr.
 */
#include "video_core/compatible_formats.h"

#include <initializer_list>

namespace ZirerOvod::Surface {

namespace {

using PF = PixelFormat;

// Sets one direction only, a to b. Columns are packed 64 to a word, so column 70 is bit 6 of word
// 1.
constexpr void Enable(CompatibilityTable& table, PF a, PF b) {
    const u32 row = static_cast<u32>(a);
    const u32 column = static_cast<u32>(b);
    table[row][column / 64] |= u64{1} << (column % 64);
}

// Makes every member of the class compatible with every other.
constexpr void EnableClass(CompatibilityTable& table, std::initializer_list<PF> members) {
    // Visiting ordered pairs sets both directions, which keeps the table symmetric. Classes do not
    // chain: enabling {A, B} and then {B, C} leaves A and C incompatible.
    for (const PF a : members) {
        for (const PF b : members) {
            Enable(table, a, b);
        }
    }
}

// Gives formats that belong to no class their own diagonal bit.
constexpr void EnableReflexive(CompatibilityTable& table) {
    for (u32 code = 0; code < NUM_PIXEL_FORMATS; ++code) {
        Enable(table, static_cast<PF>(code), static_cast<PF>(code));
    }
}

constexpr std::initializer_list<PF> CLASS_32_BIT{
    PF::A8B8G8R8_UNORM, PF::A8B8G8R8_SNORM,    PF::A8B8G8R8_SINT,    PF::A8B8G8R8_UINT,
    PF::A8B8G8R8_SRGB,  PF::A2B10G10R10_UNORM, PF::A2B10G10R10_UINT, PF::B10G11R11_FLOAT,
    PF::E5B9G9R9_FLOAT, PF::R32_FLOAT,         PF::R32_UINT,         PF::R32_SINT,
    PF::R16G16_UNORM,   PF::R16G16_SNORM,      PF::R16G16_FLOAT,     PF::R16G16_UINT,
    PF::R16G16_SINT,
};

// CLASS_32_BIT plus the two B8G8R8A8 formats; a format added to one list usually belongs in the
// other as well.
constexpr std::initializer_list<PF> CLASS_32_BIT_WITH_BGR{
    PF::A8B8G8R8_UNORM, PF::A8B8G8R8_SNORM,    PF::A8B8G8R8_SINT,    PF::A8B8G8R8_UINT,
    PF::A8B8G8R8_SRGB,  PF::A2B10G10R10_UNORM, PF::A2B10G10R10_UINT, PF::B10G11R11_FLOAT,
    PF::E5B9G9R9_FLOAT, PF::R32_FLOAT,         PF::R32_UINT,         PF::R32_SINT,
    PF::R16G16_UNORM,   PF::R16G16_SNORM,      PF::R16G16_FLOAT,     PF::R16G16_UINT,
    PF::R16G16_SINT,    PF::B8G8R8A8_UNORM,    PF::B8G8R8A8_SRGB,
};

constexpr std::initializer_list<PF> CLASS_16_BIT{
    PF::R16_FLOAT,  PF::R16_UNORM,  PF::R16_SNORM, PF::R16_UINT, PF::R16_SINT,
    PF::R8G8_UNORM, PF::R8G8_SNORM, PF::R8G8_SINT, PF::R8G8_UINT,
};

constexpr std::initializer_list<PF> CLASS_8_BIT{PF::R8_UNORM, PF::R8_SNORM, PF::R8_SINT, PF::R8_UINT};

constexpr std::initializer_list<PF> CLASS_64_BIT{
    PF::R16G16B16A16_FLOAT, PF::R16G16B16A16_UNORM, PF::R16G16B16A16_SNORM, PF::R16G16B16A16_SINT,
    PF::R16G16B16A16_UINT,  PF::R32G32_FLOAT,       PF::R32G32_SINT,        PF::R32G32_UINT,
};

// A BC1 block covers 4x4 texels in 64 bits, so one block copies as one 64-bit texel: a 256x256 BC1
// image has as many blocks as a 64x64 R32G32 image has texels.
constexpr std::initializer_list<PF> CLASS_64_BIT_WITH_BC1{
    PF::R16G16B16A16_FLOAT, PF::R16G16B16A16_UNORM, PF::R16G16B16A16_SNORM, PF::R16G16B16A16_SINT,
    PF::R16G16B16A16_UINT,  PF::R32G32_FLOAT,       PF::R32G32_SINT,        PF::R32G32_UINT,
    PF::BC1_RGBA_UNORM,     PF::BC1_RGBA_SRGB,
};

constexpr std::initializer_list<PF> CLASS_128_BIT{
    PF::R32G32B32A32_UINT, PF::R32G32B32A32_FLOAT, PF::R32G32B32A32_SINT};

// The BC formats listed here use 128 bits per 4x4 block, the size of one R32G32B32A32 texel.
constexpr std::initializer_list<PF> CLASS_128_BIT_WITH_BCN{
    PF::R32G32B32A32_UINT, PF::R32G32B32A32_FLOAT, PF::R32G32B32A32_SINT, PF::BC2_UNORM,
    PF::BC2_SRGB,          PF::BC3_UNORM,          PF::BC3_SRGB,          PF::BC5_UNORM,
    PF::BC5_SNORM,         PF::BC6H_UFLOAT,        PF::BC6H_SFLOAT,       PF::BC7_UNORM,
    PF::BC7_SRGB,
};

// The UNORM/SRGB pair of each ASTC block size but 8x6.
constexpr void EnableAstcPairs(CompatibilityTable& table) {
    // Every pair is a class of its own, so different block sizes are never linked, and neither are
    // ASTC and the 128-bit class, even though an ASTC block is 128 bits.
    EnableClass(table, {PF::ASTC_2D_4X4_UNORM, PF::ASTC_2D_4X4_SRGB});
    EnableClass(table, {PF::ASTC_2D_5X4_UNORM, PF::ASTC_2D_5X4_SRGB});
    EnableClass(table, {PF::ASTC_2D_5X5_UNORM, PF::ASTC_2D_5X5_SRGB});
    EnableClass(table, {PF::ASTC_2D_6X5_UNORM, PF::ASTC_2D_6X5_SRGB});
    EnableClass(table, {PF::ASTC_2D_6X6_UNORM, PF::ASTC_2D_6X6_SRGB});
    EnableClass(table, {PF::ASTC_2D_8X5_UNORM, PF::ASTC_2D_8X5_SRGB});
    EnableClass(table, {PF::ASTC_2D_8X8_UNORM, PF::ASTC_2D_8X8_SRGB});
    EnableClass(table, {PF::ASTC_2D_10X5_UNORM, PF::ASTC_2D_10X5_SRGB});
    EnableClass(table, {PF::ASTC_2D_10X6_UNORM, PF::ASTC_2D_10X6_SRGB});
    EnableClass(table, {PF::ASTC_2D_10X8_UNORM, PF::ASTC_2D_10X8_SRGB});
    EnableClass(table, {PF::ASTC_2D_10X10_UNORM, PF::ASTC_2D_10X10_SRGB});
    EnableClass(table, {PF::ASTC_2D_12X10_UNORM, PF::ASTC_2D_12X10_SRGB});
    EnableClass(table, {PF::ASTC_2D_12X12_UNORM, PF::ASTC_2D_12X12_SRGB});
}

// Without native_bgr, each B8G8R8A8 format can be viewed only as itself; the other classes do not
// depend on the flag.
constexpr CompatibilityTable MakeViewTable(bool native_bgr) {
    CompatibilityTable table{};
    EnableReflexive(table);
    EnableClass(table, native_bgr ? CLASS_32_BIT_WITH_BGR : CLASS_32_BIT);
    EnableClass(table, CLASS_16_BIT);
    EnableClass(table, CLASS_8_BIT);
    EnableClass(table, CLASS_64_BIT);
    EnableClass(table, CLASS_128_BIT);
    EnableClass(table, {PF::BC4_UNORM, PF::BC4_SNORM});
    EnableClass(table, {PF::BC5_UNORM, PF::BC5_SNORM});
    EnableClass(table, {PF::BC6H_UFLOAT, PF::BC6H_SFLOAT});
    EnableClass(table, {PF::BC7_UNORM, PF::BC7_SRGB});
    EnableAstcPairs(table);
    return table;
}

// B8G8R8A8 is part of the 32-bit class here unconditionally. BC5, BC6H and BC7 need no pairs of
// their own because the 128-bit class already links them; BC4 is in no wider class and does.
constexpr CompatibilityTable MakeCopyTable() {
    CompatibilityTable table{};
    EnableReflexive(table);
    EnableClass(table, CLASS_32_BIT_WITH_BGR);
    EnableClass(table, CLASS_16_BIT);
    EnableClass(table, CLASS_8_BIT);
    EnableClass(table, CLASS_64_BIT_WITH_BC1);
    EnableClass(table, CLASS_128_BIT_WITH_BCN);
    EnableClass(table, {PF::BC4_UNORM, PF::BC4_SNORM});
    EnableAstcPairs(table);
    return table;
}

bool TableHas(const CompatibilityTable& table, PF a, PF b) {
    const u32 row = static_cast<u32>(a);
    const u32 column = static_cast<u32>(b);
    // Keeps a format code outside the table from indexing past its end; such a code matches
    // nothing but itself, through the equality test in the callers.
    if (row >= NUM_PIXEL_FORMATS || column >= NUM_PIXEL_FORMATS) {
        return false;
    }
    return ((table[row][column / 64] >> (column % 64)) & 1) != 0;
}

} // namespace

constexpr CompatibilityTable VIEW_BGR_TABLE = MakeViewTable(true);
constexpr CompatibilityTable VIEW_NO_BGR_TABLE = MakeViewTable(false);
constexpr CompatibilityTable COPY_BGR_TABLE = MakeCopyTable();
constexpr CompatibilityTable COPY_NO_BGR_TABLE = MakeCopyTable();

bool IsViewCompatible(PixelFormat format_a, PixelFormat format_b, bool broken_views, bool native_bgr) {
    if (format_a == format_b) {
        return true;
    }
    // Tested after equality, so with broken_views a format can still be viewed as itself, but even
    // an UNORM/SRGB pair is refused.
    if (broken_views) {
        return false;
    }
    return TableHas(native_bgr ? VIEW_BGR_TABLE : VIEW_NO_BGR_TABLE, format_a, format_b);
}

// Wider than the view test: BC1_RGBA_UNORM and R32G32_UINT are copy compatible but not view
// compatible. Only the formats are compared, so extents in blocks and texels are left to the
// caller.
bool IsCopyCompatible(PixelFormat format_a, PixelFormat format_b, bool native_bgr) {
    if (format_a == format_b) {
        return true;
    }
    return TableHas(native_bgr ? COPY_BGR_TABLE : COPY_NO_BGR_TABLE, format_a, format_b);
}

} // namespace ZirerOvod::Surface
