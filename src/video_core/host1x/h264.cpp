/*
 * Turns the guest's picture description and slice data into a stream the codec library can decode.
 * The guest passes the sequence and picture parameters as already parsed fields, so they are
 * written back as SPS and PPS units ahead of the slices when needed. ComposeFrame loads the
 * description into current_context; the surface, offset and interlace methods read it from there,
 * so they are meaningful only after that call.
 */
#include "video_core/host1x/h264.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "common/logging/log.h"

namespace Tegra::Decoders {
namespace {

// Entry i is the raster position of the i-th value in zigzag order: in the 4x4 table the third
// entry, 4, is the first column of the second row.
constexpr std::array<u8, 16> kZigzagScan4x4{0, 1, 4, 8, 5, 2, 3, 6, 9, 12, 13, 10, 7, 11, 14, 15};
constexpr std::array<u8, 64> kZigzagScan8x8{
    0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,  12, 19, 26, 33, 40, 48,
    41, 34, 27, 20, 13, 6,  7,  14, 21, 28, 35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23,
    30, 37, 44, 51, 58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};

constexpr u32 kSpsNalUnitType = 7;
constexpr u32 kPpsNalUnitType = 8;

// Writes the start code 00 00 01 and the one-byte header: a zero bit, a reference importance of 3
// and the type. Type 7 gives 0x67 and type 8 gives 0x68. The writer must be at a byte boundary,
// which End ensures after each unit.
void WriteNalHeader(H264BitWriter& writer, u32 nal_unit_type) {
    writer.WriteU(1, 24);
    writer.WriteU(0, 1);
    writer.WriteU(3, 2);
    writer.WriteU(nal_unit_type, 5);
}

void WriteSps(H264BitWriter& writer, const H264PictureInfo& info) {
    WriteNalHeader(writer, kSpsNalUnitType);
    writer.WriteU(100, 8); // profile_idc: High
    writer.WriteU(0, 8);   // constraint flags and reserved bits
    writer.WriteU(31, 8);  // level_idc
    writer.WriteUe(0);     // seq_parameter_set_id
    writer.WriteUe(info.ChromaFormatIdc());
    // The syntax has this flag only for 4:4:4 chroma; writing it otherwise would shift every later
    // field.
    if (info.ChromaFormatIdc() == 3) {
        writer.WriteBit(false); // separate_colour_plane_flag
    }
    writer.WriteUe(0); // bit_depth_luma_minus8
    writer.WriteUe(0); // bit_depth_chroma_minus8
    writer.WriteBit(info.QpprimeYZeroTransformBypassFlag());
    // The scaling lists are sent in the PPS instead.
    writer.WriteBit(false); // seq_scaling_matrix_present_flag
    writer.WriteUe(info.Log2MaxFrameNumMinus4());
    const u32 order_cnt_type = info.PicOrderCntType();
    writer.WriteUe(order_cnt_type);
    // Type 2 has no further fields, so nothing is written for it.
    if (order_cnt_type == 0) {
        writer.WriteUe(info.Log2MaxPicOrderCntLsbMinus4());
    } else if (order_cnt_type == 1) {
        writer.WriteBit(info.DeltaPicOrderAlwaysZeroFlag() != 0);
        writer.WriteSe(0); // offset_for_non_ref_pic
        writer.WriteSe(0); // offset_for_top_to_bottom_field
        writer.WriteUe(0); // num_ref_frames_in_pic_order_cnt_cycle
    }
    // The reference count is derived from the larger default list length, with a floor of 4:
    // values of 1 and 0 give 2 and are raised to 4, while 5 and 0 give 6.
    const u32 max_active =
        std::max(info.NumRefIdxL0DefaultActiveMinus1(), info.NumRefIdxL1DefaultActiveMinus1()) + 1;
    writer.WriteUe(std::max(4u, max_active)); // max_num_ref_frames
    writer.WriteBit(false);                   // gaps_in_frame_num_value_allowed_flag
    writer.WriteUe(info.PicWidthInMbs() - 1);
    const bool frame_mbs_only = info.FrameMbsOnlyFlag() != 0;
    // When field coding is possible, a map unit spans two macroblock rows: a height of 68 becomes
    // 34 units and is written as 33.
    const u32 map_units = frame_mbs_only ? info.FrameHeightInMbs() : info.FrameHeightInMbs() / 2;
    writer.WriteUe(map_units - 1);
    writer.WriteBit(frame_mbs_only);
    if (!frame_mbs_only) {
        writer.WriteBit(info.MbAdaptiveFrameFieldFlag());
    }
    writer.WriteBit(info.Direct8x8InferenceFlag());
    writer.WriteBit(false); // frame_cropping_flag
    writer.WriteBit(false); // vui_parameters_present_flag
    writer.End();
}

void WritePps(H264BitWriter& writer, const H264PictureInfo& info) {
    WriteNalHeader(writer, kPpsNalUnitType);
    writer.WriteUe(0); // pic_parameter_set_id
    writer.WriteUe(0); // seq_parameter_set_id
    writer.WriteBit(info.EntropyCodingModeFlag() != 0);
    writer.WriteBit(info.PicOrderPresentFlag() != 0);
    writer.WriteUe(0); // num_slice_groups_minus1
    writer.WriteUe(info.NumRefIdxL0DefaultActiveMinus1());
    writer.WriteUe(info.NumRefIdxL1DefaultActiveMinus1());
    writer.WriteBit(info.WeightedPredFlag());
    writer.WriteU(info.WeightedBipredIdc(), 2);
    writer.WriteSe(info.PicInitQpMinus26());
    writer.WriteSe(0); // pic_init_qs_minus26
    writer.WriteSe(info.ChromaQpIndexOffset());
    writer.WriteBit(info.DeblockingFilterControlPresentFlag() != 0);
    writer.WriteBit(info.ConstrainedIntraPredFlag());
    writer.WriteBit(info.RedundantPicCntPresentFlag() != 0);
    writer.WriteBit(info.Transform8x8ModeFlag() != 0);
    writer.WriteBit(true); // pic_scaling_matrix_present_flag
    // All six 4x4 lists are sent explicitly, so the library does not fall back to default
    // matrices.
    for (u32 index = 0; index < 6; ++index) {
        writer.WriteBit(true); // pic_scaling_list_present_flag
        writer.WriteScalingList(info.ScalingMatrix4(index), 0, 16);
    }
    // The number of lists a parser expects depends on the 8x8 transform flag written above, so
    // both must come from the same field.
    if (info.Transform8x8ModeFlag() != 0) {
        for (u32 index = 0; index < 2; ++index) {
            writer.WriteBit(true);
            writer.WriteScalingList(info.ScalingMatrix8(index), 0, 64);
        }
        // With 4:4:4 chroma the set holds four more 8x8 lists (Cb and Cr).
        // The picture information has none; sent as absent, they fall back
        // to the luma lists above.
        if (info.ChromaFormatIdc() == 3) {
            writer.WriteU(0, 4);
        }
    }
    writer.WriteSe(info.SecondChromaQpIndexOffset());
    writer.End();
}

} // namespace

// Appends the low bit_count bits, highest first, and emits a byte whenever the buffer fills: value
// 5 with 3 bits adds 1, 0, 1. A count of 0 writes nothing, which the Exp-Golomb code for 0 relies
// on.
void H264BitWriter::WriteBits(u32 value, s32 bit_count) {
    for (s32 bit = bit_count - 1; bit >= 0; --bit) {
        buffer = (buffer << 1) | ((value >> bit) & 1);
        if (++buffer_pos == static_cast<u32>(buffer_size)) {
            byte_array.push_back(static_cast<u8>(buffer));
            buffer = 0;
            buffer_pos = 0;
        }
    }
}

// Writes value + 1 in binary, preceded by one zero for each bit after its leading 1. For 4 the
// code is 101, so the output is 00101. The sum is made in 64 bits so that the largest u32 does not
// wrap to 0.
void H264BitWriter::WriteExpGolombCodedUInt(u32 value) {
    const u64 code = u64{value} + 1;
    const s32 size = static_cast<s32>(std::bit_width(code)) - 1;
    WriteBits(0, size);
    // At most 33 bits: the leading 1 first, then the rest.
    WriteBits(1, 1);
    WriteBits(static_cast<u32>(code), size);
}

// Maps signed values to unsigned codes by alternating sign: 0, 1, -1, 2, -2 become 0, 1, 2, 3, 4.
void H264BitWriter::WriteExpGolombCodedInt(s32 value) {
    const s64 wide = value;
    WriteExpGolombCodedUInt(static_cast<u32>(wide > 0 ? 2 * wide - 1 : -2 * wide));
}

// Sends each value as the difference from the previous one in zigzag order, starting from 8. The
// list itself is in raster order, and any count other than 16 uses the 8x8 scan.
void H264BitWriter::WriteScalingList(std::span<const u8> list, s32 start, s32 count) {
    const u8* const scan = count == 16 ? kZigzagScan4x4.data() : kZigzagScan8x8.data();
    s32 last = 8;
    for (s32 index = 0; index < count; ++index) {
        const s32 value = list[static_cast<std::size_t>(start + scan[index])];
        // Differences wrap to 8 bits, as the parser adds them modulo 256: going from 8 to 255 is
        // 247, sent as -9.
        const s32 delta = static_cast<s8>(static_cast<u8>(value - last));
        WriteSe(delta);
        last = value;
    }
}

// Closes the unit with a 1 bit and zero padding up to the byte boundary, where the next start code
// can begin.
void H264BitWriter::End() {
    WriteBit(true);
    Flush();
}

void H264BitWriter::Flush() {
    if (buffer_pos == 0) {
        return;
    }
    byte_array.push_back(static_cast<u8>(buffer << (buffer_size - static_cast<s32>(buffer_pos))));
    buffer = 0;
    buffer_pos = 0;
}

// Copying the bytes allows offsets that are not aligned. The caller must keep offset + 4 within
// the picture information.
u32 H264PictureInfo::U32(std::size_t offset) const {
    u32 value;
    std::memcpy(&value, bytes.data() + offset, sizeof(value));
    return value;
}

u64 H264PictureInfo::U64(std::size_t offset) const {
    u64 value;
    std::memcpy(&value, bytes.data() + offset, sizeof(value));
    return value;
}

// Moves the field to the top of the word, then shifts it back arithmetically to copy its sign bit
// down: a 5-bit 30 is shifted by 27 and comes back as -2. The count must be from 1 to 32.
s32 H264PictureInfo::SignedBits(u32 first, u32 count) const {
    const u32 shift = 32 - count;
    return static_cast<s32>(static_cast<u32>(Bits(first, count)) << shift) >> shift;
}

// The SPS goes first because the PPS refers to it by id 0.
std::vector<u8> ComposeH264ParameterSets(const H264PictureInfo& info) {
    H264BitWriter writer;
    WriteSps(writer, info);
    WritePps(writer, info);
    return writer.GetByteArray();
}

H264::H264(Host1x::Host1x& host1x_, const Host1x::NvdecCommon::NvdecRegisters& regs_, s32 id_)
    : Decoder{host1x_, regs_, id_} {
    initialized = decode_api.Initialize(Host1x::NvdecCommon::VideoCodec::H264);
}

H264::~H264() = default;

std::span<const u8> H264::ComposeFrame() {
    // The registers hold addresses in units of 256 bytes, hence the shift: 0x1234 means 0x123400.
    ReadGpu(regs.reg_array[Host1x::NvdecCommon::NvdecRegisters::kPictureInfoOffset] << 8,
            current_context.bytes.data(), H264PictureInfo::kSize);
    const u32 stream_len = current_context.StreamLen();
    if (!FrameSizeAllowed(stream_len)) {
        return {};
    }
    // The index selects the output surface registers, so a value past them is refused before any
    // bitstream is read.
    if (current_context.CurrPicIdx() >= Host1x::NvdecCommon::NvdecRegisters::kNumSurfaces) {
        LOG_ERROR(HW_GPU, "H264 frame refused: output surface index {} is past the {} surfaces",
                  current_context.CurrPicIdx(), Host1x::NvdecCommon::NvdecRegisters::kNumSurfaces);
        return {};
    }
    const u64 bitstream = regs.reg_array[Host1x::NvdecCommon::NvdecRegisters::kFrameBitstreamOffset] << 8;
    // Parameter sets are sent with the first accepted frame, whatever its number, and again with
    // every frame numbered 0. Other frames pass through as slice data alone.
    if (current_context.FrameNumber() != 0 && !is_first_frame) {
        frame_scratch.resize_destructive(stream_len);
        ReadGpu(bitstream, frame_scratch.data(), stream_len);
        return {frame_scratch.data(), stream_len};
    }
    is_first_frame = false;
    const std::vector<u8> headers = ComposeH264ParameterSets(current_context);
    frame_scratch.resize(headers.size() + stream_len);
    std::memcpy(frame_scratch.data(), headers.data(), headers.size());
    ReadGpu(bitstream, frame_scratch.data() + headers.size(), stream_len);
    return {frame_scratch.data(), headers.size() + stream_len};
}

// The guest's index is checked here as well, because current_context keeps the description of a
// refused frame; an index out of range gives address 0.
u64 H264::LumaSurface() const {
    const u32 index = current_context.CurrPicIdx();
    return index < Host1x::NvdecCommon::NvdecRegisters::kNumSurfaces ? regs.LumaOffset(index) << 8 : 0;
}

u64 H264::ChromaSurface() const {
    const u32 index = current_context.CurrPicIdx();
    return index < Host1x::NvdecCommon::NvdecRegisters::kNumSurfaces ? regs.ChromaOffset(index) << 8 : 0;
}

// Field and frame offsets are in units of 256 bytes, multiplied in 32 bits.
std::pair<u64, u64> H264::GetProgressiveOffsets() {
    return {LumaSurface() + u32{current_context.LumaFrameOffset() * 256u},
            ChromaSurface() + u32{current_context.ChromaFrameOffset() * 256u}};
}

std::tuple<u64, u64, u64, u64> H264::GetInterlacedOffsets() {
    return {LumaSurface() + u32{current_context.LumaTopOffset() * 256u},
            LumaSurface() + u32{current_context.LumaBottomOffset() * 256u},
            ChromaSurface() + u32{current_context.ChromaTopOffset() * 256u},
            ChromaSurface() + u32{current_context.ChromaBottomOffset() * 256u}};
}

// There is no separate flag for this: a nonzero offset for either field marks the picture as
// interlaced, and two zero offsets mean progressive.
bool H264::IsInterlaced() {
    return u32{current_context.LumaTopOffset() * 256u} != 0 || u32{current_context.LumaBottomOffset() * 256u} != 0;
}

} // namespace Tegra::Decoders
