// The H.264 and VP8 header composers: bit writer cases, parameter sets
// read back by ffmpeg's header trace, VP8 tags against libvpx's frames,
// and the whole path: a video decoder started on host1x runs command words
// from guest memory and its frame queue holds ffmpeg's pictures.
#include <algorithm>
#include <chrono>
#include <cstring>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "decoder_world.h"
#include "common/settings.h"
#include "log_capture.h"
#include "test_streams.h"
#include "video_core/host1x/frame_queue.h"
#include "video_core/host1x/h264.h"
#include "video_core/host1x/nvdec.h"
#include "video_core/host1x/vic.h"
#include "video_core/host1x/vp8.h"
#include "video_core/host1x/vp9_types.h"

namespace ComposerTest {

using namespace CdmaFixture;
using namespace DecoderWorldFixture;
using Tegra::Decoders::ComposeH264ParameterSets;
using Tegra::Decoders::H264BitWriter;
using Tegra::Decoders::H264PictureInfo;
using Tegra::Decoders::Vp8PictureInfo;
using TestStreams::Kind;

// Builds picture information by writing values at fixed byte offsets, composes H.264 or VP8
// headers from it, and compares the result with bit strings, expected bytes, ffmpeg's header trace
// or the source frames themselves. The device tests pair such blocks with frame data, let a
// DecoderWorld run them, and compare the queued pictures with the stream's by MD5. The emulation
// setting is global, so each device test sets it before building its world, and the tests that
// turn it off set it back to Cpu at their end.
std::string Bits(const std::vector<u8>& bytes) {
    std::string bits;
    for (const u8 byte : bytes) {
        for (int bit = 7; bit >= 0; --bit) bits += ((byte >> bit) & 1) ? '1' : '0';
    }
    return bits;
}

// The type decides how many bytes are written, which is why callers with literals name it. Offset
// plus size must stay inside the block.
template <typename T>
void Put(H264PictureInfo& info, std::size_t offset, T value) {
    std::memcpy(info.bytes.data() + offset, &value, sizeof(value));
}

// Replaces one field of the 64-bit word at 0xB0 and keeps the other bits. The mask also trims the
// sign extension of negative values: -3 in 6 bits at bit 16 is stored as 0x3D0000 under the mask
// 0x3F0000. The count must stay below 64, or the shift is undefined.
void PutBits(H264PictureInfo& info, u32 first, u32 count, s64 value) {
    u64 word = info.U64(0xB0);
    const u64 mask = ((u64{1} << count) - 1) << first;
    word = (word & ~mask) | ((static_cast<u64>(value) << first) & mask);
    Put(info, 0xB0, word);
}

TEST(H264BitWriter, ExpGolombCodesAndScalingLists) {
    struct Case {
        const char* name;
        void (*write)(H264BitWriter&);
        const char* bits;
    };
    // Exp-Golomb writes the code number plus one, preceded by as many zeros as it has bits after
    // the first. So ue(4) is 5, 101 with two zeros. Signed values map to code numbers first: 3 to
    // 5, -3 to 6 and -64 to 128, which gives 129 with seven zeros. End adds a 1 bit and fills the
    // byte with zeros, turning 00 into 00100000.
    const std::vector<Case> cases{
        {"ue(0)", [](H264BitWriter& w) { w.WriteUe(0); }, "1"},
        {"ue(4)", [](H264BitWriter& w) { w.WriteUe(4); }, "00101"},
        {"se(-3)", [](H264BitWriter& w) { w.WriteSe(-3); }, "00111"},
        {"se(3)", [](H264BitWriter& w) { w.WriteSe(3); }, "00110"},
        {"se(-64)", [](H264BitWriter& w) { w.WriteSe(-64); }, "000000010000001"},
        {"u(3) then u(0)", [](H264BitWriter& w) { w.WriteU(5, 3); w.WriteU(1, 0); }, "101"},
        {"end", [](H264BitWriter& w) { w.WriteU(0, 2); w.End(); }, "00100000"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        H264BitWriter writer;
        c.write(writer);
        // Has to be read before Flush, which pads the last byte. For ue(4) 5 bits are pending, so
        // 3 padding bits are cut off before the comparison; with none pending nothing is cut.
        const s32 pending = 8 - writer.GetFreeBufferBits();
        writer.Flush();
        const std::string bits = Bits(writer.GetByteArray());
        EXPECT_EQ(bits.substr(0, bits.size() - (pending == 0 ? 0 : 8 - pending)), c.bits);
    }

    // A flat list of 16s: delta 8 (se(8) = 000010000), then fifteen 0s
    // (se(0) = 1).
    const std::vector<u8> flat(16, 16);
    H264BitWriter flat_writer;
    flat_writer.WriteScalingList(flat, 0, 16);
    flat_writer.Flush();
    EXPECT_EQ(Bits(flat_writer.GetByteArray()).substr(0, 9 + 15), "000010000" + std::string(15, '1'));

    // 200 after the start value 8 is coded as -64 (modulo 256), 8 after 200
    // as +64, then 0s.
    std::vector<u8> jump(16, 8);
    jump[0] = 200;
    jump[1] = 8;
    H264BitWriter jump_writer;
    jump_writer.WriteScalingList(jump, 0, 16);
    jump_writer.Flush();
    // The two jumps take 15 bits each, so the 32 bits compared cover only the first two of the
    // fourteen zero deltas that follow.
    EXPECT_EQ(Bits(jump_writer.GetByteArray()).substr(0, 32), "000000010000001" "000000010000000" "11");
}

// A plain progressive picture for tests to alter: 20 by 15 macroblocks of 16 pixels, which is
// 320x240. A scaling weight of 16 is neutral in H.264, so the fill makes every list flat.
H264PictureInfo BasicInfo() {
    H264PictureInfo info;
    Put<u32>(info, 0x60, 1);  // frame_mbs_only_flag
    Put<u32>(info, 0x64, 20); // pic_width_in_mbs
    Put<u32>(info, 0x68, 15); // frame_height_in_mbs
    PutBits(info, 12, 2, 1);  // chroma_format_idc
    PutBits(info, 14, 2, 2);  // pic_order_cnt_type
    std::fill(info.bytes.begin() + 0x1C0, info.bytes.begin() + 0x2A0, 16);
    return info;
}

// The trace of composed parameter sets, followed by the x264 stream's first
// slice so that ffmpeg reads them as a stream.
std::map<std::string, long> TraceOf(std::vector<u8> bytes, const char* name) {
    // Only NAL units of type 5, the IDR slices, are taken from the stream. Its own parameter sets
    // are left out, so the trace shows the composed ones.
    for (const auto& nal : TestStreams::SplitNalUnits(TestStreams::Get(Kind::H264).units[0])) {
        if (TestStreams::NalUnitType(nal) == 5) bytes.insert(bytes.end(), nal.begin(), nal.end());
    }
    // The name picks the file, so calls with the same name share one path, as the parameter set
    // cases do in turn.
    const std::string path = TestStreams::TempFolder() + "/" + name + ".264";
    TestStreams::WriteFile(path, bytes);
    return TestStreams::TraceHeaders(path);
}

TEST(H264Composer, ParameterSetFieldsAsFfmpegReadsThem) {
    struct Case {
        const char* name;
        u32 l0, l1, frame_mbs_only, height_in_mbs, mb_adaptive;
        std::map<std::string, long> expected;
    };
    // The reference counts are stored minus one, so 7 and 2 need eight reference frames, while 1
    // and 0 need two but still expect 4. A map unit covers one macroblock row in a progressive
    // picture and two in a field-coded one, so 15 rows give 15 - 1 = 14 and 68 rows give 68 / 2 -
    // 1 = 33.
    const std::vector<Case> cases{
        {"refs 1 and 0", 1, 0, 1, 15, 0, {{"max_num_ref_frames", 4}, {"pic_height_in_map_units_minus1", 14}}},
        {"refs 7 and 2", 7, 2, 1, 15, 0, {{"max_num_ref_frames", 8}, {"num_ref_idx_l0_default_active_minus1", 7}}},
        {"fields", 0, 0, 0, 68, 1,
         {{"pic_height_in_map_units_minus1", 33}, {"frame_mbs_only_flag", 0}, {"mb_adaptive_frame_field_flag", 1}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        H264PictureInfo info = BasicInfo();
        Put<u32>(info, 0x78, c.l0);
        Put<u32>(info, 0x7C, c.l1);
        Put<u32>(info, 0x60, c.frame_mbs_only);
        Put<u32>(info, 0x68, c.height_in_mbs);
        PutBits(info, 0, 1, c.mb_adaptive);
        PutBits(info, 16, 6, -3); // pic_init_qp_minus26
        const auto trace = TraceOf(ComposeH264ParameterSets(info), "fields");
        for (const auto& [name, value] : c.expected) {
            ASSERT_TRUE(trace.count(name)) << name;
            EXPECT_EQ(trace.at(name), value) << name;
        }
        EXPECT_EQ(trace.at("pic_init_qp_minus26"), -3);
        // The syntax carries this flag only when frame_mbs_only_flag is 0. Writing it for a
        // progressive picture would shift every field behind it by one bit, so its absence is
        // checked as well.
        EXPECT_EQ(trace.count("mb_adaptive_frame_field_flag"), c.frame_mbs_only ? 0u : 1u);
    }
}

// The picture information of the x264 stream, field by field from ffmpeg's
// trace of its parameter sets.
H264PictureInfo InfoFromTrace(const std::map<std::string, long>& t, u32 stream_len, u32 frame, u32 surface) {
    // Conditional fields that the stream does not send, such as mb_adaptive_frame_field_flag in a
    // progressive one, are missing from the trace and count as 0.
    auto get = [&](const char* name) -> long { return t.count(name) ? t.at(name) : 0; };
    H264PictureInfo info;
    Put<u32>(info, 0x48, stream_len);
    Put<u32>(info, 0x58, static_cast<u32>(get("log2_max_pic_order_cnt_lsb_minus4")));
    Put<u32>(info, 0x5C, static_cast<u32>(get("delta_pic_order_always_zero_flag")));
    const long frame_mbs_only = get("frame_mbs_only_flag");
    Put<u32>(info, 0x60, static_cast<u32>(frame_mbs_only));
    Put<u32>(info, 0x64, static_cast<u32>(get("pic_width_in_mbs_minus1") + 1));
    // Turns map units back into macroblock rows: 14 becomes (14 + 1) * 1 = 15 when
    // frame_mbs_only_flag is 1, and 33 becomes (33 + 1) * 2 = 68 when it is 0.
    Put<u32>(info, 0x68, static_cast<u32>((get("pic_height_in_map_units_minus1") + 1) * (2 - frame_mbs_only)));
    Put<u32>(info, 0x70, static_cast<u32>(get("entropy_coding_mode_flag")));
    Put<u32>(info, 0x74, static_cast<u32>(get("bottom_field_pic_order_in_frame_present_flag")));
    Put<u32>(info, 0x78, static_cast<u32>(get("num_ref_idx_l0_default_active_minus1")));
    Put<u32>(info, 0x7C, static_cast<u32>(get("num_ref_idx_l1_default_active_minus1")));
    Put<u32>(info, 0x80, static_cast<u32>(get("deblocking_filter_control_present_flag")));
    Put<u32>(info, 0x84, static_cast<u32>(get("redundant_pic_cnt_present_flag")));
    Put<u32>(info, 0x88, static_cast<u32>(get("transform_8x8_mode_flag")));
    PutBits(info, 0, 1, get("mb_adaptive_frame_field_flag"));
    PutBits(info, 1, 1, get("direct_8x8_inference_flag"));
    PutBits(info, 2, 1, get("weighted_pred_flag"));
    PutBits(info, 3, 1, get("constrained_intra_pred_flag"));
    PutBits(info, 8, 4, get("log2_max_frame_num_minus4"));
    PutBits(info, 12, 2, get("chroma_format_idc"));
    PutBits(info, 14, 2, get("pic_order_cnt_type"));
    PutBits(info, 16, 6, get("pic_init_qp_minus26"));
    PutBits(info, 22, 5, get("chroma_qp_index_offset"));
    PutBits(info, 27, 5, get("second_chroma_qp_index_offset"));
    PutBits(info, 32, 2, get("weighted_bipred_idc"));
    // The surface and the frame number come from the caller, not from the trace. PutBits cuts them
    // to 7 and 16 bits.
    PutBits(info, 34, 7, surface);
    PutBits(info, 46, 16, frame);
    Put<u32>(info, 0x2D0, static_cast<u32>(get("qpprime_y_zero_transform_bypass_flag")) << 1);
    // x264 sends no scaling matrices: every list is flat.
    std::fill(info.bytes.begin() + 0x1C0, info.bytes.begin() + 0x2A0, 16);
    return info;
}

TEST(H264Composer, X264ParameterSetsReadBackWithTheirFields) {
    const auto& stream = TestStreams::Get(Kind::H264);
    const auto x264 = TestStreams::TraceHeaders(stream.path);
    // Stream length, frame number and surface can be 0, as none of the fields compared below is
    // taken from them.
    const auto ours = TraceOf(ComposeH264ParameterSets(InfoFromTrace(x264, 0, 0, 0)), "x264-sets");
    // Profile and level are compared with constants, because InfoFromTrace puts neither of them
    // into the block.
    EXPECT_EQ(ours.at("profile_idc"), 100);
    EXPECT_EQ(ours.at("level_idc"), 31);
    for (const char* name :
         {"chroma_format_idc", "log2_max_frame_num_minus4", "pic_order_cnt_type", "frame_mbs_only_flag",
          "direct_8x8_inference_flag", "pic_width_in_mbs_minus1", "pic_height_in_map_units_minus1",
          "entropy_coding_mode_flag", "bottom_field_pic_order_in_frame_present_flag",
          "num_ref_idx_l0_default_active_minus1", "num_ref_idx_l1_default_active_minus1", "weighted_pred_flag",
          "weighted_bipred_idc", "pic_init_qp_minus26", "chroma_qp_index_offset",
          "deblocking_filter_control_present_flag", "constrained_intra_pred_flag", "redundant_pic_cnt_present_flag",
          "transform_8x8_mode_flag", "second_chroma_qp_index_offset"}) {
        ASSERT_TRUE(x264.count(name) && ours.count(name)) << name;
        EXPECT_EQ(ours.at(name), x264.at(name)) << name;
    }
}

TEST(Vp8Composer, TagsAndKeyFrameHeaders) {
    struct Case {
        const char* name;
        bool key;
        u8 version;
        u32 first_part;
        u16 width, height;
        std::vector<u8> expected;
    };
    // The tag is 24 bits, low byte first: bit 0 is clear for a key frame, then come the version,
    // the show bit and, from bit 5, the first partition's size. The inter case is 0x12345 << 5 |
    // 0x10 | 2 << 1 | 1 = 0x2468B5. Key frames add the start code 9D 01 2A and two 14-bit sizes,
    // so 0xC140 loses its top two bits and becomes 0x0140, or 320.
    const std::vector<Case> cases{
        {"inter", false, 2, 0x12345, 0, 0, {0xB5, 0x68, 0x24}},
        {"key 320x240", true, 0, 0, 320, 240, {0x10, 0x00, 0x00, 0x9D, 0x01, 0x2A, 0x40, 0x01, 0xF0, 0x00}},
        {"scale bits cleared", true, 0, 0, 0xC140, 0x40F0, {0x10, 0x00, 0x00, 0x9D, 0x01, 0x2A, 0x40, 0x01, 0xF0, 0x00}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Vp8PictureInfo info;
        info.bytes[0x3C] = c.key ? 1 : 0;
        info.bytes[0x3D] = c.version;
        std::memcpy(info.bytes.data() + 0x40, &c.first_part, 4);
        std::memcpy(info.bytes.data() + 0x38, &c.width, 2);
        std::memcpy(info.bytes.data() + 0x3A, &c.height, 2);
        std::array<u8, 10> header{};
        const std::size_t size = Tegra::Decoders::ComposeVp8Header(info, header);
        // Only the returned size is compared, 3 bytes for an inter frame and 10 for a key frame,
        // so a header of the wrong length fails too.
        EXPECT_EQ(std::vector<u8>(header.begin(), header.begin() + static_cast<long>(size)), c.expected);
    }
}

// The picture information libvpx's frame header describes.
Vp8PictureInfo InfoFromVp8Frame(const std::vector<u8>& frame) {
    Vp8PictureInfo info;
    // Takes the tag apart the way the composer builds it: B5 68 24 reads as 0x2468B5, an inter
    // frame with version 2 and a first partition of 0x12345 bytes. The show bit is not kept.
    const u32 tag = frame[0] | frame[1] << 8 | frame[2] << 16;
    const bool key = (tag & 1) == 0;
    info.bytes[0x3C] = key ? 1 : 0;
    info.bytes[0x3D] = static_cast<u8>((tag >> 1) & 7);
    const u32 first_part = tag >> 5;
    std::memcpy(info.bytes.data() + 0x40, &first_part, 4);
    // Only key frames carry the picture size, at bytes 6 and 8, behind the 3-byte tag and the
    // 3-byte start code.
    if (key) {
        std::memcpy(info.bytes.data() + 0x38, frame.data() + 6, 2);
        std::memcpy(info.bytes.data() + 0x3A, frame.data() + 8, 2);
    }
    // Counts the data behind the header only, which is what the device tests place in guest
    // memory.
    const u32 data_size = static_cast<u32>(frame.size() - (key ? 10 : 3));
    std::memcpy(info.bytes.data() + 0x48, &data_size, 4);
    return info;
}

TEST(Vp8Composer, TagsEqualLibvpxFrameHeaders) {
    const auto& stream = TestStreams::Get(Kind::VP8);
    for (const auto& frame : stream.units) {
        std::array<u8, 10> header{};
        const std::size_t size = Tegra::Decoders::ComposeVp8Header(InfoFromVp8Frame(frame), header);
        // Stops the test before the comparison below could read past the end of a short frame.
        ASSERT_LE(size, frame.size());
        EXPECT_TRUE(std::equal(header.begin(), header.begin() + static_cast<long>(size), frame.begin()));
    }
}

// ---- The whole path through a video decoder started on host1x ----

std::vector<u8> VclUnits(const std::vector<u8>& access_unit) {
    std::vector<u8> slices;
    for (const auto& nal : TestStreams::SplitNalUnits(access_unit)) {
        const int type = TestStreams::NalUnitType(nal);
        // Types 1 and 5 are the slices of non-IDR and IDR pictures. Parameter sets are dropped,
        // since the decoder has to compose its own from the picture information.
        if (type == 1 || type == 5) slices.insert(slices.end(), nal.begin(), nal.end());
    }
    return slices;
}

TEST(VideoDecoderDevice, RunsX264FramesFromGuestMemoryIntoTheFrameQueue) {
    Settings::values.nvdec_emulation.SetValue(Settings::NvdecEmulation::Cpu);
    const auto& stream = TestStreams::Get(Kind::H264);
    const auto trace = TestStreams::TraceHeaders(stream.path);
    std::vector<Frame> frames;
    // Surfaces count down from 16, so the stream may have at most 17 units before the subtraction
    // wraps.
    for (std::size_t i = 0; i < stream.units.size(); ++i) {
        const std::vector<u8> slices = VclUnits(stream.units[i]);
        // Surface 16, the last of the 17, for the first frame.
        const u32 surface = static_cast<u32>(16 - i);
        H264PictureInfo info =
            InfoFromTrace(trace, static_cast<u32>(slices.size()), static_cast<u32>(i), surface);
        if (i == 8) {
            Put<u32>(info, 0x9C, 0x30); // luma frame offset, in 256-byte units
        } else if (i == 9) {
            Put<u32>(info, 0x94, 0x10); // luma top and bottom field offsets
            Put<u32>(info, 0x98, 0x20);
        }
        frames.push_back({{info.bytes.begin(), info.bytes.end()}, slices, surface});
    }
    DecoderWorld world;
    ASSERT_TRUE(world.Run(Tegra::Host1x::NvdecCommon::VideoCodec::H264, frames));
    // Frame 8 is keyed with its frame offset; frame 9, given field offsets,
    // is queued twice, under its top and its bottom field.
    auto& queue = world.host1x.GetFrameQueue();
    // An absent picture yields a text that matches no MD5, so it shows up as a failed comparison
    // instead of a null dereference.
    const auto md5_of = [&](u64 key) {
        const auto frame = queue.GetFrame(DecoderWorld::kDevice, key);
        return frame ? TestStreams::FrameMd5(*frame) : "missing";
    };
    // Offsets are in units of 256 bytes: 0x30 becomes 0x3000 here, and the field offsets 0x10 and
    // 0x20 become 0x1000 and 0x2000 below.
    EXPECT_EQ(md5_of(DecoderWorld::Luma(8) + 0x3000), stream.frame_md5s[8]);
    EXPECT_EQ(md5_of(DecoderWorld::Luma(9) + 0x1000), stream.frame_md5s[9]);
    EXPECT_EQ(md5_of(DecoderWorld::Luma(9) + 0x2000), stream.frame_md5s[9]);
    std::vector<std::string> expected(stream.frame_md5s.begin(), stream.frame_md5s.begin() + 8);
    EXPECT_EQ(world.QueuedMd5s(8), expected);
    // Lookups take pictures out of the queue. Eight plain ones, one for frame 8 and two for frame
    // 9 make eleven, so an empty queue shows that nothing was queued under a further address.
    EXPECT_EQ(queue.Size(DecoderWorld::kDevice), 0u);
    LogCapture::Take();
}

TEST(VideoDecoderDevice, RunsLibvpxFramesFromGuestMemoryIntoTheFrameQueue) {
    Settings::values.nvdec_emulation.SetValue(Settings::NvdecEmulation::Cpu);
    const auto& stream = TestStreams::Get(Kind::VP8);
    std::vector<Frame> frames;
    for (const auto& unit : stream.units) {
        const Vp8PictureInfo info = InfoFromVp8Frame(unit);
        // The header is cut off the frame data, because the decoder has to compose it again from
        // the picture information. What is left has the length that InfoFromVp8Frame stored at
        // 0x48.
        const std::size_t header = info.KeyFrame() ? 10 : 3;
        frames.push_back({{info.bytes.begin(), info.bytes.end()}, {unit.begin() + static_cast<long>(header), unit.end()}, 3});
    }
    DecoderWorld world;
    ASSERT_TRUE(world.Run(Tegra::Host1x::NvdecCommon::VideoCodec::VP8, frames));
    EXPECT_EQ(world.QueuedMd5s(frames.size()), stream.frame_md5s);
    LogCapture::Take();
}

// The libvpx stream's first frames as picture infos and frame data.
std::vector<Frame> Vp8Frames(std::size_t count) {
    const auto& stream = TestStreams::Get(Kind::VP8);
    std::vector<Frame> frames;
    // Starts at the first frame because inter frames build on the pictures before them. The count
    // must not exceed the number of units, as the index is not checked.
    for (std::size_t i = 0; i < count; ++i) {
        const Vp8PictureInfo info = InfoFromVp8Frame(stream.units[i]);
        const std::size_t header = info.KeyFrame() ? 10 : 3;
        frames.push_back({{info.bytes.begin(), info.bytes.end()},
                          {stream.units[i].begin() + static_cast<long>(header), stream.units[i].end()}, 3});
    }
    return frames;
}

// An image compositor started beside the decoder: each execute takes the
// picture queued under its source luma address out of the frame queue.
TEST(ImageCompositorDevice, ExecuteTakesTheDecodedPictureUnderItsSourceLumaAddress) {
    Settings::values.nvdec_emulation.SetValue(Settings::NvdecEmulation::Cpu);
    const auto& stream = TestStreams::Get(Kind::VP8);
    const std::vector<Frame> frames = Vp8Frames(3);
    DecoderWorld world;
    ASSERT_TRUE(world.Run(Tegra::Host1x::NvdecCommon::VideoCodec::VP8, frames));

    // The slot has to differ from the decoder's, since starting a device replaces the one already
    // there.
    constexpr s32 kVicDevice = 3;
    constexpr u32 kVicDone = 21;
    world.host1x.StartDevice(kVicDevice, Tegra::Host1x::ChannelType::VIC, kVicDone);
    auto* const vic = dynamic_cast<Tegra::Host1x::Vic*>(world.host1x.GetDevice(kVicDevice));
    ASSERT_NE(vic, nullptr);
    // Each list raises kVicDone once, so list number n is finished when that syncpoint reaches n.
    u32 executes = 0;
    const auto execute = [&](u64 luma_address) {
        // Each pair writes a method number and then its argument. The address is passed in units
        // of 256 bytes, 0x12345600 as 0x123456, so its low 8 bits must be zero. The syncpoint
        // increment comes last, so reaching it means that the execute before it has been handled.
        const std::vector<u32> words{SetClass(kDeviceClass, 0, 0),
                                     Incrementing(Tegra::CDmaPusher::kDeviceMethodRegister, 2),
                                     Tegra::Host1x::Vic::kSourceLumaOffset,
                                     static_cast<u32>(luma_address >> 8),
                                     Incrementing(Tegra::CDmaPusher::kDeviceMethodRegister, 2),
                                     Tegra::Host1x::Vic::kExecute,
                                     0,
                                     Incrementing(0, 1),
                                     kVicDone};
        Tegra::ChCommandHeaderList list;
        for (const u32 word : words) list.push_back({word});
        vic->PushEntries(std::move(list));
        ++executes;
        // The deadline turns a lost increment into a failed test instead of an endless loop. The
        // syncpoint is asked again after the loop, because the loop may have ended for either
        // reason.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!world.host1x.GetSyncpointManager().IsReadyHost(kVicDone, executes) &&
               std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return world.host1x.GetSyncpointManager().IsReadyHost(kVicDone, executes);
    };
    auto& queue = world.host1x.GetFrameQueue();
    LogCapture::Take();

    ASSERT_TRUE(execute(DecoderWorld::Luma(1)));
    const auto taken = vic->CurrentFrame();
    ASSERT_NE(taken, nullptr);
    EXPECT_EQ(TestStreams::FrameMd5(*taken), stream.frame_md5s[1]);
    // Three pictures were queued and one was taken. The lookup below confirms that it was the one
    // under this address.
    EXPECT_EQ(queue.Size(DecoderWorld::kDevice), 2u);
    EXPECT_EQ(queue.GetFrame(DecoderWorld::kDevice, DecoderWorld::Luma(1)), nullptr);
    EXPECT_TRUE(LogCapture::Take().empty());

    // An address nothing was queued under takes nothing and says so.
    ASSERT_TRUE(execute(0x12345600));
    // A miss clears the current frame, so the picture from the previous execute is not shown
    // again.
    EXPECT_EQ(vic->CurrentFrame(), nullptr);
    const auto lines = LogCapture::Take();
    EXPECT_NE(std::find(lines.begin(), lines.end(), "Error: Image compositor: no decoded frame at luma address 0x12345600"),
              lines.end());
    EXPECT_EQ(queue.Size(DecoderWorld::kDevice), 2u);
    // The refused address cost the queue nothing: frames 0 and 2 are still there, and only the one
    // taken earlier is missing.
    EXPECT_EQ(world.QueuedMd5s(3), (std::vector<std::string>{stream.frame_md5s[0], "missing", stream.frame_md5s[2]}));
}

TEST(VideoDecoderDevice, WithEmulationOffExecutesAdvanceButDecodeNothing) {
    Settings::values.nvdec_emulation.SetValue(Settings::NvdecEmulation::Off);
    DecoderWorld world;
    // Success shows that the commands are still worked through with decoding off; the empty queue
    // below shows that they produced no picture.
    ASSERT_TRUE(world.Run(Tegra::Host1x::NvdecCommon::VideoCodec::VP8, Vp8Frames(2)));
    EXPECT_EQ(world.host1x.GetFrameQueue().Size(DecoderWorld::kDevice), 0u);
    Settings::values.nvdec_emulation.SetValue(Settings::NvdecEmulation::Cpu);
    LogCapture::Take();
}

TEST(VideoDecoderDevice, MethodsPastTheRegisterFileAreRefused) {
    Settings::values.nvdec_emulation.SetValue(Settings::NvdecEmulation::Off); // the registers alone matter
    std::vector<Frame> frames = Vp8Frames(1);
    // 0x1FF is 511, the last of 512 registers, and 0x200 is the first one past them.
    frames[0].registers = {{0x1FF, 7}, {0x200, 9}};
    DecoderWorld world;
    LogCapture::Take();
    ASSERT_TRUE(world.Run(Tegra::Host1x::NvdecCommon::VideoCodec::VP8, frames));
    const auto* nvdec = dynamic_cast<Tegra::Host1x::Nvdec*>(world.host1x.GetDevice(DecoderWorld::kDevice));
    ASSERT_NE(nvdec, nullptr);
    EXPECT_EQ(nvdec->Registers().reg_array[0x1FF], 7u);
    const auto lines = LogCapture::Take();
    // Exactly one such line means that the write to 0x1FF went through without complaint.
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const std::string& line) { return line.find("ignored") != std::string::npos; }),
              1);
    EXPECT_NE(std::find(lines.begin(), lines.end(), "Error: Video decoder method 0x200 ignored: the device has 512 registers"),
              lines.end());
    Settings::values.nvdec_emulation.SetValue(Settings::NvdecEmulation::Cpu);
}

TEST(VideoDecoderDevice, GuestSizesAndIndicesPastTheirBoundsAreRefused) {
    Settings::values.nvdec_emulation.SetValue(Settings::NvdecEmulation::Cpu);
    struct Case {
        const char* name;
        Tegra::Host1x::NvdecCommon::VideoCodec codec;
        std::vector<u8> info;
        const char* message;
    };
    H264PictureInfo big_h264 = BasicInfo();
    Put<u32>(big_h264, 0x48, (64u << 20) + 1);
    H264PictureInfo bad_surface = BasicInfo();
    // A small valid length lets the frame pass the size check, so that the surface check is what
    // refuses it. Index 17 is one past the last surface, 16.
    Put<u32>(bad_surface, 0x48, 16);
    PutBits(bad_surface, 34, 7, 17);
    Vp8PictureInfo big_vp8;
    // One byte over the limit: 64 << 20 is 67108864. The same value serves VP9 below, which keeps
    // its size at 0x30 instead of 0x48.
    const u32 vp8_size = (64u << 20) + 1;
    std::memcpy(big_vp8.bytes.data() + 0x48, &vp8_size, 4);
    Tegra::Decoders::Vp9PictureInfo big_vp9;
    std::memcpy(big_vp9.bytes.data() + 0x30, &vp8_size, 4);
    H264PictureInfo limit_h264 = BasicInfo();
    Put<u32>(limit_h264, 0x48, 64u << 20);
    const std::vector<Case> cases{
        // Exactly the limit is read and decoded (64 MiB of zeros here).
        {"h264 stream_len at the limit", Tegra::Host1x::NvdecCommon::VideoCodec::H264,
         {limit_h264.bytes.begin(), limit_h264.bytes.end()}, nullptr},
        {"h264 stream_len", Tegra::Host1x::NvdecCommon::VideoCodec::H264, {big_h264.bytes.begin(), big_h264.bytes.end()},
         "Error: H264 frame of 67108865 bytes refused: the limit is 67108864 bytes"},
        {"h264 surface", Tegra::Host1x::NvdecCommon::VideoCodec::H264,
         {bad_surface.bytes.begin(), bad_surface.bytes.end()},
         "Error: H264 frame refused: output surface index 17 is past the 17 surfaces"},
        {"vp8 size", Tegra::Host1x::NvdecCommon::VideoCodec::VP8, {big_vp8.bytes.begin(), big_vp8.bytes.end()},
         "Error: VP8 frame of 67108865 bytes refused: the limit is 67108864 bytes"},
        {"vp9 size", Tegra::Host1x::NvdecCommon::VideoCodec::VP9, {big_vp9.bytes.begin(), big_vp9.bytes.end()},
         "Error: VP9 frame of 67108865 bytes refused: the limit is 67108864 bytes"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DecoderWorld world;
        LogCapture::Take();
        // The frame data is empty, so the size under test comes from the picture information
        // alone.
        ASSERT_TRUE(world.Run(c.codec, {{c.info, {}, 0}}));
        const auto lines = LogCapture::Take();
        // The case at the limit only has to avoid a refusal. Its zeros hold no picture, so other
        // log lines are accepted and the queue is expected to be empty here too.
        if (c.message == nullptr) {
            EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                                    [](const std::string& line) { return line.find("refused") != std::string::npos; }),
                      0);
        } else {
            EXPECT_NE(std::find(lines.begin(), lines.end(), c.message), lines.end());
        }
        EXPECT_EQ(world.host1x.GetFrameQueue().Size(DecoderWorld::kDevice), 0u);
    }
}

} // namespace ComposerTest
