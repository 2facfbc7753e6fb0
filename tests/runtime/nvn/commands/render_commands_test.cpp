// Render and texture copy commands: their records byte for byte in the
// game's command memory, the render records applied to a test-owned
// render state (corrupted records included), and the clears of bound
// targets on lavapipe with the validation layers.
#include <cstring>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "../../sanitizer.h"
#include "../bench.h"
#include "../gpu.h"
#include "nvn/guest_io.h"
#include "nvn/objects/image_download.h"
#include "nvn/objects/images.h"
#include "nvn/objects/render.h"
#include "nvn/objects/texture.h"
#include "nvn/commands/texture_copies.h"
#include "../recording.h"
#include "../submit.h"

namespace {

using nvn_test::Alloc;
using nvn_test::Call;
using nvn_test::InChild;
using nvn_test::MakeTexture;
using nvn_test::Region;
using rt::nvn::RenderState;

// Gives the bit pattern that a payload word carries for a float, so 1.0f becomes 0x3f800000.
// Copying the bytes avoids the undefined behaviour of reading a float through an integer pointer.
uint32_t Bits(float value) {
    uint32_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

// Fixture for the tests that read command memory back. A test makes a recorder, wraps its calls in
// Recorded, then finds each record by adding up the sizes of those before it. The returned handle
// goes to Submit when the records are to be applied to a render state as well.
class Records : public ::testing::Test {
protected:
    void SetUp() override {
        SKIP_WITHOUT_WINDOW();
        nvn_test::InstallLayer();
    }

    // Wraps the calls of `body` in a begin and an end, and returns what EndRecording gives: the
    // handle that Submit takes. The records themselves are read from the recorder's pool storage,
    // not through the handle.
    static uint64_t Recorded(const nvn_test::Recorder& rec, const std::function<void(uint64_t)>& body) {
        Call("nvnCommandBufferBeginRecording", {rec.cb});
        body(rec.cb);
        return Call("nvnCommandBufferEndRecording", {rec.cb});
    }

    // The header word of the record at `at` in command memory.
    static uint32_t Header(const nvn_test::Recorder& rec, uint64_t at = 0) {
        // The low 16 bits hold the op and the high 16 bits the record's size in bytes, with these
        // 4 header bytes counted. For example 8 | 188 << 16 is op 8 with 184 bytes of payload, and
        // the next header lies 188 bytes further on.
        return rt::nvn::Load<uint32_t>(rec.pool.storage + at);
    }

    // A fatal error ends the process, so `body` runs in a child and the test goes on. Both the
    // exit code 70 and the message are checked, since a child that died for another reason could
    // match only one of them.
    static void ExpectFatal(const std::function<void()>& body, const std::string& line) {
        const auto run = InChild(body);
        EXPECT_EQ(run.code, 70) << run.Text();
        EXPECT_TRUE(run.Has("[rt] FATAL: " + line)) << run.Text();
    }
};

// A copy between a buffer and a texture has 184 bytes of payload: the buffer address (8), the
// texture state (120), the view (24), the region (24), the flags (4) and four zero bytes. The
// state is stored by value, so a later change to the guest's texture object does not reach the
// record.
TEST_F(Records, CopiesCarryTheTextureStateTakenAtRecording) {
    const uint64_t texture = MakeTexture(64, 64);
    // Taken before the recording because the texture is finalized before the comparisons below,
    // which need the state as it was when the copies were recorded.
    const rt::nvn::TextureState state = rt::nvn::TextureStateOf(texture);
    const uint64_t view = Alloc(16);
    rt::nvn::Store<uint8_t>(view + 4, 2); // base level
    rt::nvn::Store<uint8_t>(view + 7, rt::nvn::kViewLevels);
    const auto rec = nvn_test::MakeRecorder(0x1000, 0x400);
    Recorded(rec, [&](uint64_t cb) {
        // The buffer address needs more than 32 bits, so a truncated one would fail the
        // comparison. The six region values and the flags are all different, which shows up any
        // swapped fields in the byte dump.
        Call("nvnCommandBufferCopyBufferToTexture", {cb, 0x123456789, texture, 0, Region(1, 2, 3, 4, 5, 6), 7});
        Call("nvnCommandBufferCopyTextureToBuffer", {cb, texture, view, Region(-1, 0, 0, 1, 1, 1), 0xabc, 0});
        Call("nvnCommandBufferCopyTextureToTexture",
             {cb, texture, 0, Region(0, 0, 0, 8, 8, 1), texture, view, Region(8, 8, 0, 8, 8, 1), 1});
    });
    Call("nvnTextureFinalize", {texture}); // the records keep what was taken

    EXPECT_EQ(Header(rec), 8u | 188u << 16);
    const auto upload = rt::nvn::Load<rt::nvn::CopyBufferToTextureRecord>(rec.pool.storage + 4);
    EXPECT_EQ(upload.buffer, 0x123456789u);
    EXPECT_EQ(std::memcmp(&upload.texture, &state, sizeof state), 0);
    // The view starts at payload offset 128, after the 8-byte address and the 120-byte state.
    // Alloc(24) serves as the block of zeros to compare with, so a null view must leave no stray
    // bytes, its `present` field included.
    EXPECT_EQ(nvn_test::Hex(rec.pool.storage + 4 + 128, 24), nvn_test::Hex(Alloc(24), 24)); // null view: zeros
    EXPECT_EQ(nvn_test::Hex(rec.pool.storage + 4 + 152, 32),
              "01 00 00 00 02 00 00 00 03 00 00 00 04 00 00 00 05 00 00 00 06 00 00 00 07 00 00 00 00 00 00 00");

    // The second record begins where the first ends, at 188, and its payload 4 bytes later at 192.
    // A download shares the record layout of the upload and differs in the op, 33 instead of 8.
    // Its region starts at x -1, which must come back signed and unchecked at recording.
    EXPECT_EQ(Header(rec, 188), 33u | 188u << 16);
    const auto download = rt::nvn::Load<rt::nvn::CopyBufferToTextureRecord>(rec.pool.storage + 192);
    EXPECT_EQ(download.buffer, 0xabcu);
    EXPECT_EQ(download.view.present, 1);
    EXPECT_EQ(download.view.view.base_level, 2);
    EXPECT_EQ(download.region.x, -1);

    // 376 is 188 + 188. The payload of 344 bytes holds a state, a view and a region for each side,
    // 168 bytes per side, then the flags at offset 336 and four zero bytes.
    EXPECT_EQ(Header(rec, 376), 34u | 348u << 16);
    const auto copy = rt::nvn::Load<rt::nvn::CopyTextureToTextureRecord>(rec.pool.storage + 380);
    EXPECT_EQ(std::memcmp(&copy.source, &state, sizeof state), 0);
    EXPECT_EQ(copy.source_view.present, 0);
    EXPECT_EQ(std::memcmp(&copy.destination, &state, sizeof state), 0);
    EXPECT_EQ(copy.destination_view.present, 1);
    EXPECT_EQ(copy.destination_region.x, 8);
    EXPECT_EQ(copy.flags, 1u);
    EXPECT_EQ(nvn_test::Hex(rec.pool.storage + 380 + 336, 8), "01 00 00 00 00 00 00 00");
}

// The float, signed and unsigned clears share op 9 and one record layout, and the four colour
// words are copied as raw bits. The integers 1 to 4 would not survive a conversion to or from
// float, so the dump proves that none takes place.
TEST_F(Records, ClearsStoreTheColourWordsUnchanged) {
    const uint64_t texture = MakeTexture(16, 16);
    const uint64_t colour = Alloc(16);
    for (uint32_t i = 0; i < 4; ++i) rt::nvn::Store<int32_t>(colour + 4 * i, static_cast<int32_t>(i + 1));
    const auto rec = nvn_test::MakeRecorder(0x1000, 0x400);
    Recorded(rec, [&](uint64_t cb) {
        // A region with depth 0 and one with width 0 are both empty. The texture address 0xdead0
        // points at no texture, so these calls pass only if the emptiness test comes before any
        // read of the texture.
        Call("nvnCommandBufferClearTexture", {cb, 0xdead0, 0, Region(0, 0, 0, 16, 16, 0), colour, 0xf});
        Call("nvnCommandBufferClearTexture", {cb, 0xdead0, 0, Region(0, 0, 0, 0, 16, 1), colour, 0xf});
        Call("nvnCommandBufferClearTexturei", {cb, texture, 0, Region(0, 0, 0, 16, 16, 1), colour, 0xf});
        Call("nvnCommandBufferClearTextureui", {cb, texture, 0, Region(0, 0, 0, 16, 16, 1), colour, 3});
    });
    // The empty regions recorded nothing, without looking at the texture.
    EXPECT_EQ(Header(rec), 9u | 196u << 16);
    // The payload has 192 bytes: state, view and region take 120 + 24 + 24 = 168, then come the
    // colour (16), the mask (4) and four zero bytes. The dump from offset 168 therefore covers
    // colour, mask and padding together.
    const auto first = rt::nvn::Load<rt::nvn::ClearTextureRecord>(rec.pool.storage + 4);
    EXPECT_EQ(nvn_test::Hex(rec.pool.storage + 4 + 168, 24),
              "01 00 00 00 02 00 00 00 03 00 00 00 04 00 00 00 0f 00 00 00 00 00 00 00");
    EXPECT_EQ(first.region.width, 16);
    EXPECT_EQ(Header(rec, 196), 9u | 196u << 16);
    EXPECT_EQ(rt::nvn::Load<rt::nvn::ClearTextureRecord>(rec.pool.storage + 200).mask, 3u);
    // Two records of 196 bytes end at 392. A zero header there shows that the four calls left just
    // two records.
    EXPECT_EQ(Header(rec, 392), 0u);

    // A non-empty region looks at the texture: not a texture stops the run.
    const uint64_t not_texture = Alloc(192);
    // The block is all zeros, so it does not pass as an initialized texture. This is the same call
    // as the empty ones above except for the region and the address, which shows that the texture
    // check is put off and not dropped.
    const auto run = InChild([&] {
        Recorded(rec, [&](uint64_t cb) {
            Call("nvnCommandBufferClearTexture", {cb, not_texture, 0, Region(0, 0, 0, 1, 1, 1), colour, 0xf});
        });
    });
    EXPECT_EQ(run.code, 70) << run.Text();
    EXPECT_NE(run.Text().find("is not an initialized NVNtexture"), std::string::npos) << run.Text();
}

// Records of several sizes follow one another, and each expected offset is the sum of the sizes
// before it. An ignored call that wrote even one record would shift every later header, so the
// calls that record nothing are tested by the offsets alone.
TEST_F(Records, RenderCommandsRecordTheirPayloads) {
    const uint64_t depth = MakeTexture(32, 32, 52);
    const uint64_t colour = MakeTexture(32, 32);
    const uint64_t scissors = Alloc(64);
    const auto rec = nvn_test::MakeRecorder(0x2000, 0x400);
    Recorded(rec, [&](uint64_t cb) {
        Call("nvnCommandBufferSetRenderTargets", {cb, 0, 0, 0, depth, 0});
        Call("nvnCommandBufferSetViewport", {cb, 0, 0, 1280, 720});
        Call("nvnCommandBufferSetScissors", {cb, 3, 0, scissors});
        Call("nvnCommandBufferPushDebugGroupStatic", {cb, 1, Alloc(8)});
        Call("nvnCommandBufferInsertDebugMarker", {cb, Alloc(8)});
        Call("nvnCommandBufferPopDebugGroup", {cb});
        Call("nvnCommandBufferSetTiledCacheAction", {cb, 1});
        Call("nvnCommandBufferSaveZCullData", {cb, 0, 0});
        Call("nvnCommandBufferSetRenderTargets", {cb, 2, 0, 0, 0, 0});
        Call("nvnCommandBufferSetDepthRange", {cb}, {0.25f, 0.75f});
        Call("nvnCommandBufferClearDepthStencil", {cb, 1, 5, 0xff}, {0.5f});
        Call("nvnCommandBufferSetDepthBounds", {cb, 1}, {0.125f, 0.5f});
    });
    // Count 0 with a depth texture: 152 bytes of payload.
    EXPECT_EQ(Header(rec), 10u | 156u << 16);
    EXPECT_EQ(nvn_test::Hex(rec.pool.storage + 4, 8), "00 00 00 00 01 00 00 00");
    const auto state = rt::nvn::TextureStateOf(depth);
    EXPECT_EQ(std::memcmp(nvn_test::Bytes(rec.pool.storage + 12, 120).data(), &state, sizeof state), 0);
    // SetViewport(0, 0, 1280, 720): first 0, count 1, the floats.
    EXPECT_EQ(Header(rec, 156), 11u | 28u << 16);
    // The last two floats are 1280 (0x44a00000) and 720 (0x44340000), shown in little-endian byte
    // order.
    EXPECT_EQ(nvn_test::Hex(rec.pool.storage + 160, 24),
              "00 00 00 00 01 00 00 00 00 00 00 00 00 00 00 00 00 00 a0 44 00 00 34 44");
    // SetScissors with count 0: 8 bytes. The ignored calls record nothing.
    EXPECT_EQ(Header(rec, 184), 13u | 12u << 16);
    // This record directly follows the scissors, 184 + 12 = 196, so the debug group, marker, tiled
    // cache and ZCull calls left nothing between. Count 2 without a depth texture still carries
    // three entries: the depth entry is there even when it is unused.
    EXPECT_EQ(Header(rec, 196), 10u | (8u + 144 * 3 + 4) << 16);
    // This comes to 640. From here on the offsets are relative to `next`: the depth range takes 20
    // bytes, the clear another 20, and the depth bounds start at `next` + 40.
    const uint64_t next = 196 + 8 + 144 * 3 + 4;
    EXPECT_EQ(Header(rec, next), 12u | 20u << 16);
    // The range has the same form as a viewport, first and count before the floats. The two values
    // therefore start 4 + 8 = 12 bytes into the record, near in the low word and far in the high
    // word.
    EXPECT_EQ(rt::nvn::Load<uint64_t>(rec.pool.storage + next + 12), Bits(0.25f) | uint64_t{Bits(0.75f)} << 32);
    EXPECT_EQ(Header(rec, next + 20), 16u | 20u << 16);
    // The four payload words are the depth, the depth write flag, the stencil value and the
    // stencil mask, compared here as two 64-bit values with the earlier word in the low half.
    EXPECT_EQ(nvn_test::Hex(rec.pool.storage + next + 24, 16), nvn_test::HexU64(Bits(0.5f) | 1ull << 32) + " " +
                                                                  nvn_test::HexU64(5 | 0xffull << 32));
    EXPECT_EQ(Header(rec, next + 40), 31u | 16u << 16);

    // Count and range guards at recording: just inside works, just outside stops.
    Recorded(rec, [&](uint64_t cb) {
        // There are 16 viewport slots, so first 15 with count 1 uses the last one and count 2
        // would pass the end. Render targets stop at 8 in the same way.
        Call("nvnCommandBufferSetViewports", {cb, 15, 1, scissors});
        Call("nvnCommandBufferSetRenderTargets", {cb, 8, 0, 0, 0, 0});
    });
    ExpectFatal([&] { Recorded(rec, [&](uint64_t cb) { Call("nvnCommandBufferSetViewports", {cb, 15, 2, scissors}); }); },
                "nvn: SetViewports(first 15, count 2)");
    // A first of all ones reads as -1 in the message. Adding the count to it gives 0, so a check
    // of the sum against the number of slots would not be enough on its own.
    ExpectFatal([&] { Recorded(rec, [&](uint64_t cb) { Call("nvnCommandBufferSetScissors", {cb, ~0ull, 1, scissors}); }); },
                "nvn: SetScissors(first -1, count 1)");
    ExpectFatal([&] { Recorded(rec, [&](uint64_t cb) { Call("nvnCommandBufferSetRenderTargets", {cb, 9, 0, 0, 0, 0}); }); },
                "nvn: SetRenderTargets with 9 targets");
    (void)colour;
}

// The first half submits valid records and reads the resulting state. The second half overwrites
// one word of a recorded payload before submitting, because the checks made at recording say
// nothing about what the guest memory holds later.
TEST_F(Records, RenderRecordsChangeTheStateAndAreCheckedAgain) {
    const uint64_t depth = MakeTexture(32, 32, 52);
    const uint64_t colour = MakeTexture(32, 32);
    const uint64_t textures = Alloc(16);
    // Slot 0 of the array stays null and slot 1 gets the texture. Slot 1 is thus the one that
    // shows whether the later depth-only record unbinds old colour targets.
    rt::nvn::Store<uint64_t>(textures + 8, colour);
    const uint64_t scissors = Alloc(32);
    rt::nvn::Store(scissors, rt::nvn::Scissor{1, 2, 3, 4});
    rt::nvn::Store(scissors + 16, rt::nvn::Scissor{5, 6, 7, 8});
    const uint64_t ms = Alloc(24);
    // In little-endian order the lowest byte comes first, so byte 16 of the multisample block is
    // 8. The check below reads that byte to see that the copy goes past the first 16 bytes.
    rt::nvn::Store<uint64_t>(ms + 16, 0x0102030405060708);
    auto rec = nvn_test::MakeRecorder(0x2000, 0x400);
    const uint64_t handle = Recorded(rec, [&](uint64_t cb) {
        Call("nvnCommandBufferSetRenderTargets", {cb, 2, textures, 0, 0, 0});
        Call("nvnCommandBufferSetRenderTargets", {cb, 0, 0, 0, depth, 0});
        Call("nvnCommandBufferSetScissors", {cb, 14, 2, scissors});
        // A count of 0 is valid and touches no slot, so scissor_set[0] must still be false after
        // the submission.
        Call("nvnCommandBufferSetScissors", {cb, 0, 0, 0});
        Call("nvnCommandBufferBindMultisampleState", {cb, ms});
        Call("nvnCommandBufferSetShaderScratchMemory", {cb, 0, 0, 0x10000});
        Call("nvnCommandBufferSetDepthBounds", {cb, 1}, {0.25f, 0.5f});
    });
    auto state = std::make_unique<RenderState>();
    nvn_test::Submit(*state, handle);
    EXPECT_EQ(state->colour_target_count, 0u);
    EXPECT_FALSE(state->colour_targets[1].Bound()); // cleared by the depth-only record
    EXPECT_TRUE(state->depth_target_bound);
    EXPECT_EQ(state->depth_target.StorageAddress(), rt::nvn::TextureStateOf(depth).address);
    // Slots 14 and 15 take the two array entries in order. Slot 15 holds {5, 6, 7, 8}, whose width
    // is 7.
    EXPECT_EQ(state->scissors[15].width, 7);
    EXPECT_TRUE(state->scissor_set[14]);
    EXPECT_FALSE(state->scissor_set[0]);
    EXPECT_TRUE(state->multisample_bound);
    EXPECT_EQ(state->multisample[16], 8);
    EXPECT_TRUE(state->depth_bounds_enabled);
    EXPECT_EQ(state->depth_bounds[1], 0.5f);

    // The game rewrites its command memory between recording and submitting.
    struct Corruption {
        std::function<void(uint64_t cb)> record;
        uint64_t at;        // offset in command memory
        uint32_t value;     // written there
        const char* fatal;
    };
    // A count of 9 breaks the limit of 8. A count of 1 is within it but needs 8 + 2 * 144 = 296
    // bytes where the record has 152, so the size has to be checked against the count too. Two
    // viewports likewise need 40 bytes and find 24. The last case sets only the sign bit, giving a
    // negative count that an upper limit alone would let pass.
    const Corruption cases[] = {
        {[&](uint64_t cb) { Call("nvnCommandBufferSetRenderTargets", {cb, 0, 0, 0, depth, 0}); }, 4, 9,
         "nvn: SetRenderTargets with 9 targets"},
        {[&](uint64_t cb) { Call("nvnCommandBufferSetRenderTargets", {cb, 0, 0, 0, depth, 0}); }, 4, 1,
         "nvn: a render record is too short"},
        {[&](uint64_t cb) { Call("nvnCommandBufferSetScissors", {cb, 14, 2, scissors}); }, 4, 15,
         "nvn: SetScissors(first 15, count 2)"},
        {[&](uint64_t cb) { Call("nvnCommandBufferSetViewport", {cb, 0, 0, 1, 1}); }, 8, 2,
         "nvn: a render record is too short"},
        {[&](uint64_t cb) { Call("nvnCommandBufferSetDepthRange", {cb}, {0.f, 1.f}); }, 8, 0x80000000u,
         "nvn: SetDepthRanges(first 0, count -2147483648)"},
    };
    for (const Corruption& c : cases) {
        SCOPED_TRACE(c.fatal);
        // A new recorder for each case puts the record at offset 0 of its command memory, which
        // the offsets in `cases` rely on.
        rec = nvn_test::MakeRecorder(0x2000, 0x400);
        const uint64_t corrupted = Recorded(rec, c.record);
        rt::nvn::Store<uint32_t>(rec.pool.storage + c.at, c.value);
        ExpectFatal([&] { nvn_test::Submit(*state, corrupted); }, c.fatal);
    }
}

// Clears of bound targets on lavapipe, the render records applied directly.
class TargetClears : public nvn_test::LayerOnLavapipe {};

// Builds a payload from 32-bit words in host byte order, without the header word, which is the
// form TranslateRenderRecord is given.
std::vector<uint8_t> Payload(std::initializer_list<uint32_t> words) {
    std::vector<uint8_t> bytes(words.size() * 4);
    std::memcpy(bytes.data(), std::data(words), bytes.size());
    return bytes;
}

// Translates one record straight into the recording's command buffer. This bypasses the recording
// entry points, so a test can pass values that they would refuse.
void Apply(nvn_test::Recording& r, rt::nvn::Op op, const std::vector<uint8_t>& payload) {
    rt::nvn::TranslateRenderRecord(r.translator, op, payload.data(), payload.size());
}

// The payload words are the slot, red, green, blue, alpha and the channel mask. Slot 1 lies within
// the count of 2 but is empty, slot 2 lies past the count, and 0xffffffff reads as -1. Mask 0xff
// passes because its low four bits are set, while 0x7 leaves out alpha and is refused.
TEST_F(TargetClears, ColourClearsNeedABoundSlotAndAllChannels) {
    using rt::nvn::Op;
    const rt::nvn::TextureState target = nvn_test::Texture(0x10000000, rt::nvn::kTarget2D, 37, 64, 64);
    const uint32_t blue = Bits(1.0f);
    struct Case {
        std::vector<uint8_t> payload;
        const char* fatal;
    };
    const Case cases[] = {
        {Payload({0, 0, 0, blue, blue, 0x7}), "nvn: ClearColor with channel mask 0x7 is not implemented yet"},
        {Payload({1, 0, 0, blue, blue, 0xf}), "nvn: ClearColor of colour target 1, which is not bound"},
        {Payload({2, 0, 0, blue, blue, 0xf}), "nvn: ClearColor of colour target 2, which is not bound"},
        {Payload({0xffffffff, 0, 0, blue, blue, 0xf}), "nvn: ClearColor of colour target -1, which is not bound"},
        {Payload({0, 0, 0, blue, blue, 0xff}), nullptr},
    };
    for (const Case& c : cases) {
        const auto run = InChild([&] {
            nvn_test::ValidatedCore();
            nvn_test::Recording r;
            r.state->colour_target_count = 2; // slot 1 left empty
            r.state->colour_targets[0] = nvn_test::Target(target);
            Apply(r, Op::ClearColor, c.payload);
            r.Submit();
            const std::vector<uint8_t> bytes = rt::nvn::DownloadImage(target, 0);
            size_t blue_texels = 0;
            // Bytes 2 and 3 of a texel are blue and alpha. A full clear of 64 x 64 makes 4096
            // matches, and an empty download makes none.
            for (size_t i = 0; i + 4 <= bytes.size(); i += 4) blue_texels += bytes[i + 2] == 255 && bytes[i + 3] == 255;
            std::fprintf(stderr, "blue texels %zu\n", blue_texels);
            nvn_test::ReportValidation();
        });
        if (c.fatal != nullptr) {
            EXPECT_EQ(run.code, 70) << run.Text();
            EXPECT_TRUE(run.Has(std::string("[rt] FATAL: ") + c.fatal)) << run.Text();
        } else {
            EXPECT_EQ(run.code, 0) << run.Text();
            EXPECT_TRUE(run.Has("blue texels 4096")) << run.Text();
            EXPECT_EQ(run.CountStartingWith("reported: "), 0u) << run.Text();
        }
    }
}

// The target is first cleared to depth 0.5 and stencil 7 in the same command buffer, then the
// record under test is applied. Counting the texels that still hold those values shows which
// aspects the record left alone.
TEST_F(TargetClears, DepthStencilClearsTheAspectsAsked) {
    using rt::nvn::Op;
    const rt::nvn::TextureState target = nvn_test::Texture(0x10000000, rt::nvn::kTarget2D, 54, 64, 32);
    struct Case {
        std::vector<uint8_t> payload; // depth, write, stencil, mask
        const char* expected;
    };
    const Case cases[] = {
        {Payload({Bits(0.25f), 0, 9, 0}), "depth 2048 stencil 2048"},    // nothing: depth 0.5, stencil 7 stay
        {Payload({Bits(0.25f), 0, 9, 0xff}), "depth 2048 stencil 0"},    // stencil 9, depth stays
        {Payload({Bits(0.25f), 1, 9, 0}), "depth 0 stencil 2048"},       // depth 0.25, stencil stays
        {Payload({Bits(0.25f), 0, 9, 0x0f}), "FATAL: nvn: ClearDepthStencil with stencil mask 0xf is not implemented yet"},
    };
    for (const Case& c : cases) {
        const auto run = InChild([&] {
            nvn_test::ValidatedCore();
            {
                nvn_test::Recording r;
                VkClearValue value{};
                value.depthStencil = {0.5f, 7};
                rt::nvn::ClearTarget(r.translator, nvn_test::Target(target), true,
                                     VK_IMAGE_ASPECT_DEPTH_BIT | VK_IMAGE_ASPECT_STENCIL_BIT, value);
                r.state->depth_target_bound = true;
                r.state->depth_target = nvn_test::Target(target);
                Apply(r, Op::ClearDepthStencil, c.payload);
                r.Submit();
            }
            const std::vector<uint8_t> bytes = rt::nvn::DownloadImage(target, 0);
            const size_t texels = 64 * 32;
            size_t depth = 0;
            size_t stencil = 0;
            // The download holds all depth floats first, 4 bytes each, then one stencil byte per
            // texel, 5 bytes a texel in total. With any other size the loop does not run and both
            // counts stay 0, which matches none of the expected lines.
            for (size_t i = 0; i < texels && bytes.size() == texels * 5; ++i) {
                float value = 0;
                std::memcpy(&value, bytes.data() + 4 * i, 4);
                depth += value == 0.5f;
                stencil += bytes[4 * texels + i] == 7;
            }
            std::fprintf(stderr, "depth %zu stencil %zu\n", depth, stencil);
            nvn_test::ReportValidation();
        });
        // The expected text is either a line printed by the child or a fatal line, which has the
        // prefix "[rt] ". Trying both lets one field serve both kinds of case.
        EXPECT_TRUE(run.Has(c.expected) || run.Has(std::string("[rt] ") + c.expected)) << run.Text();
        EXPECT_EQ(run.CountStartingWith("reported: "), 0u) << run.Text();
    }
    // A new recording has no depth target bound. Asking for a depth write must then stop with a
    // message.
    const auto none = InChild([] {
        nvn_test::Recording r;
        Apply(r, Op::ClearDepthStencil, Payload({0, 1, 0, 0}));
    });
    EXPECT_TRUE(none.Has("[rt] FATAL: nvn: ClearDepthStencil without a depth target")) << none.Text();
}

// The depth target's image is held by the translation whether or not an
// aspect is cleared: its layout barrier may already be recorded, and an
// eviction before the submission retires must not destroy it.
TEST_F(TargetClears, DepthStencilClearsHoldTheTargetImage) {
    using rt::nvn::Op;
    const rt::nvn::TextureState target = nvn_test::Texture(0x10000000, rt::nvn::kTarget2D, 54, 64, 32);
    const std::vector<uint8_t> payloads[] = {
        Payload({Bits(0.25f), 0, 9, 0}), // no aspect
        Payload({Bits(0.25f), 1, 9, 0}), // depth
    };
    for (const auto& payload : payloads) {
        const auto run = InChild([&] {
            nvn_test::Recording r;
            r.state->depth_target_bound = true;
            r.state->depth_target = nvn_test::Target(target);
            Apply(r, Op::ClearDepthStencil, payload);
            const auto image = rt::nvn::ImageFor(target, r.translator.cmd);
            size_t held = 0;
            // Compares object identity: the image now in use for the target must be among those
            // the recording keeps alive. The record under test is the only one translated, so no
            // other clear can have put it there.
            for (const auto& kept : r.keep_alive) held += kept.get() == image.get();
            std::fprintf(stderr, "held %d\n", held > 0);
            r.Submit();
        });
        EXPECT_TRUE(run.Has("held 1")) << run.Text();
    }
}

} // namespace

namespace {

// Recorded through the entry points, walked into a command buffer of the
// layer's device, submitted, and read back through a write-back: clear A
// red, upload a gradient into A at (8, 8), copy A into B, clear a scissored
// box of B (bound as target) blue, copy B into a buffer.
TEST_F(TargetClears, RecordedCopiesAndClearsReachGuestMemory) {
    const auto run = InChild([] {
        nvn_test::ValidatedCore();
        const uint64_t a = MakeTexture(64, 64);
        const uint64_t b = MakeTexture(64, 64);
        const nvn_test::PoolMade buffers = nvn_test::MakePool(0x10000);
        const uint64_t gradient = buffers.storage;
        // The gradient takes 16 * 16 * 4 = 0x400 bytes and the output 64 * 64 * 4 = 0x4000, so
        // starting the output at 0x1000 keeps them apart and within the 0x10000-byte pool.
        const uint64_t out = buffers.storage + 0x1000;
        for (uint32_t i = 0; i < 16 * 16; ++i) rt::nvn::Store<uint32_t>(gradient + 4 * i, 0xff000000u | i);
        const uint64_t red = Alloc(16);
        const uint64_t blue = Alloc(16);
        rt::nvn::Store<float>(red, 1.0f);
        rt::nvn::Store<float>(red + 12, 1.0f);
        rt::nvn::Store<float>(blue + 8, 1.0f);
        rt::nvn::Store<float>(blue + 12, 1.0f);
        const uint64_t textures = Alloc(8);
        rt::nvn::Store<uint64_t>(textures, b);
        const auto rec = nvn_test::MakeRecorder(0x2000, 0x400);
        Call("nvnCommandBufferBeginRecording", {rec.cb});
        Call("nvnCommandBufferClearTexture", {rec.cb, a, 0, Region(0, 0, 0, 64, 64, 1), red, 0xf});
        Call("nvnCommandBufferCopyBufferToTexture", {rec.cb, gradient, a, 0, Region(8, 8, 0, 16, 16, 1), 0});
        Call("nvnCommandBufferCopyTextureToTexture",
             {rec.cb, a, 0, Region(0, 0, 0, 64, 64, 1), b, 0, Region(0, 0, 0, 64, 64, 1), 0});
        Call("nvnCommandBufferSetRenderTargets", {rec.cb, 1, textures, 0, 0, 0});
        Call("nvnCommandBufferSetScissor", {rec.cb, 40, 40, 8, 4});
        Call("nvnCommandBufferClearColor", {rec.cb, 0, blue, 0xf});
        Call("nvnCommandBufferCopyTextureToBuffer", {rec.cb, b, 0, Region(0, 0, 0, 64, 64, 1), out, 0});
        const uint64_t handle = Call("nvnCommandBufferEndRecording", {rec.cb});
        auto state = std::make_unique<RenderState>();
        nvn_test::SubmitOnGpu(*state, handle);

        size_t wrong = 0;
        for (uint32_t y = 0; y < 64; ++y) {
            for (uint32_t x = 0; x < 64; ++x) {
                uint32_t expected = 0xff0000ffu; // red
                // The upload's rows are 16 texels, packed without gaps. Texel (9, 10) of the image
                // is entry 2 * 16 + 1 = 33 of the gradient, so 0xff000021 is expected there. The
                // blue box at (40, 40) does not overlap this square.
                if (x >= 8 && x < 24 && y >= 8 && y < 24) expected = 0xff000000u | ((y - 8) * 16 + (x - 8));
                if (x >= 40 && x < 48 && y >= 40 && y < 44) expected = 0xffff0000u; // blue
                wrong += rt::nvn::Load<uint32_t>(out + 4 * (64 * y + x)) != expected;
            }
        }
        std::fprintf(stderr, "wrong texels %zu\n", wrong);
        nvn_test::ReportValidation();
    });
    EXPECT_EQ(run.code, 0) << run.Text();
    EXPECT_TRUE(run.Has("wrong texels 0")) << run.Text();
    EXPECT_EQ(run.CountStartingWith("reported: "), 0u) << run.Text();
}

} // namespace
