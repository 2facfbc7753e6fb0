/*
 * Calls the MaxwellToVK conversions on a Vulkan device made by the fixture and compares their
 * results with expected Vulkan values. Bad input shows up as captured log lines, so a test makes a
 * call, reads the lines and clears them before the next call is judged. Surface formats are
 * checked against two outside sources, a CSV table and the JSON report of vulkaninfo. The ASTC
 * decompression setting is global state that tests set before the calls depending on it, and
 * teardown puts it back. A second fixture changes the reported driver first, to reach the
 * emulation of scaled vertex formats.
 */
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>

#include <gtest/gtest.h>

#include "../vulkan_scheduler/renderer_fixture.h"
#include "common/settings.h"
#include "format_names.h"
#include "log_capture.h"
#include "video_core/renderer_vulkan/maxwell_to_vk.h"

namespace {

namespace MaxwellToVK = Vulkan::MaxwellToVK;
using ZirerOvod::Surface::PixelFormat;

// Fixture with a ready device. Tests that provoke soft assertions must drain them through
// TakeAssertions before they end, or the base fixture fails them.
class MaxwellToVKTest : public VkBench::RendererTest {
protected:
    void SetUp() override {
        RendererTest::SetUp();
        // A skip raised inside the base SetUp only returns from that function, so it has to be
        // checked here before a device is made.
        if (IsSkipped()) {
            return;
        }
        MakeDevice();
    }
    void TearDown() override {
        // The setting outlives a test, so it is put back here; otherwise a Bc1 or Bc3 choice would
        // leak into whichever test runs next.
        Settings::values.astc_decompression.SetValue(Settings::AstcDecompression::Uncompressed);
        RendererTest::TearDown();
    }

    // The soft assertion lines since the last check, then cleared (they
    // are Critical, which the fixture otherwise fails on).
    std::vector<std::string> TakeAssertions() {
        // Takes the messages of all captured lines, whatever their level, so an unexpected warning
        // also counts against a test that wants none.
        std::vector<std::string> texts;
        for (const auto& line : VkBench::CapturedLines()) {
            texts.push_back(line.message);
        }
        VkBench::ClearCapturedLines();
        return texts;
    }
};

// One row of the conversion table: a call wrapped so that it can run later on the test's device,
// the value it must return, and the log text it must leave.
struct ConversionCase {
    const char* what;
    std::function<u32(const Vulkan::Device&)> convert;
    u32 expected;
    const char* assertion; // text of the soft assertion, or null
};

// Brings the different Vulkan enums, and the plain 0 used for an unknown shader stage, to one type
// so that a single table can hold them.
template <typename T>
u32 U(T value) {
    return static_cast<u32>(value);
}

using Tegra::Texture::DepthCompareFunc;
using Tegra::Texture::MsaaMode;
using Tegra::Texture::SamplerReduction;
using Tegra::Texture::SwizzleSource;
using Tegra::Texture::TextureFilter;
using Tegra::Texture::TextureMipmapFilter;

// Makes an enum value from a raw code, including codes with no enumerator, which the rows for
// invalid input need.
template <typename E>
E Code(u32 value) {
    return static_cast<E>(value);
}

// The call is pasted behind MaxwellToVK::, so its function is looked up there, while its arguments
// resolve in this scope. An argument spelled device binds to the lambda's parameter, as no device
// exists when the table is built; the void cast quiets the calls that don't use it. #call keeps
// the source text for failure messages.
#define CASE(call, expected, assertion)                                                            \
    ConversionCase {                                                                               \
#call, [](const Vulkan::Device& device) {                                                  \
            (void)device;                                                                          \
            return U(MaxwellToVK::call);                                                           \
        },                                                                                         \
            U(expected), assertion       \
    }

