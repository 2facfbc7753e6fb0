// Counts the CPU accesses guest memory reports to the GPU bridge: installs
// counting handlers in place of the bridge's for the life of the object.
#pragma once

#include <atomic>
#include <cstdint>

#include "memory/gpu_bridge.h"

namespace runtime_test {

class GpuAccessCounts {
public:
    GpuAccessCounts() {
        Reads().store(0);
        Writes().store(0);
        rt::gpu::SetCpuAccessHandlers([](uint64_t, uint64_t) { Reads().fetch_add(1); },
                                      [](uint64_t, uint64_t) { Writes().fetch_add(1); });
    }
    ~GpuAccessCounts() { rt::gpu::SetCpuAccessHandlers(nullptr, nullptr); }
    GpuAccessCounts(const GpuAccessCounts&) = delete;
    GpuAccessCounts& operator=(const GpuAccessCounts&) = delete;

    uint64_t reads() const { return Reads().load(); }
    uint64_t writes() const { return Writes().load(); }

private:
    static std::atomic<uint64_t>& Reads() {
        static std::atomic<uint64_t> count{0};
        return count;
    }
    static std::atomic<uint64_t>& Writes() {
        static std::atomic<uint64_t> count{0};
        return count;
    }
};

} // namespace runtime_test
