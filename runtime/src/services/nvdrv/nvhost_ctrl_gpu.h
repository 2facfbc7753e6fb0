// "/dev/nvhost-ctrl-gpu": what GPU the game runs on (one fixed GM20B), its
// TPC mask and clock, and the game's tables of ZBC clear values.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "services/nvdrv/device.h"

namespace rt::nvdrv {

struct Zbc {
    std::array<uint32_t, 4> color_ds{};
    std::array<uint32_t, 4> color_l2{};
    uint32_t depth = 0;
    uint32_t format = 0;
    uint32_t references = 0;

    bool SameValue(const Zbc& other) const {
        return color_ds == other.color_ds && color_l2 == other.color_l2 && depth == other.depth &&
               format == other.format;
    }
};

class NvHostCtrlGpu : public Device {
public:
    explicit NvHostCtrlGpu(std::string path);
    NvResult Ioctl1(uint32_t command, IoctlBufs& bufs) override;
    NvResult Ioctl3(uint32_t command, IoctlBufs& bufs) override;
    std::shared_ptr<KEvent> QueryEvent(uint32_t event_id) override;

private:
    NvResult ZbcSet(IoctlBufs& bufs);
    NvResult ZbcQuery(IoctlBufs& bufs);
    std::vector<Zbc>* Table(uint32_t type);

    std::vector<Zbc> color_zbc_;
    std::vector<Zbc> depth_zbc_;
    std::shared_ptr<KEvent> error_notifier_;
    std::shared_ptr<KEvent> unknown_event_;
};

} // namespace rt::nvdrv
