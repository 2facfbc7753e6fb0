// The codec library wrapper over ffmpeg-made streams: every picture equals
// ffmpeg's own decode, the hardware types fall back to the CPU, the
// library's try-again and end-of-stream answers count as sent, hidden
// frames queue no offsets, and the frame queue's bound.
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/settings.h"
#include "log_capture.h"
#include "test_streams.h"
#include "video_core/host1x/ffmpeg.h"
#include "video_core/host1x/frame_queue.h"

namespace FFmpegTest {

using Tegra::Host1x::NvdecCommon::VideoCodec;
using TestStreams::Kind;

// Ties a test stream to the codec handed to the wrapper, and to the library id and decoder name
// expected back.
struct CodecCase {
    const char* name;
    Kind kind;
    VideoCodec codec;
    AVCodecID id;
    const char* decoder_name;
};

const std::vector<CodecCase> kCodecs{
    {"h264", Kind::H264, VideoCodec::H264, AV_CODEC_ID_H264, "h264"},
    {"vp8", Kind::VP8, VideoCodec::VP8, AV_CODEC_ID_VP8, "vp8"},
    {"vp9", Kind::VP9, VideoCodec::VP9, AV_CODEC_ID_VP9, "vp9"},
};

// Matches any part of a line, case-sensitively, so callers can leave out whatever surrounds the
// text.
bool HasLine(const std::vector<std::string>& lines, const std::string& text) {
    for (const auto& line : lines) {
        if (line.find(text) != std::string::npos) return true;
    }
    return false;
}

TEST(FFmpegWrapper, DecodesEachStreamUnitByUnitToFfmpegsPictures) {
    // Asks for hardware decoding, so that Initialize has to go through the device types before it
    // settles on the CPU.
    Settings::values.nvdec_emulation.SetValue(Settings::NvdecEmulation::Gpu);
    for (const CodecCase& c : kCodecs) {
        SCOPED_TRACE(c.name);
        const auto& stream = TestStreams::Get(c.kind);
        ASSERT_EQ(stream.frame_md5s.size(), 10u);
        EXPECT_EQ(FFmpeg::Decoder(c.codec).GetCodec()->id, c.id);

        // Drops earlier log lines, so the checks below see only what Initialize wrote.
        LogCapture::Take();
        FFmpeg::DecodeApi api;
        ASSERT_TRUE(api.Initialize(c.codec));
        const auto lines = LogCapture::Take();
        // Which of the three messages appears depends on the ffmpeg build and the machine, so any
        // one is accepted for each type. The test expects a host where none of these devices can
        // be used.
        for (const char* type : {"cuda", "vaapi", "vdpau", "vulkan"}) {
            EXPECT_TRUE(HasLine(lines, std::string("Debug: ") + type + " explicitly unsupported") ||
                        HasLine(lines, std::string("Debug: av_hwdevice_ctx_create(") + type + ") failed") ||
                        HasLine(lines, std::string("decoder does not support device type ") + type))
                << type;
        }
        EXPECT_TRUE(HasLine(lines, std::string("Info: Using decoder ") + c.decoder_name));
        EXPECT_FALSE(HasLine(lines, "GPU decoder"));

        std::vector<std::string> md5s;
        for (std::size_t i = 0; i < stream.units.size(); ++i) {
            // Every unit gets its own nonzero offset, 0x1000 for the first, so a lost or swapped
            // offset shows up.
            ASSERT_TRUE(api.SendPacket(stream.units[i], {false, false, 0x1000 * (i + 1), 0}));
            while (auto received = api.ReceiveFrame()) {
                md5s.push_back(TestStreams::FrameMd5(*received->first));
                // The picture's sum is already in the list, so the size is its one-based number:
                // the third picture must carry 0x3000.
                EXPECT_EQ(received->second.top, 0x1000 * md5s.size());
            }
        }
        // Nothing is flushed after the last unit, so a decoder that held back a picture would fail
        // here. Comparing whole lists also catches extra pictures.
        EXPECT_EQ(md5s, stream.frame_md5s);
    }
}

TEST(FFmpegWrapper, TryAgainAndEndOfStreamCountAsSentAndKeepTheirOffsets) {
    Settings::values.nvdec_emulation.SetValue(Settings::NvdecEmulation::Cpu);
    const auto& stream = TestStreams::Get(Kind::VP8);
    {
        FFmpeg::DecodeApi api;
        ASSERT_TRUE(api.Initialize(VideoCodec::VP8));
        // Nothing is received, so the library soon answers "try again".
        for (std::size_t i = 0; i < stream.units.size(); ++i) {
            EXPECT_TRUE(api.SendPacket(stream.units[i], {false, false, i + 1, 0}));
        }
        // Packets the library turned away count as well: all ten offsets are waiting, though no
        // picture has been taken.
        EXPECT_EQ(api.QueuedOffsets(), 10u);
        auto first = api.ReceiveFrame();
        ASSERT_TRUE(first.has_value());
        // The refused packets were queued behind the first, so the first picture still gets the
        // first offset.
        EXPECT_EQ(first->second.top, 1u);
        EXPECT_EQ(TestStreams::FrameMd5(*first->first), stream.frame_md5s[0]);
    }
    FFmpeg::DecodeApi api;
    ASSERT_TRUE(api.Initialize(VideoCodec::VP8));
    ASSERT_TRUE(api.SendPacket(stream.units[0], {false, false, 1, 0}));
    ASSERT_TRUE(api.ReceiveFrame().has_value());
    // An empty packet ends the stream; the next is answered "end of stream".
    EXPECT_TRUE(api.SendPacket({}, {false, true, 0, 0}));
    // The only picture was taken before the stream ended, so nothing is left to come out.
    EXPECT_FALSE(api.ReceiveFrame().has_value());
    LogCapture::Take();
    EXPECT_TRUE(api.SendPacket(stream.units[1], {false, false, 2, 0}));
    // The first offset left with its picture and the empty packet was marked hidden, so the one
    // left belongs to the packet sent after the end.
    EXPECT_EQ(api.QueuedOffsets(), 1u);
    EXPECT_FALSE(HasLine(LogCapture::Take(), "error"));
}

TEST(FFmpegWrapper, HiddenFramesQueueNoOffsetsAndAPictureWithoutOffsetsGetsZero) {
    Settings::values.nvdec_emulation.SetValue(Settings::NvdecEmulation::Cpu);
    const auto& stream = TestStreams::Get(Kind::VP8);
    FFmpeg::DecodeApi api;
    ASSERT_TRUE(api.Initialize(VideoCodec::VP8));
    // The second flag marks the packet as hidden, so 0x500 must not be queued. The unit itself is
    // an ordinary one, and the library still returns a picture for it.
    ASSERT_TRUE(api.SendPacket(stream.units[0], {false, true, 0x500, 0}));
    EXPECT_EQ(api.QueuedOffsets(), 0u);
    auto picture = api.ReceiveFrame();
    ASSERT_TRUE(picture.has_value());
    EXPECT_EQ(picture->second.top, 0u);
    // With no queued entry to take, the picture gets default values, so even the hidden flag it
    // was sent with is not carried over.
    EXPECT_FALSE(picture->second.hidden);
    LogCapture::Take();
}

TEST(FrameQueue, The101stUndrainedFrameDropsTheOldestAndAnUnopenedDeviceLosesAll) {
    Tegra::Host1x::FrameQueue queue;
    // Only device 4 is opened. Device 5 gets the same pushes below and must keep none of them.
    queue.Open(4);
    std::vector<std::shared_ptr<FFmpeg::Frame>> frames;
    for (u64 key = 0; key < 101; ++key) {
        frames.push_back(std::make_shared<FFmpeg::Frame>());
        queue.PushFrame(4, key, frames.back());
        queue.PushFrame(5, key, frames.back());
    }
    // Keys 0 to 100 make 101 pushes against a bound of 100, so key 0 is gone and keys 1 to 100
    // remain.
    EXPECT_EQ(queue.Size(4), 100u);
    EXPECT_EQ(queue.GetFrame(4, 0), nullptr);
    // Compares pointers: the queue must hand back the very frame that was pushed.
    EXPECT_EQ(queue.GetFrame(4, 1), frames[1]);
    EXPECT_EQ(queue.GetFrame(4, 100), frames[100]);
    EXPECT_EQ(queue.Size(5), 0u);
    EXPECT_EQ(queue.GetFrame(5, 100), nullptr);
}

} // namespace FFmpegTest
