// The system object the video and audio cores reach the runtime through: it
// hands out guest memory, timing, frame statistics, the emulated GPU's
// objects, the kernel and the audio core. The runtime implements it as a
// thin shim over its own objects; there is one, built on first use.
#pragma once

#include <cstddef>
#include <functional>

#include "common/common_types.h"

namespace AudioCore {
class AudioCore;
}
namespace Tegra {
class GPU;
namespace Host1x {
class Host1x;
}
} // namespace Tegra
namespace Kernel {
class KernelCore;
}

namespace Core {

class DeviceMemory;
class PerfStats;
namespace Memory {
class Memory;
}
namespace Timing {
class CoreTiming;
}

class System {
public:
    static System& GetInstance();

    bool IsPoweredOn() const { return true; }
    ::Core::Memory::Memory& ApplicationMemory();
    // The emulated GPU's objects; a stop naming the object while the GPU
    // bridge has not made it.
    ::Tegra::GPU& GPU();
    ::Tegra::Host1x::Host1x& Host1x();
    ::Core::DeviceMemory& DeviceMemory();
    ::Core::Timing::CoreTiming& CoreTiming();
    ::Core::PerfStats& GetPerfStats();
    void RegisterHostThread() {}
    // Calls back once per run of CPU-written 64-byte lines gathered since the
    // previous call (device address, size); the record is then empty.
    void GatherGPUDirtyMemory(std::function<void(u64, std::size_t)>&& callback);
    ::Kernel::KernelCore& Kernel();
    // The one audio core, made with this system on the first call.
    ::AudioCore::AudioCore& AudioCore();
};

} // namespace Core
