// The window's SMAA pass on lavapipe with the validation layers, one child
// process per case (the layer's core and RT_AA are read once per process):
// anti-aliasing only next to edges, slots that forget the edges of the
// frame they showed before, the slot limit, remaking the record when the
// extent or format changes, the player option, and the shared modules
// under spirv-val.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "env.h"
#include "../bench.h"
#include "../child_checks.h"
#include "../gpu.h"
#include "nvn/objects/images.h"
#include "nvn/objects/render.h"
#include "nvn/present/smaa.h"
#include "nvn/vk_core.h"
#include "spirv_tools.h"
#include "video_core/renderer_vulkan/present/smaa_tables.h"
#include "video_core/renderer_vulkan/present/util.h"

namespace smaa_test {

using namespace rt::nvn;
using nvn_test::InChild;

constexpr uint64_t kTextureAddress = 0x10000000;
constexpr uint32_t kWidth = 1920;
constexpr uint32_t kHeight = 1080;

// RGBA8 pixels of a frame, row by row.
using Frame = std::vector<uint8_t>;

Frame MakeFrame(uint32_t width, uint32_t height, const std::function<uint8_t(uint32_t x, uint32_t y)>& grey) {
    Frame frame(size_t{width} * height * 4);
    for (uint32_t y = 0; y < height; ++y) {
        for (uint32_t x = 0; x < width; ++x) {
            uint8_t* p = &frame[(size_t{y} * width + x) * 4];
            p[0] = p[1] = p[2] = grey(x, y);
            p[3] = 255;
        }
    }
    return frame;
}

// Black left of column EdgeColumn(y), white from it on: a vertical edge
// with one step at the middle row.
uint32_t EdgeColumn(uint32_t y) {
    return y < kHeight / 2 ? 960 : 961;
}

uint8_t SteppedEdge(uint32_t x, uint32_t y) {
    return x < EdgeColumn(y) ? 0 : 255;
}

// Columns of 100 and 110: a difference below the edge threshold (0.05).
uint8_t FaintStripes(uint32_t x, uint32_t) {
    return x % 2 == 0 ? 100 : 110;
}

uint8_t Grey(uint32_t, uint32_t) {
    return 128;
}

// One frame through the pass: the texture's image is filled with `input`,
// SmaaApply records into a command buffer of the layer's device, and the
// output image is read back after the GPU finished.
class Presenter {
public:
    Presenter() {
        const Vulkan::vk::Device& device = Vk().device->GetLogical();
        pool_ = device.CreateCommandPool({VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO, nullptr,
                                          VK_COMMAND_POOL_CREATE_RESET_COMMAND_BUFFER_BIT,
                                          Vk().device->GetGraphicsFamily()});
    }

    // Fills the image with grey(x, y) at its drawn extent; the output.
    Frame Present(uint32_t slot, const TextureState& texture,
                  const std::function<uint8_t(uint32_t x, uint32_t y)>& grey) {
        Vulkan::vk::CommandBuffer cmd = Begin();
        const std::shared_ptr<TextureImage> image = ImageFor(texture, cmd);
        const VkExtent2D extent{texture.builder.width * image->scale / 4, texture.builder.height * image->scale / 4};
        std::fprintf(stderr, "drawn at %ux%u\n", extent.width, extent.height);
        const Frame input = MakeFrame(extent.width, extent.height, grey);
        const Vulkan::vk::Buffer upload =
            Vulkan::CreateWrappedBuffer(*Vk().allocator, input.size(), Vulkan::MemoryUsage::Upload);
        std::memcpy(upload.Mapped().data(), input.data(), input.size());
        upload.Flush();
        const VkBufferImageCopy region{
            0, 0, 0, {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1}, {0, 0, 0}, {extent.width, extent.height, 1}};
        FullBarrier(cmd);
        cmd.CopyBufferToImage(*upload, *image->image, VK_IMAGE_LAYOUT_GENERAL, region);
        FullBarrier(cmd);

        const VkImage smoothed = SmaaApply(cmd, slot, *image, extent);

        const Vulkan::vk::Buffer readback =
            Vulkan::CreateWrappedBuffer(*Vk().allocator, input.size(), Vulkan::MemoryUsage::Download);
        cmd.CopyImageToBuffer(smoothed, VK_IMAGE_LAYOUT_GENERAL, *readback, region);
        FullBarrier(cmd);
        nvn_test::SubmitAndWait(cmd);
        readback.Invalidate();
        const Frame output(readback.Mapped().begin(),
                           readback.Mapped().begin() + static_cast<ptrdiff_t>(input.size()));
        std::fprintf(stderr, "output equals input %d\n", output == input);
        return output;
    }

private:
    Vulkan::vk::CommandBuffer Begin() {
        buffers_ = std::move(*pool_.Allocate(1));
        Vulkan::vk::CommandBuffer cmd(buffers_[0], Vk().device->GetDispatchLoader());
        cmd.Begin({VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO, nullptr, VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT,
                   nullptr});
        return cmd;
    }