// Valid codes carry a null assertion; invalid ones name both the fallback value and the logged
// text. Several conversions accept two numberings for one result: ComparisonOp gives ALWAYS for 8
// and for 0x207. Just past the second range, 0x208 falls back to NEVER and is logged in decimal as
// 520, in the same way as cull face 0x406 appears as 1030.
const ConversionCase CONVERSIONS[] = {
    CASE(Sampler::Filter(Code<TextureFilter>(1)), VK_FILTER_NEAREST, nullptr),
    CASE(Sampler::Filter(Code<TextureFilter>(2)), VK_FILTER_LINEAR, nullptr),
    CASE(Sampler::Filter(Code<TextureFilter>(3)), VK_FILTER_NEAREST, "Invalid sampler filter=3"),
    CASE(Sampler::MipmapMode(Code<TextureMipmapFilter>(1)), VK_SAMPLER_MIPMAP_MODE_NEAREST,
         nullptr),
    CASE(Sampler::MipmapMode(Code<TextureMipmapFilter>(3)), VK_SAMPLER_MIPMAP_MODE_LINEAR, nullptr),
    CASE(Sampler::MipmapMode(Code<TextureMipmapFilter>(0)), VK_SAMPLER_MIPMAP_MODE_NEAREST,
         "Invalid sampler mipmap mode=0"),
    CASE(Sampler::WrapMode(device, 0, Code<TextureFilter>(1)), VK_SAMPLER_ADDRESS_MODE_REPEAT,
         nullptr),
    CASE(Sampler::WrapMode(device, 3, Code<TextureFilter>(1)),
         VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_BORDER, nullptr),
    CASE(Sampler::WrapMode(device, 4, Code<TextureFilter>(1)),
         VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE, nullptr),
    CASE(Sampler::WrapMode(device, 4, Code<TextureFilter>(2)),
         VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_BORDER, nullptr),
    CASE(Sampler::WrapMode(device, 4, Code<TextureFilter>(0)),
         VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE, "assert false"),
    CASE(Sampler::WrapMode(device, 7, Code<TextureFilter>(1)),
         VK_SAMPLER_ADDRESS_MODE_MIRROR_CLAMP_TO_EDGE, nullptr),
    CASE(Sampler::WrapMode(device, 6, Code<TextureFilter>(1)),
         VK_SAMPLER_ADDRESS_MODE_MIRROR_CLAMP_TO_EDGE, "false && \"Unimplemented!\""),
    CASE(Sampler::WrapMode(device, 8, Code<TextureFilter>(1)), VK_SAMPLER_ADDRESS_MODE_REPEAT,
         "Unimplemented wrap mode=8"),
    CASE(Sampler::DepthCompareFunction(Code<DepthCompareFunc>(7)), VK_COMPARE_OP_ALWAYS, nullptr),
    CASE(Sampler::DepthCompareFunction(Code<DepthCompareFunc>(8)), VK_COMPARE_OP_NEVER,
         "Unimplemented sampler depth compare function=8"),
    CASE(SamplerReduction(Code<Tegra::Texture::SamplerReduction>(2)), VK_SAMPLER_REDUCTION_MODE_MAX,
         nullptr),
    CASE(SamplerReduction(Code<Tegra::Texture::SamplerReduction>(3)),
         VK_SAMPLER_REDUCTION_MODE_WEIGHTED_AVERAGE, "Invalid sampler mode=3"),
    CASE(SwizzleSource(Code<Tegra::Texture::SwizzleSource>(0)), VK_COMPONENT_SWIZZLE_ZERO, nullptr),
    CASE(SwizzleSource(Code<Tegra::Texture::SwizzleSource>(5)), VK_COMPONENT_SWIZZLE_A, nullptr),
    CASE(SwizzleSource(Code<Tegra::Texture::SwizzleSource>(7)), VK_COMPONENT_SWIZZLE_ONE, nullptr),
    CASE(SwizzleSource(Code<Tegra::Texture::SwizzleSource>(1)), VK_COMPONENT_SWIZZLE_IDENTITY,
         "Unimplemented swizzle source=1"),
    CASE(MsaaMode(Code<Tegra::Texture::MsaaMode>(0)), VK_SAMPLE_COUNT_1_BIT, nullptr),
    CASE(MsaaMode(Code<Tegra::Texture::MsaaMode>(5)), VK_SAMPLE_COUNT_2_BIT, nullptr),
    CASE(MsaaMode(Code<Tegra::Texture::MsaaMode>(9)), VK_SAMPLE_COUNT_4_BIT, nullptr),
    CASE(MsaaMode(Code<Tegra::Texture::MsaaMode>(11)), VK_SAMPLE_COUNT_8_BIT, nullptr),
    CASE(MsaaMode(Code<Tegra::Texture::MsaaMode>(6)), VK_SAMPLE_COUNT_16_BIT, nullptr),
    CASE(MsaaMode(Code<Tegra::Texture::MsaaMode>(7)), VK_SAMPLE_COUNT_1_BIT, "Invalid msaa_mode=7"),
    CASE(MsaaMode(Code<Tegra::Texture::MsaaMode>(12)), VK_SAMPLE_COUNT_1_BIT,
         "Invalid msaa_mode=12"),
    CASE(ComparisonOp(1), VK_COMPARE_OP_NEVER, nullptr),
    CASE(ComparisonOp(0x200), VK_COMPARE_OP_NEVER, nullptr),
    CASE(ComparisonOp(8), VK_COMPARE_OP_ALWAYS, nullptr),
    CASE(ComparisonOp(0x207), VK_COMPARE_OP_ALWAYS, nullptr),
    CASE(ComparisonOp(0), VK_COMPARE_OP_NEVER, "Unimplemented comparison op=0"),
    CASE(ComparisonOp(0x208), VK_COMPARE_OP_NEVER, "Unimplemented comparison op=520"),
    CASE(StencilOp(0), VK_STENCIL_OP_ZERO, nullptr),
    CASE(StencilOp(2), VK_STENCIL_OP_ZERO, nullptr),
    CASE(StencilOp(0x1E00), VK_STENCIL_OP_KEEP, nullptr),
    CASE(StencilOp(0x8508), VK_STENCIL_OP_DECREMENT_AND_WRAP, nullptr),
    CASE(StencilOp(9), VK_STENCIL_OP_KEEP, "Unimplemented stencil op=9"),
    CASE(BlendEquation(0x800B), VK_BLEND_OP_REVERSE_SUBTRACT, nullptr),
    CASE(BlendEquation(5), VK_BLEND_OP_MAX, nullptr),
    CASE(BlendEquation(6), VK_BLEND_OP_ADD, "Unimplemented blend equation=6"),
    CASE(BlendEquation(0), VK_BLEND_OP_ADD, "Unimplemented blend equation=0"),
    CASE(BlendFactor(12), VK_BLEND_FACTOR_CONSTANT_ALPHA, nullptr),
    CASE(BlendFactor(0xC001), VK_BLEND_FACTOR_CONSTANT_COLOR, nullptr),
    CASE(BlendFactor(0xC903), VK_BLEND_FACTOR_ONE_MINUS_SRC1_ALPHA, nullptr),
    CASE(BlendFactor(20), VK_BLEND_FACTOR_ZERO, "Unimplemented blend factor=20"),
    CASE(FrontFace(0x900), VK_FRONT_FACE_CLOCKWISE, nullptr),
    CASE(FrontFace(1), VK_FRONT_FACE_COUNTER_CLOCKWISE, "Unimplemented front face=1"),
    CASE(CullFace(0x408), VK_CULL_MODE_FRONT_AND_BACK, nullptr),
    CASE(CullFace(0x406), VK_CULL_MODE_NONE, "Unimplemented cull face=1030"),
    CASE(PolygonMode(0x1B01), VK_POLYGON_MODE_LINE, nullptr),
    CASE(PolygonMode(2), VK_POLYGON_MODE_FILL, "Unimplemented polygon mode=2"),
    CASE(ViewportSwizzle(7), VK_VIEWPORT_COORDINATE_SWIZZLE_NEGATIVE_W_NV, nullptr),
    CASE(ViewportSwizzle(8), VK_VIEWPORT_COORDINATE_SWIZZLE_POSITIVE_X_NV, "Invalid swizzle=8"),
    CASE(IndexFormat(0), VK_INDEX_TYPE_UINT8_EXT, nullptr),
    CASE(IndexFormat(2), VK_INDEX_TYPE_UINT32, nullptr),
    CASE(IndexFormat(3), VK_INDEX_TYPE_UINT16, "Unimplemented index_format=3"),
    CASE(PrimitiveTopology(device, 2), VK_PRIMITIVE_TOPOLOGY_TRIANGLE_LIST, nullptr),
    CASE(PrimitiveTopology(device, 7), VK_PRIMITIVE_TOPOLOGY_TRIANGLE_LIST, nullptr),
    CASE(PrimitiveTopology(device, 8), VK_PRIMITIVE_TOPOLOGY_TRIANGLE_LIST, nullptr),
    CASE(PrimitiveTopology(device, 13), VK_PRIMITIVE_TOPOLOGY_TRIANGLE_STRIP_WITH_ADJACENCY,
         nullptr),
    CASE(PrimitiveTopology(device, 14), VK_PRIMITIVE_TOPOLOGY_PATCH_LIST, nullptr),
    CASE(PrimitiveTopology(device, 15), VK_PRIMITIVE_TOPOLOGY_POINT_LIST,
         "Unimplemented topology=15"),
    CASE(VertexFormat(device, 7, 1), VK_FORMAT_R32G32B32A32_SFLOAT, nullptr),
    CASE(VertexFormat(device, 5, 10), VK_FORMAT_R8G8B8A8_USCALED, nullptr),
    CASE(VertexFormat(device, 2, 51), VK_FORMAT_R8G8B8A8_UNORM, nullptr),
    CASE(VertexFormat(device, 7, 49), VK_FORMAT_B10G11R11_UFLOAT_PACK32, nullptr),
    CASE(ShaderStage(Shader::Stage::VertexA), VK_SHADER_STAGE_VERTEX_BIT, nullptr),
    CASE(ShaderStage(Shader::Stage::Compute), VK_SHADER_STAGE_COMPUTE_BIT, nullptr),
    CASE(ShaderStage(static_cast<Shader::Stage>(7)), 0, "Unimplemented shader stage=7"),
};
#undef CASE

