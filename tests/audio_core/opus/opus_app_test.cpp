// The DSP's Opus app through its client and its shared record: work-buffer
// sizes against libopus' own, the decode objects' header rules and the
// final-range check.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include <opus.h>
#include <opus_multistream.h>

#include "audio_core/adsp/apps/opus/opus_decode_object.h"
#include "audio_core/errors.h"
#include "audio_core/opus/hardware_opus.h"
#include "core/core.h"
#include "log_capture.h"
#include "opus_packets.h"

namespace {

using namespace AudioCore::ADSP::OpusDecoder;
using AudioCore::ADSP::Direction;
using AudioCore::OpusDecoder::HardwareOpus;

// The length check comes first because the subtraction would wrap for a text shorter than the
// tail.
bool EndsWith(const std::string& text, const std::string& tail) {
    return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

TEST(OpusApp, WorkBufferSizesAreLibopusStatePlusTheHeader) {
    opus_test::StartedApp started;
    HardwareOpus hardware(Core::System::GetInstance(), started.app);
    // Drops what start-up logged, so the emptiness check below covers just the two valid queries.
    LogCapture::Take();
    EXPECT_EQ(hardware.GetWorkBufferSize(1), static_cast<u32>(opus_decoder_get_size(1)) + 32);
    EXPECT_EQ(hardware.GetWorkBufferSize(2), static_cast<u32>(opus_decoder_get_size(2)) + 32);
    EXPECT_TRUE(LogCapture::Take().empty());

    // Three channels are refused with size 0 and exactly one log line. Its start and its end are
    // checked separately, which leaves the source position between them open.
    EXPECT_EQ(hardware.GetWorkBufferSize(3), 0u);
    const auto lines = LogCapture::Take();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].rfind("Critical: ", 0), 0u) << lines[0];
    EXPECT_TRUE(EndsWith(lines[0], ": assert IsValidChannelCount(channel_count)")) << lines[0];

    EXPECT_EQ(hardware.GetWorkBufferSizeForMultiStream(3, 2),
              static_cast<u32>(opus_multistream_decoder_get_size(3, 2)) + 32);
    // More stereo streams than streams, no streams at all, and one stream more than 255 each give
    // size 0.
    EXPECT_EQ(hardware.GetWorkBufferSizeForMultiStream(2, 3), 0u);
    EXPECT_EQ(hardware.GetWorkBufferSizeForMultiStream(0, 0), 0u);
    EXPECT_EQ(hardware.GetWorkBufferSizeForMultiStream(256, 0), 0u);
    // The refused queries appear here too: three single-stream requests and four multistream ones
    // reached the app, so the refusal comes from its side of the exchange and not from the client.
    EXPECT_EQ(started.Requests(), (std::vector<uint32_t>{21, 21, 21, 27, 27, 27, 27}));
}

TEST(OpusApp, DecodeObjectsKeepTheirStateAtTheirOwnAddress) {
    opus_test::StartedApp started;
    HardwareOpus hardware(Core::System::GetInstance(), started.app);
    // The fill makes the first four bytes 0xABABABAB, which differs from the 0xDEADBEEF of an
    // initialised object, and leaves both flag bytes neither 0 nor 1, so that a write to them
    // shows.
    std::vector<uint8_t> work(hardware.GetWorkBufferSize(2), 0xAB);

    // A buffer never initialised: shutdown answers 0 and only the two flags
    // change.
    std::vector<uint8_t> before = work;
    EXPECT_EQ(hardware.ShutdownDecodeObject(work.data(), work.size()), 0u);
    before[4] = 0; // initialized
    before[5] = 1; // state_valid
    EXPECT_EQ(work, before);

    ASSERT_EQ(hardware.InitializeDecodeObject(48000, 2, work.data(), work.size()), 0u);
    uint32_t magic = 0;
    std::memcpy(&magic, work.data(), 4);
    EXPECT_EQ(magic, 0xDEADBEEFu);
    // Decode once, then initialise again at the same address: the state
    // stays as it was.
    std::vector<int16_t> pcm(1920 * 2);
    auto packet = opus_test::EncodePacket(2, 960);
    uint32_t samples = 0;
    uint64_t time = 0;
    // The output size is passed in bytes: 3840 samples of 2 bytes are 7680, twice what the 960
    // stereo frames of this packet need.
    ASSERT_EQ(hardware.DecodeInterleaved(samples, pcm.data(), pcm.size() * 2, 2, packet.data(), packet.size(),
                                         work.data(), time, false),
              0u);
    EXPECT_EQ(samples, 960u);
    const std::vector<uint8_t> decoded_state = work;
    EXPECT_EQ(hardware.InitializeDecodeObject(48000, 2, work.data(), work.size()), 0u);
    // The whole buffer is compared, libopus state included. Had the second call set the state up
    // afresh, the history left by the decode would be gone and the bytes would differ.
    EXPECT_EQ(work, decoded_state);

    // Shut down, then the same buffer initialises again.
    EXPECT_EQ(hardware.ShutdownDecodeObject(work.data(), work.size()), 0u);
    // Shutdown clears the magic, and that is what lets the next call initialise the buffer again.
    std::memcpy(&magic, work.data(), 4);
    EXPECT_EQ(magic, 0u);
    EXPECT_EQ(hardware.InitializeDecodeObject(48000, 2, work.data(), work.size()), 0u);

    // A copy at another address keeps the validity stored in it.
    std::vector<uint8_t> copy = work;
    // The copy carries the magic of an initialised object but has its state_valid byte cleared, so
    // shutdown refuses it. The original still shuts down afterwards, so the refusal did not touch
    // it.
    copy[5] = 0;
    EXPECT_EQ(hardware.ShutdownDecodeObject(copy.data(), copy.size()),
              AudioCore::OpusDecoder::ResultLibOpusInvalidState);
    EXPECT_EQ(hardware.ShutdownDecodeObject(work.data(), work.size()), 0u);
}

