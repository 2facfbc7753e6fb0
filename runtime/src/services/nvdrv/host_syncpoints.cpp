// The host1x syncpoints of the emulated GPU as the nvdrv devices reach them,
// apart from the devices so that they can be driven over syncpoints of
// their own (the ThreadSanitizer program of the event waits).
#include "core/core.h"
#include "services/nvdrv/nvhost_ctrl.h"
#include "video_core/host1x/host1x.h"

namespace rt::nvdrv {

Tegra::Host1x::SyncpointManager& HostSyncpoints() {
    return Core::System::GetInstance().Host1x().GetSyncpointManager();
}

} // namespace rt::nvdrv
