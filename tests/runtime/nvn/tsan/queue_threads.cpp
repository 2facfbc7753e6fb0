// Queues finalized while other threads still submit to their neighbours,
// wait on their syncs and have submissions pending on their timelines,
// under ThreadSanitizer. The queue, sync and submit entry points and the
// object registry are the layer's own code; the Vulkan timeline, the GPU
// that runs submissions, retirement, the translation of a part and guest
// memory are the fakes below. The fake GPU waits on other queues'
// timelines as a real one would, so a queue freed while a pending
// submission still waits on it is a use after free here too.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "diag/thread_stats.h"
#include "guest_abi.h"
#include "hle/load.h"
#include "memory/memory.h"
#include "nvn/objects/cmdbuf.h"
#include "nvn/layer.h"
#include "nvn/objects/memory_pools.h"
#include "nvn/commands/queue.h"
#include "nvn/commands/syncs.h"
#include "rt.h"

// ---- Guest memory, logging, host waits ----

namespace rt {

namespace guest_fakes {
constexpr uint64_t kGuestBase = 0x100000;
constexpr uint64_t kGuestSize = 1 << 20;
// Guest memory is the game's and unordered; one lock keeps the fake's
// copies whole, as the real window's pages are.
std::mutex g_guest_mu;
uint8_t g_guest[kGuestSize];

uint8_t* At(uint64_t address, uint64_t size) {
    if (address < kGuestBase || size > kGuestSize || address - kGuestBase > kGuestSize - size) {
        std::fprintf(stderr, "tsan queues: guest access 0x%llx+%llu outside the fake memory\n",
                     static_cast<unsigned long long>(address), static_cast<unsigned long long>(size));
        std::abort();
    }
    return g_guest + (address - kGuestBase);
}

void PrintLine(const char* prefix, const char* format, va_list args) {
    std::fputs(prefix, stderr);
    std::vfprintf(stderr, format, args);
    std::fputc('\n', stderr);
}
} // namespace guest_fakes

Memory::Memory() = default;
Memory::~Memory() = default;
void Memory::Read(uint64_t address, void* destination, uint64_t size) {
    std::lock_guard lock(guest_fakes::g_guest_mu);
    std::memcpy(destination, guest_fakes::At(address, size), size);
}
void Memory::Write(uint64_t address, const void* source, uint64_t size) {
    std::lock_guard lock(guest_fakes::g_guest_mu);
    std::memcpy(guest_fakes::At(address, size), source, size);
}
uint8_t* Memory::Access(uint64_t address, uint64_t size, uint32_t) {
    std::lock_guard lock(guest_fakes::g_guest_mu);
    return guest_fakes::At(address, size);
}
Memory g_mem;

void Log(const char* format, ...) {
    va_list args;
    va_start(args, format);
    guest_fakes::PrintLine("[rt] ", format, args);
    va_end(args);
}

void Fatal(const char* format, ...) {
    va_list args;
    va_start(args, format);
    guest_fakes::PrintLine("[rt] FATAL: ", format, args);
    va_end(args);
    std::_Exit(kFatalExitCode);
}

std::string Describe(uint64_t address) {
    char text[32];
    std::snprintf(text, sizeof text, "0x%llx", static_cast<unsigned long long>(address));
    return text;
}

void RunHostWait(HostWaitKind, const std::function<void()>& wait) { wait(); }

} // namespace rt

// ---- The timeline semaphores and the GPU ----

namespace queue_fakes {

struct Timeline {
    std::mutex mu;
    std::condition_variable reached;
    uint64_t value = 0;
};

Timeline& TimelineOf(const rt::nvn::Queue& queue) { return *reinterpret_cast<Timeline*>(*queue.timeline); }

// One submission: waits for other timelines, runs a little, signals its own.
struct Job {
    Timeline* signal;
    uint64_t value;
    std::vector<std::pair<Timeline*, uint64_t>> waits;
};

class Gpu {
public:
    Gpu() : thread_([this] { Run(); }) {}
    ~Gpu() {
        {
            std::lock_guard lock(mu_);
            stop_ = true;
        }
        more_.notify_all();
        thread_.join();
    }

    void Push(Job job) {
        {
            std::lock_guard lock(mu_);
            jobs_.push_back(std::move(job));
        }
        more_.notify_all();
    }

private:
    void Run() {
        for (;;) {
            Job job;
            {
                std::unique_lock lock(mu_);
                more_.wait(lock, [this] { return stop_ || !jobs_.empty(); });
                if (jobs_.empty()) return;
                job = std::move(jobs_.front());
                jobs_.pop_front();
            }
            for (const auto& [timeline, value] : job.waits) {
                std::unique_lock lock(timeline->mu);
                timeline->reached.wait(lock, [&] { return timeline->value >= value; });
            }
            std::this_thread::sleep_for(std::chrono::microseconds(30));
            std::lock_guard lock(job.signal->mu);
            job.signal->value = job.value;
            job.signal->reached.notify_all();
        }
    }

