// Pixel formats: the 112-row table against the design's fixture, names,
// families, the hardware code conversions, the compatibility matrices and
// the transcoded ASTC size.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "common/settings.h"
#include "core/hle/service/android/pixel_format.h"
#include "fixtures.h"
#include "log_capture.h"
#include "video_core/compatible_formats.h"
#include "video_core/engines/render_target_format.h"
#include "video_core/surface.h"
#include "video_core/texture_cache/formatter.h"
#include "video_core/textures/texture.h"

namespace {

using namespace ZirerOvod::Surface;
using TextureCacheTest::FormatNamed;

// Checks the format functions by sweeping raw numeric codes, including some past the last format,
// and by comparing single conversions and table entries with expected values. TypeName and Format
// bridge the fixture's strings and numbers to the enums, while Members and Bit turn predicates and
// packed tables into something countable. Fallbacks often return a value that a valid code also
// gives, so those cases are told apart by the captured log, which has to be drained with
// LogCapture::Take first. The ASTC test changes a global setting and puts it to Uncompressed at
// its end.
const char* TypeName(FormatType type) {
    switch (type) {
    case FormatType::Color:
        return "color";
    case FormatType::Depth:
        return "depth";
    case FormatType::Stencil:
        return "stencil";
    case FormatType::DepthStencil:
        return "depth_stencil";
    default:
        return "invalid";
    }
}

// Casts without a range check, so tests can also pass codes that name no format, such as 112.
PixelFormat Format(u32 code) {
    return static_cast<PixelFormat>(code);
}

TEST(PixelFormats, TableMatchesTheDesignsFormatTable) {
    const auto rows = TextureCacheTest::ReadFormatTable();
    // Fatal on purpose: with an empty or short fixture the loop below would pass without checking
    // the missing rows.
    ASSERT_EQ(rows.size(), 112u);
    for (const auto& row : rows) {
        // Adds the format's name to each failure in the loop, since the expectations themselves do
        // not show which row they belong to.
        SCOPED_TRACE(row.name);
        const PixelFormat format = Format(row.code);
        EXPECT_EQ(fmt::format("{}", format), row.name);
        EXPECT_EQ(DefaultBlockWidth(format), row.block_width);
        EXPECT_EQ(DefaultBlockHeight(format), row.block_height);
        EXPECT_EQ(BitsPerBlock(format), row.bits);
        EXPECT_EQ(TypeName(GetFormatType(format)), row.type);
        // Despite its name, the function is expected to return the block size for the whole table,
        // not just for ASTC rows.
        EXPECT_EQ(GetASTCBlockSize(format), std::make_pair(row.block_width, row.block_height));
    }
    LogCapture::Take();
    // 112 is the first code after the table. It must give Invalid and raise one soft assertion
    // rather than read beyond the last row.
    EXPECT_EQ(GetFormatType(Format(112)), FormatType::Invalid);
    EXPECT_EQ(LogCapture::SoftAssertCount(), 1);
}

TEST(PixelFormats, NamesAndImageTypes) {
    EXPECT_EQ(fmt::format("{}", Format(0)), "A8B8G8R8_UNORM");
    EXPECT_EQ(fmt::format("{}", Format(69)), "G4R4_UNORM");
    EXPECT_EQ(fmt::format("{}", Format(110)), "S8_UINT_D24_UNORM");
    EXPECT_EQ(fmt::format("{}", Format(112)), "Invalid");
    EXPECT_EQ(fmt::format("{}", PixelFormat::Invalid), "Invalid");
    // Width, alignment and precision must work as they do for strings. The name has 18 characters,
    // so a width of 20 puts two spaces in front.
    EXPECT_EQ(fmt::format("{:>20}", Format(16)), "  R16G16B16A16_FLOAT");
    // Precision cuts the name to 4 characters before the width pads it to 8; the bar makes the
    // trailing spaces visible.
    EXPECT_EQ(fmt::format("{:<8.4}|", Format(0)), "A8B8    |");
    // The width comes from the next argument, 10, which leaves two spaces before the 8 characters
    // of R8_UNORM.
    EXPECT_EQ(fmt::format("{:>{}}", Format(12), 10), "  R8_UNORM");
    EXPECT_EQ(fmt::format("{}", VideoCommon::ImageType::Linear), "Linear");
    EXPECT_EQ(fmt::format("{}", VideoCommon::ImageType::e1D), "1D");
    // A value outside the enumerators formats as Invalid instead of failing.
    EXPECT_EQ(fmt::format("{}", static_cast<VideoCommon::ImageType>(5)), "Invalid");
}

// Collects the codes a predicate accepts. The sweep runs to 119, eight past the last format, so a
// predicate that accepts codes outside the table makes the counts below too high.
template <typename Predicate>
std::vector<u32> Members(Predicate predicate) {
    std::vector<u32> members;
    for (u32 code = 0; code < 120; ++code) {
        if (predicate(Format(code))) {
            members.push_back(code);
        }
    }
    return members;
}

TEST(PixelFormats, Families) {
    // The counts pin the size of each family, so a format added to or lost from one fails here
    // even if no single check names it.
    EXPECT_EQ(Members(IsPixelFormatASTC).size(), 28u);
    EXPECT_EQ(Members(IsPixelFormatBCn).size(), 14u);
    EXPECT_EQ(Members(IsPixelFormatETC2).size(), 10u);
    EXPECT_EQ(Members(IsPixelFormatSRGB).size(), 23u);
    EXPECT_EQ(Members(IsPixelFormatInteger).size(), 19u);
    EXPECT_EQ(Members(IsPixelFormatSignedInteger).size(), 9u);
    EXPECT_EQ(Members(HasAlpha).size(), 30u);
    // Every ASTC format and only those has a name starting with ASTC_2D;
    // every sRGB one ends in SRGB.
    for (u32 code = 0; code < 112; ++code) {
        const std::string name = fmt::format("{}", Format(code));
        EXPECT_EQ(IsPixelFormatASTC(Format(code)), name.starts_with("ASTC_2D")) << name;
        EXPECT_EQ(IsPixelFormatSRGB(Format(code)), name.ends_with("_SRGB")) << name;
        // Signed integer formats must be a subset of the integer ones; the reverse is not
        // required.
        if (IsPixelFormatSignedInteger(Format(code))) {
            EXPECT_TRUE(IsPixelFormatInteger(Format(code))) << name;
        }
    }
    EXPECT_TRUE(IsPixelFormatETC2(PixelFormat::EAC_R11G11_SNORM));
    // HasAlpha does not count this ASTC format, although ASTC can encode alpha.
    EXPECT_FALSE(HasAlpha(PixelFormat::ASTC_2D_4X4_UNORM));
    EXPECT_TRUE(HasAlpha(PixelFormat::A4B4G4R4_UNORM));
    // The result is the width of the colour components, 10, and not that of the 2-bit alpha.
    EXPECT_EQ(PixelComponentSizeBitsInteger(PixelFormat::A2B10G10R10_UINT), 10u);
    EXPECT_EQ(PixelComponentSizeBitsInteger(PixelFormat::R8G8_SINT), 8u);
    EXPECT_EQ(PixelComponentSizeBitsInteger(PixelFormat::R16G16B16A16_UINT), 16u);
    EXPECT_EQ(PixelComponentSizeBitsInteger(PixelFormat::R32G32_SINT), 32u);
    // Formats that are not integer give 0, so a caller has to expect that value.
    EXPECT_EQ(PixelComponentSizeBitsInteger(PixelFormat::R32_FLOAT), 0u);
}

// One format for each valid type; the Invalid result is covered by the table test with code 112.
TEST(PixelFormats, FormatTypes) {
    EXPECT_EQ(GetFormatType(PixelFormat::EAC_R11G11_SNORM), FormatType::Color);
    EXPECT_EQ(GetFormatType(PixelFormat::D32_FLOAT), FormatType::Depth);
    EXPECT_EQ(GetFormatType(PixelFormat::S8_UINT), FormatType::Stencil);
    EXPECT_EQ(GetFormatType(PixelFormat::D32_FLOAT_S8_UINT), FormatType::DepthStencil);
}

TEST(PixelFormats, HardwareCodes) {
    using RT = Tegra::RenderTargetFormat;
    struct Case {
        u32 code;
        PixelFormat expected;
    };
    // Several codes may share one format: 0xC0 and 0xC3 both give R32G32B32A32_FLOAT, and 0xCF and
    // 0xE6 both give B8G8R8A8_UNORM. The mapping therefore cannot be inverted.
    const Case render_targets[] = {
        {0xC0, PixelFormat::R32G32B32A32_FLOAT}, {0xC3, PixelFormat::R32G32B32A32_FLOAT},
        {0xC5, PixelFormat::R32G32B32A32_UINT},  {0xCE, PixelFormat::R16G16B16X16_FLOAT},
        {0xCF, PixelFormat::B8G8R8A8_UNORM},     {0xD0, PixelFormat::B8G8R8A8_SRGB},
        {0xD5, PixelFormat::A8B8G8R8_UNORM},     {0xDF, PixelFormat::A2R10G10B10_UNORM},
        {0xE6, PixelFormat::B8G8R8A8_UNORM},     {0xE7, PixelFormat::B8G8R8A8_SRGB},
        {0xE9, PixelFormat::A1R5G5B5_UNORM},     {0xF6, PixelFormat::R8_UINT},
        {0xF8, PixelFormat::A1R5G5B5_UNORM},     {0xF9, PixelFormat::A8B8G8R8_UNORM},
        {0xFA, PixelFormat::A8B8G8R8_SRGB},
    };
    for (const Case& c : render_targets) {
        EXPECT_EQ(PixelFormatFromRenderTargetFormat(static_cast<RT>(c.code)), c.expected) << c.code;
    }
    // Starts the log afresh, so the seven lines counted below come from the seven unknown codes,
    // one each.
    LogCapture::Take();
    // Unknown codes log and fall back.
    for (const u32 code : {0xD3u, 0xD4u, 0xE1u, 0xE2u, 0xF7u, 0xBFu, 0xFBu}) {
        // The fallback equals the result for the valid codes 0xD5 and 0xF9, so the return value
        // alone does not reveal an unknown code.
        EXPECT_EQ(PixelFormatFromRenderTargetFormat(static_cast<RT>(code)), PixelFormat::A8B8G8R8_UNORM);
    }
    auto lines = LogCapture::Take();
    ASSERT_EQ(lines.size(), 7u);
    // The message prints the code in decimal: 0xD3 is 211.
    EXPECT_NE(lines[0].find("assert Unimplemented format=211"), std::string::npos) << lines[0];

    const Case depths[] = {
        {0x0A, PixelFormat::D32_FLOAT},         {0x13, PixelFormat::D16_UNORM},
        {0x14, PixelFormat::S8_UINT_D24_UNORM}, {0x15, PixelFormat::X8_D24_UNORM},
        {0x16, PixelFormat::D24_UNORM_S8_UINT}, {0x17, PixelFormat::S8_UINT},
        {0x19, PixelFormat::D32_FLOAT_S8_UINT},
    };
    for (const Case& c : depths) {
        EXPECT_EQ(PixelFormatFromDepthFormat(static_cast<Tegra::DepthFormat>(c.code)), c.expected) << c.code;
    }
    // The log was last emptied after the unknown render target codes, so this shows that the known
    // depth codes report nothing.
    EXPECT_TRUE(LogCapture::Take().empty());
    // 0x18 lies in a gap between valid codes. Its fallback is also the result for 0x14, so the log
    // line, with 24 for 0x18, is what marks it as unknown.
    EXPECT_EQ(PixelFormatFromDepthFormat(static_cast<Tegra::DepthFormat>(0x18)), PixelFormat::S8_UINT_D24_UNORM);
    lines = LogCapture::Take();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("Unimplemented format=24"), std::string::npos);

