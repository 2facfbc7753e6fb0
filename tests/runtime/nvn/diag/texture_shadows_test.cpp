// The texture storage shadows of the call tap, with the fake SDK as the
// game's driver: the counters and their summary lines, the cap on logged
// differences, the answer table file, the view-offset and zcull shadows.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <unistd.h>
#include <vector>

#include "../../sanitizer.h"
#include "../bench.h"
#include "nvn/services.h"
#include "nvn/objects/texture_layout.h"

namespace {

using nvn_test::Alloc;
using nvn_test::Call;
using nvn_test::InChild;

// The counters start at zero for each test because the shadows are installed and run in a child
// process. The parent creates the folder, and after the child has ended it can still read the
// table left there.
class TextureShadows : public ::testing::Test {
protected:
    void SetUp() override {
        SKIP_WITHOUT_WINDOW();
        nvn_test::InstallLayer();
        // The process id keeps test processes that run at the same time out of each other's
        // folder.
        folder = std::filesystem::temp_directory_path() / ("nvn_shadows_" + std::to_string(getpid()));
        std::filesystem::create_directories(folder);
    }
    void TearDown() override { std::filesystem::remove_all(folder); }

    // A builder the fake driver reads (the layer's own layout).
    static uint64_t Builder(uint32_t width, uint32_t height, uint32_t format = 37) {
        // The defaults go in first, so that they cannot overwrite the size and format.
        const uint64_t builder = Alloc(96);
        Call("nvnTextureBuilderSetDefaults", {builder});
        Call("nvnTextureBuilderSetSize2D", {builder, width, height});
        Call("nvnTextureBuilderSetFormat", {builder, format});
        return builder;
    }

    // The size the layer itself computes for a builder made by Builder with its default format.
    // The fields must stay in step with that method, or answers meant to agree would count as
    // different. The result is dereferenced unchecked, so it takes only settings that
    // ComputeLayout handles.
    static uint64_t LayerSize(uint32_t width, uint32_t height) {
        rt::nvn::TextureBuilder b{};
        b.target = 1;
        b.width = width;
        b.height = height;
        b.depth = 1;
        b.levels = 1;
        b.format = 37;
        std::string error;
        return rt::nvn::ComputeLayout(b, error)->size;
    }

    // Plays a driver call without making one: the builder is put in x0 before the call and the
    // chosen answer in x0 after it, then the shadows run on the pair.
    static void Query(const char* name, uint64_t builder, uint64_t driver) {
        GuestContext before{};
        GuestContext after{};
        before.x[0] = builder;
        after.x[0] = driver;
        rt::nvn::tap::RunShadows(name, before, after);
    }

    // Runs the body in a child inside the test's folder, shadows installed.
    nvn_test::ChildRun Run(const std::function<void()>& body) const {
        return InChild([&] {
            // The table is written to the working directory, so the child moves into the folder
            // first; the parent's own directory is unaffected. Should that fail, the abort shows
            // up in the exit code the tests check.
            if (chdir(folder.c_str()) != 0) std::abort();
            nvn_test::InstallShadowsOnce();
            body();
        });
    }

