/*
 * Turns the guest's VP8 picture information and compressed data into a frame that starts with its
 * own header. ComposeFrame reads the picture information first, because its size field decides how
 * much bitstream to fetch and its other fields fill the header. The surface getters read the
 * registers directly and do not depend on that step.
 */
#include "video_core/host1x/vp8.h"

#include <cstring>

namespace Tegra::Decoders {
namespace {

// memcpy allows any offset, whatever the alignment of T. The caller keeps offset + sizeof(T)
// within kSize.
template <typename T>
T ReadField(const std::array<u8, Vp8PictureInfo::kSize>& bytes, std::size_t offset) {
    T value;
    std::memcpy(&value, bytes.data() + offset, sizeof(value));
    return value;
}

// The output surfaces of a VP8 frame are always entry 3.
constexpr u32 kOutputSurface = 3;

} // namespace

u16 Vp8PictureInfo::FrameWidth() const { return ReadField<u16>(bytes, 0x38); }
u16 Vp8PictureInfo::FrameHeight() const { return ReadField<u16>(bytes, 0x3A); }
u32 Vp8PictureInfo::FirstPartSize() const { return ReadField<u32>(bytes, 0x40); }
u32 Vp8PictureInfo::VldBufferSize() const { return ReadField<u32>(bytes, 0x48); }

std::size_t ComposeVp8Header(const Vp8PictureInfo& info, std::span<u8, 10> header) {
    const u32 first_part = info.FirstPartSize();
    // The tag's lowest bit is 0 for a key frame. Version 3 on a key frame gives 0x06 | 0x10 = 0x16
    // before the size bits.
    const bool key_frame = info.KeyFrame();
    // show_frame is always set.
    header[0] = static_cast<u8>((key_frame ? 0 : 1) | ((info.Version() * 2) & 0x0E) | 0x10 |
                                ((first_part * 32) & 0xE0));
    // The size is split 3 + 8 + 8 bits: 20005 puts 5 in the top of byte 0 (0xA0), 0xC4 here and 9
    // in the next byte. Bits above the 19th are dropped.
    header[1] = static_cast<u8>(first_part >> 3);
    header[2] = static_cast<u8>(first_part >> 11);
    if (!key_frame) {
        return 3;
    }
    header[3] = 0x9D;
    header[4] = 0x01;
    header[5] = 0x2A;
    // The top two bits of each dimension are its scale, sent as 0.
    const u16 width = info.FrameWidth() & 0x3FFF;
    const u16 height = info.FrameHeight() & 0x3FFF;
    // Low byte first: a width of 1280 (0x500) is sent as 0x00, 0x05.
    header[6] = static_cast<u8>(width);
    header[7] = static_cast<u8>(width >> 8);
    header[8] = static_cast<u8>(height);
    header[9] = static_cast<u8>(height >> 8);
    return 10;
}

VP8::VP8(Host1x::Host1x& host1x_, const Host1x::NvdecCommon::NvdecRegisters& regs_, s32 id_)
    : Decoder{host1x_, regs_, id_} {
    initialized = decode_api.Initialize(Host1x::NvdecCommon::VideoCodec::VP8);
}

VP8::~VP8() = default;

std::span<const u8> VP8::ComposeFrame() {
    using Regs = Host1x::NvdecCommon::NvdecRegisters;
    ReadGpu(regs.reg_array[Regs::kPictureInfoOffset] << 8, current_context.bytes.data(), Vp8PictureInfo::kSize);
    const u32 size = current_context.VldBufferSize();
    // A refused size yields an empty span before any buffer is resized or bitstream read.
    if (!FrameSizeAllowed(size)) {
        return {};
    }
    std::array<u8, 10> header{};
    const std::size_t header_size = ComposeVp8Header(current_context, header);
    frame_scratch.resize(header_size + size);
    std::memcpy(frame_scratch.data(), header.data(), header_size);
    ReadGpu(regs.reg_array[Regs::kFrameBitstreamOffset] << 8, frame_scratch.data() + header_size, size);
    // A view of frame_scratch, which the next call overwrites.
    return {frame_scratch.data(), header_size + size};
}

std::pair<u64, u64> VP8::GetProgressiveOffsets() {
    return {regs.LumaOffset(kOutputSurface) << 8, regs.ChromaOffset(kOutputSurface) << 8};
}

std::tuple<u64, u64, u64, u64> VP8::GetInterlacedOffsets() {
    // Both fields name the same surfaces, as IsInterlaced is false for this codec.
    const auto [luma, chroma] = GetProgressiveOffsets();
    return {luma, luma, chroma, chroma};
}

} // namespace Tegra::Decoders
