// "hwopus" and its sessions "hwopus:IHardwareOpusDecoder" as the game
// reaches them: the parameter and transfer-memory guards, the raw layouts
// of the decode commands, the multistream record's conversion, and decoded
// files compared with opusdec.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "../common/service_calls.h"
#include "audio_core/opus/parameters.h"
#include "kernel/kernel.h"
#include "memory/memory.h"
#include "opus_oracle.h"

namespace {

using services_test::Bytes;
using services_test::OutAt;
using AudioCore::OpusDecoder::OpusMultiStreamParameters;
using AudioCore::OpusDecoder::OpusMultiStreamParametersEx;

std::vector<uint8_t> Concat(std::vector<uint8_t> a, const std::vector<uint8_t>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

std::vector<uint8_t> RecordBytes(const void* record, size_t size) {
    const auto* bytes = static_cast<const uint8_t*>(record);
    return {bytes, bytes + size};
}

// The decode helpers share two guest buffers that are reserved on first use and then kept. Samples
// therefore sees what the latest Decode left behind, whichever decoder ran it, and a test has to
// copy samples out before its next Decode.
class HwopusServiceTest : public services_test::BenchTest {
protected:
    // A transfer memory of size bytes in the arena, as copy handle.
    uint32_t TransferMemory(uint64_t size) {
        // No command creates the transfer memory here. The object is filled in by hand over a
        // reserved range and put in the handle table, and the handle it gets there is what a
        // request carries.
        auto memory = std::make_shared<rt::KTransferMemory>("hwopus test");
        memory->address = bench->Reserve(size);
        memory->size = size;
        return rt::g_handles.Add(memory);
    }
    // Asks the manager how large a work buffer a decoder needs. Commands 1, 3 and 7 are used for
    // this, and the reply's first 32-bit word is the size. A buffer of size 0 counts as none, so
    // the request then carries just the payload.
    uint32_t SizeFor(uint32_t command, const std::vector<uint8_t>& payload, rt::IpcBuffer in = {}) {
        auto manager = rt::MakeService("hwopus");
        rt::IpcContext context = rt::bench::MakeContext(command, payload);
        if (in.size != 0) context.a = {in};
        manager->Handle(context);
        EXPECT_EQ(context.result, 0u);
        return OutAt<uint32_t>(context, 0);
    }
    // Opens a decoder: command with payload, the record in input buffer 0
    // when given, over a transfer memory of tmem_size bytes.
    std::shared_ptr<rt::Service> Open(uint32_t command, const std::vector<uint8_t>& payload, uint64_t tmem_size,
                                      rt::IpcBuffer in = {}, uint32_t* result = nullptr) {
        auto manager = rt::MakeService("hwopus");
        rt::IpcContext context = rt::bench::MakeContext(command, payload);
        if (in.size != 0) context.a = {in};
        // Attached on every call, even for sizes that are expected to be refused. A request
        // without a transfer memory has to be built by hand.
        context.copy_handles = {TransferMemory(tmem_size)};
        manager->Handle(context);
        if (result) *result = context.result;
        return context.out_objects.empty() ? nullptr : context.out_objects[0];
    }
    // Command 1 takes rate and channel count (8 bytes) and gives the size. Command 0 takes the
    // same 8 bytes followed by that size (12 bytes), over a transfer memory exactly as large.
    std::shared_ptr<rt::Service> OpenStereo() {
        const auto parameters = Concat(Bytes(uint32_t{48000}), Bytes(uint32_t{2}));
        const uint32_t size = SizeFor(1, parameters);
        return Open(0, Concat(parameters, Bytes(size)), size);
    }
    // One decode command on the framed packet; the context with its reply.
    rt::IpcContext Decode(rt::Service& decoder, uint32_t command, const std::vector<uint8_t>& input,
                          std::vector<uint8_t> payload = {}, uint64_t out_size = 5760 * 12) {
        if (input_address == 0) input_address = bench->Reserve(0x2000);
        // 5760 frames are 120 ms at 48 kHz, the longest an Opus packet can last. With 12 bytes per
        // frame (six channels of 16 bits) any packet of these tests has room.
        if (output_address == 0) output_address = bench->Reserve(5760 * 12);
        rt::g_mem.Write(input_address, input.data(), input.size());
        rt::IpcContext context = rt::bench::MakeContext(command, std::move(payload));
        context.a = {{input_address, input.size()}};
        context.b = {{output_address, out_size}};
        decoder.Handle(context);
        return context;
    }
    // Copies frames * channels 16-bit values from the start of the shared output buffer: 960
    // stereo frames are 3840 bytes. The copy stays valid when a later Decode overwrites the
    // buffer.
    std::vector<int16_t> Samples(uint32_t frames, uint32_t channels) {
        const auto bytes = bench->Read(output_address, uint64_t{frames} * channels * 2);
        std::vector<int16_t> samples(bytes.size() / 2);
        std::memcpy(samples.data(), bytes.data(), bytes.size());
        return samples;
    }
    uint64_t input_address = 0;
    uint64_t output_address = 0;
};

TEST_F(HwopusServiceTest, ParameterBufferMustHoldTheWholeRecord) {
    const std::vector<uint8_t> record(280, 0);
    for (uint32_t command : {2u, 3u}) {
        // Buffer size and expected message belong together, since the message prints the size in
        // hex: 271 is 0x10f, and 279 for the Ex record below is 0x117.
        const rt::IpcBuffer short_record{bench->Put(std::span(record.data(), 271)), 271};
        // The statement runs in a child process that must end with code 70, so the test itself
        // lives on to try the next command.
        EXPECT_EXIT(Open(command, Bytes(uint32_t{0x10000}), 0x10000, short_record), ::testing::ExitedWithCode(70),
                    "hwopus: parameter buffer too small \\(0x10f\\)");
    }
    const rt::IpcBuffer short_ex{bench->Put(std::span(record.data(), 279)), 279};
    EXPECT_EXIT(SizeFor(7, {}, short_ex), ::testing::ExitedWithCode(70),
                "hwopus: parameter buffer too small \\(0x117\\)");
    // A larger buffer is no error.
    OpusMultiStreamParameters parameters{48000, 2, 1, 1, {0, 1}};
    auto bytes = RecordBytes(&parameters, sizeof(parameters));
    bytes.resize(300, 0);
    // SizeFor itself checks that the result is 0; this adds that a real size came back.
    EXPECT_NE(SizeFor(3, {}, {bench->Put(bytes), 300}), 0u);
}

TEST_F(HwopusServiceTest, TransferMemoryMustHoldTheWorkBuffer) {
    const auto parameters = Concat(Bytes(uint32_t{48000}), Bytes(uint32_t{2}));
    const uint32_t size = SizeFor(1, parameters);
    // The claimed size is one byte more than the transfer memory holds, the smallest mismatch that
    // has to stop.
    EXPECT_EXIT(Open(0, Concat(parameters, Bytes(size + 1)), size), ::testing::ExitedWithCode(70),
                "hwopus: bad transfer memory");
    // Open can't be used here because it attaches a transfer memory. With no copy handle at all,
    // the stop and its message are the same as for one that is too small.
    EXPECT_EXIT(
        {
            auto manager = rt::MakeService("hwopus");
            rt::IpcContext context = rt::bench::MakeContext(0, Concat(parameters, Bytes(size)));
            manager->Handle(context);
        },
        ::testing::ExitedWithCode(70), "hwopus: bad transfer memory");
    // A smaller size argument: the decoder gets the whole transfer memory.
    uint32_t result = 1;
    // result starts at 1, so the 0 checked next must have been written by this call.
    EXPECT_NE(Open(0, Concat(parameters, Bytes(uint32_t{16})), size, {}, &result), nullptr);
    EXPECT_EQ(result, 0u);
    // An open the decoder refuses returns its result and no session.
    EXPECT_EQ(Open(0, Concat(parameters, Bytes(uint32_t{100})), 100, {}, &result), nullptr);
    // Claim and transfer memory are both 100 bytes, so the size guard has nothing to stop. The
    // refusal comes back as a result code and the process goes on.
    EXPECT_EQ(result, 0x66Fu);
}

TEST_F(HwopusServiceTest, DecodeCommandsReadAndWriteTheirRawFields) {
    auto decoder = OpenStereo();
    ASSERT_NE(decoder, nullptr);
    // The second packet's sines begin at sample 960, where the first packet's end, so the two form
    // a continuous signal although a new encoder makes each of them.
    const auto first = opus_oracle::Frame(opus_oracle::EncodeStereo(960, 0));
    const auto second = opus_oracle::Frame(opus_oracle::EncodeStereo(960, 960));

    // Old: 8 bytes out. WithPerfOld: no reset byte read, 16 bytes out.
    rt::IpcContext old = Decode(*decoder, 0, first);
    EXPECT_EQ(old.result, 0u);
    EXPECT_EQ(old.out.size(), 8u);
    // The reply starts with the bytes consumed, which include the 8-byte header, followed by the
    // frames decoded per channel.
    EXPECT_EQ(OutAt<uint32_t>(old, 0), first.size());
    EXPECT_EQ(OutAt<uint32_t>(old, 4), 960u);
    // The payload does hold a byte, 1, that would ask for a reset if it were read. That in_pos
    // stays 0 shows that command 4 leaves it alone.
    rt::IpcContext perf = Decode(*decoder, 4, second, {1});
    EXPECT_EQ(perf.result, 0u);
    EXPECT_EQ(perf.in_pos, 0u);
    EXPECT_EQ(perf.out.size(), 16u);
    // Taken now because the next Decode, though on another decoder, writes to the same guest
    // buffer.
    const auto continued = Samples(960, 2);

    // DecodeInterleaved with 1 resets first: the second packet then decodes
    // as a fresh decoder's first; with 0 it continues.
    auto fresh = OpenStereo();
    Decode(*fresh, 8, second, {0});
    const auto from_fresh = Samples(960, 2);
    rt::IpcContext reset = Decode(*decoder, 8, second, {1});
    EXPECT_EQ(reset.in_pos, 1u);
    EXPECT_EQ(reset.out.size(), 16u);
    EXPECT_EQ(Samples(960, 2), from_fresh);
    // Guards the comparison above: if earlier packets had no influence on the samples, a reset
    // that does nothing would pass as well.
    EXPECT_NE(from_fresh, continued);

    // Failures still write the fields, as zeros.
    rt::IpcContext failed = Decode(*decoder, 8, std::vector<uint8_t>(8, 0), {0});
    EXPECT_EQ(failed.result, 0x106Fu);
    EXPECT_EQ(failed.out, std::vector<uint8_t>(16, 0));
    // The other kind of decode on a single-stream decoder.
    EXPECT_EQ(Decode(*decoder, 9, first, {0}).result, 0xC6Fu);
}

TEST_F(HwopusServiceTest, GameBuffersOutsideMappedMemoryStopTheRun) {
    auto decoder = OpenStereo();
    ASSERT_NE(decoder, nullptr);
    const auto packet = opus_oracle::Frame(opus_oracle::EncodeStereo(960, 0));
    const uint64_t input = bench->Put(packet);
    // Sets the buffers directly, since Decode would replace the input address with its own mapped
    // one. The two calls below have one bad buffer each, so the message must name that one.
    auto run = [&](rt::IpcBuffer in, rt::IpcBuffer out) {
        rt::IpcContext context = rt::bench::MakeContext(8, {0});
        context.a = {in};
        context.b = {out};
        decoder->Handle(context);
    };
    // 1 MiB past the arena's end.
    const uint64_t unmapped = rt::bench::Bench::kArenaAddress + rt::bench::Bench::kArenaSize + 0x100000;
    // 3840 bytes are 960 frames of two 16-bit channels, and appear in the message as 0xf00.
    EXPECT_EXIT(run({input, packet.size()}, {unmapped, 3840}), ::testing::ExitedWithCode(70),
                "IPC b buffer 0 of hwopus:IHardwareOpusDecoder.DecodeInterleaved\\(8\\) at 0x[0-9a-f]+ \\(0xf00 bytes\\) is "
                "not in mapped guest memory");
    EXPECT_EXIT(run({unmapped, packet.size()}, {bench->Reserve(3840), 3840}), ::testing::ExitedWithCode(70),
                "IPC a buffer 0 of hwopus:IHardwareOpusDecoder.DecodeInterleaved\\(8\\) .* is not in mapped guest memory");
}

TEST_F(HwopusServiceTest, MultiStreamMappingMovesFromByte16To24) {
    const auto packet = opus_oracle::Frame(opus_oracle::EncodeStereo(960, 0));
    // Opens a decoder from the plain record, one coupled stream for two channels, with the given
    // channel mapping. Commands 3 and 2 must see the same record, as the size is computed from it.
    auto open_plain = [&](std::array<uint8_t, 2> mapping) {
        OpusMultiStreamParameters parameters{48000, 2, 1, 1, {}};
        parameters.mappings[0] = mapping[0];
        parameters.mappings[1] = mapping[1];
        const rt::IpcBuffer in{bench->Put(RecordBytes(&parameters, sizeof(parameters))), sizeof(parameters)};
        const uint32_t size = SizeFor(3, {}, in);
        return Open(2, Bytes(size), size, in);
    };
    // The Ex record has further fields before its mapping, all zero here. Were the mapping read at
    // byte 16 as in the plain record, it would come out as {0, 0} and both channels would carry
    // the left signal.
    OpusMultiStreamParametersEx ex{48000, 2, 1, 1, false, {}, {}};
    ex.mappings[0] = 1;
    ex.mappings[1] = 0;
    const rt::IpcBuffer ex_in{bench->Put(RecordBytes(&ex, sizeof(ex))), sizeof(ex)};
    const uint32_t ex_size = SizeFor(7, {}, ex_in);
    auto swapped_ex = Open(6, Bytes(ex_size), ex_size, ex_in);
    auto swapped = open_plain({1, 0});
    auto straight = open_plain({0, 1});
    ASSERT_TRUE(swapped_ex && swapped && straight);

    ASSERT_EQ(Decode(*straight, 9, packet, {0}).result, 0u);
    const auto left_right = Samples(960, 2);
    // Command 2 has no reset byte and so gets no payload, while command 9 takes one. Both decode
    // multistream, and the swapped mapping must act the same through either.
    ASSERT_EQ(Decode(*swapped, 2, packet).result, 0u);
    const auto right_left = Samples(960, 2);
    ASSERT_EQ(Decode(*swapped_ex, 9, packet, {0}).result, 0u);
    EXPECT_EQ(Samples(960, 2), right_left);
    // Left is 440 Hz and right 1000 Hz, so a mapping that is ignored can't pass this check.
    for (size_t i = 0; i < 960; ++i) {
        ASSERT_EQ(right_left[2 * i], left_right[2 * i + 1]) << i;
        ASSERT_EQ(right_left[2 * i + 1], left_right[2 * i]) << i;
    }
}

// Files made by sox and opusenc, decoded through the service packet by
// packet and compared with opusdec's output.
class HwopusOracleTest : public HwopusServiceTest {
protected:
    void SetUp() override {
        HwopusServiceTest::SetUp();
        // A skip in the base SetUp returns from that function alone, so it has to be asked for
        // here before going on.
        if (IsSkipped()) return;
        if (!opus_oracle::ToolsPresent()) GTEST_SKIP() << "sox, opusenc or opusdec missing";
        dir = opus_oracle::TempDir();
    }
    void TearDown() override {
        // dir is still empty when SetUp skipped, and then there is nothing to remove.
        if (!dir.empty()) std::filesystem::remove_all(dir);
    }
    // Decodes every packet; the interleaved PCM with the pre-skip removed.
    std::vector<int16_t> DecodeAll(rt::Service& decoder, bool multistream, const opus_oracle::OpusFile& file) {
        std::vector<int16_t> pcm;
        for (const auto& packet : file.packets) {
            // The reset byte is 0 throughout: the decoder must carry its state from packet to
            // packet, as opusdec does.
            rt::IpcContext context = Decode(decoder, multistream ? 9 : 8, packet, {0});
            EXPECT_EQ(context.result, 0u);
            EXPECT_EQ(OutAt<uint32_t>(context, 0), packet.size());
            const auto samples = Samples(OutAt<uint32_t>(context, 4), file.channels);
            pcm.insert(pcm.end(), samples.begin(), samples.end());
        }
        // pre_skip counts frames, so it is multiplied by the channels: 312 stereo frames would be
        // 624 values. opusdec drops them too, and without this the two outputs would be shifted
        // against each other. The minimum keeps the erase inside a shorter pcm.
        pcm.erase(pcm.begin(), pcm.begin() + std::min<size_t>(pcm.size(), size_t{file.pre_skip} * file.channels));
        return pcm;
    }
    std::string dir;
};

TEST_F(HwopusOracleTest, StereoSineMatchesOpusdec) {
    const auto file = opus_oracle::MakeFile(dir, "sine", 2, "sine 1000");
    // Also catches a failed MakeFile, which returns a file with 0 channels.
    ASSERT_EQ(file.channels, 2u);
    auto decoder = OpenStereo();
    ASSERT_NE(decoder, nullptr);
    const auto pcm = DecodeAll(*decoder, false, file);
    const double db = opus_oracle::DifferenceDbfs(pcm, file.reference, 2, {0, 1});
    // -60 dBFS is an RMS difference of about 33 steps of a 16-bit sample. With no frames to
    // compare the value is 0.0, which fails too.
    EXPECT_LT(db, -60.0);
    std::printf("stereo: %zu frames, difference %.1f dBFS\n", pcm.size() / 2, db);
}

TEST_F(HwopusOracleTest, SixChannelsDecodedAsMultiStreamMatchOpusdec) {
    // A different tone per channel, so that a mix-up in the mapping or the order shows as a large
    // difference.
    const auto file = opus_oracle::MakeFile(dir, "six", 6, "sine 300 sine 500 sine 700 sine 900 sine 1100 sine 1300");
    ASSERT_EQ(file.channels, 6u);
    OpusMultiStreamParametersEx parameters{48000, 6, file.streams, file.coupled, false, {}, {}};
    // The stream layout comes from the file's own header, not from constants, because the encoder
    // decides how channels are paired.
    std::copy(file.mapping.begin(), file.mapping.end(), parameters.mappings.begin());
    const rt::IpcBuffer in{bench->Put(RecordBytes(&parameters, sizeof(parameters))), sizeof(parameters)};
    const uint32_t size = SizeFor(7, {}, in);
    auto decoder = Open(6, Bytes(size), size, in);
    ASSERT_NE(decoder, nullptr);
    const auto pcm = DecodeAll(*decoder, true, file);
    // opusdec writes WAV's 5.1 order; the decoder gives Opus' order.
    const double db = opus_oracle::DifferenceDbfs(pcm, file.reference, 6, {0, 2, 1, 5, 3, 4});
    // In the order above, entry 3 is 5: WAV's fourth channel is the LFE, which Opus puts last.
    EXPECT_LT(db, -60.0);
    std::printf("six channels: %zu frames, difference %.1f dBFS\n", pcm.size() / 6, db);
}

} // namespace