    using AF = Service::android::PixelFormat;
    EXPECT_EQ(PixelFormatFromGPUPixelFormat(AF::Rgba8888), PixelFormat::A8B8G8R8_UNORM);
    // Shares the format of Rgba8888 and is a supported case, as the empty log below confirms.
    EXPECT_EQ(PixelFormatFromGPUPixelFormat(AF::Rgbx8888), PixelFormat::A8B8G8R8_UNORM);
    EXPECT_EQ(PixelFormatFromGPUPixelFormat(AF::Rgb565), PixelFormat::R5G6B5_UNORM);
    EXPECT_EQ(PixelFormatFromGPUPixelFormat(AF::Bgra8888), PixelFormat::B8G8R8A8_UNORM);
    EXPECT_TRUE(LogCapture::Take().empty());
    // Falls back to the same format as Rgba8888, but with one line logged.
    EXPECT_EQ(PixelFormatFromGPUPixelFormat(AF::Rgb888), PixelFormat::A8B8G8R8_UNORM);
    EXPECT_EQ(LogCapture::Take().size(), 1u);
}

TEST(PixelFormats, SurfaceTargets) {
    // Indexed by the hardware texture type. Code 7 gives Texture2D just as code 1 does, so two
    // types share a target.
    const SurfaceTarget expected[] = {
        SurfaceTarget::Texture1D,      SurfaceTarget::Texture2D,      SurfaceTarget::Texture3D,
        SurfaceTarget::TextureCubemap, SurfaceTarget::Texture1DArray, SurfaceTarget::Texture2DArray,
        SurfaceTarget::TextureBuffer,  SurfaceTarget::Texture2D,      SurfaceTarget::TextureCubeArray,
    };
    for (u32 code = 0; code < 9; ++code) {
        EXPECT_EQ(SurfaceTargetFromTextureType(static_cast<Tegra::Texture::TextureType>(code)), expected[code]);
    }
    LogCapture::Take();
    // The first code past the last texture type falls back to Texture2D and logs two lines, the
    // first of them critical.
    EXPECT_EQ(SurfaceTargetFromTextureType(static_cast<Tegra::Texture::TextureType>(9)), SurfaceTarget::Texture2D);
    const auto lines = LogCapture::Take();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "Critical: Unimplemented texture_type=9");
    // These codes are SurfaceTarget's own values, not the hardware types of the loop above. The
    // two predicates differ at 6 alone, which is layered but not an array.
    for (u32 code = 0; code < 8; ++code) {
        const auto target = static_cast<SurfaceTarget>(code);
        EXPECT_EQ(SurfaceTargetIsLayered(target), code >= 4) << code;
        EXPECT_EQ(SurfaceTargetIsArray(target), code == 4 || code == 5 || code == 7) << code;
    }
    LogCapture::Take();
    EXPECT_FALSE(SurfaceTargetIsLayered(static_cast<SurfaceTarget>(8)));
    EXPECT_FALSE(SurfaceTargetIsArray(static_cast<SurfaceTarget>(8)));
    // One soft assertion from each predicate, as 8 is past the last target.
    EXPECT_EQ(LogCapture::SoftAssertCount(), 2);
}