// Runs each row in turn and drains the log after it, so a message is always charged to the row
// that caused it.
TEST_F(MaxwellToVKTest, ConversionTables) {
    for (const ConversionCase& c : CONVERSIONS) {
        // The conversion has to run before TakeAssertions, since the lines it logs are what the
        // rest of the loop body examines.
        EXPECT_EQ(c.convert(*device), c.expected) << c.what;
        const auto assertions = TakeAssertions();
        if (c.assertion == nullptr) {
            // The streamed message is evaluated only when the expectation fails, which means the
            // list has an element, so front() is not reached on an empty list.
            EXPECT_TRUE(assertions.empty()) << c.what << ": " << assertions.front();
        } else {
            // A fatal check, because the lines below index element 0. It also demands exactly one
            // message, so a conversion that asserts twice fails; the remaining rows are then not
            // run.
            ASSERT_EQ(assertions.size(), 1u) << c.what;
            EXPECT_NE(assertions[0].find(c.assertion), std::string::npos)
                << c.what << ": " << assertions[0];
            // The captured message must also name the source location, which shows that the
            // assertion came from the conversion code and not from a helper elsewhere.
            EXPECT_NE(assertions[0].find("renderer_vulkan/maxwell_to_vk"), std::string::npos);
        }
    }
}

