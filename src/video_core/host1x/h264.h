// The H.264 decoder: rebuilds a sequence and a picture parameter set from
// the guest's pre-parsed picture information and puts them in front of the
// slice data of the first frame (and of every frame numbered 0).
#pragma once

#include <array>
#include <span>
#include <vector>

#include "common/common_types.h"
#include "common/scratch_buffer.h"
#include "video_core/host1x/decoder.h"

namespace Tegra::Decoders {

// Writes bit fields most significant bit first.
class H264BitWriter {
public:
    // Only the prototype stands here, so a caller has to keep bit_count no larger than the 32 bits
    // of value.
    void WriteBits(u32 value, s32 bit_count);
    void WriteU(u32 value, s32 bit_count) { WriteBits(value, bit_count); }
    void WriteBit(bool state) { WriteBits(state ? 1 : 0, 1); }
    // Unsigned Exp-Golomb writes value + 1 in binary after one zero fewer than that number has
    // bits: 0 becomes 1, and 3 becomes 00100.
    void WriteExpGolombCodedUInt(u32 value);
    void WriteUe(u32 value) { WriteExpGolombCodedUInt(value); }
    // In H.264 the signed form maps to the unsigned one first, a positive v to 2v - 1 and any
    // other to -2v, so 1, -1, 2 become 1, 2, 3.
    void WriteExpGolombCodedInt(s32 value);
    void WriteSe(s32 value) { WriteExpGolombCodedInt(value); }
    // A raster-order list of 16 or 64 entries, in zig-zag order as deltas.
    void WriteScalingList(std::span<const u8> list, s32 start, s32 count);
    // The RBSP trailing bits.
    void End();
    void Flush();
    // With three bits pending this gives 8 - 3 = 5. The cast keeps the subtraction signed.
    s32 GetFreeBufferBits() const { return buffer_size - static_cast<s32>(buffer_pos); }
    // Bits still pending in buffer are not in this array, and the reference lasts no longer than
    // the writer.
    const std::vector<u8>& GetByteArray() const { return byte_array; }

private:
    s32 buffer_size = 8;
    u32 buffer = 0;
    u32 buffer_pos = 0;
    std::vector<u8> byte_array;
};

// The 764-byte picture information as the hardware reads it.
struct H264PictureInfo {
    static constexpr std::size_t kSize = 764;
    std::array<u8, kSize> bytes{};

    // Offsets count bytes from the start of the record, so the last whole u32 starts at 760 and
    // the last whole u64 at 756.
    u32 U32(std::size_t offset) const;
    u64 U64(std::size_t offset) const;

    u32 StreamLen() const { return U32(0x48); }
    u32 Log2MaxPicOrderCntLsbMinus4() const { return U32(0x58); }
    u32 DeltaPicOrderAlwaysZeroFlag() const { return U32(0x5C); }
    u32 FrameMbsOnlyFlag() const { return U32(0x60); }
    // Sizes count macroblocks of 16 luma samples, so 120 stands for a width of 1920.
    u32 PicWidthInMbs() const { return U32(0x64); }
    u32 FrameHeightInMbs() const { return U32(0x68); }
    u32 EntropyCodingModeFlag() const { return U32(0x70); }
    u32 PicOrderPresentFlag() const { return U32(0x74); }
    u32 NumRefIdxL0DefaultActiveMinus1() const { return U32(0x78); }
    u32 NumRefIdxL1DefaultActiveMinus1() const { return U32(0x7C); }
    u32 DeblockingFilterControlPresentFlag() const { return U32(0x80); }
    u32 RedundantPicCntPresentFlag() const { return U32(0x84); }
    u32 Transform8x8ModeFlag() const { return U32(0x88); }
    u32 LumaTopOffset() const { return U32(0x94); }
    u32 LumaBottomOffset() const { return U32(0x98); }
    u32 LumaFrameOffset() const { return U32(0x9C); }
    u32 ChromaTopOffset() const { return U32(0xA0); }
    u32 ChromaBottomOffset() const { return U32(0xA4); }
    u32 ChromaFrameOffset() const { return U32(0xA8); }
    // Lists 0 to 5 fill 0x1C0 up to 0x220, where the 8x8 lists begin. The index is not checked,
    // and the span points into bytes, so it must not outlive this object.
    std::span<const u8> ScalingMatrix4(u32 index) const { return {bytes.data() + 0x1C0 + index * 16, 16}; }
    // Lists 0 and 1 end at 0x2A0; a third would run over the flag word at 0x2D0.
    std::span<const u8> ScalingMatrix8(u32 index) const { return {bytes.data() + 0x220 + index * 64, 64}; }
    bool QpprimeYZeroTransformBypassFlag() const { return (U32(0x2D0) >> 1) & 1; }

    // The parameter bits at 0xB0.
    u64 Bits(u32 first, u32 count) const { return (U64(0xB0) >> first) & ((u64{1} << count) - 1); }
    s32 SignedBits(u32 first, u32 count) const;
    bool MbAdaptiveFrameFieldFlag() const { return Bits(0, 1) != 0; }
    bool Direct8x8InferenceFlag() const { return Bits(1, 1) != 0; }
    bool WeightedPredFlag() const { return Bits(2, 1) != 0; }
    bool ConstrainedIntraPredFlag() const { return Bits(3, 1) != 0; }
    // Bits shifts the field down and masks it: with 0x0A05 at 0xB0, shifting by 8 and masking with
    // 0xF gives 10.
    u32 Log2MaxFrameNumMinus4() const { return static_cast<u32>(Bits(8, 4)); }
    u32 ChromaFormatIdc() const { return static_cast<u32>(Bits(12, 2)); }
    u32 PicOrderCntType() const { return static_cast<u32>(Bits(14, 2)); }
    s32 PicInitQpMinus26() const { return SignedBits(16, 6); }
    s32 ChromaQpIndexOffset() const { return SignedBits(22, 5); }
    s32 SecondChromaQpIndexOffset() const { return SignedBits(27, 5); }
    // From bit 32 on the fields lie in the second word, which is why Bits reads 64 bits at 0xB0.
    u32 WeightedBipredIdc() const { return static_cast<u32>(Bits(32, 2)); }
    u32 CurrPicIdx() const { return static_cast<u32>(Bits(34, 7)); }
    u32 FrameNumber() const { return static_cast<u32>(Bits(46, 16)); }
};

// The parameter sets (start codes included) for a picture information.
std::vector<u8> ComposeH264ParameterSets(const H264PictureInfo& info);

// Nvdec creates one of these on the first valid codec selection and keeps it, so the members below
// carry state from one frame to the next.
class H264 final : public Decoder {
public:
    H264(Host1x::Host1x& host1x, const Host1x::NvdecCommon::NvdecRegisters& regs, s32 id);
    ~H264() override;

    std::string_view GetCurrentCodecName() const override { return "H264"; }

private:
    // A span owns nothing, so the bytes it names have to live in storage that outlasts the call.
    std::span<const u8> ComposeFrame() override;
    std::pair<u64, u64> GetProgressiveOffsets() override;
    // The entries are told apart by position alone; VP8 and VP9 return both luma addresses first,
    // then both chroma addresses.
    std::tuple<u64, u64, u64, u64> GetInterlacedOffsets() override;
    bool IsInterlaced() override;

    u64 LumaSurface() const;
    u64 ChromaSurface() const;

    H264PictureInfo current_context{};
    // Selecting the codec again does not set this back, as Nvdec keeps the decoder it has.
    bool is_first_frame = true;
    Common::ScratchBuffer<u8> frame_scratch;
};

} // namespace Tegra::Decoders
