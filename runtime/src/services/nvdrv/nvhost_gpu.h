// "/dev/nvhost-gpu": one GPU channel per descriptor. The game sets it up,
// binds it to an address space and submits GPFIFO entries; each submission
// is pushed to the emulated GPU between the words that wait for and signal
// the channel's syncpoint.
#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "services/nvdrv/device.h"
#include "video_core/command_list.h"

namespace Tegra {
class MemoryManager;
namespace Control {
struct ChannelState;
}
} // namespace Tegra

namespace rt::nvdrv {

// Where a channel's lists go: the emulated GPU's PushGPUEntries unless a
// test puts its own in place (null: the GPU again).
using GpuPush = void (*)(int32_t bind_id, Tegra::CommandList&& list);
void SetGpuPushForTest(GpuPush push);

class NvHostGpu : public Device {
public:
    struct SubmitGpfifo {
        uint64_t address;
        uint32_t entry_count;
        uint32_t flags;
        uint32_t fence_id;
        uint32_t fence_value;
    };
    static_assert(sizeof(SubmitGpfifo) == 24);

    explicit NvHostGpu(std::string path);
    ~NvHostGpu() override;

    NvResult Ioctl1(uint32_t command, IoctlBufs& bufs) override;
    NvResult Ioctl2(uint32_t command, IoctlBufs& bufs) override;
    std::shared_ptr<KEvent> QueryEvent(uint32_t event_id) override;

    // Binds the channel to an address space (the address-space device).
    void BindAddressSpace(std::shared_ptr<Tegra::MemoryManager> address_space);
    Tegra::Control::ChannelState& Channel() { return *channel_; }
    uint32_t ChannelSyncpoint() const { return syncpoint_; }

    // The submission proper, shared by the three ways in.
    NvResult Submit(SubmitGpfifo& record, const uint64_t* entries, size_t count);

private:
    NvResult SubmitInline(IoctlBufs& bufs);
    NvResult SubmitFromGuest(IoctlBufs& bufs);
    NvResult AllocGpfifo(IoctlBufs& bufs);
    NvResult AllocObjCtx(IoctlBufs& bufs);
    void InitChannel();

    std::shared_ptr<Tegra::Control::ChannelState> channel_;
    std::shared_ptr<Tegra::MemoryManager> address_space_;
    uint32_t syncpoint_ = 0;
    int32_t user_data_ = 0;
    uint64_t user_value_ = 0;
    uint32_t slice_ = 0;
    uint64_t submissions_ = 0;
    std::array<bool, 6> classes_{};
    std::array<std::shared_ptr<KEvent>, 3> events_;
};

} // namespace rt::nvdrv
