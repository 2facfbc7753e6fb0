// The GPU bridge's process-wide state: the system shims' objects, the
// emulated GPU's objects (made by the bridge when it starts the GPU), the
// GPU frame counter and the state's creation time. Built once, on first
// use, by whichever accessor comes first; destroyed at exit.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>

#include "core/core.h"
#include "core/device_memory.h"
#include "core_shims/gpu_dirty_memory.h"
#include "core/core_timing.h"
#include "core/memory.h"
#include "core/perf_stats.h"
#include "core/hle/kernel/k_process.h"
#include "video_core/gpu.h"
#include "video_core/host1x/host1x.h"

namespace rt::gpu {

struct BridgeState {
    Core::System system;
    Core::Memory::Memory memory;
    Core::Timing::CoreTiming timing;
    Core::PerfStats perf_stats;
    Kernel::KernelCore kernel;
    // What the system accessors hand out: the objects below once the bridge
    // has brought the GPU up (tests may point them at their own); null before.
    Core::DeviceMemory* device_memory = nullptr;
    Tegra::Host1x::Host1x* host1x = nullptr;
    Tegra::GPU* gpu = nullptr;
    // Made by the bridge's bring-up. Destroyed in reverse: the GPU before
    // host1x, whose device memory it reads.
    std::optional<Core::DeviceMemory> owned_device_memory;
    std::optional<Tegra::Host1x::Host1x> owned_host1x;
    std::optional<Tegra::GPU> owned_gpu;
    // CPU writes to GPU-cached memory, until the GPU gathers them.
    Core::GPUDirtyMemoryManager dirty_memory;
    std::atomic<uint64_t> frames{0};
    std::chrono::steady_clock::time_point start;
};

BridgeState& State();

} // namespace rt::gpu

namespace rt::shims {

// The clock the timing shim reads (the steady clock unless a test puts its
// own in place), and the epoch global time is measured from.
using Clock = std::chrono::steady_clock::time_point (*)();
void SetClock(Clock clock);
std::chrono::steady_clock::time_point TimingEpoch();

} // namespace rt::shims
