// The frame overlay: the box drawn from the last second's figures compared
// with a bitmap rendered here from the font table, the flag, the display
// layer's surface and the enabled switch.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <sstream>

#include "../../sanitizer.h"
#include "frames_fixture.h"
#include "memory/gpu_pin.h"
#include "frontend/overlay.h"
#include "frontend/overlay_canvas.h"
#include "frontend/perf_stats.h"
#include "video_core/textures/decoders.h"

namespace {

// The font as the table gives it: the characters, then 7 row bytes each.
const char* const kFontTable[] = {
    "0 0E 11 13 15 19 11 0E", "1 04 0C 04 04 04 04 0E", "2 0E 11 01 02 04 08 1F", "3 1F 02 04 02 01 11 0E",
    "4 02 06 0A 12 1F 02 02", "5 1F 10 1E 01 01 11 0E", "6 06 08 10 1E 11 11 0E", "7 1F 01 02 04 08 08 08",
    "8 0E 11 11 0E 11 11 0E", "9 0E 11 11 0F 01 02 0C", "A 0E 11 11 1F 11 11 11", "B 1E 11 11 1E 11 11 1E",
    "C 0E 11 10 10 10 11 0E", "D 1C 12 11 11 11 12 1C", "E 1F 10 10 1E 10 10 1F", "F 1F 10 10 1E 10 10 10",
    "G 0E 11 10 17 11 11 0F", "H 11 11 11 1F 11 11 11", "I 0E 04 04 04 04 04 0E", "J 07 02 02 02 02 12 0C",
    "K 11 12 14 18 14 12 11", "L 10 10 10 10 10 10 1F", "M 11 1B 15 15 11 11 11", "N 11 11 19 15 13 11 11",
    "O 0E 11 11 11 11 11 0E", "P 1E 11 11 1E 10 10 10", "Q 0E 11 11 11 15 12 0D", "R 1E 11 11 1E 14 12 11",
    "S 0F 10 10 0E 01 01 1E", "T 1F 04 04 04 04 04 04", "U 11 11 11 11 11 11 0E", "V 11 11 11 11 11 0A 04",
    "W 11 11 11 15 15 15 0A", "X 11 11 0A 04 0A 11 11", "Y 11 11 11 0A 04 04 04", "Z 1F 01 02 04 08 10 1F",
    ". 00 00 00 00 00 0C 0C", ": 00 0C 0C 00 0C 0C 00", "/ 00 01 02 04 08 10 00", "- 00 00 00 1F 00 00 00",
    "% 18 19 02 04 08 13 03", "( 02 04 08 08 08 04 02", ") 08 04 02 02 02 04 08",
};

std::vector<int> GlyphRows(char c) {
    for (const char* entry : kFontTable) {
        if (entry[0] == c) {
            std::istringstream in(entry + 2);
            std::vector<int> rows;
            for (int i = 0; i < 7; ++i) {
                int row = 0;
                in >> std::hex >> row;
                rows.push_back(row);
            }
            return rows;
        }
    }
    return std::vector<int>(7, 0); // space
}

// Premultiplied RGBA, 384 x 64, black at 60 % with white text.
struct Bitmap {
    std::vector<uint8_t> pixels = std::vector<uint8_t>(384 * 64 * 4, 0);
    Bitmap() {
        for (size_t i = 3; i < pixels.size(); i += 4) pixels[i] = 153;
    }
    void Text(int x, int y, int scale, const std::string& text) {
        for (char c : text) {
            const std::vector<int> rows = GlyphRows(c);
            for (int r = 0; r < 7; ++r) {
                for (int col = 0; col < 5; ++col) {
                    if (!(rows[r] >> (4 - col) & 1)) continue;
                    for (int dy = 0; dy < scale; ++dy) {
                        for (int dx = 0; dx < scale; ++dx) {
                            const int px = x + col * scale + dx;
                            const int py = y + r * scale + dy;
                            if (px >= 384 || py >= 64) continue;
                            for (int k = 0; k < 4; ++k) pixels[(py * 384 + px) * 4 + k] = 255;
                        }
                    }
                }
            }
            x += 6 * scale;
        }
    }
};

// The process's statistics get 60 frames in second 0 (30 of 16.0 ms, 27 of
// 16.7, 2 of 17.0, 1 of 18.2), closed by a present in second 1.
void FeedSixtyFrames() {
    static const bool fed = [] {
        frames_test::ScratchDir dir("rt_overlay_fps");
        setenv("RT_OUTPUT_DIR", dir.path().c_str(), 1);
        rt::perf::FrameStats& stats = rt::perf::Global();
        unsetenv("RT_OUTPUT_DIR");
        double uptime = 0.001;
        stats.Present(uptime);
        for (int i = 0; i < 60; ++i) {
            uptime += i < 30 ? 0.016 : i < 57 ? 0.0167 : i < 59 ? 0.017 : 0.0182;
            stats.Present(uptime);
        }
        stats.Present(1.5);
        return true;
    }();
    (void)fed;
}

// The device memory's pinner as nvmap installs it in the program: records
// the range it was given and answers a device address of its own.
struct PinnedRange {
    uint64_t guest_address = 0, size = 0;
    int pins = 0;
};
PinnedRange g_pinned;
constexpr uint64_t kPinnedDevice = 0x1230000;

uint64_t RecordPin(uint64_t guest_address, uint64_t size) {
    g_pinned = {guest_address, size, g_pinned.pins + 1};
    return kPinnedDevice;
}

class OverlayTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        setenv("RT_OVERLAY", "", 1); // on, whatever the window and debug mode
        rt::SetHostRegionPinner(RecordPin);
        FeedSixtyFrames();
    }
};

