/*
 * Makes the calling thread wait until a syncpoint reaches a threshold. One method loads the
 * threshold into syncpoint_value, so it has to run before the wait that uses it; the value then
 * serves later waits until it is replaced.
 */
#include "video_core/host1x/control.h"

#include <condition_variable>
#include <memory>
#include <mutex>

#include "common/assert.h"
#include "common/logging/log.h"
#include "video_core/host1x/host1x.h"

namespace Tegra::Host1x {

void Control::ProcessMethod(Host1x& host1x, Method method, u32 argument, std::stop_token stop) {
    switch (method) {
    case Method::LoadSyncptPayload32:
        syncpoint_value = argument;
        return;
    case Method::WaitSyncpt:
    case Method::WaitSyncpt32:
        WaitHostSyncpoint(host1x, argument, stop);
        return;
    }
    ASSERT_MSG(false, "Control method {:#X}", static_cast<u32>(method));
}

void Control::WaitHostSyncpoint(Host1x& host1x, u32 syncpoint_id, std::stop_token stop) {
    if (syncpoint_id >= SyncpointManager::num_syncpoints) {
        LOG_ERROR(HW_GPU, "Wait for syncpoint {} ignored: there are {}", syncpoint_id,
                  SyncpointManager::num_syncpoints);
        return;
    }
    // The action may run after this wait has given up (on a stop), so the
    // state it signals is shared with it.
    struct Reached {
        std::mutex mutex;
        std::condition_variable_any cv;
        bool reached = false;
    };
    const auto state = std::make_shared<Reached>();
    host1x.GetSyncpointManager().RegisterHostAction(syncpoint_id, syncpoint_value, [state] {
        std::scoped_lock lock{state->mutex};
        state->reached = true;
        state->cv.notify_all();
    });
    // Locked only after registering, so an action that runs during the registration can take the
    // mutex; the flag then ends the wait at once. A stop ends it too, possibly with the syncpoint
    // not yet reached.
    std::unique_lock lock{state->mutex};
    state->cv.wait(lock, stop, [&] { return state->reached; });
}

} // namespace Tegra::Host1x