// The log is not cleared inside the loop, so the number of matching lines must be 1 after the
// first call and 2 after the second. A warning limited to one occurrence would stay at 1 and fail
// on the second pass.
TEST_F(MaxwellToVKTest, PolygonTopologyWarnsEveryTime) {
    for (int i = 1; i <= 2; ++i) {
        EXPECT_EQ(MaxwellToVK::PrimitiveTopology(*device, 9), VK_PRIMITIVE_TOPOLOGY_TRIANGLE_FAN);
        EXPECT_EQ(VkBench::LinesContaining("Draw mode is Polygon with a polygon mode of lines "
                                           "should be a single body and not a bunch of triangles.")
                      .size(),
                  static_cast<std::size_t>(i));
    }
    VkBench::ClearCapturedLines();
}

// Looks only at the log and ignores the returned formats, so the fallback value is not pinned by
// this test.
TEST_F(MaxwellToVKTest, UnmatchedVertexFormats) {
    // Type 0: its own assertion, then the unmatched pair's.
    MaxwellToVK::VertexFormat(*device, 0, 1);
    auto assertions = TakeAssertions();
    // At least two, not exactly two: later lines are tolerated, but the first two must come in
    // this order. The check is fatal because both are indexed next.
    ASSERT_GE(assertions.size(), 2u);
    EXPECT_NE(assertions[0].find("Invalid vertex attribute type!"), std::string::npos);
    EXPECT_NE(assertions[1].find("Unimplemented vertex format of type=0 and size=1"),
              std::string::npos);
    MaxwellToVK::VertexFormat(*device, 1, 1); // an empty cell
    assertions = TakeAssertions();
    ASSERT_GE(assertions.size(), 1u);
    EXPECT_NE(assertions[0].find("Unimplemented vertex format of type=1 and size=1"),
              std::string::npos);
}