TEST_F(OverlayTest, BoxShowsTheLastSecondInTheBuiltInFont) {
    const rt::perf::Second second = rt::perf::LastSecond();
    ASSERT_EQ(second.frames, 60u);
    Bitmap expected;
    expected.Text(10, 8, 3, "60 FPS");
    expected.Text(10, 40, 2, "P50 16.7  P95 17.0  MAX 18.2 MS");

    const std::optional<rt::overlay::Box> box = rt::overlay::CurrentBox();
    ASSERT_TRUE(box);
    EXPECT_EQ(box->x, 16u);
    EXPECT_EQ(box->y, 16u);
    EXPECT_EQ(box->width, 384u);
    EXPECT_EQ(box->height, 64u);
    EXPECT_TRUE(box->pixels == expected.pixels) << "box differs from the bitmap drawn from the font table";
    // The same second gives the same box.
    EXPECT_TRUE(rt::overlay::CurrentBox()->pixels == box->pixels);
}

TEST_F(OverlayTest, LayerShowsTheBoxThroughABlockLinearSurface) {
    SKIP_WITHOUT_WINDOW();
    frames_test::EnsureGuestWindow();
    testing::internal::CaptureStderr();
    const std::optional<rt::gpu::DisplayLayer> layer = rt::overlay::Layer();
    const std::string log = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(layer);
    EXPECT_NE(log.find("overlay: on (device address 0x"), std::string::npos) << log;
    EXPECT_EQ(layer->device_address, kPinnedDevice);
    EXPECT_EQ(g_pinned.guest_address, 0xf0000000u);
    EXPECT_EQ(g_pinned.size, 0x400000u);
    EXPECT_TRUE(rt::overlay::Layer());
    EXPECT_EQ(g_pinned.pins, 1); // pinned once for the run
    EXPECT_EQ(layer->offset, 0u);
    EXPECT_EQ(layer->width, 1280u);
    EXPECT_EQ(layer->height, 720u);
    EXPECT_EQ(layer->stride, 1280u);
    EXPECT_EQ(layer->pixel_format, 1u);
    EXPECT_EQ(layer->transform, 0u);
    EXPECT_EQ(layer->crop_right, 1280);
    EXPECT_EQ(layer->crop_bottom, 720);
    EXPECT_EQ(layer->blending, 1);

    const std::optional<rt::Region> region = rt::g_mem.Find(0xf0000000);
    ASSERT_TRUE(region);
    EXPECT_EQ(region->size, 0x400000u);
    EXPECT_EQ(region->permissions, 0u);
    EXPECT_EQ(region->kind, rt::kind::kInaccessible);
    EXPECT_EQ(region->name, "runtime overlay");

    // The box at (16, 16) of the surface, transparent everywhere else.
    const std::span<const uint8_t> surface(rt::g_mem.WindowBase() + 0xf0000000, 0x400000);
    std::vector<uint8_t> picture(1280 * 720 * 4);
    Tegra::Texture::UnswizzleTexture(picture, surface, 4, 1280, 720, 1, 4, 0, 0);
    const rt::overlay::Canvas box = rt::overlay::BoxCanvas(rt::perf::LastSecond(), 0);
    size_t opaque = 0;
    for (uint32_t y = 0; y < 720; ++y) {
        for (uint32_t x = 0; x < 1280; ++x) {
            const uint8_t* pixel = &picture[(y * 1280 + x) * 4];
            if (x >= 16 && x < 400 && y >= 16 && y < 80) {
                ASSERT_EQ(0, std::memcmp(pixel, &box.pixels[((y - 16) * 384 + (x - 16)) * 4], 4)) << x << "," << y;
            } else {
                opaque += pixel[3] != 0;
            }
        }
    }
    EXPECT_EQ(opaque, 0u);
}