    // A table that was never written reads as an empty string.
    std::string Table() const {
        std::ifstream in(folder / "nvn_texture_sizes.tsv");
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    std::filesystem::path folder;
};

// Every width from 64 to 163 is a new setting, so no answer contradicts an earlier one. The first
// 25 are 512 bytes too large: all 25 are counted, but only 20 get a line of their own, beside the
// summaries at 1, 10 and 100 answers. For 64x64 the layer has 0x4000, and 0x200 more gives the
// driver's 0x4200.
TEST_F(TextureShadows, SummariesAtPowersOfTenAndTwentyDifferencesLogged) {
    const auto run = Run([&] {
        for (uint32_t i = 0; i < 100; ++i) {
            const uint32_t width = 64 + i;
            const uint64_t size = LayerSize(width, 64);
            Query("nvnTextureBuilderGetStorageSize", Builder(width, 64), i < 25 ? size + 512 : size);
        }
    });
    EXPECT_EQ(run.code, 0) << run.Text();
    EXPECT_TRUE(run.Has("[rt] nvn texture oracle: 1 answers checked, 1 different, 0 not handled")) << run.Text();
    EXPECT_TRUE(run.Has("[rt] nvn texture oracle: 10 answers checked, 10 different, 0 not handled"));
    EXPECT_TRUE(run.Has("[rt] nvn texture oracle: 100 answers checked, 25 different, 0 not handled"));
    EXPECT_EQ(run.CountStartingWith("[rt] nvn texture oracle: "), 3u + 20u);
    EXPECT_TRUE(run.Has("[rt] nvn texture oracle: nvnTextureBuilderGetStorageSize DIFFERENT: target 1 64x64x1 levels 1 "
                        "format 0x25 flags 0x0: driver 0x4200, layer 0x4000"))
        << run.Text();
}

// Five answers leave three rows: the repeated one adds nothing, and the contradicting 0x8000 is
// logged while the table keeps the first answer. Format 0 gets a row although the layer cannot
// compute it.
TEST_F(TextureShadows, TheAnswerTable) {
    const auto run = Run([&] {
        const uint64_t builder = Builder(64, 64);
        Query("nvnTextureBuilderGetStorageSize", builder, 0x4000);
        Query("nvnTextureBuilderGetStorageSize", builder, 0x4000);
        // Only the low 32 bits of the alignment count, so the table shows 0x200.
        Query("nvnTextureBuilderGetStorageAlignment", builder, 0xffffffff00000200);
        Query("nvnTextureBuilderGetStorageSize", builder, 0x8000);
        Query("nvnTextureBuilderGetStorageSize", Builder(64, 64, 0), 0x4000);
    });
    EXPECT_EQ(run.code, 0) << run.Text();
    EXPECT_TRUE(run.Has("[rt] nvn texture oracle: nvnTextureBuilderGetStorageSize gives 0x4000 and 0x8000 for the same "
                        "settings (target 1, 64x64x1, format 0x25)"))
        << run.Text();
    EXPECT_TRUE(run.Has("[rt] nvn texture oracle: not handled by the layer: texture format 0x0 is not known to the "
                        "layer yet"));
    EXPECT_EQ(Table(),
              "query\ttarget\twidth\theight\tdepth\tlevels\tformat\tflags\tsamples\tstride\tds_mode\tlayout\tdriver\n"
              "size\t1\t64\t64\t1\t1\t0x25\t0x0\t0\t0\t0\t0x0\t0x4000\n"
              "alignment\t1\t64\t64\t1\t1\t0x25\t0x0\t0\t0\t0\t0x0\t0x200\n"
              "size\t1\t64\t64\t1\t1\t0x0\t0x0\t0\t0\t0\t0x0\t0x4000\n");
}

TEST_F(TextureShadows, InitializeViewOffsetAndZCull) {
    const auto run = Run([&] {
        // The driver's texture: a builder image and its storage size at 96.
        const uint64_t texture = Alloc(128);
        nvn_test::PutBytes(texture, nvn_test::Bytes(Builder(1024, 1024), 96));
        Call("nvnTextureBuilderSetLevels", {texture, 3});
        // Three levels at 4 bytes a pixel: 0x400000 for 1024x1024, 0x100000 for 512x512 and
        // 0x40000 for 256x256 make 0x540000.
        nvn_test::Write<uint64_t>(texture + 96, 0x540000);
        const uint64_t builder = Builder(1024, 1024);
        Call("nvnTextureBuilderSetLevels", {builder, 3});
        GuestContext before{};
        GuestContext after{};
        before.x[0] = texture;
        before.x[1] = builder;
        after.x[0] = 0; // a failed initialisation is not compared
        rt::nvn::tap::RunShadows("nvnTextureInitialize", before, after);
        // With x0 = 1 the same call is compared, so the summary says 1 answer although the shadow
        // ran twice.
        after.x[0] = 1;
        rt::nvn::tap::RunShadows("nvnTextureInitialize", before, after);
        // A view whose levels are not set compares level 0.
        const uint64_t view = Alloc(16);
        Call("nvnTextureViewSetLayers", {view, 0, 1});
        nvn_test::Write<uint8_t>(view + 4, 2);
        before.x[1] = view;
        after.x[0] = 0;
        rt::nvn::tap::RunShadows("nvnTextureGetViewOffset", before, after);
        Call("nvnTextureViewSetLevels", {view, 2, 1});
        // Level 2 starts after the first two levels: 0x400000 + 0x100000.
        after.x[0] = 0x500000;
        rt::nvn::tap::RunShadows("nvnTextureGetViewOffset", before, after);
        // An arbitrary answer: the layer does not handle zcull for this format, so the value is
        // merely reported. No device was set on the texture's builder, hence the device 0x0 in the
        // log.
        after.x[0] = 0x1234;
        rt::nvn::tap::RunShadows("nvnTextureGetZCullStorageSize", before, after);
    });
    EXPECT_EQ(run.code, 0) << run.Text();
    EXPECT_TRUE(run.Has("[rt] nvn texture oracle: 1 answers checked, 0 different, 0 not handled")) << run.Text();
    // Summaries come at 1 and 10 answers, so the second view's result has no summary. That it
    // agreed shows in the absence of a DIFFERENT line.
    EXPECT_EQ(run.CountStartingWith("[rt] nvn view offset: DIFFERENT"), 0u) << run.Text();
    EXPECT_TRUE(run.Has("[rt] nvn view offset: 1 answers checked, 0 different, 0 not handled")) << run.Text();
    EXPECT_TRUE(run.Has("[rt] nvn zcull: target 1 1024x1024x1 format 0x25 samples 0 flags 0x0 levels 3: driver 0x1234"))
        << run.Text();
    EXPECT_TRUE(run.Has("[rt] nvn zcull: not handled by the layer: format 0x25, 0 samples")) << run.Text();
    EXPECT_TRUE(run.Has("[rt] nvn zcull: device 0x0 is not readable")) << run.Text();
}

} // namespace