// Reads one cell of a packed table: each row holds a bit per format in 64-bit words. Format 70,
// for example, is bit 6 of word 1.
bool Bit(const CompatibilityTable& table, u32 a, u32 b) {
    return ((table[a][b / 64] >> (b % 64)) & 1) != 0;
}

TEST(PixelFormats, CompatibilityMatricesAreSymmetricAndReflexive) {
    for (const CompatibilityTable* table : {&VIEW_BGR_TABLE, &VIEW_NO_BGR_TABLE, &COPY_BGR_TABLE, &COPY_NO_BGR_TABLE}) {
        for (u32 a = 0; a < 112; ++a) {
            // A format must be compatible with itself, so no row may be empty.
            EXPECT_TRUE(Bit(*table, a, a)) << a;
            for (u32 b = 0; b < 112; ++b) {
                ASSERT_EQ(Bit(*table, a, b), Bit(*table, b, a)) << a << " " << b;
                // A partition: formats compatible with each other have the
                // same row.
                if (Bit(*table, a, b)) {
                    ASSERT_EQ((*table)[a], (*table)[b]) << a << " " << b;
                }
            }
            // No bits past the last format.
            EXPECT_EQ((*table)[a][1] >> (112 - 64), 0u) << a;
        }
    }
    // For copies the BGR choice makes no difference, unlike for views, where the class sizes below
    // differ.
    EXPECT_EQ(COPY_BGR_TABLE, COPY_NO_BGR_TABLE);
}

