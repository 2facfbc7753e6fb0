/*
 * Lets the guest wait for GPU syncpoints through numbered event slots. EventWait answers at once
 * if the threshold is reached; otherwise Arm registers a host action that signals the slot's event
 * later, and the guest fetches that event through QueryEvent. The slot's atomic state is shared
 * with the thread advancing the syncpoint and settles races between signalling and cancelling.
 * Repeated cancels switch a slot to blocking inside the call.
 */
#include "services/nvdrv/nvhost_ctrl.h"

#include <algorithm>
#include <string>

#include "common/settings.h"
#include "kernel/threads.h"
#include "rt.h"
#include "services/nvdrv/syncpoints.h"

namespace rt::nvdrv {

// `value` goes both ways: the slot number on input in the slot form, and on output either a
// syncpoint value or the code of the armed event.
struct NvHostCtrl::WaitArgs {
    uint32_t syncpoint;
    uint32_t threshold;
    int32_t timeout;
    uint32_t value;
};

namespace {

struct GetConfigArgs {
    char domain[65];
    char parameter[65];
    char value[257];
};
static_assert(sizeof(GetConfigArgs) == 387);

constexpr uint32_t kAllocatingForm = 0x10000000;

// The allocating form (bit 28): syncpoint in bits 16-27, slot in bits 0-15,
// as EventWait 0x1D writes it. The slot form, as 0x1E writes it:
// syncpoint << 4 | slot, so the slot is bits 0-3.
struct DecodedEvent {
    uint32_t slot;
    uint32_t syncpoint;
};
// Slot 2 on syncpoint 5 reads as 0x10050002 in the allocating form and as 0x52 in the slot form.
DecodedEvent DecodeEventValue(uint32_t value) {
    if ((value & kAllocatingForm) != 0) return {value & 0xFFFF, (value >> 16) & 0xFFF};
    return {value & 0xF, value >> 4};
}

// The syncpoint's host value into the nvdrv table.
void Refresh(uint32_t syncpoint) { Syncpoints().entries[syncpoint].value = HostSyncpoints().GetHostSyncpointValue(syncpoint); }

} // namespace

bool NvHostCtrl::Slot::Busy() const {
    const uint32_t current = state.load(std::memory_order_acquire);
    return current >= 1 && current <= 3;
}

// Drops only the slot's own reference; other holders of the event keep it alive.
void NvHostCtrl::Slot::Reset() {
    event.reset();
    state.store(kAvailable, std::memory_order_release);
    fails = syncpoint = threshold = 0;
    wait_handle = {};
    registered = false;
}

// A registered action holds a bare pointer to the slot's state, so actions still waiting are
// removed before the slots go.
NvHostCtrl::~NvHostCtrl() {
    for (Slot& slot : slots_) {
        if (slot.state.load() == kWaiting && slot.registered) Deregister(slot);
    }
}

NvResult NvHostCtrl::Ioctl1(uint32_t command, IoctlBufs& bufs) {
    switch (command) {
    case 0x001B: {
        GetConfigArgs args = ReadRecord<GetConfigArgs>(bufs.input);
        // Ends both strings at their last byte, since the guest may have filled them completely
        // and the log prints them as C strings.
        args.domain[64] = args.parameter[64] = 0;
        Log("nv   ctrl GetConfig %s!%s -> not found", args.domain, args.parameter);
        WriteBack(bufs.output, &args, sizeof args);
        return kConfigVarNotFound;
    }
    case 0x001C: return Fixed<uint32_t>(bufs, [this](uint32_t& slot) { return EventCancel(slot); });
    case 0x001D: return Fixed<WaitArgs>(bufs, [this](WaitArgs& args) { return EventWait(args, true); });
    case 0x001E: return Fixed<WaitArgs>(bufs, [this](WaitArgs& args) { return EventWait(args, false); });
    case 0x001F: return Fixed<uint32_t>(bufs, [this](uint32_t& slot) { return EventRegister(slot); });
    case 0x0020: return Fixed<uint32_t>(bufs, [this](uint32_t& slot) { return EventUnregister(slot); });
    case 0x0021: return Fixed<uint64_t>(bufs, [this](uint64_t& mask) { return EventFree(mask); });
    default: Unknown(1, command);
    }
}

std::shared_ptr<KEvent> NvHostCtrl::QueryEvent(uint32_t event_id) {
    const DecodedEvent decoded = DecodeEventValue(event_id);
    if (decoded.slot >= kSlotCount || !slots_[decoded.slot].event ||
        slots_[decoded.slot].syncpoint != decoded.syncpoint) {
        Fatal("nvdrv ctrl QueryEvent: slot %u syncpoint %u not registered", decoded.slot, decoded.syncpoint);
    }
    return slots_[decoded.slot].event;
}

// Armed waits also answer kTimeout; the event code in `value` is what tells the guest which event
// to wait for.
NvResult NvHostCtrl::EventWait(WaitArgs& args, bool allocate) {
    if (args.syncpoint >= kSyncpointCount) return kBadParameter;
    SyncpointInfo& entry = Syncpoints().entries[args.syncpoint];
    const uint32_t given_slot = args.value;
    const auto reached_now = [&] {
        args.value = entry.value;
        if (!allocate && given_slot < kSlotCount) slots_[given_slot].fails = 0;
        return kSuccess;
    };
    // Threshold 0 succeeds without looking at the host value.
    if (args.threshold == 0) {
        if (entry.reserved) args.value = entry.value;
        if (!allocate && given_slot < kSlotCount) slots_[given_slot].fails = 0;
        return kSuccess;
    }
    // The table is tried first, and the host value is fetched only when it falls short.
    if (Syncpoints().Reached(args.syncpoint, args.threshold)) return reached_now();
    Refresh(args.syncpoint);
    if (Syncpoints().Reached(args.syncpoint, args.threshold)) return reached_now();

    uint32_t slot = given_slot;
    if (allocate) {
        slot = AllocateSlot(args.syncpoint);
        args.value = 0;
    } else if (slot >= kSlotCount) {
        return kBadParameter;
    }
    // The third cancel in a row makes fails 3, and the next wait blocks instead of arming.
    if (slots_[slot].fails > 2) return WaitInDevice(args, slot);
    // A zero timeout is a plain poll, so nothing is armed.
    if (args.timeout == 0) return kTimeout;
    if (!slots_[slot].event || slots_[slot].Busy()) return kBadParameter;
    Arm(args, slot, allocate);
    return kTimeout;
}

// Prefers an idle slot last used for the same syncpoint, then a slot without an event, which gets
// one.
uint32_t NvHostCtrl::AllocateSlot(uint32_t syncpoint) {
    for (uint32_t slot = 0; slot < kSlotCount; ++slot) {
        if (slots_[slot].event && !slots_[slot].Busy() && slots_[slot].syncpoint == syncpoint) return slot;
    }
    for (uint32_t slot = 0; slot < kSlotCount; ++slot) {
        if (!slots_[slot].event) {
            MakeEvent(slot);
            return slot;
        }
    }
    // Every slot has an event by now, so an idle one is taken over from another syncpoint, highest
    // number first.
    for (uint32_t slot = kSlotCount; slot-- > 0;) {
        if (!slots_[slot].Busy()) return slot;
    }
    Fatal("nvdrv ctrl: no free event slot");
}

void NvHostCtrl::Arm(WaitArgs& args, uint32_t index, bool allocate) {
    Slot& slot = slots_[index];
    // Set before registering, because the action may run before RegisterHostAction returns and
    // signals only a slot it finds waiting.
    slot.state.store(kWaiting, std::memory_order_release);
    slot.syncpoint = args.syncpoint;
    slot.threshold = args.threshold;
    args.value = allocate ? kAllocatingForm | ((args.syncpoint & 0xFFF) << 16) | index : (args.syncpoint << 4) | index;
    // The action runs on the thread that advances the syncpoint, with the
    // syncpoint manager's lock held. It takes no global lock (a guest thread
    // holding the global lock may be waiting for the manager's lock right
    // now): the slot's state and the event's flag are atomic. The action
    // holds its own reference to the event: once it has marked the slot
    // signalled, the device may be closed and its slots dropped meanwhile.
    std::shared_ptr<KEvent> event = slot.event;
    std::atomic<uint32_t>* state = &slot.state;
    const auto handle = HostSyncpoints().RegisterHostAction(args.syncpoint, args.threshold, [event, state] {
        // The exchange yields the previous state, so a slot cancelled first does not get its event
        // signalled.
        if (state->exchange(kSignalled, std::memory_order_acq_rel) == kWaiting) {
            event->signalled.store(true, std::memory_order_release);
        }
        WakeWaiters();
    });
    // If the action has already run, there is nothing left to deregister and the handle is not
    // kept.
    if (slot.state.load(std::memory_order_acquire) == kWaiting) {
        slot.wait_handle = handle;
        slot.registered = true;
    }
    Log("nv   ctrl EventWait syncpoint %u >= %u -> event slot %u", args.syncpoint, args.threshold, index);
}

NvResult NvHostCtrl::WaitInDevice(WaitArgs& args, uint32_t slot) {
    Tegra::Host1x::SyncpointManager& syncpoints = HostSyncpoints();
    const uint32_t host_value = syncpoints.GetHostSyncpointValue(args.syncpoint);
    // The signed difference survives wraparound: a host value of 0xFFFFFFFE against threshold 2
    // gives -4, so it still has to wait.
    if (static_cast<int32_t>(host_value - args.threshold) < 0) {
        if (!Settings::values.use_asynchronous_gpu_emulation.GetValue()) {
            Fatal("nvdrv ctrl EventWait: syncpoint %u is at %u and will not reach %u", args.syncpoint, host_value,
                  args.threshold);
        }
        const uint32_t syncpoint = args.syncpoint, threshold = args.threshold;
        // Releases the global lock while blocked, so that other guest threads can go on.
        RunWithoutGil([&syncpoints, syncpoint, threshold] { syncpoints.WaitHost(syncpoint, threshold); });
    }
    args.value = args.threshold;
    slots_[slot].fails = 0;
    return kSuccess;
}

// Relies on the slot's syncpoint and handle, so it must run before either is overwritten.
void NvHostCtrl::Deregister(Slot& slot) {
    HostSyncpoints().DeregisterHostAction(slot.syncpoint, slot.wait_handle);
    Refresh(slot.syncpoint);
}

// The slot is in the low 16 bits, as in the allocating form. Idle slots can be cancelled too, and
// that also counts towards fails.
NvResult NvHostCtrl::EventCancel(uint32_t argument) {
    const uint32_t index = argument & 0xFFFF;
    if (index >= kSlotCount) return kBadParameter;
    Slot& slot = slots_[index];
    if (slot.state.load() == kWaiting && slot.registered) Deregister(slot);
    slot.registered = false;
    ++slot.fails;
    slot.state.store(kCancelled, std::memory_order_release);
    // Clears a signal that came before the cancel, so that it cannot satisfy a later wait.
    if (slot.event) slot.event->signalled.store(false);
    return kSuccess;
}

// Also clears the failure count. Anyone holding the previous event keeps that old object.
void NvHostCtrl::MakeEvent(uint32_t index) {
    slots_[index].Reset();
    slots_[index].event = NewEvent("nvhost-ctrl event " + std::to_string(index));
}

NvResult NvHostCtrl::EventRegister(uint32_t index) {
    if (index >= kSlotCount) return kBadParameter;
    if (slots_[index].event && slots_[index].Busy()) return kBusy;
    MakeEvent(index);
    return kSuccess;
}

NvResult NvHostCtrl::EventUnregister(uint32_t argument) {
    // With bits 6 and 7 clear, the low byte gives a slot from 0 to 63.
    if ((argument & 0xC0) != 0) return kBadParameter;
    Slot& slot = slots_[argument & 0xFF];
    if (!slot.event) return kSuccess;
    if (slot.Busy()) return kBusy;
    slot.Reset();
    return kSuccess;
}

// Bit n selects slot n, so 0x5 frees slots 0 and 2. The first busy slot ends the loop, leaving
// lower ones already freed.
NvResult NvHostCtrl::EventFree(uint64_t mask) {
    for (uint32_t index = 0; index < kSlotCount; ++index) {
        if ((mask >> index & 1) == 0 || !slots_[index].event) continue;
        if (slots_[index].Busy()) return kBusy;
        slots_[index].Reset();
    }
    return kSuccess;
}

} // namespace rt::nvdrv
