// The common part of the video decoders. On every execute method of the
// video decoder device the codec-specific part composes one complete
// bitstream frame from the guest's pre-parsed description; it is sent to
// the codec library and every picture the library has ready is placed in
// host1x's frame queue under the guest address of its luma plane.
#pragma once

#include <span>
#include <string_view>
#include <tuple>
#include <utility>

#include "common/common_types.h"
#include "video_core/host1x/ffmpeg.h"
#include "video_core/host1x/nvdec_common.h"

namespace Tegra {

namespace Host1x {
class Host1x;
}

class Decoder {
public:
    // The largest compressed frame the guest may describe; a larger size
    // is refused before anything is read or allocated.
    static constexpr u64 kMaxFrameBytes = 64ULL << 20;

    virtual ~Decoder();
    Decoder(const Decoder&) = delete;
    Decoder& operator=(const Decoder&) = delete;

    void Decode();

    virtual std::string_view GetCurrentCodecName() const = 0;

protected:
    Decoder(Host1x::Host1x& host1x, const Host1x::NvdecCommon::NvdecRegisters& regs, s32 id);

    // The bitstream of one frame, owned by the decoder until the next call;
    // empty when the frame is refused.
    virtual std::span<const u8> ComposeFrame() = 0;
    // (luma, chroma) output addresses.
    virtual std::pair<u64, u64> GetProgressiveOffsets() = 0;
    // (luma top, luma bottom, chroma top, chroma bottom).
    virtual std::tuple<u64, u64, u64, u64> GetInterlacedOffsets() = 0;
    virtual bool IsInterlaced() = 0;

    // Reads guest data of host1x's address space, flushing every cache.
    void ReadGpu(u64 gpu_address, void* destination, std::size_t size);
    // Whether a guest-given frame size is acceptable; logs a refusal.
    bool FrameSizeAllowed(u64 size) const;

    Host1x::Host1x& host1x;
    const Host1x::NvdecCommon::NvdecRegisters& regs;
    s32 id;
    bool initialized = false;
    bool vp9_hidden_frame = false;
    FFmpeg::DecodeApi decode_api;
};

} // namespace Tegra
