// One supervisor call (GetSystemTick) from a guest thread, through the
// dispatcher with its kernel lock, against its host equivalent: an
// uncontended mutex around clock_gettime. The statistics switch is read once
// per process: run it once plain and once with RT_THREAD_STATS=1. Also one
// sample of the guest profiler over 32 threads, 8 of them sampled, against
// its 0.5 ms sampling interval.
#include <cstring>
#include <ctime>
#include <deque>
#include <mutex>

#include <benchmark/benchmark.h>

#include "hle/hooks.h"
#include "hle/image.h"
#include "memory/memory.h"
#include "diag/profiler.h"
#include "kernel/threads.h"

namespace {

void SupervisorCall(benchmark::State& state) {
    static rt::GilLock lock(rt::g_gil);
    static const auto thread = [] {
        auto main_thread = rt::StartMainThread(lock);
        rt::SetMemoryCallbacks(&rt::g_host_mem);
        main_thread->context.host_mem = &rt::g_host_mem;
        if (rt::g_parallel) lock.unlock();
        return main_thread;
    }();
    for (auto _ : state) {
        rt_host_svc(&thread->context, 0x1E);
        benchmark::DoNotOptimize(thread->context.x[0]);
    }
}
BENCHMARK(SupervisorCall);

void HostMutexAndClock(benchmark::State& state) {
    std::mutex mutex;
    for (auto _ : state) {
        std::lock_guard guard(mutex);
        timespec now;
        clock_gettime(CLOCK_MONOTONIC, &now);
        benchmark::DoNotOptimize(now);
    }
}
BENCHMARK(HostMutexAndClock);

// 32 guest threads with their OS names, every fourth one named "work";
// made once (the benchmark function runs several times).
struct ProfiledThreads {
    static constexpr uint64_t kTls = 0x30000000; // 32 TLS slots, then the OS structures
    static constexpr int kCount = 32;
    std::deque<rt::KThread> threads;
    std::deque<rt::ThreadSvcStats> records;
    std::vector<rt::ThreadSvcStats*> pointers;
    uint64_t position = 0x1000;

    ProfiledThreads() {
        rt::g_mem.Init();
        rt::g_mem.Map(kTls, 8 * rt::kPageSize, rt::kRead | rt::kWrite, rt::kind::kNormal, "bench");
        for (int i = 0; i < kCount; ++i) {
            rt::KThread& thread = threads.emplace_back("t");
            thread.tls = kTls + static_cast<uint64_t>(i) * rt::kTlsSlotSize;
            const uint64_t structure = kTls + 4 * rt::kPageSize + static_cast<uint64_t>(i) * rt::kTlsSlotSize;
            std::memcpy(rt::g_mem.WindowBase() + thread.tls + 0x1F8, &structure, sizeof structure);
            std::strcpy(reinterpret_cast<char*>(rt::g_mem.WindowBase() + structure), i % 4 == 0 ? "work" : "other");
            rt::ThreadSvcStats& record = records.emplace_back();
            record.thread = &thread;
            record.trace_pc = &position;
            pointers.push_back(&record);
        }
    }
};

void ProfilerSample(benchmark::State& state) {
    static ProfiledThreads profiled;
    std::vector<rt::ThreadSvcStats*>& pointers = profiled.pointers;
    uint64_t& position = profiled.position;
    rt::Profiler profiler({"work"});
    for (auto _ : state) {
        profiler.Sample(pointers);
        position = (position + 4) & 0xFFFF; // a few thousand distinct positions
    }
}
BENCHMARK(ProfilerSample);

} // namespace

BENCHMARK_MAIN();
