// Texture builders, views and texture objects through the entry points as
// the game calls them.
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "../../sanitizer.h"
#include "../bench.h"
#include "nvn/objects/texture.h"
#include "../recording.h"

namespace {

using nvn_test::Alloc;
using nvn_test::Call;
using nvn_test::InChild;
using nvn_test::Read;

// Drives the texture entry points on guest memory and checks their results, the raw bytes of
// builders and views, the log lines and the fatal stops. The usual path is a builder filled by
// Builder2D, given a pool by Texture and turned into a texture, whose getters are then read.
// Builders, views and textures are plain guest allocations of 96, 16 and 192 bytes. Cases that end
// in a fatal stop run in a child process, so the parent's memory stays unchanged and it sees only
// the child's exit code and text.
constexpr uint32_t kRgba8 = 37;
constexpr uint32_t kDepth32 = 51;

// The helpers are static and return guest addresses; the fixture holds no state of its own that a
// test could depend on.
class Textures : public ::testing::Test {
protected:
    void SetUp() override {
        SKIP_WITHOUT_WINDOW();
        // The layer has to be in place before a test body starts, because the bodies reach the
        // entry points through Call.
        nvn_test::InstallLayer();
    }

    static uint64_t Builder2D(uint32_t width, uint32_t height, uint32_t format = kRgba8, uint32_t levels = 1) {
        const uint64_t builder = Alloc(96);
        // The defaults go first: they reset the fields that the next three calls set.
        Call("nvnTextureBuilderSetDefaults", {builder});
        Call("nvnTextureBuilderSetSize2D", {builder, width, height});
        Call("nvnTextureBuilderSetFormat", {builder, format});
        Call("nvnTextureBuilderSetLevels", {builder, levels});
        return builder;
    }

