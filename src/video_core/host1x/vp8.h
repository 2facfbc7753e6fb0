// The VP8 decoder: puts the frame tag and, for key frames, the start code
// and dimensions in front of the guest's compressed partitions.
#pragma once

#include <array>
#include <span>

#include "common/common_types.h"
#include "common/scratch_buffer.h"
#include "video_core/host1x/decoder.h"

namespace Tegra::Decoders {

// The 192-byte picture information as the hardware reads it.
struct Vp8PictureInfo {
    static constexpr std::size_t kSize = 192;
    std::array<u8, kSize> bytes{};

    u16 FrameWidth() const;
    u16 FrameHeight() const;
    bool KeyFrame() const { return bytes[0x3C] == 1; }
    u8 Version() const { return bytes[0x3D]; }
    u32 FirstPartSize() const;
    u32 VldBufferSize() const;
};

// The 3-byte frame tag, followed for a key frame by the 7 bytes of start
// code and dimensions.
std::size_t ComposeVp8Header(const Vp8PictureInfo& info, std::span<u8, 10> header);

class VP8 final : public Decoder {
public:
    VP8(Host1x::Host1x& host1x, const Host1x::NvdecCommon::NvdecRegisters& regs, s32 id);
    ~VP8() override;

    std::string_view GetCurrentCodecName() const override { return "VP8"; }

private:
    std::span<const u8> ComposeFrame() override;
    std::pair<u64, u64> GetProgressiveOffsets() override;
    std::tuple<u64, u64, u64, u64> GetInterlacedOffsets() override;
    bool IsInterlaced() override { return false; }

    Vp8PictureInfo current_context{};
    Common::ScratchBuffer<u8> frame_scratch;
};

} // namespace Tegra::Decoders
