// The video image compositor device: a host1x command processor whose
// methods fill its register file. Its execute method takes the decoded
// picture queued under the luma address of its source surface from the
// frame queue.
#pragma once

#include <array>
#include <memory>
#include <mutex>

#include "common/common_types.h"
#include "video_core/cdma_pusher.h"

namespace FFmpeg {
class Frame;
}

namespace Tegra::Host1x {

class Vic final : public CDmaPusher {
public:
    static constexpr u32 kNumRegisters = 0x200;
    // The same method number as the video decoder's execute.
    static constexpr u32 kExecute = 192;
    // The source surface's luma address >> 8, in host1x's address space,
    // as the decoder's surface registers hold it.
    static constexpr u32 kSourceLumaOffset = 0x100;

    Vic(Host1x& host1x, s32 id, u32 syncpoint);
    ~Vic() override;

    u32 Register(u32 method) const { return registers[method]; }
    // The picture the last execute took; empty when it found none.
    std::shared_ptr<FFmpeg::Frame> CurrentFrame();

private:
    void ProcessMethod(u32 method, u32 argument) override;
    void Execute();

    std::array<u32, kNumRegisters> registers{};
    std::mutex frame_mutex;
    std::shared_ptr<FFmpeg::Frame> current_frame;
};

} // namespace Tegra::Host1x
