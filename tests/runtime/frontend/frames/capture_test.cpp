// Frame captures: the bytes read from guest memory, the conversion of the
// three pixel formats, the PNG as file(1) and stb_image see it, and the
// writer pool's bound and size.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <random>

#include "../../sanitizer.h"
#include "frontend/capture_internal.h"
#include "frames_fixture.h"
#include "video_core/textures/decoders.h"

namespace {

using frames_test::DecodePng;
using frames_test::FileType;
using frames_test::ScratchDir;

// Format 4 is the 16-bit one; every other value, known or not, counts as four bytes.
uint32_t BytesPerPixel(uint32_t format) {
    return format == 4 ? 2 : 4;
}

// RGB of one source pixel as the capture must give it.
void ExpectedRgb(uint32_t format, const uint8_t* p, uint8_t* rgb) {
    if (format == 4) {
        // The two bytes are little-endian, with red in the top five bits, green in the middle six
        // and blue in the low five.
        const uint32_t v = p[0] | (p[1] << 8);
        // Integer division truncates, so a red of 1 gives 255 / 31 = 8 and a green of 1 gives 255
        // / 63 = 4. The capture has to round the same way, as the tests compare exact bytes.
        rgb[0] = static_cast<uint8_t>((v >> 11) * 255 / 31);
        rgb[1] = static_cast<uint8_t>(((v >> 5) & 63) * 255 / 63);
        rgb[2] = static_cast<uint8_t>((v & 31) * 255 / 31);
    } else if (format == 5) {
        rgb[0] = p[2], rgb[1] = p[1], rgb[2] = p[0];
    } else {
        rgb[0] = p[0], rgb[1] = p[1], rgb[2] = p[2];
    }
}

// A linear picture, its block-linear form (written by the texture layout's
// rectangle swizzle) and the RGB the capture must produce.
struct Fixture {
    rt::PresentedBuffer buffer;
    std::vector<uint8_t> linear;
    std::vector<uint8_t> tiled;
    std::vector<uint8_t> rgb;
};

// Builds the linear picture from the seed, then derives the tiled bytes and the expected RGB from
// it independently, so ToRgb is not checked against itself. The address stays 0 until a test
// places the bytes in guest memory. block_height is the power of two of the GOB count.
Fixture MakeFixture(uint32_t format, uint32_t width, uint32_t height, uint32_t block_height, uint32_t seed) {
    Fixture f;
    const uint32_t bpp = BytesPerPixel(format);
    // A GOB is 64 bytes wide, so the stride rounds up to a multiple of 64: 300 pixels of 2 bytes
    // are 600, which becomes 640.
    f.buffer = {0, width, height, (width * bpp + 63) / 64 * 64, block_height, format};
    std::mt19937 random(seed);
    f.linear.resize(size_t{width} * height * bpp);
    for (uint8_t& b : f.linear) b = static_cast<uint8_t>(random());
    f.tiled.resize(Tegra::Texture::CalculateSize(true, bpp, width, height, 1, block_height, 0));
    // The linear side is tightly packed at width * bpp, not at the padded stride. Padding in the
    // tiled buffer keeps the zeros from resize.
    Tegra::Texture::SwizzleSubrect(f.tiled, f.linear, bpp, width, height, 1, 0, 0, width, height, block_height, 0,
                                   width * bpp);
    f.rgb.resize(size_t{width} * height * 3);
    for (size_t i = 0; i < size_t{width} * height; ++i) {
        ExpectedRgb(format, &f.linear[i * bpp], &f.rgb[i * 3]);
    }
    return f;
}

TEST(Capture, UnswizzleInvertsTheLayoutSwizzleForEveryFormat) {
    // A fixed seed gives the same sizes on every run, so a failure can be repeated.
    std::mt19937 random(11);
    for (uint32_t format : {1u, 4u, 5u, 9u}) {
        for (int round = 0; round < 6; ++round) {
            const uint32_t width = 1 + random() % 300;
            const uint32_t height = 1 + random() % 200;
            // Yields 0 to 5, that is 1 to 32 GOBs, the full range TiledSize accepts.
            const uint32_t block_height = random() % 6;
            SCOPED_TRACE(testing::Message() << "format " << format << " " << width << "x" << height << " bh "
                                            << block_height);
            const Fixture f = MakeFixture(format, width, height, block_height, round);
            // TiledSize gives an optional, and an empty one compares unequal to any size, so a
            // refusal fails here as well.
            ASSERT_EQ(rt::capture::TiledSize(f.buffer), f.tiled.size());
            EXPECT_EQ(rt::capture::ToRgb(f.buffer, f.tiled), f.rgb);
        }
    }
}

TEST(Capture, PixelFormatsConvertToRgb) {
    struct Case {
        uint32_t format;
        std::vector<uint8_t> pixel;
        std::vector<uint8_t> rgb;
    };
    const Case cases[] = {
        {4, {0xFF, 0xFF}, {255, 255, 255}},
        {4, {0x00, 0x00}, {0, 0, 0}},
        {4, {0x21, 0x08}, {8, 4, 8}}, // 0x0821: each channel's lowest step
        {4, {0x00, 0xF8}, {255, 0, 0}},
        {5, {1, 2, 3, 4}, {3, 2, 1}},
        {1, {1, 2, 3, 4}, {1, 2, 3}},
        {7, {9, 8, 7, 6}, {9, 8, 7}}, // unknown formats read as RGBX
    };
    for (const Case& c : cases) {
        // One pixel at the start of one GOB.
        const rt::PresentedBuffer buffer{0, 1, 1, 64, 0, c.format};
        // One GOB is 64 bytes by 8 rows, 512 bytes, and its first pixel sits at offset 0.
        std::vector<uint8_t> tiled(512, 0);
        std::copy(c.pixel.begin(), c.pixel.end(), tiled.begin());
        EXPECT_EQ(rt::capture::ToRgb(buffer, tiled), c.rgb) << "format " << c.format;
    }
}

TEST(Capture, BadDescriptionsAreRefusedOrBlack) {
    // A block height beyond 32 GOBs or an enormous frame is no frame.
    EXPECT_FALSE(rt::capture::TiledSize({0, 64, 64, 256, 6, 1}));
    // 400,000 bytes by 100,000 rows would be about 40 GB.
    EXPECT_FALSE(rt::capture::TiledSize({0, 100000, 100000, 400000, 4, 1}));
    EXPECT_FALSE(rt::capture::TiledSize({0, 0, 720, 5120, 4, 1}));
    // A stride below one GOB reads nothing and gives a black picture.
    const rt::PresentedBuffer narrow{0, 8, 8, 32, 0, 1};
    // A size of 0 is a present value, unlike the empty result of the refused descriptions above.
    // 32 bytes of stride hold no whole 64-byte GOB.
    ASSERT_EQ(rt::capture::TiledSize(narrow), 0u);
    EXPECT_EQ(rt::capture::ToRgb(narrow, {}), std::vector<uint8_t>(8 * 8 * 3, 0));
    // Pixels beyond the stride stay black instead of reading past the rows.
    const rt::PresentedBuffer wide{0, 20, 8, 64, 0, 1};
    const std::vector<uint8_t> tiled(512, 0xAB);
    const std::vector<uint8_t> rgb = rt::capture::ToRgb(wide, tiled);
    // The 64-byte stride holds 64 / 4 = 16 pixels, so pixel 15 is the last one read and pixel 16
    // the first black one.
    EXPECT_EQ(rgb[15 * 3], 0xAB);
    EXPECT_EQ(rgb[16 * 3], 0);
}

TEST(Capture, FrameFromGuestMemoryBecomesPng) {
    SKIP_WITHOUT_WINDOW();
    frames_test::EnsureGuestWindow();
    ScratchDir dir("rt_capture");
    Fixture f = MakeFixture(1, 1280, 720, 4, 42);
    ASSERT_EQ(f.buffer.stride, 5120u);
    ASSERT_EQ(rt::capture::TiledSize(f.buffer), 3932160u);
    constexpr uint64_t kFrame = 0x70000000;
    rt::g_mem.Map(kFrame, 0x400000, rt::kRead | rt::kWrite, rt::kind::kNormal, "frame");
    rt::g_mem.Write(kFrame, f.tiled.data(), f.tiled.size());
    // The fixture was built with address 0; CapturePng needs the place where the bytes now lie.
    f.buffer.address = kFrame;

    const std::string path = (dir.path() / "frame_7.png").string();
    rt::CapturePng(f.buffer, path);
    // The bytes were copied at the call: the guest may reuse its buffer now.
    std::vector<uint8_t> zeros(f.tiled.size(), 0);
    rt::g_mem.Write(kFrame, zeros.data(), zeros.size());
    // The PNG is written in the background, so the file may be read only after this returns.
    rt::FinishCaptures();
    rt::g_mem.Unmap(kFrame);

    EXPECT_EQ(FileType(path), "PNG image data, 1280 x 720, 8-bit/color RGB, non-interlaced");
    const frames_test::Picture picture = DecodePng(path);
    EXPECT_EQ(picture.width, 1280);
    EXPECT_EQ(picture.height, 720);
    // stb_image reports the channel count stored in the file even when asked for three, so this
    // shows that no alpha was written.
    EXPECT_EQ(picture.channels, 3);
    // Compared inside EXPECT_TRUE so that a mismatch does not print two vectors of 2,764,800
    // bytes.
    EXPECT_TRUE(picture.rgb == f.rgb) << "decoded pixels differ from the source without alpha";
}

TEST(Capture, RelativeNamesGoToTheOutputFolderAndFailuresAreLogged) {
    SKIP_WITHOUT_WINDOW();
    frames_test::EnsureGuestWindow();
    ScratchDir dir("rt_capture_out");
    // Stays set until FinishCaptures has returned, so it covers both the calls and the writing,
    // and is then unset for the tests that follow.
    setenv("RT_OUTPUT_DIR", dir.path().c_str(), 1);
    const Fixture f = MakeFixture(5, 64, 16, 1, 5);
    constexpr uint64_t kFrame = 0x71000000;
    rt::g_mem.Map(kFrame, 0x10000, rt::kRead | rt::kWrite, rt::kind::kNormal, "frame");
    rt::g_mem.Write(kFrame, f.tiled.data(), f.tiled.size());
    rt::PresentedBuffer buffer = f.buffer;
    buffer.address = kFrame;

    testing::internal::CaptureStderr();
    rt::CapturePng(buffer, "frame_3.png");
    // The folder "missing" is never created, so this write fails. The failure is looked for in the
    // log, which is why stderr is captured until the writers have finished.
    rt::CapturePng(buffer, (dir.path() / "missing" / "frame_4.png").string());
    rt::FinishCaptures();
    const std::string log = testing::internal::GetCapturedStderr();
    unsetenv("RT_OUTPUT_DIR");
    rt::g_mem.Unmap(kFrame);

    EXPECT_EQ(DecodePng((dir.path() / "frame_3.png").string()).rgb, f.rgb);
    EXPECT_NE(log.find("capture: could not write " + (dir.path() / "missing" / "frame_4.png").string()),
              std::string::npos)
        << log;
}

TEST(Capture, BgraPictureIsWrittenAsRgb) {
    ScratchDir dir("rt_capture_bgra");
    // The alpha values vary, 0 included, to show that alpha is dropped and not multiplied in: {4,
    // 5, 6, 0} must come out as 6, 5, 4.
    const uint8_t bgra[] = {1, 2, 3, 255, 4, 5, 6, 0, 7, 8, 9, 128, 10, 11, 12, 1, 13, 14, 15, 2, 16, 17, 18, 3};
    const std::string path = (dir.path() / "frame_1.png").string();
    ASSERT_TRUE(rt::WriteBgraPng(path, 3, 2, bgra));
    EXPECT_EQ(FileType(path), "PNG image data, 3 x 2, 8-bit/color RGB, non-interlaced");
    EXPECT_EQ(DecodePng(path).rgb,
              (std::vector<uint8_t>{3, 2, 1, 6, 5, 4, 9, 8, 7, 12, 11, 10, 15, 14, 13, 18, 17, 16}));
    EXPECT_FALSE(rt::WriteBgraPng((dir.path() / "no" / "such.png").string(), 3, 2, bgra));
    // The path is writable, as the first call showed, so it is the zero width that is refused.
    EXPECT_FALSE(rt::WriteBgraPng(path, 0, 2, bgra));
}

TEST(CaptureWriter, ThreadsAreAQuarterOfTheMachineFromTwoToSix) {
    struct Case {
        unsigned hardware, writers;
    };
    // 16 / 4 gives 4 and 27 / 4 gives 6; 4 / 4 = 1 is raised to 2 and 28 / 4 = 7 is cut to 6. Zero
    // is what the standard library reports when the thread count is unknown.
    for (const Case& c : {Case{0, 2}, Case{4, 2}, Case{8, 2}, Case{16, 4}, Case{27, 6}, Case{28, 6}, Case{64, 6}}) {
        EXPECT_EQ(rt::capture::WriterCount(c.hardware), c.writers) << c.hardware << " hardware threads";
    }
}

// Jobs that hold their writer until released.
class Gate {
public:
    void Enter() {
        std::unique_lock lock(mutex_);
        ++inside_;
        // Wakes WaitInside. Both kinds of waiter share one condition variable, so notify_one could
        // wake a held job instead.
        changed_.notify_all();
        // The wait releases the mutex, which lets further jobs enter. Once the gate is open, later
        // jobs pass straight through.
        changed_.wait(lock, [this] { return open_; });
    }
    void WaitInside(int count) {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return inside_ >= count; });
    }
    void Open() {
        std::lock_guard lock(mutex_);
        open_ = true;
        changed_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    // Counts entries and is never lowered, so WaitInside means "have entered", not "are still
    // held".
    int inside_ = 0;
    bool open_ = false;
};

