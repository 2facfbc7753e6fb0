// The video image compositor device: a host1x command processor whose
// methods fill its register file. It takes decoded pictures from the frame
// queue by the luma address they were queued under.
#pragma once

#include <array>

#include "common/common_types.h"
#include "video_core/cdma_pusher.h"

namespace Tegra::Host1x {

class Vic final : public CDmaPusher {
public:
    static constexpr u32 kNumRegisters = 0x200;

    Vic(Host1x& host1x, s32 id, u32 syncpoint);
    ~Vic() override;

    u32 Register(u32 method) const { return registers[method]; }

private:
    void ProcessMethod(u32 method, u32 argument) override;

    std::array<u32, kNumRegisters> registers{};
};

} // namespace Tegra::Host1x
