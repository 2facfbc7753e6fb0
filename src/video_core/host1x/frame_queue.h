// Decoded pictures on their way from the video decoder to the image
// compositor: per device, a presentation-order FIFO of (luma address,
// frame) pairs.
#pragma once

#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <utility>

#include "common/common_types.h"

namespace FFmpeg {
class Frame;
}

namespace Tegra::Host1x {

class FrameQueue {
public:
    // A device keeps at most this many undrained frames.
    static constexpr std::size_t kMaxQueuedFrames = 100;

    struct FrameDevice {
        std::deque<std::pair<u64, std::shared_ptr<FFmpeg::Frame>>> presentation_order;
    };

    void Open(s32 id);
    void Close(s32 id);
    // Appends under the mutex, dropping the oldest frame of a full FIFO; a
    // device without an entry loses the frame.
    void PushFrame(s32 id, u64 luma_address, std::shared_ptr<FFmpeg::Frame> frame);
    // Takes the oldest frame queued under the luma address; empty if none.
    std::shared_ptr<FFmpeg::Frame> GetFrame(s32 id, u64 luma_address);
    // The same over every device, in device order: the compositor knows a
    // picture only by its luma address, not by the decoder that made it.
    std::shared_ptr<FFmpeg::Frame> TakeFrame(u64 luma_address);
    std::size_t Size(s32 id);

private:
    static std::shared_ptr<FFmpeg::Frame> TakeFrom(FrameDevice& device, u64 luma_address);

    std::mutex mutex;
    std::map<s32, FrameDevice> devices;
};

} // namespace Tegra::Host1x