// The surface format table as the Part lists it, row by row.
struct CsvRow {
    // Used only in failure messages; the row's position, not this name, selects the PixelFormat it
    // is compared with.
    std::string pixel_format;
    std::string vulkan_format;
    bool attachable;
    bool storage;
};

// Splits each line after the header at its commas, with no support for quoted fields. A file that
// can't be opened gives no rows, which the caller's row count check catches. A blank or
// non-numeric index makes std::stoul throw.
std::vector<CsvRow> ReadSurfaceTable() {
    std::ifstream file(SURFACE_FORMAT_CSV);
    std::string line;
    std::getline(file, line); // header
    std::vector<CsvRow> rows;
    while (std::getline(file, line)) {
        std::stringstream fields(line);
        std::string index, name, format, attachable, storage;
        std::getline(fields, index, ',');
        std::getline(fields, name, ',');
        std::getline(fields, format, ',');
        std::getline(fields, attachable, ',');
        std::getline(fields, storage, ',');
        // The index column must count up from 0 without gaps, because the caller uses the position
        // in the vector as the PixelFormat value.
        EXPECT_EQ(std::stoul(index), rows.size());
        // Only the exact text 1 means true. Anything else, such as a 1 followed by a space or
        // carriage return, reads as false.
        rows.push_back({name, format, attachable == "1", storage == "1"});
    }
    return rows;
}

TEST_F(MaxwellToVKTest, SurfaceTableMatchesTheTranscription) {
    const auto rows = ReadSurfaceTable();
    // Fatal, so that a missing or short file is reported once and not as a run of mismatches.
    ASSERT_EQ(rows.size(), 112u);
    for (u32 i = 0; i < rows.size(); ++i) {
        const auto& row = MaxwellToVK::SurfaceFormatRow(static_cast<PixelFormat>(i));
        // Both sides go through the same normalization, so the comparison does not hang on how
        // either source spells a format name.
        EXPECT_EQ(VkBench::NormalizedFormatName(row.format),
                  VkBench::NormalizedFormatName(rows[i].vulkan_format))
            << i << " " << rows[i].pixel_format;
        EXPECT_EQ(row.attachable, rows[i].attachable) << i;
        EXPECT_EQ(row.storage, rows[i].storage) << i;
    }
}

TEST_F(MaxwellToVKTest, UnknownPixelFormatIsFatal) {
    // The threadsafe style starts the test program afresh for the child, which then runs this test
    // from its SetUp. A plain fork would copy only the calling thread, leaving out any others the
    // renderer had started.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The expected text is matched against the child's stderr, hence the echo variable, set inside
    // the statement so that the parent's environment stays unchanged. 112 is the first value past
    // the table, whose rows are 0 to 111.
    EXPECT_DEATH(
        {
            setenv("VK_BENCH_ECHO_LOG", "1", 1);
            MaxwellToVK::SurfaceFormat(*device, Vulkan::FormatType::Optimal, true,
                                       static_cast<PixelFormat>(112));
        },
        "unreachable unknown format 112");
}