TEST(PixelFormats, CompatibilityRows) {
    // The last argument selects whether BGR formats join the 32-bit view class: the same pair
    // passes with true and fails with false.
    EXPECT_TRUE(IsViewCompatible(PixelFormat::R32_FLOAT, PixelFormat::B8G8R8A8_UNORM, false, true));
    EXPECT_FALSE(IsViewCompatible(PixelFormat::R32_FLOAT, PixelFormat::B8G8R8A8_UNORM, false, false));
    // Without BGR views even the two B8G8R8A8 formats are not compatible with each other.
    EXPECT_FALSE(IsViewCompatible(PixelFormat::B8G8R8A8_UNORM, PixelFormat::B8G8R8A8_SRGB, false, false));
    EXPECT_TRUE(IsViewCompatible(PixelFormat::B8G8R8A8_UNORM, PixelFormat::B8G8R8A8_SRGB, false, true));
    // When the third argument is true, different formats are rejected even if they share a class,
    // as R32_FLOAT and R32_UINT do two lines below; a format still matches itself.
    EXPECT_FALSE(IsViewCompatible(PixelFormat::R32_FLOAT, PixelFormat::R32_UINT, true, true));
    EXPECT_TRUE(IsViewCompatible(PixelFormat::R32_FLOAT, PixelFormat::R32_FLOAT, true, true));
    EXPECT_TRUE(IsViewCompatible(PixelFormat::R32_FLOAT, PixelFormat::R32_UINT, false, false));
    // The sRGB pairing is not uniform across ASTC sizes: 8X6 has none in the view matrix while 8X5
    // does, so the rule cannot be inferred from the names.
    EXPECT_FALSE(IsViewCompatible(PixelFormat::ASTC_2D_8X6_UNORM, PixelFormat::ASTC_2D_8X6_SRGB, false, true));
    EXPECT_TRUE(IsViewCompatible(PixelFormat::ASTC_2D_8X5_UNORM, PixelFormat::ASTC_2D_8X5_SRGB, false, true));
    // Copy classes are wider than view classes. BC1 and R32G32_UINT both use 8 bytes per block,
    // which is enough for a copy but not for a view.
    EXPECT_TRUE(IsCopyCompatible(PixelFormat::BC1_RGBA_UNORM, PixelFormat::R32G32_UINT, false));
    EXPECT_FALSE(IsViewCompatible(PixelFormat::BC1_RGBA_UNORM, PixelFormat::R32G32_UINT, false, true));
    EXPECT_FALSE(IsViewCompatible(PixelFormat::BC1_RGBA_UNORM, PixelFormat::BC1_RGBA_SRGB, false, true));
    EXPECT_TRUE(IsCopyCompatible(PixelFormat::BC1_RGBA_UNORM, PixelFormat::BC1_RGBA_SRGB, false));
    EXPECT_TRUE(IsCopyCompatible(PixelFormat::BC7_SRGB, PixelFormat::R32G32B32A32_SINT, false));
    EXPECT_TRUE(IsCopyCompatible(PixelFormat::R32_FLOAT, PixelFormat::B8G8R8A8_SRGB, false));
    // Equal size alone does not suffice: both formats take 64 bits per texel, yet they are in
    // different copy classes.
    EXPECT_FALSE(IsCopyCompatible(PixelFormat::R16G16B16X16_FLOAT, PixelFormat::R16G16B16A16_FLOAT, true));
    EXPECT_FALSE(IsViewCompatible(PixelFormat::D32_FLOAT, PixelFormat::R32_FLOAT, false, true));
    EXPECT_FALSE(IsCopyCompatible(PixelFormat::R8_UNORM, PixelFormat::R16_UNORM, true));
    // Class sizes of the view matrix with BGR: the 32-bit class has 19
    // members, the 64-bit one 8.
    const auto class_size = [](const CompatibilityTable& table, PixelFormat format) {
        const auto& row = table[static_cast<u32>(format)];
        return std::popcount(row[0]) + std::popcount(row[1]);
    };
    EXPECT_EQ(class_size(VIEW_BGR_TABLE, PixelFormat::R32_FLOAT), 19);
    // Two fewer than with BGR.
    EXPECT_EQ(class_size(VIEW_NO_BGR_TABLE, PixelFormat::R32_FLOAT), 17);
    EXPECT_EQ(class_size(VIEW_BGR_TABLE, PixelFormat::R32G32_UINT), 8);
    // Two more than the view class of the same format.
    EXPECT_EQ(class_size(COPY_BGR_TABLE, PixelFormat::R32G32_UINT), 10);
    EXPECT_EQ(class_size(COPY_BGR_TABLE, PixelFormat::R32G32B32A32_UINT), 13);
    // A class of one: the format can be viewed only as itself.
    EXPECT_EQ(class_size(VIEW_BGR_TABLE, PixelFormat::ETC2_RGB_UNORM), 1);
}