    std::mutex mu_;
    std::condition_variable more_;
    std::deque<Job> jobs_;
    bool stop_ = false;
    std::thread thread_;
};

Gpu& TheGpu() {
    static Gpu* const gpu = new Gpu; // never destroyed: queues the run leaves live keep their jobs
    return *gpu;
}

Vulkan::vk::DeviceDispatch g_dispatch{};

// The registered entry points by name.
std::map<std::string, rt::nvn::Thunk>& Entries() {
    static auto* entries = new std::map<std::string, rt::nvn::Thunk>;
    return *entries;
}

} // namespace queue_fakes

namespace Vulkan::vk {
void Destroy(VkDevice, VkSemaphore handle, const DeviceDispatch&) noexcept {
    delete reinterpret_cast<queue_fakes::Timeline*>(handle);
}
void Destroy(VkDevice, VkCommandPool, const DeviceDispatch&) noexcept {}
void Destroy(VkDevice, VkQueryPool, const DeviceDispatch&) noexcept {}
void Destroy(VkDevice, VkDescriptorPool, const DeviceDispatch&) noexcept {}
void Destroy(VkDevice, VkBufferView, const DeviceDispatch&) noexcept {}
} // namespace Vulkan::vk

// No submission here allocates ring buffers: their buffers stay null.
namespace Vulkan::vk {
void Buffer::Release() noexcept {}
} // namespace Vulkan::vk

// Entry points take at most eight integer arguments here: all in registers.
namespace rt::hle::detail {
uint64_t IntegerArgument(const GuestContext* context, int index) { return context->x[index]; }
} // namespace rt::hle::detail

// ---- What the queue code calls of the rest of the layer ----

