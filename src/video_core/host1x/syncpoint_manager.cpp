/*
 * Counts syncpoints up and releases whoever waits for a threshold, either a blocked thread or a
 * queued action. Guest and host sides share the same code and one action_lock, but have their own
 * values, lists and condition variables. Increment raises the value first and takes the lock
 * after, and the other paths check the value again under the lock to match.
 */
#include "video_core/host1x/syncpoint_manager.h"

#include <algorithm>

namespace Tegra::Host1x {

auto SyncpointManager::RegisterAction(std::atomic<u32>& value, ActionList& actions, u32 expected_value,
                                      std::function<void()>&& action) -> ActionHandle {
    if (value.load(std::memory_order_acquire) >= expected_value) {
        action();
        return {};
    }
    std::unique_lock lock{action_lock};
    // An increment may have emptied the list between the first check and the lock; without this
    // second look the action could be queued too late to run.
    if (value.load(std::memory_order_acquire) >= expected_value) {
        // Runs with action_lock held, as in Increment, so an action must not register, deregister
        // or increment here.
        action();
        return {};
    }
    // Sorted by value; among equal values the newest comes first.
    auto it = actions.begin();
    // With 3, 5, 7 queued, a new 5 goes in front of the old 5.
    while (it != actions.end() && it->expected_value < expected_value) {
        ++it;
    }
    const u64 serial = ++last_serial;
    actions.insert(it, RegisteredAction{expected_value, std::move(action), serial});
    return ActionHandle{serial};
}

void SyncpointManager::DeregisterAction(ActionList& actions, const ActionHandle& handle) {
    if (handle.Empty()) {
        return;
    }
    std::scoped_lock lock{action_lock};
    const auto it = std::ranges::find(actions, handle.serial, &RegisteredAction::serial);
    // An action that already ran is no longer listed, so its handle removes nothing.
    if (it != actions.end()) {
        actions.erase(it);
    }
}

void SyncpointManager::DeregisterGuestAction(u32 syncpoint_id, const ActionHandle& handle) {
    DeregisterAction(guest_actions[syncpoint_id], handle);
}

void SyncpointManager::DeregisterHostAction(u32 syncpoint_id, const ActionHandle& handle) {
    DeregisterAction(host_actions[syncpoint_id], handle);
}

void SyncpointManager::IncrementGuest(u32 syncpoint_id) {
    Increment(guest_values[syncpoint_id], guest_cv, guest_actions[syncpoint_id]);
}

void SyncpointManager::IncrementHost(u32 syncpoint_id) {
    Increment(host_values[syncpoint_id], host_cv, host_actions[syncpoint_id]);
}

void SyncpointManager::WaitGuest(u32 syncpoint_id, u32 expected_value) {
    Wait(guest_values[syncpoint_id], guest_cv, expected_value);
}

void SyncpointManager::WaitHost(u32 syncpoint_id, u32 expected_value) {
    Wait(host_values[syncpoint_id], host_cv, expected_value);
}

void SyncpointManager::Increment(std::atomic<u32>& value, std::condition_variable& wait_cv, ActionList& actions) {
    // fetch_add returns the value before the addition, hence the + 1.
    const u32 new_value = value.fetch_add(1, std::memory_order_acq_rel) + 1;
    std::unique_lock lock{action_lock};
    // The list is sorted, so the first higher threshold ends the search.
    while (!actions.empty() && actions.front().expected_value <= new_value) {
        actions.front().action();
        actions.pop_front();
    }
    // One condition variable serves a whole side, so every waiter wakes and checks its own value.
    wait_cv.notify_all();
}

void SyncpointManager::Wait(std::atomic<u32>& value, std::condition_variable& wait_cv, u32 expected_value) {
    if (value.load(std::memory_order_acquire) >= expected_value) {
        return;
    }
    std::unique_lock lock{action_lock};
    wait_cv.wait(lock, [&] { return value.load(std::memory_order_acquire) >= expected_value; });
}

} // namespace Tegra::Host1x
