// The host1x syncpoints of the emulated GPU as the nvdrv devices reach them,
// apart from the devices so that they can be driven over syncpoints of
// their own (the ThreadSanitizer program of the event waits).
#include "core/core.h"
#include "core_shims/gpu_bridge.h"
#include "core_shims/gpu_state.h"
#include "services/nvdrv/nvhost_ctrl.h"
#include "video_core/host1x/host1x.h"

namespace rt::nvdrv {

// A fence wait may come before any channel exists: the GPU is brought up at
// the first need. A host1x already in place (the GPU's, or a test's own) is
// used as it is.
Tegra::Host1x::SyncpointManager& HostSyncpoints() {
    if (gpu::State().host1x == nullptr) gpu::Init();
    return Core::System::GetInstance().Host1x().GetSyncpointManager();
}

} // namespace rt::nvdrv