// Checks which format replaces one the device can't sample. The setting is changed between calls
// on the same device, so it must take effect at each call and not just when the device is made.
TEST_F(MaxwellToVKTest, LavapipeFallbacks) {
    // Lavapipe has BC but neither ASTC nor ETC2.
    const auto surface = [&](PixelFormat format, bool srgb = true,
                             Vulkan::FormatType type = Vulkan::FormatType::Optimal) {
        return MaxwellToVK::SurfaceFormat(*device, type, srgb, format);
    };
    Settings::values.astc_decompression.SetValue(Settings::AstcDecompression::Uncompressed);
    auto info = surface(PixelFormat::ASTC_2D_4X4_SRGB);
    EXPECT_EQ(info.format, VK_FORMAT_A8B8G8R8_SRGB_PACK32);
    EXPECT_FALSE(info.storage);
    // The same sRGB pixel format with srgb off must give the UNORM variant, which unlike the sRGB
    // one is expected to allow storage use.
    info = surface(PixelFormat::ASTC_2D_4X4_SRGB, false);
    EXPECT_EQ(info.format, VK_FORMAT_A8B8G8R8_UNORM_PACK32);
    EXPECT_TRUE(info.storage); // the uncompressed fallback adds the flag
    Settings::values.astc_decompression.SetValue(Settings::AstcDecompression::Bc1);
    EXPECT_EQ(surface(PixelFormat::ASTC_2D_4X4_SRGB).format, VK_FORMAT_BC1_RGBA_SRGB_BLOCK);
    Settings::values.astc_decompression.SetValue(Settings::AstcDecompression::Bc3);
    EXPECT_EQ(surface(PixelFormat::ASTC_2D_8X8_UNORM).format, VK_FORMAT_BC3_UNORM_BLOCK);
    // The setting is still Bc3 here. BC7 must pass through unchanged, and the EAC and ETC2 formats
    // below must get their own uncompressed replacements, so the setting steers the ASTC formats
    // alone.
    EXPECT_EQ(surface(PixelFormat::BC7_UNORM).format, VK_FORMAT_BC7_UNORM_BLOCK);
    EXPECT_EQ(surface(PixelFormat::EAC_R11G11_SNORM).format, VK_FORMAT_R8G8_SNORM);
    EXPECT_EQ(surface(PixelFormat::ETC2_RGBA_SRGB).format, VK_FORMAT_A8B8G8R8_SRGB_PACK32);
    EXPECT_EQ(surface(PixelFormat::ETC2_RGBA_SRGB, false).format, VK_FORMAT_A8B8G8R8_UNORM_PACK32);
    // A buffer use reports the row's attachable flag whatever the device says.
    info = surface(PixelFormat::A8B8G8R8_UNORM, true, Vulkan::FormatType::Buffer);
    EXPECT_EQ(info.format, VK_FORMAT_A8B8G8R8_UNORM_PACK32);
    EXPECT_TRUE(info.attachable);
    // Choosing a fallback is normal operation, so none of the calls above may have logged a line.
    EXPECT_TRUE(TakeAssertions().empty());
}

// Format name -> whether vulkaninfo lists the storage-image feature for
// optimal tiling, read from its JSON report of the lavapipe device.
std::map<std::string, bool> VulkaninfoOptimalStorage() {
    const std::string path = ::testing::TempDir() + "pipelines_vulkaninfo.json";
    // VK_ICD_FILENAMES limits the Vulkan loader to the lavapipe driver, so the report does not
    // describe some other GPU of the machine.
    const std::string command = "VK_ICD_FILENAMES=" + VkBench::LavapipeManifest() +
                                " vulkaninfo --json -o " + path + " > /dev/null 2>&1";
    // A missing tool also gives a nonzero status. The empty map returned then makes the caller
    // skip its test.
    if (std::system(command.c_str()) != 0) {
        return {};
    }
    std::ifstream file(path);
    // The extra parentheses around the first iterator are needed: without them the line would
    // declare a function named json.
    const std::string json((std::istreambuf_iterator<char>(file)),
                           std::istreambuf_iterator<char>());
    std::map<std::string, bool> storage;
    std::size_t at = 0;
    // A text scan, not a JSON parser. With the opening quote of "VK_FORMAT_R8_UNORM" at 100, the
    // closing one is at 119, and substr(101, 18) yields the bare name.
    while ((at = json.find("\"VK_FORMAT_", at)) != std::string::npos) {
        const std::size_t name_end = json.find('"', at + 1);
        const std::string name = json.substr(at + 1, name_end - at - 1);
        const std::size_t block = json.find("\"optimalTilingFeatures\"", name_end);
        // Only a name used as the key of an object starts a format entry. Feature names such as
        // VK_FORMAT_FEATURE_STORAGE_IMAGE_BIT share the searched prefix, but no colon and brace
        // follow them, so the scan steps past them.
        if (json.compare(name_end, 4, "\": {") != 0 || block == std::string::npos) {
            at = name_end;
            continue;
        }
        // The feature list ends at the first closing bracket. Cutting there keeps the search below
        // from finding the storage flag of another tiling or a later format.
        const std::size_t list_end = json.find(']', block);
        const std::string list = json.substr(block, list_end - block);
        storage[VkBench::NormalizedFormatName(name)] =
            list.find("\"VK_FORMAT_FEATURE_STORAGE_IMAGE_BIT\"") != std::string::npos;
        at = list_end;
    }
    return storage;
}

