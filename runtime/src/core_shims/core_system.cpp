// The system shim: hands out the members of the GPU bridge's state and the
// placeholder kernel (the one audio core is the audio unit's, in
// services/audio/audio_core.cpp).
#include <memory>
#include <mutex>

#include "core_shims/gpu_state.h"
#include "rt.h"

namespace rt::gpu {

// The initialiser of the static pointer runs once even when several threads arrive together, so
// the start time, from which GPU ticks are counted, is set before any caller sees the state.
BridgeState& State() {
    static BridgeState* const state = [] {
        static BridgeState instance;
        instance.start = std::chrono::steady_clock::now();
        return &instance;
    }();
    return *state;
}

} // namespace rt::gpu

namespace Core {
namespace {

// Guards the pointers that stay null until bring-up fills them, so an early request stops with the
// name of the object instead of handing out a null reference.
template <typename T>
T& Made(T* object, const char* what) {
    if (object == nullptr) {
        rt::Fatal("gpu: %s asked for while the emulated GPU is not running", what);
    }
    return *object;
}

} // namespace

System& System::GetInstance() { return rt::gpu::State().system; }
::Core::Memory::Memory& System::ApplicationMemory() { return rt::gpu::State().memory; }
::Tegra::GPU& System::GPU() { return Made(rt::gpu::State().gpu, "the GPU"); }
::Tegra::Host1x::Host1x& System::Host1x() { return Made(rt::gpu::State().host1x, "host1x"); }
::Core::DeviceMemory& System::DeviceMemory() { return Made(rt::gpu::State().device_memory, "device memory"); }
::Core::Timing::CoreTiming& System::CoreTiming() { return rt::gpu::State().timing; }
::Core::PerfStats& System::GetPerfStats() { return rt::gpu::State().perf_stats; }
::Kernel::KernelCore& System::Kernel() { return rt::gpu::State().kernel; }

// The callback runs inside this call, once per run of written lines, and is not kept afterwards.
void System::GatherGPUDirtyMemory(std::function<void(u64, std::size_t)>&& callback) {
    rt::gpu::State().dirty_memory.Gather(callback);
}

void PerfStats::EndGameFrame() {
    // fetch_add returns the count before the increment, so adding 1 numbers frames from 1 and
    // gives concurrent callers different numbers. Frames 1 to 5 are logged, then 60, 120 and so
    // on.
    const unsigned long long frame = rt::gpu::State().frames.fetch_add(1) + 1;
    if (frame <= 5 || frame % 60 == 0) {
        rt::Log("gpu  frame %llu", frame);
    }
}

} // namespace Core

Core::Memory::Memory& Kernel::KProcess::GetMemory() { return Core::System::GetInstance().ApplicationMemory(); }
