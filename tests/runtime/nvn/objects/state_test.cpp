// Fixed-function state objects in the game's memory: defaults byte for
// byte, every setter's field and truncation as one table, the getters, and
// the bytes around each object left as they were.
#include <gtest/gtest.h>
#include <string>
#include <utility>
#include <vector>

#include "../../sanitizer.h"
#include "../bench.h"
#include "../recording.h"

namespace {

using nvn_test::Alloc;
using nvn_test::Call;
using nvn_test::Hex;
using nvn_test::Read;

constexpr uint64_t kGuard = 16;

class StateObjects : public ::testing::Test {
protected:
    void SetUp() override {
        SKIP_WITHOUT_WINDOW();
        nvn_test::InstallLayer();
    }

    // An object of `size` bytes between guard bytes, all 0xee.
    static uint64_t Object(size_t size) {
        const uint64_t at = Alloc(size + 2 * kGuard);
        nvn_test::PutBytes(at, std::vector<uint8_t>(size + 2 * kGuard, 0xee));
        return at + kGuard;
    }

    // Sixteen guard bytes as they were written.
    const std::string kUntouched = [] {
        std::string text;
        for (uint64_t i = 0; i < kGuard; ++i) text += i == 0 ? "ee" : " ee";
        return text;
    }();

    static std::string Guards(uint64_t object, size_t size) {
        return Hex(object - kGuard, kGuard) + " | " + Hex(object + size, kGuard);
    }
};

struct Step {
    const char* name;
    std::vector<uint64_t> args; // after the object
};

struct Row {
    const char* what;
    size_t size;
    std::vector<Step> steps;
    std::string bytes;
};

TEST_F(StateObjects, SettersDefaultsAndTruncation) {
    const Row rows[] = {
        {"blend defaults", 8, {{"nvnBlendStateSetDefaults", {}}}, "00 02 01 02 01 11 00 0c"},
        {"depth-stencil defaults", 8, {{"nvnDepthStencilStateSetDefaults", {}}}, "02 02 88 00 11 01 11 01"},
        {"colour defaults", 4, {{"nvnColorStateSetDefaults", {}}}, "00 03 08 00"},
        {"polygon defaults", 4, {{"nvnPolygonStateSetDefaults", {}}}, "00 01 02 00"},
        {"channel mask defaults", 4, {{"nvnChannelMaskStateSetDefaults", {}}}, "ff ff ff ff"},
        {"multisample defaults clear bytes 5 to 23", 24, {{"nvnMultisampleStateSetDefaults", {}}},
         "05 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00"},
        {"vertex attrib defaults", 4, {{"nvnVertexAttribStateSetDefaults", {}}}, "00 00 00 00"},
        {"vertex stream defaults", 8, {{"nvnVertexStreamStateSetDefaults", {}}}, "00 00 00 00 00 00 00 00"},
        {"blend target, functions, equation 0x11 keeps 1",
         8,
         {{"nvnBlendStateSetDefaults", {}},
          {"nvnBlendStateSetBlendTarget", {0x105}},
          {"nvnBlendStateSetBlendFunc", {0x103, 4, 5, 6}},
          {"nvnBlendStateSetBlendEquation", {0x11, 0x12}},
          {"nvnBlendStateSetAdvancedMode", {0x1ff}}},
         "05 03 04 05 06 21 ff 0c"},
        {"blend advanced bits",
         8,
         {{"nvnBlendStateSetDefaults", {}},
          {"nvnBlendStateSetAdvancedOverlap", {7}},
          {"nvnBlendStateSetAdvancedPremultipliedSrc", {0x100}}, // low byte 0: false
          {"nvnBlendStateSetAdvancedNormalizedDst", {1}}},
         "00 02 01 02 01 11 00 0b"},
        {"colour blend enable index 9 is target 1",
         4,
         {{"nvnColorStateSetDefaults", {}},
          {"nvnColorStateSetBlendEnable", {9, 1}},
          {"nvnColorStateSetBlendEnable", {static_cast<uint64_t>(-1), 1}},
          {"nvnColorStateSetLogicOp", {0x10c}},
          {"nvnColorStateSetAlphaTest", {2}}},
         "82 0c 02 00"},
        {"channel mask index 8 is target 0",
         4,
         {{"nvnChannelMaskStateSetDefaults", {}}, {"nvnChannelMaskStateSetChannelMask", {8, 0, 1, 0, 1}}},
         "fa ff ff ff"},
        {"stencil function faces 3 sets both",
         8,
         {{"nvnDepthStencilStateSetDefaults", {}}, {"nvnDepthStencilStateSetStencilFunc", {3, 0x15}}},
         "02 02 55 00 11 01 11 01"},
        {"stencil function faces 0 writes the object back unchanged",
         8,
         {{"nvnDepthStencilStateSetStencilFunc", {0, 5}}},
         "ee ee ee ee ee ee ee ee"},
        {"stencil ops of the back face, depth bits",
         8,
         {{"nvnDepthStencilStateSetDefaults", {}},
          {"nvnDepthStencilStateSetStencilOp", {2, 0x11, 2, 3}},
          {"nvnDepthStencilStateSetDepthTestEnable", {1}},
          {"nvnDepthStencilStateSetDepthWriteEnable", {0}},
          {"nvnDepthStencilStateSetStencilTestEnable", {1}},
          {"nvnDepthStencilStateSetDepthFunc", {0x207}}},
         "05 07 88 00 11 01 21 03"},
        {"multisample fields",
         24,
         {{"nvnMultisampleStateSetDefaults", {}},
          {"nvnMultisampleStateSetMultisampleEnable", {0}},
          {"nvnMultisampleStateSetAlphaToCoverageEnable", {1}},
          {"nvnMultisampleStateSetCoverageToColorEnable", {1}},
          {"nvnMultisampleStateSetSampleLocationsEnable", {1}},
          {"nvnMultisampleStateSetSampleLocationsGridEnable", {1}},
          {"nvnMultisampleStateSetSamples", {0x104}},
          {"nvnMultisampleStateSetRasterSamples", {8}},
          {"nvnMultisampleStateSetCoverageToColorOutput", {3}},
          {"nvnMultisampleStateSetCoverageModulationMode", {2}}},
         "3e 04 08 03 02 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00"},
        {"polygon fields",
         4,
         {{"nvnPolygonStateSetDefaults", {}},
          {"nvnPolygonStateSetCullFace", {0x102}},
          {"nvnPolygonStateSetFrontFace", {0}},
          {"nvnPolygonStateSetPolygonMode", {1}},
          {"nvnPolygonStateSetPolygonOffsetEnables", {7}}},
         "02 00 01 07"},
        {"attribute offset 0x80000 keeps 0, stream index 33 keeps 1",
         4,
         {{"nvnVertexAttribStateSetDefaults", {}},
          {"nvnVertexAttribStateSetStreamIndex", {33}},
          {"nvnVertexAttribStateSetFormat", {0x142, 0x80000}}},
         "42 01 00 00"},
        {"attribute offset keeps 19 bits",
         4,
         {{"nvnVertexAttribStateSetDefaults", {}}, {"nvnVertexAttribStateSetFormat", {0x42, 0x7ffff}}},
         "42 e0 ff ff"},
        {"stream stride 0x100000004 keeps 4",
         8,
         {{"nvnVertexStreamStateSetDefaults", {}},
          {"nvnVertexStreamStateSetStride", {0x100000004}},
          {"nvnVertexStreamStateSetDivisor", {static_cast<uint64_t>(-1)}}},
         "04 00 00 00 ff ff ff ff"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const uint64_t object = Object(row.size);
        for (const Step& step : row.steps) {
            std::vector<uint64_t> args = {object};
            args.insert(args.end(), step.args.begin(), step.args.end());
            switch (args.size()) {
            case 1: Call(step.name, {args[0]}); break;
            case 2: Call(step.name, {args[0], args[1]}); break;
            case 3: Call(step.name, {args[0], args[1], args[2]}); break;
            case 5: Call(step.name, {args[0], args[1], args[2], args[3], args[4]}); break;
            case 6: Call(step.name, {args[0], args[1], args[2], args[3], args[4], args[5]}); break;
            default: FAIL() << "argument count " << args.size();
            }
        }
        EXPECT_EQ(Hex(object, row.size), row.bytes);
        EXPECT_EQ(Guards(object, row.size), kUntouched + " | " + kUntouched);
    }
}

TEST_F(StateObjects, Getters) {
    const uint64_t blend = Object(8);
    nvn_test::PutBytes(blend, {0x05, 0x03, 0x04, 0x05, 0x06, 0x21, 0xff, 0x0f});
    const uint64_t outs = Alloc(64);
    EXPECT_EQ(Call("nvnBlendStateGetBlendTarget", {blend}), 5u);
    Call("nvnBlendStateGetBlendFunc", {blend, outs, outs + 4, outs + 8, outs + 12});
    EXPECT_EQ(Hex(outs, 16), "03 00 00 00 04 00 00 00 05 00 00 00 06 00 00 00");
    Call("nvnBlendStateGetBlendEquation", {blend, outs, outs + 4});
    EXPECT_EQ(Hex(outs, 8), "01 00 00 00 02 00 00 00");
    EXPECT_EQ(Call("nvnBlendStateGetAdvancedMode", {blend}), 0xffu);
    EXPECT_EQ(Call("nvnBlendStateGetAdvancedOverlap", {blend}), 3u);
    EXPECT_EQ(Call("nvnBlendStateGetAdvancedPremultipliedSrc", {blend}), 1u);
    EXPECT_EQ(Call("nvnBlendStateGetAdvancedNormalizedDst", {blend}), 1u);

    const uint64_t ds = Object(8);
    nvn_test::PutBytes(ds, {0x05, 0x07, 0x9a, 0x00, 0x21, 0x03, 0x54, 0x06});
    EXPECT_EQ(Call("nvnDepthStencilStateGetStencilFunc", {ds, 3}), 0xau); // front and back: the front
    EXPECT_EQ(Call("nvnDepthStencilStateGetStencilFunc", {ds, 2}), 9u);
    EXPECT_EQ(Call("nvnDepthStencilStateGetDepthFunc", {ds}), 7u);
    EXPECT_EQ(Call("nvnDepthStencilStateGetDepthTestEnable", {ds}), 1u);
    EXPECT_EQ(Call("nvnDepthStencilStateGetDepthWriteEnable", {ds}), 0u);
    EXPECT_EQ(Call("nvnDepthStencilStateGetStencilTestEnable", {ds}), 1u);
    Call("nvnDepthStencilStateGetStencilOp", {ds, 2, outs, outs + 4, outs + 8});
    EXPECT_EQ(Hex(outs, 12), "04 00 00 00 05 00 00 00 06 00 00 00");
    Call("nvnDepthStencilStateGetStencilOp", {ds, 1, outs, outs + 4, outs + 8});
    EXPECT_EQ(Hex(outs, 12), "01 00 00 00 02 00 00 00 03 00 00 00");

    const uint64_t colour = Object(4);
    nvn_test::PutBytes(colour, {0x82, 0x0c, 0x02, 0x00});
    EXPECT_EQ(Call("nvnColorStateGetBlendEnable", {colour, 9}), 1u);
    EXPECT_EQ(Call("nvnColorStateGetBlendEnable", {colour, 2}), 0u);
    EXPECT_EQ(Call("nvnColorStateGetLogicOp", {colour}), 0xcu);
    EXPECT_EQ(Call("nvnColorStateGetAlphaTest", {colour}), 2u);

    const uint64_t mask = Object(4);
    nvn_test::PutBytes(mask, {0xfa, 0xff, 0xff, 0x5f});
    Call("nvnChannelMaskStateGetChannelMask", {mask, 8, outs, outs + 1, outs + 2, outs + 3});
    EXPECT_EQ(Hex(outs, 4), "00 01 00 01");
    Call("nvnChannelMaskStateGetChannelMask", {mask, 7, outs, outs + 1, outs + 2, outs + 3});
    EXPECT_EQ(Hex(outs, 4), "01 00 01 00");

    const uint64_t ms = Object(24);
    nvn_test::PutBytes(ms, {0x3e, 0x04, 0x08, 0x03, 0x02});
    EXPECT_EQ(Call("nvnMultisampleStateGetMultisampleEnable", {ms}), 0u);
    EXPECT_EQ(Call("nvnMultisampleStateGetAlphaToCoverageDither", {ms}), 1u);
    EXPECT_EQ(Call("nvnMultisampleStateGetSampleLocationsGridEnable", {ms}), 1u);
    EXPECT_EQ(Call("nvnMultisampleStateGetSamples", {ms}), 4u);
    EXPECT_EQ(Call("nvnMultisampleStateGetCoverageModulationMode", {ms}), 2u);

    const uint64_t polygon = Object(4);
    nvn_test::PutBytes(polygon, {0x02, 0x00, 0x01, 0x07});
    EXPECT_EQ(Call("nvnPolygonStateGetCullFace", {polygon}), 2u);
    EXPECT_EQ(Call("nvnPolygonStateGetPolygonOffsetEnables", {polygon}), 7u);

    const uint64_t attrib = Object(4);
    nvn_test::PutBytes(attrib, {0x42, 0xe1, 0xff, 0xff});
    Call("nvnVertexAttribStateGetFormat", {attrib, outs, outs + 8});
    EXPECT_EQ(Read<uint32_t>(outs), 0x42u);
    EXPECT_EQ(Read<uint64_t>(outs + 8), 0x7ffffu);
    EXPECT_EQ(Call("nvnVertexAttribStateGetStreamIndex", {attrib}), 1u);

    const uint64_t stream = Object(8);
    Call("nvnVertexStreamStateSetDefaults", {stream});
    Call("nvnVertexStreamStateSetStride", {stream, 0x100000004});
    Call("nvnVertexStreamStateSetDivisor", {stream, 9});
    EXPECT_EQ(Call("nvnVertexStreamStateGetStride", {stream}), 4u);
    EXPECT_EQ(Call("nvnVertexStreamStateGetDivisor", {stream}), 9u);
}

} // namespace