TEST_F(MaxwellToVKTest, StorageFlagsMatchVulkaninfo) {
    const auto storage = VulkaninfoOptimalStorage();
    if (storage.empty()) {
        GTEST_SKIP() << "vulkaninfo gave no report";
    }
    // Bc1 keeps ASTC formats away from the uncompressed fallback, which adds a storage flag of its
    // own and would break the expectation computed below.
    Settings::values.astc_decompression.SetValue(Settings::AstcDecompression::Bc1);
    for (u32 i = 0; i < 112; ++i) {
        const auto format = static_cast<PixelFormat>(i);
        const auto info =
            MaxwellToVK::SurfaceFormat(*device, Vulkan::FormatType::Optimal, true, format);
        // vulkaninfo leaves out formats without any feature.
        const auto it = storage.find(VkBench::NormalizedFormatName(info.format));
        // The lookup uses the format after any fallback, so the device is asked about the format
        // it would really use. A name absent from the report counts as having no storage support.
        const bool device_storage = it != storage.end() && it->second;
        // Storage needs both the table row of the requested format and the device's support for
        // the resulting one; either alone is not enough.
        const bool expected = MaxwellToVK::SurfaceFormatRow(format).storage && device_storage;
        EXPECT_EQ(info.storage, expected) << i;
    }
    // Formats lavapipe lacks without an alternative are logged as errors.
    VkBench::ClearCapturedLines();
}

class ScaledEmulationTest : public MaxwellToVKTest {
protected:
    void SetUp() override {
        // Calls the base of the parent fixture directly. MaxwellToVKTest::SetUp would already make
        // the device, before the driver below could be reported.
        VkBench::RendererTest::SetUp();
        if (IsSkipped()) {
            return;
        }
        // Has to come before MakeDevice, so that the new device sees this driver and turns on the
        // emulation that the test asserts first.
        interposer->ReportDriver(VK_DRIVER_ID_QUALCOMM_PROPRIETARY, "Qualcomm");
        MakeDevice();
    }
};

TEST_F(ScaledEmulationTest, ScaledTypesReadAsIntegers) {
    ASSERT_TRUE(device->MustEmulateScaledFormats());
    // The same arguments give the USCALED format in the conversion table; under emulation type 5
    // must come back as UINT and type 6 as SINT.
    EXPECT_EQ(MaxwellToVK::VertexFormat(*device, 5, 10), VK_FORMAT_R8G8B8A8_UINT);
    EXPECT_EQ(MaxwellToVK::VertexFormat(*device, 6, 27), VK_FORMAT_R16_SINT);
    // Type 6 is replaced by its integer counterpart, type 3, before the lookup. Size 49 has no
    // such format, so the message names type 3 and not the 6 passed in.
    MaxwellToVK::VertexFormat(*device, 6, 49);
    const auto assertions = TakeAssertions();
    ASSERT_GE(assertions.size(), 1u);
    EXPECT_NE(assertions[0].find("type=3 and size=49"), std::string::npos);
}

} // namespace