namespace rt::nvn {

void RegisterProc(const char* name, Thunk thunk) { queue_fakes::Entries()[name] = thunk; }

void MakeQueueVulkanObjects(Queue& queue) {
    auto* timeline = new queue_fakes::Timeline;
    queue.timeline = Vulkan::vk::Semaphore(reinterpret_cast<VkSemaphore>(timeline), VK_NULL_HANDLE,
                                           queue_fakes::g_dispatch);
}

bool WaitTimeline(const Queue& queue, uint64_t value, uint64_t timeout_ns) {
    queue_fakes::Timeline& timeline = queue_fakes::TimelineOf(queue);
    std::unique_lock lock(timeline.mu);
    return timeline.reached.wait_for(lock, std::chrono::nanoseconds(std::min<uint64_t>(timeout_ns, 1'000'000'000)),
                                     [&] { return timeline.value >= value; });
}

const TimestampSupport& Vkq() {
    static const TimestampSupport support{nullptr, 1.0, ~uint64_t{0}};
    return support;
}

// Retirement as the queue sees it: every submission the timeline shows
// finished goes idle and lets go of what it kept.
void Retire(Queue* queue) {
    uint64_t reached = 0;
    {
        queue_fakes::Timeline& timeline = queue_fakes::TimelineOf(*queue);
        std::lock_guard lock(timeline.mu);
        reached = timeline.value;
    }
    while (!queue->pending.empty() && queue->pending.front()->number <= reached) {
        std::unique_ptr<Submission> sub = std::move(queue->pending.front());
        queue->pending.pop_front();
        sub->keep_alive.clear();
        queue->retired = sub->number;
        queue->idle.push_back(std::move(sub));
    }
}

// A part as the submit path makes it: fence and wait records applied, the
// queues waited on kept until it retires, the job handed to the GPU.
uint64_t SubmitPart(Queue& queue, const std::vector<Rec>& records, uint64_t first, uint64_t end, QueueWaits& waits,
                    uint64_t, uint64_t) {
    Retire(&queue);
    auto sub = std::make_unique<Submission>();
    sub->number = queue.submitted + 1;
    std::vector<uint64_t> fences;
    for (uint64_t i = first; i < end; ++i) {
        uint64_t address = 0;
        std::memcpy(&address, records[i].payload.data(), sizeof address);
        if (records[i].op == Op::FenceSync) fences.push_back(address);
        if (records[i].op == Op::WaitSync) WaitSyncRecord(queue, address, waits);
    }
    queue_fakes::Job job{&queue_fakes::TimelineOf(queue), sub->number, {}};
    for (const auto& [other, value] : waits) {
        job.waits.push_back({&queue_fakes::TimelineOf(*other), value});
        sub->keep_alive.push_back(other);
    }
    queue_fakes::TheGpu().Push(std::move(job));
    queue.submitted = sub->number;
    FenceSyncs(queue, fences, sub->number);
    queue.pending.push_back(std::move(sub));
    queue.wake.notify_one();
    return end;
}

// A command handle of this program: a u32 byte count, then the records.
std::vector<Segment> Segments(uint64_t handle) {
    uint32_t size = 0;
    g_mem.Read(handle, &size, sizeof size);
    return {{handle + 8, size}};
}

// Nothing here records into command buffers or makes events.
void Record(GuestContext*, uint64_t, Op, const void*, uint32_t) { std::abort(); }
void ControlRecord(GuestContext*, uint64_t, Op, const void*, uint32_t, uint32_t) { std::abort(); }
PoolSpan PoolOf(uint64_t) { std::abort(); }

} // namespace rt::nvn

// ---- The run ----

namespace {

using rt::nvn::Type;

// A bump allocator over the fake guest memory, zeroed.
std::atomic<uint64_t> g_next{rt::guest_fakes::kGuestBase};
uint64_t Alloc(uint64_t size) { return g_next.fetch_add((size + 63) & ~uint64_t{63}); }

uint64_t Call(const char* name, std::initializer_list<uint64_t> args) {
    GuestContext context{};
    size_t i = 0;
    for (const uint64_t arg : args) context.x[i++] = arg;
    queue_fakes::Entries().at(name)(&context, nullptr);
    return context.x[0];
}

class Dummy final : public rt::nvn::Object {};

uint64_t NewDevice() {
    const uint64_t device = Alloc(64);
    rt::nvn::PutHeader(device, Type::device, new Dummy);
    return device;
}

uint64_t NewQueue(uint64_t device) {
    const uint64_t builder = Alloc(64);
    const uint64_t queue = Alloc(64);
    rt::g_mem.Write(builder, &device, sizeof device);
    Call("nvnQueueInitialize", {queue, builder});
    return queue;
}

uint64_t NewSync(uint64_t device) {
    const uint64_t sync = Alloc(64);
    Call("nvnSyncInitialize", {sync, device});
    return sync;
}

// A command list of one record of `op` on the sync.
uint64_t List(rt::nvn::Op op, uint64_t sync) {
    const uint64_t handle = Alloc(32);
    const uint32_t size = 12;
    const uint32_t header = static_cast<uint32_t>(op) | 12u << 16;
    rt::g_mem.Write(handle, &size, sizeof size);
    rt::g_mem.Write(handle + 8, &header, sizeof header);
    rt::g_mem.Write(handle + 12, &sync, sizeof sync);
    const uint64_t handles = Alloc(8);
    rt::g_mem.Write(handles, &handle, sizeof handle);
    return handles;
}

void Submit(uint64_t queue, uint64_t handles) { Call("nvnQueueSubmitCommands", {queue, 1, handles}); }

} // namespace

int main() {
    constexpr int kRounds = 60, kSubmits = 20;
    std::atomic<uint64_t> answers[4] = {};
    const uint64_t device = NewDevice();
    for (int round = 0; round < kRounds; ++round) {
        const uint64_t q1 = NewQueue(device), q2 = NewQueue(device), q3 = NewQueue(device);
        const uint64_t sync = NewSync(device);
        const uint64_t fence = List(rt::nvn::Op::FenceSync, sync), wait = List(rt::nvn::Op::WaitSync, sync);
        Call("nvnQueueFenceSync", {q1, sync, 0, 0});
        std::atomic<bool> fenced_all{false};
        std::atomic<bool> q1_gone{false};
        std::vector<std::thread> threads;
        // q1's own thread fences the sync again and again, then q1 goes
        // while the others still use it through the sync.
        threads.emplace_back([&] {
            for (int i = 0; i < kSubmits; ++i) Submit(q1, fence);
            fenced_all = true;
            Call("nvnQueueFinalize", {q1});
            q1_gone = true;
        });
        // q2 and q3 wait on the sync from the queue and from command lists.
        for (const uint64_t queue : {q2, q3}) {
            threads.emplace_back([&, queue] {
                for (int i = 0; i < kSubmits || !q1_gone; ++i) {
                    Call("nvnQueueWaitSync", {queue, sync});
                    Submit(queue, wait);
                    if (i > 4 * kSubmits) break;
                }
                Call("nvnQueueFinish", {queue});
            });
        }
        // A CPU waiter on the sync, with and without a time limit.
        threads.emplace_back([&] {
            for (int i = 0; !fenced_all || !q1_gone || i < 4; ++i) {
                const uint64_t answer = Call("nvnSyncWait", {sync, i % 2 == 0 ? uint64_t{0} : uint64_t{2'000'000}});
                answers[answer < 4 ? answer : 3] += 1;
                if (i > 100 * kSubmits) break;
            }
        });
        for (auto& thread : threads) thread.join();
        const uint64_t after = Call("nvnSyncWait", {sync, 0});
        if (after != rt::nvn::kSyncAlreadySignalled) {
            std::fprintf(stderr, "tsan queues: round %d: the sync answers %llu after its queue went\n", round,
                         static_cast<unsigned long long>(after));
            return 1;
        }
        Call("nvnQueueFinalize", {q2});
        Call("nvnQueueFinalize", {q3});
        Call("nvnSyncFinalize", {sync});
    }
    std::fprintf(stderr, "tsan queues: %d rounds; sync waits answered 0: %llu, 1: %llu, 2: %llu, failed: %llu\n",
                 kRounds, static_cast<unsigned long long>(answers[0].load()),
                 static_cast<unsigned long long>(answers[1].load()),
                 static_cast<unsigned long long>(answers[2].load()),
                 static_cast<unsigned long long>(answers[3].load()));
    return answers[3].load() == 0 ? 0 : 1;
}
