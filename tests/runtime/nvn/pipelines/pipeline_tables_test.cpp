// The NVN-to-Vulkan value tables against the numbers of the system's
// vulkan_core.h (read as text, by name), the rejections and their reasons,
// and the stage table's stop above stage 4.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "../bench.h"
#include "nvn/objects/render.h"
#include "nvn/pipelines/pipeline_tables.h"

// Named, not anonymous: the sanitizer build may compile the test files as one
// translation unit, where their file-local helpers would meet.
namespace pipeline_tables_test {

using nvn_test::InChild;

// "NAME = number" of every enumerant in the header.
const std::map<std::string, long long>& HeaderNumbers() {
    // Filled on the first call by the lambda and kept for the life of the process, so the header
    // is read and matched once. If the file can't be opened the loop never runs and the map stays
    // empty; VertexFormatsAreTheHeadersFormats asserts on that case.
    static const std::map<std::string, long long> numbers = [] {
        std::map<std::string, long long> found;
        std::ifstream header("/usr/include/vulkan/vulkan_core.h");
        // Takes an indented line whose right side is a literal number, decimal or hex, with an
        // optional sign and comma: "    VK_FORMAT_R8_UNORM = 9," gives 9. An alias, whose right
        // side is another VK_ name, does not match, so the tests must use the name that carries
        // the number.
        const std::regex enumerant(R"(^\s+(VK_[A-Z0-9_]+)\s*=\s*(-?(?:0x[0-9A-Fa-f]+|\d+)),?\s*$)");
        std::string line;
        std::smatch match;
        while (std::getline(header, line)) {
            // Base 0 lets stoll read the base from the prefix, so 0x7FFFFFFF and 9 both parse. The
            // long long result holds the hex maximum and negative enumerants alike.
            if (std::regex_match(line, match, enumerant)) found[match[1]] = std::stoll(match[2], nullptr, 0);
        }
        return found;
    }();
    return numbers;
}

// A missing name is a non-fatal failure, so the calling loop goes on and reports its other rows as
// well. The -1 only fills the comparison; the added failure already fails the test.
long long Number(const std::string& name) {
    const auto found = HeaderNumbers().find(name);
    if (found == HeaderNumbers().end()) {
        ADD_FAILURE() << name << " is not in vulkan_core.h";
        return -1;
    }
    return found->second;
}

// Turns a rejection into text that can be compared. Only NotYet is caught: another exception type
// leaves the helper and fails the test in gtest. When the call returns normally, the placeholder
// text makes the mismatch readable in the failure message.
std::string ReasonOf(const std::function<void()>& call) {
    try {
        call();
    } catch (const rt::nvn::NotYet& error) {
        return error.what();
    }
    return "(nothing thrown)";
}

TEST(PipelineTables, VertexFormatsAreTheHeadersFormats) {
    // Fatal on purpose: without the header, each name looked up below would add its own failure
    // and bury the cause.
    ASSERT_FALSE(HeaderNumbers().empty()) << "vulkan_core.h not found";
    // The order is the data: the entry at index i is the format of NVN value i + 1, so the list
    // covers values 1 to 48 without a gap. R32_SFLOAT is at index 9 and stands for value 10.
    // Inserting or moving a name shifts the expectation of those after it.
    const std::vector<std::string> sizes = {
        "R8_UNORM", "R8_SNORM", "R8_UINT", "R8_SINT", "R16_SFLOAT", "R16_UNORM", "R16_SNORM", "R16_UINT",
        "R16_SINT", "R32_SFLOAT", "R32_UINT", "R32_SINT", "R8G8_UNORM", "R8G8_SNORM", "R8G8_UINT", "R8G8_SINT",
        "R16G16_SFLOAT", "R16G16_UNORM", "R16G16_SNORM", "R16G16_UINT", "R16G16_SINT", "R32G32_SFLOAT",
        "R32G32_UINT", "R32G32_SINT", "R8G8B8_UNORM", "R8G8B8_SNORM", "R8G8B8_UINT", "R8G8B8_SINT",
        "R16G16B16_SFLOAT", "R16G16B16_UNORM", "R16G16B16_SNORM", "R16G16B16_UINT", "R16G16B16_SINT",
        "R32G32B32_SFLOAT", "R32G32B32_UINT", "R32G32B32_SINT", "R8G8B8A8_UNORM", "R8G8B8A8_SNORM",
        "R8G8B8A8_UINT", "R8G8B8A8_SINT", "R16G16B16A16_SFLOAT", "R16G16B16A16_UNORM", "R16G16B16A16_SNORM",
        "R16G16B16A16_UINT", "R16G16B16A16_SINT", "R32G32B32A32_SFLOAT", "R32G32B32A32_UINT", "R32G32B32A32_SINT",
    };
    std::map<uint32_t, std::string> expected;
    for (uint32_t i = 0; i < sizes.size(); ++i) expected[i + 1] = sizes[i];
    // The packed formats lie outside the consecutive run, so they are entered under their own
    // values.
    expected[61] = "A2B10G10R10_UNORM_PACK32";
    expected[63] = "B10G11R11_UFLOAT_PACK32";
    expected[64] = "E5B9G9R9_UFLOAT_PACK32";
    expected[105] = "A2B10G10R10_SNORM_PACK32";
    // Sweeps past the last known value, 105, so the gaps are checked too: 0, 49 to 60, 62, 65 to
    // 104 and 106 to 299 must give 0, which is VK_FORMAT_UNDEFINED. An unknown vertex format is
    // thus answered with a value, where the blend and compare tables throw.
    for (uint32_t value = 0; value < 300; ++value) {
        const auto found = expected.find(value);
        const long long want = found == expected.end() ? 0 : Number("VK_FORMAT_" + found->second);
        EXPECT_EQ(rt::nvn::VertexFormat(value), want) << value;
    }
    EXPECT_EQ(rt::nvn::VertexFormat(0xFFFFFFFF), VK_FORMAT_UNDEFINED);
}

TEST(PipelineTables, FallbacksAndAttributeTypes) {
    // Three-component formats of 8 and 16 bits widen to the four-component format of the same
    // kind. The last two rows pin the other half of the rule: R32G32B32_SFLOAT and R8G8_UNORM come
    // back unchanged.
    const std::pair<const char*, const char*> fallbacks[] = {
        {"R8G8B8_UNORM", "R8G8B8A8_UNORM"},       {"R8G8B8_SNORM", "R8G8B8A8_SNORM"},
        {"R8G8B8_UINT", "R8G8B8A8_UINT"},         {"R8G8B8_SINT", "R8G8B8A8_SINT"},
        {"R16G16B16_UNORM", "R16G16B16A16_UNORM"}, {"R16G16B16_SNORM", "R16G16B16A16_SNORM"},
        {"R16G16B16_UINT", "R16G16B16A16_UINT"},   {"R16G16B16_SINT", "R16G16B16A16_SINT"},
        {"R16G16B16_SFLOAT", "R16G16B16A16_SFLOAT"}, {"R32G32B32_SFLOAT", "R32G32B32_SFLOAT"},
        {"R8G8_UNORM", "R8G8_UNORM"},
    };
    for (const auto& [from, to] : fallbacks) {
        const auto format = static_cast<VkFormat>(Number(std::string("VK_FORMAT_") + from));
        EXPECT_EQ(rt::nvn::VertexFormatFallback(format), Number(std::string("VK_FORMAT_") + to)) << from;
    }
    const char* unsigned_formats[] = {"R8_UINT", "R8G8_UINT", "R8G8B8_UINT", "R8G8B8A8_UINT",
                                      "A2B10G10R10_UINT_PACK32", "R16_UINT", "R16G16_UINT", "R16G16B16_UINT",
                                      "R16G16B16A16_UINT", "R32_UINT", "R32G32_UINT", "R32G32B32_UINT",
                                      "R32G32B32A32_UINT", "S8_UINT"};
    const char* signed_formats[] = {"R8_SINT", "R8G8_SINT", "R8G8B8_SINT", "R8G8B8A8_SINT",
                                    "R16_SINT", "R16G16_SINT", "R16G16B16_SINT", "R16G16B16A16_SINT",
                                    "R32_SINT", "R32G32_SINT", "R32G32B32_SINT", "R32G32B32A32_SINT"};
    // Keyed by number rather than name, because FormatType sees only the number. A format absent
    // from both lists is expected to be Float, even with UINT in its name: D24_UNORM_S8_UINT and
    // R64_UINT are such cases. Giving one of them an integer class means adding it to a list here.
    std::map<long long, Shader::AttributeType> classes;
    for (const char* name : unsigned_formats) classes[Number(std::string("VK_FORMAT_") + name)] = Shader::AttributeType::UnsignedInt;
    for (const char* name : signed_formats) classes[Number(std::string("VK_FORMAT_") + name)] = Shader::AttributeType::SignedInt;
    for (const auto& [name, value] : HeaderNumbers()) {
        // The VK_FORMAT_FEATURE_ flag bits share the prefix but are not formats; their small
        // values would be mistaken for format numbers.
        if (name.rfind("VK_FORMAT_", 0) != 0 || name.find("FEATURE") != std::string::npos) continue;
        const auto found = classes.find(value);
        const auto want = found == classes.end() ? Shader::AttributeType::Float : found->second;
        EXPECT_EQ(rt::nvn::FormatType(static_cast<VkFormat>(value)), want) << name;
    }
}

TEST(PipelineTables, BlendFactorsAndTheirRejections) {
    // The NVN values come in three runs, 1 to 11, 16 to 19 and 97 to 100. The sweep below goes
    // through 0 to 255, so the gaps between the runs, 0 and the values after 100 must each be
    // rejected.
    const std::map<uint32_t, const char*> factors = {
        {1, "ZERO"}, {2, "ONE"}, {3, "SRC_COLOR"}, {4, "ONE_MINUS_SRC_COLOR"}, {5, "SRC_ALPHA"},
        {6, "ONE_MINUS_SRC_ALPHA"}, {7, "DST_ALPHA"}, {8, "ONE_MINUS_DST_ALPHA"}, {9, "DST_COLOR"},
        {10, "ONE_MINUS_DST_COLOR"}, {11, "SRC_ALPHA_SATURATE"}, {16, "SRC1_COLOR"},
        {17, "ONE_MINUS_SRC1_COLOR"}, {18, "SRC1_ALPHA"}, {19, "ONE_MINUS_SRC1_ALPHA"},
        {97, "CONSTANT_COLOR"}, {98, "ONE_MINUS_CONSTANT_COLOR"}, {99, "CONSTANT_ALPHA"},
        {100, "ONE_MINUS_CONSTANT_ALPHA"},
    };
    for (uint32_t value = 0; value < 256; ++value) {
        const auto found = factors.find(value);
        if (found != factors.end()) {
            EXPECT_EQ(rt::nvn::BlendFactor(value), Number(std::string("VK_BLEND_FACTOR_") + found->second)) << value;
        } else {
            // The reason carries the rejected number, so value 12 must give exactly "blend factor
            // 12".
            EXPECT_EQ(ReasonOf([&] { (void)rt::nvn::BlendFactor(value); }), "blend factor " + std::to_string(value));
        }
    }
}

TEST(PipelineTables, OtherEnumerationsAndTheirRejections) {
    // One row per translation function that numbers its values from 1 and rejects with "<reason>
    // <value>". The lambdas widen the different Vulkan enum types to long long, so one loop can
    // drive the three functions.
    struct Table {
        const char* prefix;
        std::vector<const char*> names; // for NVN values 1, 2, ...
        std::function<long long(uint32_t)> translate;
        const char* reason;
    };
    const Table tables[] = {
        {"VK_BLEND_OP_", {"ADD", "SUBTRACT", "REVERSE_SUBTRACT", "MIN", "MAX"},
         [](uint32_t v) { return rt::nvn::BlendEquation(v); }, "blend equation"},
        {"VK_COMPARE_OP_",
         {"NEVER", "LESS", "EQUAL", "LESS_OR_EQUAL", "GREATER", "NOT_EQUAL", "GREATER_OR_EQUAL", "ALWAYS"},
         [](uint32_t v) { return rt::nvn::CompareFunction(v); }, "compare function"},
        {"VK_STENCIL_OP_",
         {"KEEP", "ZERO", "REPLACE", "INCREMENT_AND_CLAMP", "DECREMENT_AND_CLAMP", "INVERT", "INCREMENT_AND_WRAP",
          "DECREMENT_AND_WRAP"},
         [](uint32_t v) { return rt::nvn::StencilOperation(v); }, "stencil operation"},
    };
    for (const Table& table : tables) {
        // Twelve is more than the longest list, which has 8 names, so both ends of each table are
        // tested: 0 below and at least 9 to 11 above.
        for (uint32_t value = 0; value < 12; ++value) {
            // The test for 1 comes first so that names[value - 1] is never reached with 0, where
            // the unsigned subtraction would wrap. Compare function 4 reads names[3],
            // LESS_OR_EQUAL.
            if (value >= 1 && value <= table.names.size()) {
                EXPECT_EQ(table.translate(value), Number(std::string(table.prefix) + table.names[value - 1]))
                    << table.prefix << value;
            } else {
                EXPECT_EQ(ReasonOf([&] { (void)table.translate(value); }),
                          std::string(table.reason) + " " + std::to_string(value));
            }
        }
    }
    // These tables start at 0, unlike the ones above, so the value indexes the array directly.
    const char* culls[] = {"VK_CULL_MODE_NONE", "VK_CULL_MODE_FRONT_BIT", "VK_CULL_MODE_BACK_BIT",
                           "VK_CULL_MODE_FRONT_AND_BACK"};
    for (uint32_t value = 0; value < 4; ++value) EXPECT_EQ(rt::nvn::CullFace(value), Number(culls[value]));
    const char* modes[] = {"VK_POLYGON_MODE_POINT", "VK_POLYGON_MODE_LINE", "VK_POLYGON_MODE_FILL"};
    for (uint32_t value = 0; value < 3; ++value) EXPECT_EQ(rt::nvn::PolygonMode(value), Number(modes[value]));
    EXPECT_EQ(rt::nvn::FrontFace(0), Number("VK_FRONT_FACE_CLOCKWISE"));
    EXPECT_EQ(rt::nvn::FrontFace(1), Number("VK_FRONT_FACE_COUNTER_CLOCKWISE"));
    // Values past the tables are not translated rather than passed on.
    EXPECT_EQ(ReasonOf([] { (void)rt::nvn::CullFace(4); }), "cull face 4");
    EXPECT_EQ(ReasonOf([] { (void)rt::nvn::PolygonMode(3); }), "polygon mode 3");
    EXPECT_EQ(ReasonOf([] { (void)rt::nvn::FrontFace(2); }), "front face 2");
}

TEST(PipelineTables, TopologiesAndGeometryInputs) {
    // Indexed by primitive mode. A nullptr marks a mode that Topology must reject: 2, 7, 8 and 9.
    const char* topologies[] = {"POINT_LIST", "LINE_LIST", nullptr, "LINE_STRIP", "TRIANGLE_LIST",
                                "TRIANGLE_STRIP", "TRIANGLE_FAN", nullptr, nullptr, nullptr,
                                "LINE_LIST_WITH_ADJACENCY", "LINE_STRIP_WITH_ADJACENCY",
                                "TRIANGLE_LIST_WITH_ADJACENCY", "TRIANGLE_STRIP_WITH_ADJACENCY"};
    // The geometry input class per mode, as the raw number of the enum. Modes without a Vulkan
    // topology still have one: mode 2 gives 1, and 7 to 9 give 3.
    const uint32_t inputs[] = {0, 1, 3, 1, 3, 3, 3, 3, 3, 3, 2, 2, 4, 4};
    for (uint32_t mode = 0; mode < 20; ++mode) {
        // Both arrays have 14 entries, so the bound is checked before indexing; modes 14 to 19
        // count as rejected.
        const char* name = mode < 14 ? topologies[mode] : nullptr;
        if (name != nullptr) {
            EXPECT_EQ(rt::nvn::Topology(mode), Number(std::string("VK_PRIMITIVE_TOPOLOGY_") + name)) << mode;
        } else {
            EXPECT_EQ(ReasonOf([&] { (void)rt::nvn::Topology(mode); }),
                      "primitive mode " + std::to_string(mode) + " (line loops, quads, polygons, patches)");
        }
        // Checked for rejected modes as well, since this function answers instead of throwing:
        // from mode 14 on the answer is 3.
        EXPECT_EQ(static_cast<uint32_t>(rt::nvn::GeometryInputTopology(mode)), mode < 14 ? inputs[mode] : 3u)
            << mode;
    }
}

TEST(PipelineTables, StagesDynamicStatesAndReasons) {
    // The stage numbers don't follow the order of Vulkan's bits: fragment is 1, ahead of geometry
    // and tessellation, so the bit can't be had by shifting 1 by the stage.
    const std::pair<uint32_t, const char*> bits[] = {
        {0, "VK_SHADER_STAGE_VERTEX_BIT"}, {1, "VK_SHADER_STAGE_FRAGMENT_BIT"}, {2, "VK_SHADER_STAGE_GEOMETRY_BIT"},
        {3, "VK_SHADER_STAGE_TESSELLATION_CONTROL_BIT"}, {4, "VK_SHADER_STAGE_TESSELLATION_EVALUATION_BIT"}};
    for (const auto& [stage, name] : bits) EXPECT_EQ(rt::nvn::StageBit(stage), Number(name));
    // Vertex and fragment are swapped here: stage 0 gets set 1 and stage 1 gets set 0.
    EXPECT_EQ(rt::nvn::StageSet(0), 1u);
    EXPECT_EQ(rt::nvn::StageSet(1), 0u);
    EXPECT_EQ(rt::nvn::StageSet(2), 2u);
    // Stage 5 ends the process instead of throwing NotYet, so ReasonOf can't catch it. The call
    // runs in a child, whose exit code and output are then checked.
    const auto run = InChild([] { (void)rt::nvn::StageBit(5); });
    EXPECT_EQ(run.code, 70);
    EXPECT_TRUE(run.Has("[rt] FATAL: nvn: graphics stage 5")) << run.Text();

    EXPECT_EQ(rt::nvn::kPreRasterDynamic.sType, 27);
    EXPECT_EQ(rt::nvn::kPreRasterDynamic.dynamicStateCount, 6u);
    EXPECT_EQ(rt::nvn::kFragmentDynamic.dynamicStateCount, 10u);
    // The first and last entries are checked by name, so the order inside the lists is pinned
    // along with their length.
    EXPECT_EQ(rt::nvn::kOutputDynamic.pDynamicStates[0], Number("VK_DYNAMIC_STATE_BLEND_CONSTANTS"));
    EXPECT_EQ(rt::nvn::kFragmentDynamic.pDynamicStates[9], Number("VK_DYNAMIC_STATE_STENCIL_OP"));
    // Room for the longer answer. The false call reports 6 states and the true call 7, with depth
    // bounds last. The array starts zeroed, and zero is the viewport state, so a seventh entry
    // left unwritten would fail the check on states[6].
    std::array<VkDynamicState, 7> states{};
    EXPECT_EQ(rt::nvn::WholePipelineDynamicStates(false, states), 6u);
    EXPECT_EQ(rt::nvn::WholePipelineDynamicStates(true, states), 7u);
    EXPECT_EQ(states[6], Number("VK_DYNAMIC_STATE_DEPTH_BOUNDS"));

    // A reason longer than the buffer is cut at 255 characters.
    const std::string long_reason = ReasonOf([] { rt::nvn::Unsupported("%s", std::string(400, 'x').c_str()); });
    EXPECT_EQ(long_reason, std::string(255, 'x'));
    // A reason without format arguments comes through as it is.
    EXPECT_EQ(ReasonOf([] { rt::nvn::Unsupported("tessellation"); }), "tessellation");
}

} // namespace pipeline_tables_test
