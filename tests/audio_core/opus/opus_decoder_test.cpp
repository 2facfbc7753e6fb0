// One guest decoder and the size queries: the output-area terms, the
// parameter checks, packet parsing, and the guards on the work buffer, the
// output area and the game's output buffer.
#include <gtest/gtest.h>

#include <cstring>
#include <sys/mman.h>
#include <unistd.h>

#include <opus.h>

#include "audio_core/errors.h"
#include "audio_core/opus/decoder.h"
#include "audio_core/opus/decoder_manager.h"
#include "core/core.h"
#include "opus_packets.h"

namespace {

using namespace AudioCore::OpusDecoder;
using Decoder = AudioCore::OpusDecoder::OpusDecoder;

OpusParametersEx Params(u32 rate, u32 channels, bool large = false) {
    OpusParametersEx parameters{};
    parameters.sample_rate = rate;
    parameters.channel_count = channels;
    parameters.use_large_frame_size = large;
    return parameters;
}

OpusMultiStreamParametersEx MultiParams(u32 rate, u32 channels, u32 total, u32 stereo) {
    OpusMultiStreamParametersEx parameters{};
    parameters.sample_rate = rate;
    parameters.channel_count = channels;
    parameters.total_stream_count = total;
    parameters.stereo_stream_count = stereo;
    // Output channel i takes decoded channel i. Four streams with two stereo decode to 4 + 2 = 6
    // channels, so for six output channels the entries 0 to 5 all name one that exists.
    for (u32 i = 0; i < 256; ++i) parameters.mappings[i] = static_cast<u8>(i);
    return parameters;
}

// Bytes that end right before a PROT_NONE page: a write past them faults.
class GuardedBuffer {
public:
    explicit GuardedBuffer(size_t size) : size_(size) {
        const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
        // Rounds the size up to whole pages and adds one for the guard. With 4096-byte pages, 3840
        // bytes give 4096 + 4096 = 8192.
        pages_ = (size + page - 1) / page * page + page;
        base_ = static_cast<uint8_t*>(mmap(nullptr, pages_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
        mprotect(base_ + pages_ - page, page, PROT_NONE);
        // Untouched compares against this fill, so it holds only until the first successful decode
        // into the buffer.
        std::memset(data(), 0x5A, size_);
    }
    ~GuardedBuffer() { munmap(base_, pages_); }
    // Counts back from the guard page, so the last byte touches it whatever the size: 3840 bytes
    // in 8192 start at offset 256 and end at 4096. Only overruns fault; bytes before the start are
    // ordinary memory.
    uint8_t* data() { return base_ + pages_ - static_cast<size_t>(sysconf(_SC_PAGESIZE)) - size_; }
    std::span<uint8_t> span() { return {data(), size_}; }
    bool Untouched() {
        for (size_t i = 0; i < size_; ++i) {
            if (data()[i] != 0x5A) return false;
        }
        return true;
    }

private:
    size_t size_, pages_;
    uint8_t* base_;
};

class OpusDecoderTest : public ::testing::Test {
protected:
    OpusDecoderTest() : hardware(Core::System::GetInstance(), started.app), manager(Core::System::GetInstance(), hardware) {}

    // Also expects the query to succeed, so it is for valid parameters only.
    u32 Size(const OpusParametersEx& parameters) {
        u32 size = 0;
        EXPECT_EQ(manager.GetWorkBufferSizeEx(parameters, size), 0u);
        return size;
    }
    // Returns the decoder even when a refusal was expected, in which case the caller just drops
    // it. No work memory is passed, only its size.
    std::unique_ptr<Decoder> Open(const OpusParametersEx& parameters, u64 size, u32 expected = 0) {
        auto decoder = std::make_unique<Decoder>(Core::System::GetInstance(), hardware);
        EXPECT_EQ(decoder->Initialize(parameters, nullptr, size), expected);
        return decoder;
    }

    // The order matters: the client refers to the started app and the manager to the client, so
    // each is built after, and destroyed before, what it uses.
    opus_test::StartedApp started;
    HardwareOpus hardware;
    OpusDecoderManager manager;
};

TEST_F(OpusDecoderTest, SizeQueriesAddTheAreasToTheState) {
    const u32 mono = hardware.GetWorkBufferSize(1);
    const u32 stereo = hardware.GetWorkBufferSize(2);
    // The output-area terms: 320, 512, 3840 and 11520.
    EXPECT_EQ(Size(Params(8000, 1)), mono + 320 + 1536);
    EXPECT_EQ(Size(Params(12000, 1)), mono + 512 + 1536);
    EXPECT_EQ(Size(Params(48000, 2)), stereo + 3840 + 1536);
    EXPECT_EQ(Size(Params(48000, 2, true)), stereo + 11520 + 1536);
    u32 plain = 0;
    EXPECT_EQ(manager.GetWorkBufferSize(OpusParameters{48000, 2}, plain), 0u);
    EXPECT_EQ(plain, stereo + 3840 + 1536);

    struct Refused {
        u32 rate, channels, result;
    };
    for (const Refused& c : {Refused{48000, 3, ResultInvalidChannelCount}, Refused{48000, 0, ResultInvalidChannelCount},
                             Refused{44100, 2, ResultInvalidSampleRate}, Refused{96000, 1, ResultInvalidSampleRate}}) {
        // An arbitrary start value: a refused query must leave the caller's size as it was.
        u32 size = 77;
        EXPECT_EQ(manager.GetWorkBufferSizeEx(Params(c.rate, c.channels), size), c.result) << c.rate << " " << c.channels;
        EXPECT_EQ(size, 77u);
    }

    u32 size = 77;
    // Bad stream counts are reported with the sample rate's error code. Here there are more stereo
    // streams than streams; two lines below, 2 streams with 1 stereo decode to 3 channels, more
    // than the 2 asked for.
    EXPECT_EQ(manager.GetWorkBufferSizeForMultiStreamEx(MultiParams(48000, 2, 1, 2), size), ResultInvalidSampleRate);
    EXPECT_EQ(manager.GetWorkBufferSizeForMultiStreamEx(MultiParams(48000, 256, 1, 0), size), ResultInvalidChannelCount);
    EXPECT_EQ(manager.GetWorkBufferSizeForMultiStreamEx(MultiParams(48000, 2, 2, 1), size), ResultInvalidSampleRate);
    EXPECT_EQ(size, 77u);
    EXPECT_EQ(manager.GetWorkBufferSizeForMultiStreamEx(MultiParams(48000, 6, 4, 2), size), 0u);
    // 11520 is 20 ms for six channels: 960 frames * 6 * 2 bytes.
    EXPECT_EQ(size, hardware.GetWorkBufferSizeForMultiStream(4, 2) + 6016 + 11520);
}

TEST_F(OpusDecoderTest, PacketsAreParsedAndDecoded) {
    const auto parameters = Params(48000, 2);
    auto decoder = Open(parameters, Size(parameters));
    // Takes the requests that opening the decoder caused off the record, so the check at the end
    // sees only those of this test's calls.
    started.Requests();
    std::vector<uint8_t> output(960 * 4, 0);
    u32 consumed = 0, samples = 0;
    u64 time = 0;

    // 8 bytes or fewer; a payload larger than the input area or the data.
    EXPECT_EQ(decoder->DecodeInterleaved(&consumed, &time, &samples, std::vector<uint8_t>(8), output, false),
              ResultInputDataTooSmall);
    std::vector<uint8_t> big = opus_test::GuestInput(std::vector<uint8_t>(1537, 0));
    EXPECT_EQ(decoder->DecodeInterleaved(&consumed, &time, &samples, big, output, false), ResultBufferTooSmall);
    auto packet = opus_test::EncodePacket(2, 960);
    auto input = opus_test::GuestInput(packet);
    // The header still states the full payload size, but the last byte of it is absent.
    EXPECT_EQ(decoder->DecodeInterleaved(&consumed, &time, &samples, std::span(input).first(input.size() - 1), output,
                                         false),
              ResultBufferTooSmall);
    // None of the three refusals reported any input as consumed.
    EXPECT_EQ(consumed, 0u);

    input.resize(input.size() + 5, 0xEE); // trailing bytes are not consumed
    ASSERT_EQ(decoder->DecodeInterleaved(&consumed, &time, &samples, input, output, false), 0u);
    // The header's 8 bytes count as consumed, the 5 extra bytes do not.
    EXPECT_EQ(consumed, packet.size() + 8);
    EXPECT_EQ(samples, 960u);
    int error = 0;
    ::OpusDecoder* reference = opus_decoder_create(48000, 2, &error);
    std::vector<int16_t> expected(960 * 2);
    EXPECT_EQ(opus_decode(reference, packet.data(), static_cast<opus_int32>(packet.size()), expected.data(), 960, 0), 960);
    opus_decoder_destroy(reference);
    EXPECT_EQ(std::memcmp(output.data(), expected.data(), output.size()), 0);

    // An initialised decoder never maps: decodes and SetContext send no
    // MapMemory.
    EXPECT_EQ(decoder->SetContext({}), 0u);
    // A single decode request for four decode calls: the three bad inputs were refused before
    // anything was sent to the app.
    EXPECT_EQ(started.Requests(), (std::vector<uint32_t>{24}));
}

TEST_F(OpusDecoderTest, APacketThatFillsTheInputAreaIsDecoded) {
    const auto parameters = Params(48000, 2);
    auto decoder = Open(parameters, Size(parameters));
    // libopus pads a packet to a length without changing what it decodes to.
    const auto packet = opus_test::EncodePacket(2, 960);
    const auto padded = [&](size_t length) {
        std::vector<uint8_t> bytes(packet);
        // The packet is padded in place, so the buffer has to have its final length first. The
        // guest header is added afterwards and so states the padded size.
        bytes.resize(length);
        EXPECT_EQ(
            opus_packet_pad(bytes.data(), static_cast<opus_int32>(packet.size()), static_cast<opus_int32>(length)),
            OPUS_OK);
        return opus_test::GuestInput(bytes);
    };
    std::vector<int16_t> expected(960 * 2);
    int error = 0;
    ::OpusDecoder* reference = opus_decoder_create(48000, 2, &error);
    // Decoded from the unpadded packet by a new decoder, so it matches only the first decode of
    // the decoder under test.
    EXPECT_EQ(opus_decode(reference, packet.data(), static_cast<opus_int32>(packet.size()), expected.data(), 960, 0), 960);
    opus_decoder_destroy(reference);

    struct Case {
        const char* what;
        size_t payload;
        size_t cut; // bytes missing from the end of the input
        u32 result;
    };
    // The accepted case has to come first, while the decoder has no history. The short input still
    // states the full payload in its header but holds 1543 bytes instead of 1544.
    for (const Case& c : {Case{"the whole area", kInputAreaBytes, 0, 0},
                          Case{"one byte past it", kInputAreaBytes + 1, 0, ResultBufferTooSmall},
                          Case{"the whole area, input a byte short", kInputAreaBytes, 1, ResultBufferTooSmall}}) {
        SCOPED_TRACE(c.what);
        auto input = padded(c.payload);
        input.resize(input.size() - c.cut);
        GuardedBuffer output(960 * 4);
        u32 consumed = 0, samples = 0;
        u64 time = 0;
        ASSERT_EQ(decoder->DecodeInterleaved(&consumed, &time, &samples, input, output.span(), false), c.result);
        if (c.result == 0) {
            EXPECT_EQ(consumed, input.size());
            EXPECT_EQ(samples, 960u);
            EXPECT_EQ(std::memcmp(output.data(), expected.data(), 960 * 4), 0);
        } else {
            // A refused packet must not write even part of its samples.
            EXPECT_TRUE(output.Untouched());
        }
    }
}

TEST_F(OpusDecoderTest, DecodedSamplesStayInsideTheAreaAndTheGameBuffer) {
    const auto parameters = Params(48000, 2);
    auto decoder = Open(parameters, Size(parameters));
    u32 consumed = 0, samples = 0;
    u64 time = 0;
    // A 60 ms packet does not fit the 20 ms area.
    GuardedBuffer output(2880 * 4);
    auto long_input = opus_test::GuestInput(opus_test::EncodePacket(2, 2880));
    EXPECT_EQ(decoder->DecodeInterleaved(&consumed, &time, &samples, long_input, output.span(), false),
              ResultBufferTooSmall);
    EXPECT_TRUE(output.Untouched());
    EXPECT_EQ(samples, 0u);

    // 20 ms fit the area; the game's buffer one byte short gets nothing.
    auto input = opus_test::GuestInput(opus_test::EncodePacket(2, 960));
    // One byte under the 3840 needed. The samples are not cut to fit: the whole decode is refused.
    GuardedBuffer short_output(960 * 4 - 1);
    EXPECT_EQ(decoder->DecodeInterleaved(&consumed, &time, &samples, input, short_output.span(), false),
              ResultBufferTooSmall);
    EXPECT_TRUE(short_output.Untouched());
    // Exactly enough, with the guard page right behind it, so a copy of even one byte too many
    // would fault.
    GuardedBuffer exact(960 * 4);
    EXPECT_EQ(decoder->DecodeInterleaved(&consumed, &time, &samples, input, exact.span(), false), 0u);
    EXPECT_EQ(samples, 960u);

    // Large frames: the 60 ms packet fits.
    const auto large = Params(48000, 2, true);
    // The same packet and the same buffer as in the refused case; only the decoder's output area
    // has grown, from 3840 to 11520 bytes.
    auto large_decoder = Open(large, Size(large));
    EXPECT_EQ(large_decoder->DecodeInterleaved(&consumed, &time, &samples, long_input, output.span(), false), 0u);
    EXPECT_EQ(samples, 2880u);
}

TEST_F(OpusDecoderTest, InitializeRefusesWhatCannotBePlaced) {
    const auto parameters = Params(48000, 2);
    // State, input area and output area. The calls below try one byte less and then exactly this,
    // which pins the limit from both sides.
    const u64 needed = hardware.GetWorkBufferSize(2) + 1536 + 3840;
    Open(parameters, 100, ResultBufferTooSmall);
    Open(parameters, needed - 1, ResultBufferTooSmall);
    Open(parameters, needed, 0);
    // The size is that of valid parameters, so the rate or the channel count alone decides these
    // refusals.
    Open(Params(96000, 2), Size(parameters), ResultInvalidSampleRate);
    Open(Params(48000, 3), Size(parameters), ResultInvalidChannelCount);
    Open(Params(0, 1), Size(parameters), ResultInvalidSampleRate);

    // Uses a new decoder for each call, so no case depends on an earlier one.
    auto multi = [&](const OpusMultiStreamParametersEx& p, u64 size, u32 expected) {
        Decoder decoder(Core::System::GetInstance(), hardware);
        EXPECT_EQ(decoder.Initialize(p, nullptr, size), expected) << p.channel_count;
    };
    // The size is generous, so the channel count is what gets refused. The next call shows that
    // 255 channels, each a mono stream, are still accepted.
    multi(MultiParams(48000, 300, 1, 0), 1 << 20, ResultInvalidChannelCount);
    multi(MultiParams(48000, 255, 255, 0), 16 << 20, 0);
    multi(MultiParams(48000, 2, 1, 1), 100, ResultBufferTooSmall);
    multi(MultiParams(48000, 2, 1, 1), 1 << 16, 0);
    // The query's size places; the least that does has the output area
    // aligned to 16 bytes instead of the query's 64 (12000 Hz, 3 channels:
    // 1440 bytes, 32 fewer), and one byte less fails.
    struct Least {
        OpusMultiStreamParametersEx parameters;
        // How far the smallest size that works lies below the query. 48000 Hz areas such as 3840
        // and 11520 are multiples of 64 already, which leaves 0. At 12000 Hz, 240 frames * 3 * 2
        // bytes are 1440, which the query rounds up to 1472.
        u32 below_query;
    };
    for (const Least& c : {Least{MultiParams(48000, 2, 1, 1), 0}, Least{MultiParams(48000, 6, 4, 2), 0},
                           Least{MultiParams(12000, 3, 3, 0), 32}}) {
        u32 query = 0;
        ASSERT_EQ(manager.GetWorkBufferSizeForMultiStreamEx(c.parameters, query), 0u);
        multi(c.parameters, query, 0);
        multi(c.parameters, query - c.below_query, 0);
        multi(c.parameters, query - c.below_query - 1, ResultBufferTooSmall);
    }
}

TEST_F(OpusDecoderTest, ADecodeOfTheOtherKindLeavesTheStateAlone) {
    const auto parameters = Params(48000, 2);
    auto single = Open(parameters, Size(parameters));
    auto first = opus_test::GuestInput(opus_test::EncodePacket(2, 960));
    auto second = opus_test::GuestInput(opus_test::EncodePacket(2, 960, 960));
    std::vector<uint8_t> output(960 * 4), expected(960 * 4);
    u32 consumed = 0, samples = 0;
    u64 time = 0;
    ASSERT_EQ(single->DecodeInterleaved(&consumed, &time, &samples, first, output, false), 0u);
    // The decoder holds a single-stream state, so the multistream call is refused; the same packet
    // must then still decode in the right call.
    EXPECT_EQ(single->DecodeInterleavedForMultiStream(&consumed, &time, &samples, second, output, false),
              ResultLibOpusInvalidState);
    ASSERT_EQ(single->DecodeInterleaved(&consumed, &time, &samples, second, output, false), 0u);

    // Sees the same two packets without the refused call between them. What a packet decodes to
    // depends on the history, so equal output for the second one shows that the refusal left the
    // state alone.
    auto reference = Open(parameters, Size(parameters));
    ASSERT_EQ(reference->DecodeInterleaved(&consumed, &time, &samples, first, expected, false), 0u);
    ASSERT_EQ(reference->DecodeInterleaved(&consumed, &time, &samples, second, expected, false), 0u);
    EXPECT_EQ(output, expected);

    // The same the other way round. A multistream packet of one stream has the layout of a plain
    // packet, so the same input serves both calls.
    Decoder multi(Core::System::GetInstance(), hardware);
    u32 size = 0;
    ASSERT_EQ(manager.GetWorkBufferSizeForMultiStreamEx(MultiParams(48000, 2, 1, 1), size), 0u);
    ASSERT_EQ(multi.Initialize(MultiParams(48000, 2, 1, 1), nullptr, size), 0u);
    EXPECT_EQ(multi.DecodeInterleaved(&consumed, &time, &samples, first, output, false), ResultLibOpusInvalidState);
    EXPECT_EQ(multi.DecodeInterleavedForMultiStream(&consumed, &time, &samples, first, output, false), 0u);
}

} // namespace