    // A texture initialised from the builder on a fresh pool of `pool_size`
    // bytes at `offset`.
    static uint64_t Texture(uint64_t builder, uint64_t pool_size = 0x400000, int64_t offset = 0) {
        const auto pool = nvn_test::MakePool(pool_size);
        // This puts the new pool into the caller's builder, so initialising again from that
        // builder uses the same pool. A negative offset travels as its 64-bit two's complement.
        Call("nvnTextureBuilderSetStorage", {builder, pool.pool, static_cast<uint64_t>(offset)});
        const uint64_t texture = Alloc(192);
        // EXPECT and not ASSERT, since gtest allows the fatal form only in functions that return
        // void.
        EXPECT_EQ(Call("nvnTextureInitialize", {texture, builder}), 1u);
        return texture;
    }
};

TEST_F(Textures, BuilderDefaultsStrideAndPackagedLayout) {
    const uint64_t builder = Alloc(96);
    // The 0xee fill shows that the defaults write every byte after the device pointer and do not
    // rely on zeroed memory.
    std::vector<uint8_t> garbage(96, 0xee);
    nvn_test::PutBytes(builder, garbage);
    Call("nvnTextureBuilderSetDevice", {builder, 0xd0d0});
    Call("nvnTextureBuilderSetDefaults", {builder});
    std::vector<uint8_t> expected(96, 0);
    // The device 0xd0d0 was set before the defaults and must survive them; it is stored
    // little-endian from byte 0.
    expected[0] = 0xd0;
    expected[1] = 0xd0;
    expected[44] = 1; // target 2D
    expected[60] = 1; // levels
    expected[84] = 2;
    expected[85] = 3;
    expected[86] = 4;
    expected[87] = 5;
    EXPECT_EQ(nvn_test::Bytes(builder, 96), expected);

    // The stride is kept in 32 bits and sign-extended when read: -256 is stored as 0xffffff00 and
    // comes back as -256, not as 4294967040.
    Call("nvnTextureBuilderSetStride", {builder, static_cast<uint64_t>(int64_t{-256})});
    EXPECT_EQ(Read<uint32_t>(builder + 76), 0xffffff00u);
    EXPECT_EQ(static_cast<int64_t>(Call("nvnTextureBuilderGetStride", {builder})), -256);

    const uint64_t out = Alloc(8);
    // The nonzero mark shows that the getter writes 0 even when it reports that no layout is set.
    nvn_test::Write<uint32_t>(out, 0x77777777);
    // The result is a boolean, so only the low byte of the returned register is compared.
    EXPECT_EQ(Call("nvnTextureBuilderGetPackagedTextureLayout", {builder, out}) & 0xff, 0u);
    EXPECT_EQ(Read<uint32_t>(out), 0u);
    const uint64_t layout = Alloc(8);
    // Only the low part of a layout is kept: 0x12345 comes back as 0x345.
    nvn_test::Write<uint32_t>(layout, 0x12345);
    Call("nvnTextureBuilderSetPackagedTextureLayout", {builder, layout});
    EXPECT_EQ(Call("nvnTextureBuilderGetPackagedTextureLayout", {builder, out}) & 0xff, 1u);
    EXPECT_EQ(Read<uint32_t>(out), 0x345u);
    // A null layout address is accepted as "no layout" and clears byte 88.
    Call("nvnTextureBuilderSetPackagedTextureLayout", {builder, 0});
    EXPECT_EQ(Read<uint8_t>(builder + 88), 0u);

    Call("nvnTextureBuilderSetSize3D", {builder, 7, 8, 9});
    EXPECT_EQ(Call("nvnTextureBuilderGetDepth", {builder}), 9u);
    // A 1D size also resets the other dimensions: after 7 x 8 x 9, height and depth read 1 and not
    // 8 and 9.
    Call("nvnTextureBuilderSetSize1D", {builder, 5});
    EXPECT_EQ(Call("nvnTextureBuilderGetHeight", {builder}), 1u);
    EXPECT_EQ(Call("nvnTextureBuilderGetDepth", {builder}), 1u);
    Call("nvnTextureBuilderSetSwizzle", {builder, 255, 0, 1, 2});
    const uint64_t outs = Alloc(16);
    Call("nvnTextureBuilderGetSwizzle", {builder, outs, outs + 4, outs + 8, outs + 12});
    EXPECT_EQ(Read<uint32_t>(outs), 255u);
    EXPECT_EQ(Read<uint32_t>(outs + 12), 2u);
}

TEST_F(Textures, BuilderStorageQueries) {
    const uint64_t builder = Builder2D(1024, 1024);
    // 1024 x 1024 texels of 4 bytes are 4194304 bytes, with no padding at this size.
    EXPECT_EQ(Call("nvnTextureBuilderGetStorageSize", {builder}), 4194304u);
    EXPECT_EQ(Call("nvnTextureBuilderGetStorageAlignment", {builder}), 512u);
    const auto run = InChild([&] {
        Call("nvnTextureBuilderSetFormat", {builder, 0});
        Call("nvnTextureBuilderGetStorageSize", {builder});
    });
    EXPECT_EQ(run.code, 70);
    EXPECT_TRUE(run.Has("[rt] FATAL: nvn: texture format 0x0 is not known to the layer yet")) << run.Text();
    // Storage past 2^64 bytes stops the query and the initialisation.
    const auto huge = InChild([] {
        // A row of 2^28 texels at 16 bytes is 2^32 bytes, and 2^32 - 1 rows make 2^64 - 2^32,
        // still one row below the limit. The stop therefore depends on the layout rounding the
        // size up; a check of the plain product would let this case through.
        const uint64_t past = Builder2D(1u << 28, 0xffffffffu, 46);
        Call("nvnTextureBuilderGetStorageSize", {past});
    });
    EXPECT_TRUE(huge.Has("[rt] FATAL: nvn: texture storage of 268435456 x 4294967295 x 1 texels, 1 levels, format "
                         "0x2e passes 2^64 bytes"))
        << huge.Text();
    const auto init = InChild([] { Texture(Builder2D(1u << 28, 0xffffffffu, 46)); });
    EXPECT_TRUE(init.Has("[rt] FATAL: nvn: texture storage of 268435456 x 4294967295 x 1 texels, 1 levels, format "
                         "0x2e passes 2^64 bytes"))
        << init.Text();
}

TEST_F(Textures, SwizzleOfANonNvnValueStops) {
    const uint64_t builder = Builder2D(4, 4);
    // Red is accepted, green is not: the stop comes before any write (the
    // child's memory is its own, so the bytes cannot be read after it).
    const auto run = InChild([&] { Call("nvnTextureBuilderSetSwizzle", {builder, 1, 256, 1, 1}); });
    EXPECT_EQ(run.code, 70);
    EXPECT_TRUE(run.Has("[rt] FATAL: nvn: texture swizzle 256 is no NVN value")) << run.Text();
    // The values are 32-bit: bits above them in the registers do not count.
    Call("nvnTextureBuilderSetSwizzle", {builder, 1, 1, 1, 0x100000005});
    EXPECT_EQ(Read<uint8_t>(builder + 87), 5u);
}

TEST_F(Textures, Views) {
    const uint64_t view = Alloc(16);
    const uint64_t other = Alloc(16);
    const uint64_t out = Alloc(16);
    Call("nvnTextureViewSetDefaults", {view});
    // Layers are read back as signed 16-bit values, so 65535 becomes -1. No levels were set, which
    // the level getter below reports by returning 0.
    Call("nvnTextureViewSetLayers", {view, 65535, 2});
    EXPECT_EQ(Call("nvnTextureViewGetLayers", {view, out, out + 4}) & 0xff, 1u);
    EXPECT_EQ(Read<int32_t>(out), -1);
    EXPECT_EQ(Read<int32_t>(out + 4), 2);
    EXPECT_EQ(Call("nvnTextureViewGetLevels", {view, out, out + 4}) & 0xff, 0u);
    Call("nvnTextureViewSetDepthStencilMode", {view, 7});
    // Mode 7 is cut to two bits, 3, which sit at the top of byte 7 as 0xc0. The other two bits
    // mark fields that have been set.
    EXPECT_EQ(Read<uint8_t>(view + 7), 0xc0 | 0x10 | 0x02);
    EXPECT_EQ(Call("nvnTextureViewGetDepthStencilMode", {view, out}) & 0xff, 1u);
    EXPECT_EQ(Read<uint32_t>(out), 3u);

    // Fields whose bit is clear in both do not count.
    Call("nvnTextureViewSetDefaults", {view});
    Call("nvnTextureViewSetDefaults", {other});
    // These raw writes bypass the setters, so the two views differ in their bytes without any
    // field being marked as set.
    nvn_test::Write<uint32_t>(view + 8, 11);
    nvn_test::Write<uint8_t>(view + 6, 3);
    EXPECT_EQ(Call("nvnTextureViewCompare", {view, other}) & 0xff, 1u);
    Call("nvnTextureViewSetFormat", {view, 11});
    Call("nvnTextureViewSetFormat", {other, 11});
    EXPECT_EQ(Call("nvnTextureViewCompare", {view, other}) & 0xff, 1u);
    // A field marked in only one of the views is enough to make them unequal.
    Call("nvnTextureViewSetTarget", {other, 3});
    EXPECT_EQ(Call("nvnTextureViewCompare", {view, other}) & 0xff, 0u);
    // The builder's swizzle setter stops on 256, but the view's keeps the low byte: 0x102 is
    // stored as 2.
    Call("nvnTextureViewSetSwizzle", {view, 0x102, 3, 4, 5});
    EXPECT_EQ(Read<uint8_t>(view + 12), 2u);
}

// The debug id counts initialisations and not guest addresses, so the same address goes from 1 to
// 2. The number of live textures stays level because the new object replaces the old one.
TEST_F(Textures, InitializeAgainGivesTheNextIdAndFreesTheOldObject) {
    // Each ctest runs in a process of its own: this is its first texture.
    const uint64_t builder = Builder2D(64, 64);
    const uint64_t texture = Texture(builder);
    EXPECT_EQ(Call("nvnTextureGetDebugID", {texture}), 1u);
    // Taken after the first initialisation, so this texture is already in the count.
    const auto live = rt::nvn::LiveTextureAddresses().size();
    EXPECT_EQ(Call("nvnTextureInitialize", {texture, builder}), 1u);
    EXPECT_EQ(Call("nvnTextureGetDebugID", {texture}), 2u);
    EXPECT_EQ(rt::nvn::LiveTextureAddresses().size(), live);
    Call("nvnTextureFinalize", {texture});
    EXPECT_EQ(rt::nvn::LiveTextureAddresses().size(), live - 1);
    EXPECT_EQ(Read<uint32_t>(texture), 0u);
}

TEST_F(Textures, StateGettersAndOffsets) {
    const uint64_t builder = Builder2D(1024, 1024, kRgba8, 3);
    Call("nvnTextureBuilderSetFlags", {builder, 0x4});
    // The pool has to hold the offset 0x1000 plus the 0x540000 bytes of the three levels.
    const auto pool = nvn_test::MakePool(0x800000);
    Call("nvnTextureBuilderSetStorage", {builder, pool.pool, 0x1000});
    const uint64_t texture = Alloc(192);
    ASSERT_EQ(Call("nvnTextureInitialize", {texture, builder}), 1u);
    // Builder calls after initialisation change only the builder.
    Call("nvnTextureBuilderSetWidth", {builder, 8});
    EXPECT_EQ(Call("nvnTextureGetWidth", {texture}), 1024u);
    EXPECT_EQ(Call("nvnTextureGetLevels", {texture}), 3u);
    EXPECT_EQ(Call("nvnTextureGetFlags", {texture}), 4u);
    // Three levels of 4-byte texels: 4194304 + 1048576 + 262144 = 5505024.
    EXPECT_EQ(Call("nvnTextureGetStorageSize", {texture}), 5505024u);
    EXPECT_EQ(Call("nvnTextureGetMemoryPool", {texture}), pool.pool);
    EXPECT_EQ(Call("nvnTextureGetMemoryOffset", {texture}), 0x1000u);
    EXPECT_EQ(Call("nvnTextureGetTextureAddress", {texture}), pool.storage + 0x1000);
    const auto state = rt::nvn::TextureStateOf(texture);
    EXPECT_EQ(state.address, pool.storage + 0x1000);
    EXPECT_EQ(state.alignment, 512u);

    // A null view is accepted and gives the start of the texture.
    EXPECT_EQ(Call("nvnTextureGetViewOffset", {texture, 0}), 0u);
    const uint64_t view = Alloc(16);
    Call("nvnTextureViewSetDefaults", {view});
    nvn_test::Write<uint8_t>(view + 4, 2); // level 2, bit not set: level 0
    EXPECT_EQ(Call("nvnTextureGetViewOffset", {texture, view}), 0u);
    // Now the level counts: level 2 starts after levels 0 and 1, at 4194304 + 1048576 = 5242880.
    Call("nvnTextureViewSetLevels", {view, 2, 1});
    EXPECT_EQ(Call("nvnTextureGetViewOffset", {texture, view}), 5242880u);
    Call("nvnTextureViewSetLevels", {view, 4, 1});
    const auto run = InChild([&] { Call("nvnTextureGetViewOffset", {texture, view}); });
    EXPECT_TRUE(run.Has("[rt] FATAL: nvn: nvnTextureGetViewOffset: view level 4 of 4")) << run.Text();
    // Layers: the one layer of a 2D texture, past it and below it.
    struct Layer {
        int16_t first;
        const char* fatal; // null: offset 0
    };
    const Layer layers[] = {
        {0, nullptr},
        {1, "[rt] FATAL: nvn: nvnTextureGetViewOffset: view layer 1 of 1"},
        {-1, "[rt] FATAL: nvn: nvnTextureGetViewOffset: view layer -1"},
    };
    for (const Layer& l : layers) {
        Call("nvnTextureViewSetDefaults", {view});
        // Widening through int64_t first fills the whole register with ones for -1, as a signed
        // argument would.
        Call("nvnTextureViewSetLayers", {view, static_cast<uint64_t>(static_cast<int64_t>(l.first)), 1});
        const auto layer = InChild([&] {
            // The child's result can reach the parent only as text, so the offset is printed and
            // looked up there.
            std::fprintf(stderr, "offset %llu\n",
                         static_cast<unsigned long long>(Call("nvnTextureGetViewOffset", {texture, view})));
        });
        EXPECT_TRUE(layer.Has(l.fatal != nullptr ? l.fatal : "offset 0")) << layer.Text();
    }
    const auto zcull = InChild([&] { Call("nvnTextureGetZCullStorageSize", {texture}); });
    EXPECT_TRUE(zcull.Has("[rt] FATAL: nvn: nvnTextureGetZCullStorageSize for format 0x25, 0 samples is not "
                          "implemented yet"))
        << zcull.Text();
    const uint64_t depth = Texture(Builder2D(1280, 720, kDepth32));
    EXPECT_EQ(Call("nvnTextureGetZCullStorageSize", {depth}), 29664u);
    Call("nvnTextureFinalize", {texture});
    Call("nvnTextureFinalize", {depth});
}

TEST_F(Textures, StorageOutsideItsPoolIsLoggedAndKept) {
    const uint64_t builder = Builder2D(64, 64); // 16384 bytes
    // The pool is exactly as large as the texture, 64 x 64 x 4 = 0x4000 bytes: offset 0 fits to
    // the last byte and offset 1 already passes the end by one.
    const auto pool = nvn_test::MakePool(0x4000);
    const uint64_t texture = Alloc(192);
    struct Case {
        int64_t offset;
        const char* line;
    };
    const std::vector<Case> cases = {
        {0, nullptr},
        {1, "[rt] nvn: nvnTextureInitialize: storage 0x1+0x4000 outside its pool (0x4000 bytes)"},
        {-512, "[rt] nvn: nvnTextureInitialize: storage 0xfffffffffffffe00+0x4000 outside its pool (0x4000 bytes)"},
    };
    for (const Case& c : cases) {
        Call("nvnTextureBuilderSetStorage", {builder, pool.pool, static_cast<uint64_t>(c.offset)});
        const auto lines = nvn_test::LogOf([&] { EXPECT_EQ(Call("nvnTextureInitialize", {texture, builder}), 1u); });
        if (c.line == nullptr) {
            EXPECT_TRUE(lines.empty());
        } else {
            EXPECT_EQ(lines, std::vector<std::string>{c.line});
        }
        // The address is still computed from the bad offset, modulo 2^64: for -512 it lies 512
        // bytes below the pool's storage.
        EXPECT_EQ(Call("nvnTextureGetTextureAddress", {texture}), pool.storage + static_cast<uint64_t>(c.offset));
    }
    // Each pass replaced the object of the pass before, so one finalise is enough.
    Call("nvnTextureFinalize", {texture});
}

TEST_F(Textures, MisuseStops) {
    const uint64_t builder = Builder2D(64, 64);
    const uint64_t texture = Alloc(192);
    // Each case changes the shared builder only in its own child, so the GL name set here is gone
    // when the next case starts.
    const auto gl = InChild([&] {
        Call("nvnTextureBuilderSetGLTextureName", {builder, 5});
        Call("nvnTextureInitialize", {texture, builder});
    });
    EXPECT_EQ(gl.code, 70);
    EXPECT_TRUE(gl.Has("[rt] FATAL: nvn: textures from GL texture names are not supported")) << gl.Text();
    const auto levels = InChild([&] {
        Call("nvnTextureBuilderSetLevels", {builder, 40});
        Texture(builder);
    });
    EXPECT_TRUE(levels.Has("[rt] FATAL: nvn: 40 texture levels (at most 32)")) << levels.Text();
    const auto finalised = InChild([&] {
        const uint64_t made = Texture(builder);
        Call("nvnTextureFinalize", {made});
        Call("nvnTextureGetWidth", {made});
    });
    EXPECT_EQ(finalised.code, 70);
    // Only the prefix and the number of fatal lines are checked, so the wording of this stop may
    // change without breaking the test.
    EXPECT_EQ(finalised.CountStartingWith("[rt] FATAL: nvn: "), 1u) << finalised.Text();
}

} // namespace
