/*
 * Supplies the Core::System accessors, the GPU tick count and the frame counter from process-wide
 * variables that tests set through the FakeSystem functions. Host1x and GPU are borrowed pointers,
 * so a test must set them before code asks for them and keep the objects alive meanwhile. Device
 * memory comes from FakeGuest.
 */
#include "fake_system.h"

#include <atomic>
#include <cstdlib>
#include <mutex>

#include "core/core.h"
#include "core/core_timing.h"
#include "core/memory.h"
#include "core/perf_stats.h"
#include "fake_guest.h"

namespace FakeSystem {
namespace {

std::atomic<Tegra::Host1x::Host1x*> g_host1x{nullptr};
std::atomic<Tegra::GPU*> g_gpu{nullptr};
std::atomic<u64> g_ticks{0};
std::atomic<u64> g_frames{0};
Core::Timing::CoreTiming g_timing;
Core::PerfStats g_perf_stats;
std::mutex g_dirty_mutex;
std::vector<std::pair<u64, std::size_t>> g_dirty;

// Turns a slot into a reference; an empty slot ends the process here instead of yielding a null
// reference.
template <typename T>
T& Present(std::atomic<T*>& slot) {
    T* const object = slot.load();
    if (object == nullptr) {
        std::abort();
    }
    return *object;
}

} // namespace

void SetHost1x(Tegra::Host1x::Host1x* host1x) { g_host1x = host1x; }
void SetGPU(Tegra::GPU* gpu) { g_gpu = gpu; }
void SetGpuTicks(u64 ticks) { g_ticks = ticks; }
u64 Frames() { return g_frames.load(); }
void SetDirtyRanges(std::vector<std::pair<u64, std::size_t>> ranges) {
    std::scoped_lock lock{g_dirty_mutex};
    g_dirty = std::move(ranges);
}

} // namespace FakeSystem

namespace Core {

::Core::DeviceMemory& System::DeviceMemory() { return FakeGuest::Device(); }
// The fake's guest memory is the table of placed pages (fake_guest.cpp).
::Core::Memory::Memory& System::ApplicationMemory() {
    // One object serves every caller. The lookups in fake_guest.cpp read shared state, so this
    // object sees the same pages as one a test creates itself.
    static ::Core::Memory::Memory memory;
    return memory;
}
::Tegra::Host1x::Host1x& System::Host1x() { return FakeSystem::Present(FakeSystem::g_host1x); }
::Tegra::GPU& System::GPU() { return FakeSystem::Present(FakeSystem::g_gpu); }
::Core::Timing::CoreTiming& System::CoreTiming() { return FakeSystem::g_timing; }
::Core::PerfStats& System::GetPerfStats() { return FakeSystem::g_perf_stats; }
void System::GatherGPUDirtyMemory(std::function<void(u64, std::size_t)>&& callback) {
    std::vector<std::pair<u64, std::size_t>> ranges;
    {
        std::scoped_lock lock{FakeSystem::g_dirty_mutex};
        // The list is moved out under the lock and the callbacks run after its release, so a
        // callback may call SetDirtyRanges without deadlock, and a second gathering finds nothing.
        ranges = std::exchange(FakeSystem::g_dirty, {});
    }
    for (const auto& [address, size] : ranges) {
        callback(address, size);
    }
}

u64 Timing::CoreTiming::GetGPUTicks() const { return FakeSystem::g_ticks.load(); }
void PerfStats::EndGameFrame() { FakeSystem::g_frames.fetch_add(1); }

} // namespace Core
