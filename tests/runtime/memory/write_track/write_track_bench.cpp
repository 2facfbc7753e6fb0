// Cost of one write fault handled by write tracking (watch one page, store
// into it: the fault, the release and the retry), against the same round
// trip with a bare handler on an mprotect'ed page of its own.
#include <benchmark/benchmark.h>
#include <csignal>
#include <sys/mman.h>

#include "memory/memory.h"
#include "platform/posix.h"
#include "memory/write_track.h"

namespace {

constexpr uint64_t kPage = 4096;
constexpr uint64_t kGuest = 0x100000;

void Describe() {}

void SetUpWindow() {
    static bool ready = [] {
        rt::g_mem.Init();
        rt::platform::InstallCrashReport(Describe);
        rt::writetrack::Init();
        rt::g_mem.Map(kGuest, kPage, rt::kRead | rt::kWrite, rt::kind::kNormal, "bench");
        return true;
    }();
    (void)ready;
}

void TrackedWriteFault(benchmark::State& state) {
    SetUpWindow();
    volatile uint8_t* page = rt::g_mem.WindowBase() + kGuest;
    for (auto _ : state) {
        rt::writetrack::Forget(kGuest, kPage); // keeps the page from turning hot
        rt::writetrack::Watch(kGuest, kPage);
        page[0] = 1;
    }
}
BENCHMARK(TrackedWriteFault);

uint8_t* g_bare = nullptr;

void BareHandler(int, siginfo_t*, void*) { mprotect(g_bare, kPage, PROT_READ | PROT_WRITE); }

void BareMprotectFault(benchmark::State& state) {
    g_bare = static_cast<uint8_t*>(mmap(nullptr, kPage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
    struct sigaction action = {}, previous = {};
    action.sa_sigaction = BareHandler;
    action.sa_flags = SA_SIGINFO;
    sigaction(SIGSEGV, &action, &previous);
    volatile uint8_t* page = g_bare;
    for (auto _ : state) {
        mprotect(g_bare, kPage, PROT_READ);
        page[0] = 1;
    }
    sigaction(SIGSEGV, &previous, nullptr);
    munmap(g_bare, kPage);
}
BENCHMARK(BareMprotectFault);

} // namespace

BENCHMARK_MAIN();
