// The VP9 decoder: composed frames read back by a decoder-side header
// reader (each frame held back until the next, the first composed twice,
// hidden frames on frame context 1, refresh flags from the next frame's
// references, probability updates that give the frame's probabilities
// back), and a libvpx-vp9 stream run through a video decoder on host1x
// from guest memory, its pictures equal to ffmpeg's.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/settings.h"
#include "decoder_world.h"
#include "log_capture.h"
#include "test_streams.h"
#include "video_core/host1x/vp9.h"
#include "vp9_reader.h"

namespace Vp9ComposerTest {

using namespace DecoderWorldFixture;
using Tegra::Decoders::Vp9Composer;
using Tegra::Decoders::Vp9EntropyProbs;
using Tegra::Decoders::Vp9EntropyTable;
using Tegra::Decoders::Vp9PictureInfo;

TEST(Vp9DefaultProbabilities, FillTheDecodersLayout) {
    const Vp9EntropyProbs defaults = Vp9EntropyProbs::Defaults();
    EXPECT_EQ(defaults.comp_inter_prob, (std::array<u8, 5>{239, 183, 119, 96, 41}));
    // Partition and inter-mode rows are padded to 4; band 0 of the
    // coefficients has 3 contexts of the 6 the layout keeps.
    for (std::size_t row = 0; row < 16; ++row) EXPECT_EQ(defaults.partition_prob[row * 4 + 3], 0);
    for (std::size_t group = 0; group < 576; ++group) {
        const bool missing = (group / 6) % 6 == 0 && group % 6 >= 3;
        for (std::size_t node = 0; node < 3; ++node) {
            EXPECT_EQ(defaults.coef_probs[group * 3 + node] == 0, missing) << group;
        }
    }
    // The table layout round-trips.
    Vp9EntropyProbs back{};
    Tegra::Decoders::InsertEntropy(Vp9Reader::TableFromProbs(defaults), back);
    EXPECT_EQ(back, defaults);
}

// Offsets of the bytes in which two sets of probabilities differ.
std::vector<std::size_t> DifferingBytes(const Vp9EntropyProbs& a, const Vp9EntropyProbs& b) {
    std::array<u8, sizeof(Vp9EntropyProbs)> x{}, y{};
    std::memcpy(x.data(), &a, x.size());
    std::memcpy(y.data(), &b, y.size());
    std::vector<std::size_t> offsets;
    for (std::size_t i = 0; i < x.size(); ++i) {
        if (x[i] != y[i]) offsets.push_back(i);
    }
    return offsets;
}

struct Submission {
    bool key;
    bool last_frame_shown; // of the frame before
    std::array<u64, 4> offsets;
};

Vp9PictureInfo Picture(const Submission& s, u32 size) {
    Vp9PictureInfo picture;
    auto put = [&](std::size_t offset, auto value) {
        std::memcpy(picture.bytes.data() + offset, &value, sizeof(value));
    };
    put(0x30, size);
    put(0x60, u16{320});
    put(0x62, u16{240});
    put(0x68, static_cast<u32>((s.key ? 1 : 0) | (s.last_frame_shown ? 16 : 0)));
    picture.bytes[0x72] = 60; // base_q_idx
    picture.bytes[0x77] = 4;  // tx_mode: select
    picture.bytes[0x79] = 4;  // switchable filter
    return picture;
}

// Probabilities that differ from the defaults, different per frame; a key
// frame's inter tables stay the defaults, as a decoder keeps them.
Vp9EntropyProbs FrameProbs(std::size_t frame, bool key) {
    Vp9EntropyProbs probs = Vp9EntropyProbs::Defaults();
    probs.skip_probs[0] = static_cast<u8>(100 + frame);
    probs.coef_probs[3 * 7 + 1] = static_cast<u8>(30 + frame); // band 1, context 1
    probs.tx_32x32_prob[4] = static_cast<u8>(9 + frame);
    if (!key) {
        probs.y_mode_prob[5] = static_cast<u8>(200 - frame);
        probs.joints[1] = static_cast<u8>(2 * frame + 65); // motion-vector updates are odd
        probs.partition_prob[4 * 7 + 2] = static_cast<u8>(3 + frame);
    }
    return probs;
}

TEST(Vp9Composer, HoldsFramesBackAndComposesHeadersADecoderReadsBack) {
    constexpr u64 A = 0x1000, B = 0x2000, C = 0x3000, D = 0x4000;
    // Frame 1 is hidden (frame 2 says the frame before was not shown);
    // frame 2 refers to frame 1 as last, frame 3 to frame 2 as golden and
    // alternate reference.
    const std::vector<Submission> submissions{
        {true, false, {0, 0, 0, A}},
        {false, true, {A, A, A, B}},
        {false, false, {B, A, A, C}},
        {false, true, {B, C, C, D}},
    };
    struct Expected {
        std::size_t frame; // which submission is composed
        bool show;
        bool hidden;
        u32 context;
        u32 refresh;
    };
    const std::vector<Expected> expected{
        {0, true, false, 0, 0xFF}, // the first frame at once
        {0, true, false, 0, 0xFF}, // and again when the second arrives
        {1, false, true, 1, 1},
        {2, true, false, 0, 6},
    };
    Vp9Composer composer;
    Vp9Reader::StreamReader reader;
    for (std::size_t i = 0; i < submissions.size(); ++i) {
        SCOPED_TRACE(i);
        const std::vector<u8> tiles(16 + i, static_cast<u8>(0xA0 + i));
        const Vp9EntropyTable table = Vp9Reader::TableFromProbs(FrameProbs(i, submissions[i].key));
        bool hidden = false;
        const auto composed = composer.Compose(Picture(submissions[i], static_cast<u32>(tiles.size())), table, tiles,
                                               submissions[i].offsets, hidden);
        const std::vector<u8> frame(composed.begin(), composed.end());
        const Expected& e = expected[i];
        EXPECT_EQ(hidden, e.hidden);
        const Vp9Reader::GuestFrame back = reader.Read(frame);
        EXPECT_EQ(back.header.key_frame, submissions[e.frame].key);
        EXPECT_EQ(back.header.show_frame, e.show);
        EXPECT_FALSE(back.header.intra_only);
        EXPECT_EQ(back.header.frame_context_idx, e.context);
        EXPECT_EQ(back.header.refresh_frame_flags, e.refresh);
        if (!back.header.key_frame) {
            EXPECT_EQ(back.header.ref_frame_idx, (std::array<u32, 3>{0, 1, 2}));
        }
        EXPECT_EQ(back.header.width, 320u);
        if (!back.header.key_frame) {
            EXPECT_EQ(back.header.interp_filter, 4u);
        }
        // The updates, read against what the decoder holds, give the
        // frame's probabilities back, and its tile data follows.
        Vp9EntropyProbs sent{};
        Tegra::Decoders::InsertEntropy(Vp9Reader::TableFromProbs(FrameProbs(e.frame, submissions[e.frame].key)), sent);
        EXPECT_EQ(DifferingBytes(back.probs, sent), std::vector<std::size_t>{});
        EXPECT_EQ(back.tile_data, std::vector<u8>(16 + e.frame, static_cast<u8>(0xA0 + e.frame)));
    }
}

TEST(VideoDecoderDevice, RunsLibvpxVp9FramesFromGuestMemoryIntoTheFrameQueue) {
    Settings::values.nvdec_emulation.SetValue(Settings::NvdecEmulation::Cpu);
    const auto& stream = TestStreams::Get(TestStreams::Kind::VP9FrameParallel);
    ASSERT_EQ(stream.units.size(), 10u);
    Vp9Reader::StreamReader reader;
    // The surfaces the stream's eight reference slots hold.
    std::array<u64, 8> slots{};
    std::vector<Frame> frames;
    for (std::size_t i = 0; i < stream.units.size(); ++i) {
        const Vp9Reader::GuestFrame guest = reader.Read(stream.units[i]);
        Frame frame{{guest.picture.bytes.begin(), guest.picture.bytes.end()}, guest.tile_data, 3};
        frame.entropy.assign(guest.table.bytes.begin(), guest.table.bytes.end());
        for (u32 reference = 0; reference < 3; ++reference) {
            frame.registers.emplace_back(268 + reference, slots[guest.header.ref_frame_idx[reference]] >> 8);
        }
        for (u32 slot = 0; slot < 8; ++slot) {
            if ((guest.header.refresh_frame_flags >> slot) & 1) slots[slot] = DecoderWorld::Luma(i);
        }
        frames.push_back(std::move(frame));
    }
    DecoderWorld world;
    LogCapture::Take();
    ASSERT_TRUE(world.Run(Tegra::Host1x::NvdecCommon::VideoCodec::VP9, frames));
    // Each frame is decoded when the next arrives, under the next one's
    // surface; the first is decoded at once and again; the last waits.
    std::vector<std::string> expected{stream.frame_md5s[0]};
    expected.insert(expected.end(), stream.frame_md5s.begin(), stream.frame_md5s.end() - 1);
    EXPECT_EQ(world.QueuedMd5s(frames.size()), expected);
    for (const auto& line : LogCapture::Take()) {
        EXPECT_EQ(line.find("Error"), std::string::npos) << line;
    }
}

} // namespace Vp9ComposerTest
