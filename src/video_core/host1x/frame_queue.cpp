/*
 * Holds decoded pictures in one FIFO per device id, all behind a single mutex. Frames are kept
 * only between Open and Close of their device, and taking a frame removes it from its FIFO.
 */
#include "video_core/host1x/frame_queue.h"

namespace Tegra::Host1x {

void FrameQueue::Open(s32 id) {
    std::scoped_lock lock{mutex};
    // Opening an id twice keeps the existing FIFO and its frames.
    devices.try_emplace(id);
}

void FrameQueue::Close(s32 id) {
    std::scoped_lock lock{mutex};
    devices.erase(id);
}

void FrameQueue::PushFrame(s32 id, u64 luma_address, std::shared_ptr<FFmpeg::Frame> frame) {
    std::scoped_lock lock{mutex};
    const auto found = devices.find(id);
    if (found == devices.end()) {
        return;
    }
    auto& fifo = found->second.presentation_order;
    // Bounds memory when nobody collects the frames: with 100 queued, the next push drops the
    // oldest.
    if (fifo.size() >= kMaxQueuedFrames) {
        fifo.pop_front();
    }
    fifo.emplace_back(luma_address, std::move(frame));
}

std::shared_ptr<FFmpeg::Frame> FrameQueue::GetFrame(s32 id, u64 luma_address) {
    std::scoped_lock lock{mutex};
    const auto found = devices.find(id);
    return found == devices.end() ? nullptr : TakeFrom(found->second, luma_address);
}

std::shared_ptr<FFmpeg::Frame> FrameQueue::TakeFrame(u64 luma_address) {
    std::scoped_lock lock{mutex};
    for (auto& entry : devices) {
        if (auto frame = TakeFrom(entry.second, luma_address)) {
            return frame;
        }
    }
    return {};
}

// The caller must already hold the mutex, which is not recursive. Frames queued ahead of the match
// stay in place.
std::shared_ptr<FFmpeg::Frame> FrameQueue::TakeFrom(FrameDevice& device, u64 luma_address) {
    auto& fifo = device.presentation_order;
    for (auto it = fifo.begin(); it != fifo.end(); ++it) {
        if (it->first == luma_address) {
            auto frame = std::move(it->second);
            fifo.erase(it);
            return frame;
        }
    }
    return {};
}

std::size_t FrameQueue::Size(s32 id) {
    std::scoped_lock lock{mutex};
    const auto found = devices.find(id);
    return found == devices.end() ? 0 : found->second.presentation_order.size();
}

} // namespace Tegra::Host1x