TEST(CaptureWriter, FortyNinthWaitingJobIsDroppedUntilAWriterTakesOne) {
    rt::capture::Writer writer(2);
    Gate gate;
    std::atomic<int> ran{0};
    auto job = [&] {
        gate.Enter();
        ++ran;
    };
    // Both writers busy, so every later job waits.
    ASSERT_TRUE(writer.Queue(job));
    ASSERT_TRUE(writer.Queue(job));
    // Without this wait the first two jobs could still be in the queue and take up places among
    // the 48, and the loop below would be refused early.
    gate.WaitInside(2);
    EXPECT_EQ(writer.Threads(), 2u);
    for (int i = 0; i < 48; ++i) {
        ASSERT_TRUE(writer.Queue(job)) << "job " << i;
    }
    testing::internal::CaptureStderr();
    EXPECT_FALSE(writer.Queue(job));
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "[rt] capture: 48 captures still being written, this one is dropped\n");
    // Must come before Finish, which would otherwise wait for held jobs until its limit.
    gate.Open();
    // Once the writers take jobs the queue accepts again; every queued job
    // runs.
    EXPECT_TRUE(writer.Finish(std::chrono::minutes(5)));
    EXPECT_TRUE(writer.Queue(job));
    EXPECT_TRUE(writer.Finish(std::chrono::minutes(5)));
    // 2 held, 48 waiting and 1 queued afterwards make 51; the dropped job never runs.
    EXPECT_EQ(ran.load(), 51);
}

TEST(CaptureWriter, FinishReportsWorkLeftAtTheLimit) {
    rt::capture::Writer idle(2);
    // Captures through the whole test, so the exact comparison at the end also shows that the
    // successful Finish calls log nothing.
    testing::internal::CaptureStderr();
    EXPECT_TRUE(idle.Finish(std::chrono::seconds(30)));
    EXPECT_EQ(idle.Threads(), 0u); // nothing queued: no thread started
    rt::capture::Writer busy(2);
    Gate gate;
    busy.Queue([&] { gate.Enter(); });
    busy.Queue([&] { gate.Enter(); });
    // Both writers are held, so this one waits. The message counts running and waiting jobs
    // together: 2 + 1 = 3.
    busy.Queue([] {});
    gate.WaitInside(2);
    // The 1 ms limit appears in the message as whole seconds, hence "0 s".
    EXPECT_FALSE(busy.Finish(std::chrono::milliseconds(1)));
    gate.Open();
    // Reaching the limit does not discard the jobs; a later Finish can still see them through.
    EXPECT_TRUE(busy.Finish(std::chrono::minutes(5)));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "[rt] capture: 3 captures still unwritten after 0 s\n");
}

} // namespace
