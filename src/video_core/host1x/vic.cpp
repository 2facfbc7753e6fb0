#include "video_core/host1x/vic.h"

#include "common/logging/log.h"

namespace Tegra::Host1x {

// The syncpoint is the one its submissions signal; the device itself does
// not use it.
Vic::Vic(Host1x& host1x_, s32 id, [[maybe_unused]] u32 syncpoint) : CDmaPusher{host1x_, id} {}

Vic::~Vic() { StopThread(); }

void Vic::ProcessMethod(u32 method, u32 argument) {
    if (method >= kNumRegisters) {
        LOG_ERROR(HW_GPU, "Image compositor method {:#X} ignored: the device has {} registers", method,
                  kNumRegisters);
        return;
    }
    registers[method] = argument;
}

} // namespace Tegra::Host1x
