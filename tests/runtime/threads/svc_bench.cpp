// One supervisor call (GetSystemTick) from a guest thread, through the
// dispatcher with its kernel lock, against its host equivalent: an
// uncontended mutex around clock_gettime. The statistics switch is read once
// per process: run it once plain and once with RT_THREAD_STATS=1.
#include <ctime>
#include <mutex>

#include <benchmark/benchmark.h>

#include "hooks.h"
#include "image.h"
#include "memory.h"
#include "threads.h"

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

} // namespace

BENCHMARK_MAIN();