TEST(PixelFormats, TranscodedAstcSize) {
    auto& setting = Settings::values.astc_decompression;
    setting.SetValue(Settings::AstcDecompression::Uncompressed);
    // 16 bytes are one ASTC block, whatever its footprint: 4x4 texels at 4 bytes each give 64, and
    // the 8x8 block on the next line gives 256.
    EXPECT_EQ(TranscodedAstcSize(16, PixelFormat::ASTC_2D_4X4_UNORM), 64u);
    EXPECT_EQ(TranscodedAstcSize(16, PixelFormat::ASTC_2D_8X8_UNORM), 256u);
    setting.SetValue(Settings::AstcDecompression::Bc1);
    // The 16 texels of the block become one BC1 block of 8 bytes, or one BC3 block of 16 below.
    EXPECT_EQ(TranscodedAstcSize(16, PixelFormat::ASTC_2D_4X4_UNORM), 8u);
    setting.SetValue(Settings::AstcDecompression::Bc3);
    EXPECT_EQ(TranscodedAstcSize(16, PixelFormat::ASTC_2D_4X4_UNORM), 16u);
    // Large images keep their size in 64 bits.
    EXPECT_EQ(TranscodedAstcSize(u64{1} << 32, PixelFormat::ASTC_2D_12X12_SRGB), u64{9} << 32);
    // Reached even after a failed check, since EXPECT_EQ does not leave the test.
    setting.SetValue(Settings::AstcDecompression::Uncompressed);
}

} // namespace
