// "/dev/nvhost-ctrl": waits on syncpoint fences. A wait that is not yet
// reached arms one of 64 event slots, whose kernel event is signalled when
// the syncpoint's host value gets there; a slot whose waits were cancelled
// more than twice is waited on here instead, without the global lock.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>

#include "services/nvdrv/device.h"
#include "video_core/host1x/syncpoint_manager.h"

namespace rt::nvdrv {

class NvHostCtrl : public Device {
public:
    static constexpr uint32_t kSlotCount = 64;

    enum SlotState : uint32_t { kAvailable = 0, kWaiting = 1, kSignalled = 4, kCancelled = 5 };

    struct Slot {
        std::shared_ptr<KEvent> event;
        // Written by the syncpoint action on the thread that advances the
        // syncpoint, without the global lock (see Signal).
        std::atomic<uint32_t> state{kAvailable};
        uint32_t fails = 0;
        uint32_t syncpoint = 0;
        uint32_t threshold = 0;
        Tegra::Host1x::SyncpointManager::ActionHandle wait_handle;
        bool registered = false;

        bool Busy() const;
        void Reset();
    };

    using Device::Device;
    ~NvHostCtrl() override;

    NvResult Ioctl1(uint32_t command, IoctlBufs& bufs) override;
    std::shared_ptr<KEvent> QueryEvent(uint32_t event_id) override;

    const Slot& SlotAt(uint32_t slot) const { return slots_[slot]; }

private:
    struct WaitArgs;

    NvResult EventWait(WaitArgs& args, bool allocate);
    NvResult WaitInDevice(WaitArgs& args, uint32_t slot);
    uint32_t AllocateSlot(uint32_t syncpoint);
    void Arm(WaitArgs& args, uint32_t slot, bool allocate);
    NvResult EventCancel(uint32_t argument);
    NvResult EventRegister(uint32_t slot);
    NvResult EventUnregister(uint32_t argument);
    NvResult EventFree(uint64_t mask);
    void Deregister(Slot& slot);
    void MakeEvent(uint32_t slot);

    std::array<Slot, kSlotCount> slots_;
};

// The host1x syncpoints the nvdrv devices wait on (the emulated GPU's).
Tegra::Host1x::SyncpointManager& HostSyncpoints();

} // namespace rt::nvdrv