// A program without device memory (no nvdrv service) has nothing to pin
// into: the stop names the range.
TEST(GpuPinDeathTest, PinningWithoutDeviceMemoryStopsNamingTheRange) {
    EXPECT_EXIT(
        {
            rt::SetHostRegionPinner(nullptr);
            rt::PinHostRegion(0xf0000000, 0x400000);
        },
        ::testing::ExitedWithCode(70), "gpu: cannot pin 0xf0000000\\+0x400000: no device memory in this program");
}

TEST_F(OverlayTest, FlagIsShownForThreeSeconds) {
    rt::overlay::ShowFlag(3);
    Bitmap expected;
    expected.Text(10, 8, 3, "60 FPS");
    expected.Text(190, 8, 3, "FLAG 3");
    expected.Text(10, 40, 2, "P50 16.7  P95 17.0  MAX 18.2 MS");
    EXPECT_TRUE(rt::overlay::CurrentBox()->pixels == expected.pixels);

    struct Case {
        double now;
        uint32_t flag;
        double until;
        uint64_t key;
    };
    for (const Case& c : {Case{5.5, 3, 8.5, (3ull << 32) | 5}, Case{8.49, 3, 8.5, (3ull << 32) | 8},
                          Case{8.5, 3, 8.5, 8}, Case{2.0, 0, 5.0, 2}, Case{7.9, 7, -1.0, 7}}) {
        EXPECT_EQ(rt::overlay::DrawingKey(c.now, c.flag, c.until), c.key) << c.now << " flag " << c.flag;
    }
    EXPECT_TRUE(rt::overlay::BoxCanvas({60, 16.7, 17.0, 18.2}, 0).pixels ==
                rt::overlay::BoxCanvas({60, 16.7, 17.0, 18.2}, 0).pixels);
}

TEST(OverlayCanvas, TextRules) {
    const auto drawn = [](const std::string& text, int x = 0) {
        rt::overlay::Canvas canvas = rt::overlay::BlankCanvas(64, 16);
        rt::overlay::DrawText(canvas, x, 0, 1, text);
        return canvas.pixels;
    };
    EXPECT_EQ(drawn("fps"), drawn("FPS"));             // lower case prints as capitals
    EXPECT_EQ(drawn("!#~"), drawn("   "));             // unknown characters print as spaces
    EXPECT_EQ(drawn("   "), rt::overlay::BlankCanvas(64, 16).pixels);
    EXPECT_NE(drawn("8", 62), drawn(" ", 62));         // a glyph cut at the right edge keeps its left part
    // A very long maximum makes line 2 wider than the box: cut, not wrapped.
    const rt::overlay::Canvas wide = rt::overlay::BoxCanvas({1, 1.0, 2.0, 123456789012.5}, 0);
    Bitmap expected;
    expected.Text(10, 8, 3, "1 FPS");
    expected.Text(10, 40, 2, "P50 1.0  P95 2.0  MAX 123456789012.5 MS");
    EXPECT_TRUE(wide.pixels == expected.pixels);
}

// The switch is decided once per process, so each case runs in a fresh one.
TEST(OverlaySwitch, EnvironmentWindowAndDebugMode) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    struct Case {
        const char* overlay; // null: unset
        const char* debug;
        bool shown;
    };
    for (const Case& c : {Case{"0", "on", false}, Case{"", "off", true}, Case{"1", "off", true},
                          Case{nullptr, "on", false}}) {
        SCOPED_TRACE(testing::Message() << "RT_OVERLAY=" << (c.overlay ? c.overlay : "(unset)") << " RT_DEBUG="
                                        << c.debug);
        EXPECT_EXIT(
            {
                if (c.overlay) {
                    setenv("RT_OVERLAY", c.overlay, 1);
                } else {
                    unsetenv("RT_OVERLAY");
                }
                setenv("RT_DEBUG", c.debug, 1);
                setenv("RT_HEADLESS", "1", 1); // no window is open
                setenv("RT_SETTINGS", "/nonexistent/settings.ini", 1);
                std::_Exit(rt::overlay::CurrentBox() ? 10 : 20);
            },
            testing::ExitedWithCode(c.shown ? 10 : 20), "");
    }
}

} // namespace