    Vulkan::vk::CommandPool pool_;
    Vulkan::vk::CommandBuffers buffers_;
};

// The layer's core with validation, drawing 1280x720 textures at 6/4.
void ValidatedAtScaleSix() {
    rt::env::Set("RT_AA", "smaa");
    rt::env::Set("RT_RES", "1080p");
    rt::env::Set("RT_RES_EXACT", "1");
    rt::resolution::Choose(0);
    nvn_test::ValidatedCore();
}

TextureState GameTexture(uint32_t format = 37, uint32_t width = 1280, uint32_t height = 720) {
    return nvn_test::Texture(kTextureAddress, kTarget2D, format, width, height, 1, 1,
                             uint64_t{width} * height * 4);
}

// Prints "changed far N", "changed near N", "not between N" for an output
// against its input, and "different N" for the count of changed bytes.
// Columns from the pixel to the edge of the stepped pattern: negative left
// of it; the edge lies between -1 and 0.
int64_t FromSteppedEdge(uint32_t x, uint32_t y) {
    return int64_t{x} - int64_t{EdgeColumn(y)};
}

void Compare(const char* name, const std::function<uint8_t(uint32_t x, uint32_t y)>& grey, const Frame& output,
             const std::function<int64_t(uint32_t x, uint32_t y)>& from_edge = FromSteppedEdge) {
    const Frame input = MakeFrame(kWidth, kHeight, grey);
    if (output.size() != input.size()) {
        std::fprintf(stderr, "%s: output of %zu bytes\n", name, output.size());
        return;
    }
    size_t near = 0, far = 0, not_between = 0, different = 0;
    for (uint32_t y = 0; y < kHeight; ++y) {
        for (uint32_t x = 0; x < kWidth; ++x) {
            const size_t at = (size_t{y} * kWidth + x) * 4;
            if (std::memcmp(&input[at], &output[at], 4) == 0) continue;
            ++different;
            const int64_t distance = from_edge(x, y);
            // Within 3 pixels of the edge: columns edge - 3 to edge + 2.
            (distance >= -3 && distance <= 2 ? near : far) += 1;
            if (output[at] == 0 || output[at] == 255) ++not_between;
        }
    }
    std::fprintf(stderr, "%s: changed near %zu, far %zu, not between %zu, different %zu\n", name, near, far,
                 not_between, different);
}

TEST(SmaaPass, BlendsOnlyBesideEdgesAndForgetsTheEdgesOfEarlierFrames) {
    SKIP_WITHOUT_WINDOW();
    SKIP_WITHOUT_LAVAPIPE();
    nvn_test::InstallLayer();
    const auto run = InChild([] {
        ValidatedAtScaleSix();
        Presenter presenter;
        const TextureState texture = GameTexture();
        Compare("edged", SteppedEdge, presenter.Present(0, texture, SteppedEdge));
        Compare("other slot", Grey, presenter.Present(1, texture, Grey));
        // Two presents on, in the same slot: frames without edges.
        Compare("stripes", FaintStripes, presenter.Present(0, texture, FaintStripes));
        Compare("flat", Grey, presenter.Present(1, texture, Grey));
        Compare("flat again", Grey, presenter.Present(0, texture, Grey));
        nvn_test::ReportValidation();
        std::fprintf(stderr, "child done\n");
    });
    nvn_test::ExpectChildPassed(run);
    EXPECT_TRUE(run.Has("[rt] nvn: SMAA at 1920x1080 (format 37; RT_AA)")) << run.Text();
    EXPECT_EQ(run.CountStartingWith("[rt] nvn: SMAA at "), 1u) << run.Text();
    // The step is anti-aliased on both sides of the edge, nowhere else.
    bool blended = false;
    for (const std::string& line : run.lines) {
        size_t near = 0, far = 0, not_between = 0, different = 0;
        if (std::sscanf(line.c_str(), "edged: changed near %zu, far %zu, not between %zu, different %zu", &near, &far,
                        &not_between, &different) == 4) {
            blended = true;
            EXPECT_GT(near, 20u) << line;
            EXPECT_EQ(far, 0u) << line;
            EXPECT_EQ(not_between, 0u) << line;
        }
    }
    EXPECT_TRUE(blended) << run.Text();
    for (const char* unchanged : {"other slot", "stripes", "flat", "flat again"}) {
        EXPECT_TRUE(run.Has(std::string(unchanged) + ": changed near 0, far 0, not between 0, different 0"))
            << unchanged << "\n" << run.Text();
    }
    EXPECT_EQ(run.CountStartingWith("reported: "), 0u) << run.Text();
}

// Black below the line x = y, white above it: a staircase of one-pixel
// steps.
uint8_t Diagonal(uint32_t x, uint32_t y) {
    return x < y ? 0 : 255;
}

int64_t FromDiagonal(uint32_t x, uint32_t y) {
    return int64_t{x} - int64_t{y};
}

// Black left of column 960 on every row.
uint8_t StraightEdge(uint32_t x, uint32_t) {
    return x < 960 ? 0 : 255;
}

// A staircase is smoothed along it and only there; a straight edge has no
// silhouette to rebuild and stays as it is.
TEST(SmaaPass, SmoothsStaircasesAndKeepsStraightEdges) {
    SKIP_WITHOUT_WINDOW();
    SKIP_WITHOUT_LAVAPIPE();
    nvn_test::InstallLayer();
    const auto run = InChild([] {
        ValidatedAtScaleSix();
        Presenter presenter;
        const TextureState texture = GameTexture();
        Compare("diagonal", Diagonal, presenter.Present(0, texture, Diagonal), FromDiagonal);
        Compare("straight", StraightEdge, presenter.Present(1, texture, StraightEdge));
        nvn_test::ReportValidation();
        std::fprintf(stderr, "child done\n");
    });
    nvn_test::ExpectChildPassed(run);
    bool smoothed = false;
    for (const std::string& line : run.lines) {
        size_t near = 0, far = 0, not_between = 0, different = 0;
        if (std::sscanf(line.c_str(), "diagonal: changed near %zu, far %zu, not between %zu, different %zu", &near,
                        &far, &not_between, &different) == 4) {
            smoothed = true;
            EXPECT_GT(near, 1000u) << line; // most of the 1080 steps
            EXPECT_EQ(far, 0u) << line;
            EXPECT_EQ(not_between, 0u) << line;
        }
    }
    EXPECT_TRUE(smoothed) << run.Text();
    EXPECT_TRUE(run.Has("straight: changed near 0, far 0, not between 0, different 0")) << run.Text();
    EXPECT_EQ(run.CountStartingWith("reported: "), 0u) << run.Text();
}

TEST(SmaaPass, FourFrameSlots) {
    SKIP_WITHOUT_WINDOW();
    SKIP_WITHOUT_LAVAPIPE();
    nvn_test::InstallLayer();
    struct Case {
        uint32_t slot;
        int code;
    };
    for (const Case c : {Case{3, 0}, Case{4, 70}}) {
        const auto run = InChild([&] {
            ValidatedAtScaleSix();
            Presenter presenter;
            Compare("slot", Grey, presenter.Present(c.slot, GameTexture(), Grey));
            nvn_test::ReportValidation();
            std::fprintf(stderr, "child done\n");
        });
        EXPECT_EQ(run.code, c.code) << run.Text();
        EXPECT_EQ(run.Has("[rt] FATAL: nvn: SMAA: frame slot 4 of 4"), c.code == 70) << run.Text();
        EXPECT_EQ(run.Has("slot: changed near 0, far 0, not between 0, different 0"), c.code == 0) << run.Text();
        EXPECT_EQ(run.CountStartingWith("reported: "), 0u) << run.Text();
    }
}

TEST(SmaaPass, ANewExtentOrFormatRemakesTheRecord) {
    SKIP_WITHOUT_WINDOW();
    SKIP_WITHOUT_LAVAPIPE();
    nvn_test::InstallLayer();
    const auto run = InChild([] {
        ValidatedAtScaleSix();
        Presenter presenter;
        Compare("first", Grey, presenter.Present(0, GameTexture(), Grey));
        Compare("same", Grey, presenter.Present(1, GameTexture(), Grey));
        (void)presenter.Present(0, GameTexture(37, 960, 540), FaintStripes); // another extent
        (void)presenter.Present(1, GameTexture(55), SteppedEdge);             // another format (sRGB)
        Compare("back", Grey, presenter.Present(0, GameTexture(), Grey));
        nvn_test::ReportValidation();
        std::fprintf(stderr, "child done\n");
    });
    nvn_test::ExpectChildPassed(run);
    // Made once for each change, and again on the way back; every record
    // uploads its own tables (the validation layer sees them in GENERAL).
    EXPECT_EQ(run.CountStartingWith("[rt] nvn: SMAA at "), 4u) << run.Text();
    EXPECT_EQ(run.CountStartingWith("[rt] nvn: SMAA at 1920x1080 (format 37; RT_AA)"), 2u) << run.Text();
    EXPECT_TRUE(run.Has("[rt] nvn: SMAA at 1440x810 (format 37; RT_AA)")) << run.Text();
    EXPECT_TRUE(run.Has("[rt] nvn: SMAA at 1920x1080 (format 43; RT_AA)")) << run.Text();
    EXPECT_EQ(run.CountStartingWith("output equals input 1"), 4u) << run.Text();
    EXPECT_TRUE(run.Has("back: changed near 0, far 0, not between 0, different 0")) << run.Text();
    EXPECT_EQ(run.CountStartingWith("reported: "), 0u) << run.Text();
}

TEST(SmaaPass, OnlyTheSmaaOptionTurnsItOn) {
    SKIP_WITHOUT_WINDOW();
    nvn_test::InstallLayer();
    struct Case {
        const char* value; // null: unset
        bool on;
    };
    for (const Case c : {Case{nullptr, false}, Case{"fxaa", false}, Case{"none", false}, Case{"off", false},
                         Case{"smaa", true}}) {
        const auto run = InChild([&] {
            if (c.value == nullptr) {
                unsetenv("RT_AA");
            } else {
                rt::env::Set("RT_AA", c.value);
            }
            std::fprintf(stderr, "on %d\n", rt::nvn::SmaaOn());
            std::fprintf(stderr, "child done\n");
        });
        nvn_test::ExpectChildPassed(run);
        EXPECT_TRUE(run.Has(c.on ? "on 1" : "on 0")) << (c.value ? c.value : "unset") << "\n" << run.Text();
    }
}

TEST(SmaaModules, PassSpirvValAndTheTablesHaveTheirSizes) {
    for (size_t pass = 0; pass < Vulkan::kSmaaPasses; ++pass) {
        for (const auto& words : {Vulkan::SmaaVertexShader(pass), Vulkan::SmaaFragmentShader(pass)}) {
            const auto checked = ShaderTest::Validate(words, "vulkan1.1");
            EXPECT_EQ(checked.exit_code, 0) << "pass " << pass << ": " << checked.output;
        }
    }
    EXPECT_EQ(Vulkan::areaTexBytes.size(), 179200u);
    EXPECT_EQ(Vulkan::searchTexBytes.size(), 1024u);
}

// The writes point into the vector of image infos: one that has no room
// left is refused rather than grown under the earlier writes.
TEST(PresentHelpers, AWriteWithoutReservedRoomIsRefused) {
    std::vector<VkDescriptorImageInfo> images;
    images.reserve(1);
    const auto view = reinterpret_cast<VkImageView>(uintptr_t{0x10});
    const auto set = reinterpret_cast<VkDescriptorSet>(uintptr_t{0x20});
    const VkWriteDescriptorSet first = Vulkan::CreateWriteDescriptorSet(images, VK_NULL_HANDLE, view, set, 2);
    EXPECT_EQ(first.pImageInfo, images.data());
    EXPECT_EQ(first.dstBinding, 2u);
    EXPECT_EQ(first.pImageInfo->imageLayout, VK_IMAGE_LAYOUT_GENERAL);
    EXPECT_THROW((void)Vulkan::CreateWriteDescriptorSet(images, VK_NULL_HANDLE, view, set, 3), std::length_error);
    EXPECT_EQ(images.size(), 1u);
    EXPECT_EQ(first.pImageInfo, images.data());
}

} // namespace smaa_test
