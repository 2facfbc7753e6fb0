// The host1x control class (class id 1) of a multimedia device's command
// stream: a syncpoint payload and waits for a host syncpoint to reach it.
#pragma once

#include <stop_token>

#include "common/common_types.h"

namespace Tegra::Host1x {

class Host1x;

class Control {
public:
    static constexpr s32 kClassId = 1;

    enum class Method : u32 {
        WaitSyncpt = 0x08,
        LoadSyncptPayload32 = 0x4E,
        WaitSyncpt32 = 0x50,
    };

    // `stop` ends a wait early when the device's thread is asked to stop,
    // so a device can be destroyed while it waits for a syncpoint that
    // never arrives.
    void ProcessMethod(Host1x& host1x, Method method, u32 argument, std::stop_token stop = {});

    u32 SyncpointValue() const { return syncpoint_value; }

private:
    void WaitHostSyncpoint(Host1x& host1x, u32 syncpoint_id, std::stop_token stop);

    u32 syncpoint_value = 0;
};

} // namespace Tegra::Host1x
