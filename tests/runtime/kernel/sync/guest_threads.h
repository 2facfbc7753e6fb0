// Host threads that act as guest threads for the kernel-call tests: each
// runs a body with a KThread bound to it and calls the dispatcher as lifted
// code would. In one-lock mode a bound thread holds the global lock while it
// runs, as a guest thread running guest code does.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "kernel/arbiter.h"
#include "hle/hooks.h"
#include "memory/memory.h"
#include "sanitizer.h"
#include "kernel/threads.h"

namespace rt::test {

// The supervisor calls the tests make, and the timeout that waits for good.
inline constexpr uint32_t kSetHeapSize = 0x01;
inline constexpr uint32_t kSetMemoryPermission = 0x02;
inline constexpr uint32_t kMapMemory = 0x04;
inline constexpr uint32_t kUnmapMemory = 0x05;
inline constexpr uint32_t kQueryMemory = 0x06;
inline constexpr uint32_t kCreateThread = 0x08;
inline constexpr uint32_t kStartThread = 0x09;
inline constexpr uint32_t kSleepThread = 0x0B;
inline constexpr uint32_t kGetThreadPriority = 0x0C;
inline constexpr uint32_t kSetThreadPriority = 0x0D;
inline constexpr uint32_t kGetThreadCoreMask = 0x0E;
inline constexpr uint32_t kSetThreadCoreMask = 0x0F;
inline constexpr uint32_t kGetCurrentProcessorNumber = 0x10;
inline constexpr uint32_t kSignalEvent = 0x11;
inline constexpr uint32_t kClearEvent = 0x12;
inline constexpr uint32_t kWaitSynchronization = 0x18;
inline constexpr uint32_t kCancelSynchronization = 0x19;
inline constexpr uint32_t kArbitrateLock = 0x1A;
inline constexpr uint32_t kArbitrateUnlock = 0x1B;
inline constexpr uint32_t kWaitKey = 0x1C;
inline constexpr uint32_t kSignalKey = 0x1D;
inline constexpr uint32_t kGetThreadId = 0x25;
inline constexpr uint32_t kGetInfo = 0x29;
inline constexpr uint32_t kMapPhysicalMemory = 0x2C;
inline constexpr uint32_t kUnmapPhysicalMemory = 0x2D;
inline constexpr uint32_t kSetThreadActivity = 0x32;
inline constexpr uint32_t kWaitForAddress = 0x34;
inline constexpr uint32_t kSignalToAddress = 0x35;
inline constexpr uint32_t kCreateEvent = 0x45;
inline constexpr uint64_t kForever = ~0ull;

// Guest words of the tests live on this page.
inline constexpr uint64_t kWords = 0x30000000;

// The guest window with the main TLS page (thread objects take TLS slots
// after it) and the page of words, once per process.
inline void MapGuestMemory() {
    static const bool mapped = [] {
        g_mem.Init();
        g_mem.Map(kMainTls, kPageSize, kRead | kWrite, kind::kThreadLocal, "main TLS");
        g_mem.Map(kWords, kPageSize, kRead | kWrite, kind::kStack, "test words");
        return true;
    }();
    (void)mapped;
}

inline uint32_t& WordAt(uint64_t address) { return *reinterpret_cast<uint32_t*>(g_mem.WindowBase() + address); }

// A thread object with a handle, made under the global lock (which a bound
// thread in one-lock mode holds already).
inline std::shared_ptr<KThread> NewThread(int32_t priority, uint32_t* handle = nullptr) {
    std::unique_lock guard(g_gil, std::defer_lock);
    if (!HoldsGil()) guard.lock();
    auto thread = CreateThreadObject(priority, 0);
    const uint32_t added = g_handles.Add(thread);
    if (handle != nullptr) *handle = added;
    return thread;
}

// One supervisor call with the given registers from x0 on; returns x0.
inline uint64_t Call(GuestContext& context, uint32_t number, const std::vector<uint64_t>& registers) {
    size_t i = 0;
    for (const uint64_t value : registers) context.x[i++] = value;
    rt_host_svc(&context, number);
    return context.x[0];
}

// The same from the test's own (host) thread, which takes the global lock
// around it as host code calling into the kernel must.
inline uint64_t HostCall(uint32_t number, const std::vector<uint64_t>& registers) {
    GuestContext context{};
    std::lock_guard guard(g_gil);
    return Call(context, number, registers);
}

// Runs body on a new host thread bound to the thread object.
inline std::thread RunAsGuest(std::shared_ptr<KThread> thread, std::function<void(GuestContext&)> body) {
    return std::thread([thread = std::move(thread), body = std::move(body)] {
        GilLock lock(g_gil, std::defer_lock);
        if (!g_parallel) lock.lock();
        BindHostThread(lock, thread.get());
        body(thread->context);
    });
}

// Waits (polling under the global lock) until the condition holds; false
// after ten seconds.
inline bool Eventually(const std::function<bool()>& condition) {
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < give_up) {
        {
            std::lock_guard guard(g_gil);
            if (condition()) return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
}

inline bool BlockedAre(size_t count) {
    return Eventually([count] { return BlockedCount() == count; });
}

// Both lock modes: parallel (the default) and one-lock (RT_GIL).
class LockModes : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override {
        SKIP_WITHOUT_WINDOW();
        MapGuestMemory();
        saved_ = g_parallel;
        g_parallel = GetParam();
    }
    void TearDown() override { g_parallel = saved_; }

private:
    bool saved_ = true;
};

inline std::string ModeName(const ::testing::TestParamInfo<bool>& info) { return info.param ? "Parallel" : "OneLock"; }

} // namespace rt::test
