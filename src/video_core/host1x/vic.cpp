/*
 * Stores method arguments as registers and, on execute, swaps the current picture for the one
 * queued under the source luma address.
 */
#include "video_core/host1x/vic.h"

#include "common/logging/log.h"
#include "video_core/host1x/frame_queue.h"
#include "video_core/host1x/host1x.h"

namespace Tegra::Host1x {

// The syncpoint is the one its submissions signal; the device itself does
// not use it.
Vic::Vic(Host1x& host1x_, s32 id, [[maybe_unused]] u32 syncpoint) : CDmaPusher{host1x_, id} {}

Vic::~Vic() { StopThread(); }

std::shared_ptr<FFmpeg::Frame> Vic::CurrentFrame() {
    std::scoped_lock lock{frame_mutex};
    return current_frame;
}

void Vic::ProcessMethod(u32 method, u32 argument) {
    if (method >= kNumRegisters) {
        LOG_ERROR(HW_GPU, "Image compositor method {:#x} ignored: the device has {} registers", method,
                  kNumRegisters);
        return;
    }
    registers[method] = argument;
    if (method == kExecute) {
        Execute();
    }
}

void Vic::Execute() {
    // Widened before the shift, so the top eight bits survive: 0x12345678 becomes 0x1234567800.
    const u64 luma_address = u64{registers[kSourceLumaOffset]} << 8;
    auto frame = host1x.GetFrameQueue().TakeFrame(luma_address);
    if (!frame) {
        LOG_ERROR(HW_GPU, "Image compositor: no decoded frame at luma address {:#x}", luma_address);
    }
    // The lock covers just the swap. A failed lookup stores null too, so CurrentFrame never
    // returns an older picture.
    std::scoped_lock lock{frame_mutex};
    current_frame = std::move(frame);
}

} // namespace Tegra::Host1x
