// The presenting thread's cost of one 1280 x 720 RGBA capture (the copy of
// its 3,932,160 block-linear bytes out of guest memory into a new buffer),
// against plain memcpy of the same bytes into a new and into a reused
// buffer.
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>

#include "frontend/capture_internal.h"
#include "memory/memory.h"

namespace {

// Guest address of the frame, added to WindowBase() wherever the host reads or fills the bytes
// directly.
constexpr uint64_t kFrame = 0x70000000;
// The stride is 1280 * 4 = 5120 bytes. Block height 4 means 2^4 = 16 GOBs of 8 rows, so 720 rows
// round up to 768 and the frame takes 5120 * 768 = 3,932,160 bytes, which fits the 0x400000 mapped
// for it.
const rt::PresentedBuffer kBuffer{kFrame, 1280, 720, 5120, 4, 1};

uint64_t FrameBytes() {
    // The static initialiser maps the frame once, however many benchmarks call this and however
    // often the library reruns them.
    static const uint64_t size = [] {
        rt::g_mem.Init();
        rt::g_mem.Map(kFrame, 0x400000, rt::kRead | rt::kWrite, rt::kind::kNormal, "frame");
        // Writing the whole range touches its pages up front, so their first-use cost stays out of
        // the timings.
        std::memset(rt::g_mem.WindowBase() + kFrame, 0x5a, 0x400000);
        return *rt::capture::TiledSize(kBuffer);
    }();
    return size;
}

void CaptureCopy(benchmark::State& state) {
    // Called ahead of the loop so that the mapping and fill are not timed.
    const uint64_t size = FrameBytes();
    for (auto _ : state) {
        std::shared_ptr<const uint8_t[]> bytes = rt::capture::CopyFrame(kBuffer.address, size);
        benchmark::DoNotOptimize(bytes.get());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * size));
}
BENCHMARK(CaptureCopy)->Unit(benchmark::kMicrosecond);

void MemcpyIntoNewBuffer(benchmark::State& state) {
    const uint64_t size = FrameBytes();
    const uint8_t* source = rt::g_mem.WindowBase() + kFrame;
    for (auto _ : state) {
        // Plain new[] leaves the bytes uninitialised, whereas make_unique would zero them and add
        // a second pass over the buffer. Allocation, first page touches and release all fall
        // inside the timed loop.
        std::unique_ptr<uint8_t[]> bytes(new uint8_t[size]);
        std::memcpy(bytes.get(), source, size);
        benchmark::DoNotOptimize(bytes.get());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * size));
}
BENCHMARK(MemcpyIntoNewBuffer)->Unit(benchmark::kMicrosecond);

void MemcpyIntoReusedBuffer(benchmark::State& state) {
    const uint64_t size = FrameBytes();
    const uint8_t* source = rt::g_mem.WindowBase() + kFrame;
    // Allocated outside the loop, so from the second iteration on the destination pages have
    // already been touched.
    std::unique_ptr<uint8_t[]> bytes(new uint8_t[size]);
    for (auto _ : state) {
        std::memcpy(bytes.get(), source, size);
        benchmark::DoNotOptimize(bytes.get());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * size));
}
BENCHMARK(MemcpyIntoReusedBuffer)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
