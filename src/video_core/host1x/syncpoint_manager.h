// The 192 syncpoints of host1x. Each has a guest value, raised as soon as
// the GPU processes the command that signals it, and a host value, raised
// when the host has finished the work in front of that command. Threads
// wait for either value to reach a threshold, and actions can be
// registered to run when it does.
#pragma once

#include <array>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <list>
#include <mutex>

#include "common/common_types.h"

namespace Tegra::Host1x {

class SyncpointManager {
public:
    static constexpr std::size_t num_syncpoints = 192;

    struct RegisteredAction {
        u32 expected_value;
        std::function<void()> action;
        u64 serial = 0; // names the registration: never reused
    };
    using ActionList = std::list<RegisteredAction>;
    // Names a queued action by its serial, not its place in the list: an
    // action that ran leaves a handle that names nothing, even when a later
    // registration takes its place.
    class ActionHandle {
    public:
        ActionHandle() = default;
        explicit ActionHandle(u64 serial_) : serial{serial_} {}
        bool Empty() const { return serial == 0; }

    private:
        friend class SyncpointManager;
        u64 serial = 0;
    };

    SyncpointManager() = default;
    ~SyncpointManager() = default;
    SyncpointManager(const SyncpointManager&) = delete;
    SyncpointManager& operator=(const SyncpointManager&) = delete;

    template <typename Func>
    ActionHandle RegisterGuestAction(u32 syncpoint_id, u32 expected_value, Func&& action) {
        return RegisterAction(guest_values[syncpoint_id], guest_actions[syncpoint_id], expected_value,
                              std::function<void()>(std::forward<Func>(action)));
    }
    template <typename Func>
    ActionHandle RegisterHostAction(u32 syncpoint_id, u32 expected_value, Func&& action) {
        return RegisterAction(host_values[syncpoint_id], host_actions[syncpoint_id], expected_value,
                              std::function<void()>(std::forward<Func>(action)));
    }

    void DeregisterGuestAction(u32 syncpoint_id, const ActionHandle& handle);
    void DeregisterHostAction(u32 syncpoint_id, const ActionHandle& handle);

    void IncrementGuest(u32 syncpoint_id);
    void IncrementHost(u32 syncpoint_id);

    void WaitGuest(u32 syncpoint_id, u32 expected_value);
    void WaitHost(u32 syncpoint_id, u32 expected_value);

    u32 GetGuestSyncpointValue(u32 id) const { return guest_values[id].load(std::memory_order_acquire); }
    u32 GetHostSyncpointValue(u32 id) const { return host_values[id].load(std::memory_order_acquire); }
    bool IsReadyGuest(u32 id, u32 expected_value) const { return GetGuestSyncpointValue(id) >= expected_value; }
    bool IsReadyHost(u32 id, u32 expected_value) const { return GetHostSyncpointValue(id) >= expected_value; }

    // One side of one syncpoint; the value and the list must be of the same
    // side and id.
    ActionHandle RegisterAction(std::atomic<u32>& value, ActionList& actions, u32 expected_value,
                                std::function<void()>&& action);
    void DeregisterAction(ActionList& actions, const ActionHandle& handle);

private:
    void Increment(std::atomic<u32>& value, std::condition_variable& wait_cv, ActionList& actions);
    void Wait(std::atomic<u32>& value, std::condition_variable& wait_cv, u32 expected_value);

    std::array<std::atomic<u32>, num_syncpoints> guest_values{};
    std::array<std::atomic<u32>, num_syncpoints> host_values{};
    std::array<ActionList, num_syncpoints> guest_actions;
    std::array<ActionList, num_syncpoints> host_actions;

    std::mutex action_lock;
    u64 last_serial = 0; // under action_lock
    std::condition_variable guest_cv;
    std::condition_variable host_cv;
};

} // namespace Tegra::Host1x