TEST(OpusApp, AnAppThatIsNotRunningIsNotWaitedFor) {
    // Constructed but never sent a start request, unlike the started app of the other tests. If
    // the client waited for a reply, this test would hang instead of failing.
    AudioCore::ADSP::OpusDecoder::OpusDecoder app(Core::System::GetInstance());
    HardwareOpus hardware(Core::System::GetInstance(), app);
    LogCapture::Take();
    std::vector<uint8_t> work(0x10000);
    EXPECT_EQ(hardware.GetWorkBufferSize(2), 0u);
    EXPECT_EQ(hardware.GetWorkBufferSizeForMultiStream(1, 1), 0u);
    EXPECT_EQ(hardware.InitializeDecodeObject(48000, 2, work.data(), work.size()),
              AudioCore::OpusDecoder::ResultDspMessageMismatch);
    const auto lines = LogCapture::Take();
    // 42 is the reply an initialise request gets from a running app. The line is searched for
    // among all captured lines because the size queries before it may log as well.
    EXPECT_NE(std::find(lines.begin(), lines.end(), "Error: OpusDecoder returned invalid message. Expected 42 got 0"),
              lines.end());
}

// Requests written straight into the shared record, as the client would,
// for the parameters the client never sends.
class OpusAppRecord : public ::testing::Test {
protected:
    // Points the app at the fixture's own record, so a test can fill in the request fields and
    // read the results directly.
    void SetUp() override { started.app.SetSharedMemory(record); }
    // Fill host_send_data before calling: the app reads it once the code is sent. The return value
    // is just the reply code; results are left in dsp_return_data.
    uint32_t Request(uint32_t code) {
        started.app.Send(Direction::Dsp, code);
        return started.app.Receive(Direction::Host);
    }
    opus_test::StartedApp started;
    SharedMemory record{};
};

TEST_F(OpusAppRecord, DecodeChecksTheFinalRangeAndResetsOnRequest) {
    std::vector<uint8_t> work(OpusDecodeObject::GetWorkBufferSize(2));
    record.host_send_data = {reinterpret_cast<u64>(work.data()), work.size(), 48000, 2};
    ASSERT_EQ(Request(InitializeDecodeObjectRequest), 42u);
    ASSERT_EQ(record.dsp_return_data[0], 0u);

    auto packet = opus_test::EncodePacket(2, 960);
    std::vector<int16_t> pcm(960 * 2);
    auto decode = [&](uint64_t expected_range, bool reset) {
        // Cleared so that a result left by the previous decode cannot pass for this one's.
        record.dsp_return_data = {};
        // In order: work buffer, packet and its size, output and its room in frames, expected
        // final range, reset flag. 960 frames stand for the 1920 samples of pcm.
        record.host_send_data = {reinterpret_cast<u64>(work.data()), reinterpret_cast<u64>(packet.data()),
                                 packet.size(), reinterpret_cast<u64>(pcm.data()), 960, expected_range, reset};
        EXPECT_EQ(Request(DecodeInterleavedRequest), 44u);
        // The slot is unsigned while libopus errors are negative, so it is read back as signed:
        // OPUS_INVALID_PACKET is -4.
        return static_cast<s64>(record.dsp_return_data[0]);
    };
    EXPECT_EQ(decode(0, false), 0);
    EXPECT_EQ(record.dsp_return_data[1], 960u);
    uint32_t range = 0;
    std::memcpy(&range, work.data() + 16, 4);
    // The first decode passed an expected range of 0 and succeeded although the real range is not
    // 0, so 0 means that no check is made.
    EXPECT_NE(range, 0u);

    // A mismatching range is an invalid packet, with the samples reported.
    EXPECT_EQ(decode(range ^ 1, false), OPUS_INVALID_PACKET);
    EXPECT_EQ(record.dsp_return_data[1], 960u);

    // A reset decode starts from a fresh state: it equals a fresh decoder's.
    EXPECT_EQ(decode(0, true), 0);
    int error = 0;
    ::OpusDecoder* fresh = opus_decoder_create(48000, 2, &error);
    std::vector<int16_t> expected(960 * 2);
    ASSERT_EQ(opus_decode(fresh, packet.data(), static_cast<opus_int32>(packet.size()), expected.data(), 960, 0),
              960);
    opus_decoder_destroy(fresh);
    EXPECT_EQ(pcm, expected);
}

TEST_F(OpusAppRecord, UnknownRequestsGetNoReply) {
    LogCapture::Take();
    started.app.Send(Direction::Dsp, 99);
    // If the unknown request had been answered, that answer would be received here in place of 45.
    EXPECT_EQ(Request(MapMemoryRequest), 45u); // the next request's reply
    const auto lines = LogCapture::Take();
    EXPECT_NE(std::find(lines.begin(), lines.end(), "Error: Invalid OpusDecoder command 99"), lines.end());
}

} // namespace
