// The runtime's seam to the emulated GPU: brings it up on first need, hands
// out the system shim and the running title's program id.
#pragma once

#include <cstdint>

namespace Core {
class System;
}

namespace rt::gpu {

// Brings the emulated GPU up once (renderer, threading and present mode
// from the environment and the player options); later calls, from any
// thread, return at once. Safe to call without the global lock.
void Init();

// Whether Init has completed.
bool IsUp();

// The system shim of the process state (builds the state, not the GPU).
Core::System& System();

// The program id of the running title (from its NPDM).
uint64_t ProgramId();

// What bring-up chooses, from its inputs: RT_GPU_RENDERER (null: absent),
// whether the NVN layer answers NVN calls, whether RT_GPU_SYNC is present,
// and the RT_VSYNC option (null: unset).
struct BringUpChoice {
    bool vulkan = false;      // else the null renderer
    bool synchronous = false; // else asynchronous
    bool immediate = false;   // present mode Immediate, else Mailbox
};
BringUpChoice ChooseBringUp(const char* renderer, bool nvn_enabled, bool sync_present, const char* vsync);

} // namespace rt::gpu
