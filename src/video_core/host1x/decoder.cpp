/*
 * Runs one decode step: the codec-specific part composes a bitstream, it goes to the codec library
 * with its output offsets, and every picture that is ready moves to the frame queue. ComposeFrame
 * must run before the offsets are asked for, because it may load the state they are computed from
 * and may set the hidden flag.
 */
#include "video_core/host1x/decoder.h"

#include "common/logging/log.h"
#include "video_core/cache_types.h"
#include "video_core/host1x/frame_queue.h"
#include "video_core/host1x/host1x.h"

namespace Tegra {

Decoder::Decoder(Host1x::Host1x& host1x_, const Host1x::NvdecCommon::NvdecRegisters& regs_, s32 id_)
    : host1x{host1x_}, regs{regs_}, id{id_} {}

Decoder::~Decoder() = default;

void Decoder::ReadGpu(u64 gpu_address, void* destination, std::size_t size) {
    host1x.GMMU().ReadBlock(gpu_address, destination, size, VideoCommon::CacheType::All);
}

bool Decoder::FrameSizeAllowed(u64 size) const {
    if (size <= kMaxFrameBytes) {
        return true;
    }
    LOG_ERROR(HW_GPU, "{} frame of {} bytes refused: the limit is {} bytes", GetCurrentCodecName(), size,
              kMaxFrameBytes);
    return false;
}

void Decoder::Decode() {
    if (!initialized) {
        return;
    }
    // Cleared first, so a value left by an earlier frame cannot mark this one as hidden.
    vp9_hidden_frame = false;
    const std::span<const u8> frame = ComposeFrame();
    if (frame.empty()) {
        return;
    }
    FFmpeg::FrameOffsets offsets{};
    offsets.hidden = vp9_hidden_frame;
    offsets.interlaced = IsInterlaced();
    if (offsets.interlaced) {
        const auto [luma_top, luma_bottom, chroma_top, chroma_bottom] = GetInterlacedOffsets();
        offsets.top = luma_top;
        offsets.bottom = luma_bottom;
    } else {
        offsets.top = GetProgressiveOffsets().first;
    }
    if (!decode_api.SendPacket(frame, offsets)) {
        return;
    }
    auto& frame_queue = host1x.GetFrameQueue();
    // One packet can yield no picture or several, so each picture brings its own offsets instead
    // of using the ones built above.
    while (auto received = decode_api.ReceiveFrame()) {
        auto& [picture, picture_offsets] = *received;
        if (picture_offsets.interlaced) {
            // Both fields share one picture, which can then be found under either address.
            frame_queue.PushFrame(id, picture_offsets.top, picture);
            frame_queue.PushFrame(id, picture_offsets.bottom, std::move(picture));
        } else {
            frame_queue.PushFrame(id, picture_offsets.top, std::move(picture));
        }
    }
}

} // namespace Tegra
