// The NVN queue object: its builder, creation and destruction, the waits on
// a queue and the retire thread that notices finished GPU work.
#include "nvn/commands/queue.h"

#include <chrono>
#include <map>

#include "diag/thread_stats.h"
#include "memory/memory.h"
#include "nvn/layer.h"
#include "nvn/commands/syncs.h"
#include "rt.h"

namespace rt::nvn {

// These counters add up over all queues and threads until TakeQueueTimes sets them back to 0.
std::atomic<uint64_t> g_submit_ns{0};
std::atomic<uint64_t> g_wait_ns{0};
std::atomic<uint64_t> g_submits{0};
std::atomic<uint64_t> g_gpu_max_ns{0};

namespace {

constexpr uint16_t kDefaultPriority = 100;
constexpr uint64_t kRetireSliceNs = 100'000'000;

// Where this and a queue's mutex are both held, as in DropWaitsOn and RetireEveryQueue, this one
// is taken first. Taking it while holding a queue's mutex could deadlock with them.
std::mutex g_queues_mu;
// Every live queue, owned here from initialisation to finalisation.
auto& g_queues = *new std::map<const Queue*, std::shared_ptr<Queue>>;

QueueBuilder ReadBuilder(uint64_t address) {
    QueueBuilder builder{};
    g_mem.Read(address, &builder, sizeof builder);
    return builder;
}

// Reads the builder, changes it and writes all 48 bytes back.
template <typename Change>
void ChangeBuilder(uint64_t address, Change change) {
    QueueBuilder builder = ReadBuilder(address);
    change(builder);
    g_mem.Write(address, &builder, sizeof builder);
}

// A size getter: the size to `out`, whether it was set.
bool GetSize(uint64_t builder_address, uint32_t QueueBuilder::*field, uint16_t bit, uint64_t out) {
    // The size is written to `out` even when its bit is clear, so after nvnQueueBuilderSetDefaults
    // the guest reads 0 and gets false.
    const QueueBuilder builder = ReadBuilder(builder_address);
    const uint32_t size = builder.*field;
    g_mem.Write(out, &size, sizeof size);
    return (builder.set_bits & bit) != 0;
}

// Everything `gone` submitted has retired: the other queues' waits on it
// are met and dropped. The caller holds g_queues_mu.
void DropWaitsOn(const Queue* gone) {
    for (const auto& [key, queue] : g_queues) {
        std::lock_guard lock(queue->mutex);
        std::erase_if(queue->waits, [gone](const auto& wait) { return wait.first.get() == gone; });
    }
}

// Waits for one submission at a time, the one after the last retired. The mutex is released during
// the GPU wait so that other threads can submit meanwhile. The result of WaitTimeline is not
// needed: after a timeout Retire finds what it finds and the loop comes round again.
void RetireLoop(Queue* queue) {
    std::unique_lock lock(queue->mutex);
    for (;;) {
        queue->wake.wait(lock, [queue] { return queue->stop || queue->retired < queue->submitted; });
        if (queue->retired >= queue->submitted) return; // stopped with nothing in flight
        const uint64_t next = queue->retired + 1;
        lock.unlock();
        WaitTimeline(*queue, next, kRetireSliceNs);
        lock.lock();
        Retire(queue);
    }
}

bool nvnQueueInitialize(GuestContext*, uint64_t address, uint64_t builder_address) {
    const QueueBuilder builder = ReadBuilder(builder_address);
    ObjectOf(builder.device, Type::device);
    auto queue = std::make_shared<Queue>();
    // Set before the queue enters the registry, because SharedQueue compares it as soon as the
    // entry can be found.
    queue->guest_address = address;
    queue->render_state = RenderState(builder.device);
    PutHeader(address, Type::queue, queue.get());
    {
        std::lock_guard lock(g_queues_mu);
        g_queues.emplace(queue.get(), queue);
    }
    queue->device = builder.device;
    queue->builder = builder;
    Vkq();
    MakeQueueVulkanObjects(*queue);
    // Started last, since the loop waits on the timeline made just above. The raw pointer is
    // enough: nvnQueueFinalize joins the thread before it lets go of the queue.
    queue->retire_thread = std::thread(RetireLoop, queue.get());
    return true;
}

// The queue stays allocated until its last user lets go: a wait or a
// submission of another thread that took it before it was finalized, or a
// pending submission of another queue that waits on its timeline.
void nvnQueueFinalize(GuestContext*, uint64_t address) {
    const std::shared_ptr<Queue> queue = SharedQueue(address);
    uint64_t submitted = 0;
    {
        std::lock_guard lock(queue->mutex);
        if (queue->stop) {
            Fatal("nvn: nvnQueueFinalize on queue 0x%llx, which another thread is finalizing",
                  static_cast<unsigned long long>(address));
        }
        submitted = queue->submitted;
    }
    // Waits without the mutex, which WaitRetired and the retire thread both take.
    WaitRetired(queue.get(), submitted, kNoTimeLimit);
    {
        std::lock_guard lock(queue->mutex);
        queue->stop = true;
    }
    queue->wake.notify_all();
    // A submission that came in after `submitted` was read is still retired, because the loop
    // returns only when nothing is in flight. The mutex must not be held here, or the thread could
    // not take it to see `stop`.
    queue->retire_thread.join();
    {
        std::lock_guard lock(g_queues_mu);
        g_queues.erase(queue.get());
        DropWaitsOn(queue.get());
    }
    SignalSyncsOf(queue.get());
    PutHeader(address, Type::queue, nullptr);
    // Declared after `queue`, so the mutex is unlocked before the shared pointer goes, which may
    // be the one that frees the queue and its mutex.
    std::lock_guard lock(queue->mutex);
    queue->waits.clear(); // the other queues it waited on are not held past its end
}

void nvnQueueFinish(GuestContext*, uint64_t address) {
    const std::shared_ptr<Queue> queue = SharedQueue(address);
    // The target is read once, so submissions made by other threads after this point are not
    // waited for.
    WaitRetired(queue.get(), QueueSubmitted(address), kNoTimeLimit);
}

void nvnQueueFlush(GuestContext*, uint64_t address) {
    const std::shared_ptr<Queue> queue = SharedQueue(address);
    std::lock_guard lock(queue->mutex);
    // Nothing is left to submit here, since nvnQueueSubmitCommands submits within its own call;
    // this only retires what has already finished.
    Retire(queue.get());
}

uint32_t nvnQueueGetError(GuestContext*, uint64_t address, uint64_t) {
    // The result is dropped: the call is there for its check of the address.
    As<Queue>(address, Type::queue);
    return 0;
}

void nvnQueueSetDebugLabel(GuestContext*, uint64_t address, uint64_t) { As<Queue>(address, Type::queue); }

void nvnQueueBuilderSetDevice(GuestContext*, uint64_t b, uint64_t device) {
    ChangeBuilder(b, [&](QueueBuilder& q) { q.device = device; });
}
void nvnQueueBuilderSetDefaults(GuestContext*, uint64_t b) {
    // Keeps the device and resets the rest, set_bits included, so the size getters report false
    // again. The values follow the field order of QueueBuilder, so a change to the struct has to
    // be matched here.
    ChangeBuilder(b, [](QueueBuilder& q) { q = QueueBuilder{q.device, 0, 0, 0, 0, 0, 0, 0, kDefaultPriority, 0}; });
}
void nvnQueueBuilderSetFlags(GuestContext*, uint64_t b, uint32_t flags) {
    ChangeBuilder(b, [&](QueueBuilder& q) { q.flags = flags; });
}
void nvnQueueBuilderSetCommandMemorySize(GuestContext*, uint64_t b, uint32_t size) {
    // The bit records that a size was set, whatever its value, so a size of 0 counts too. The
    // masks 1, 2, 4 and 8 in these setters must match those the getters pass to GetSize.
    ChangeBuilder(b, [&](QueueBuilder& q) { q.command_memory_size = size; q.set_bits |= 1; });
}
void nvnQueueBuilderSetComputeMemorySize(GuestContext*, uint64_t b, uint32_t size) {
    ChangeBuilder(b, [&](QueueBuilder& q) { q.compute_memory_size = size; q.set_bits |= 2; });
}
void nvnQueueBuilderSetControlMemorySize(GuestContext*, uint64_t b, uint32_t size) {
    ChangeBuilder(b, [&](QueueBuilder& q) { q.control_memory_size = size; q.set_bits |= 4; });
}
void nvnQueueBuilderSetCommandFlushThreshold(GuestContext*, uint64_t b, uint32_t threshold) {
    ChangeBuilder(b, [&](QueueBuilder& q) { q.flush_threshold = threshold; q.set_bits |= 8; });
}
void nvnQueueBuilderSetQueuePriority(GuestContext*, uint64_t b, uint32_t priority) {
    // Only the low 16 bits are kept: 65636 is stored as 100.
    ChangeBuilder(b, [&](QueueBuilder& q) { q.priority = static_cast<uint16_t>(priority); });
}
void nvnQueueBuilderSetQueueMemory(GuestContext*, uint64_t b, uint64_t memory, uint64_t size) {
    ChangeBuilder(b, [&](QueueBuilder& q) { q.queue_memory = memory; q.queue_memory_size = size; });
}
uint64_t nvnQueueBuilderGetDevice(GuestContext*, uint64_t b) { return ReadBuilder(b).device; }
uint32_t nvnQueueBuilderGetFlags(GuestContext*, uint64_t b) { return ReadBuilder(b).flags; }
bool nvnQueueBuilderGetCommandMemorySize(GuestContext*, uint64_t b, uint64_t out) {
    return GetSize(b, &QueueBuilder::command_memory_size, 1, out);
}
bool nvnQueueBuilderGetComputeMemorySize(GuestContext*, uint64_t b, uint64_t out) {
    return GetSize(b, &QueueBuilder::compute_memory_size, 2, out);
}
bool nvnQueueBuilderGetControlMemorySize(GuestContext*, uint64_t b, uint64_t out) {
    return GetSize(b, &QueueBuilder::control_memory_size, 4, out);
}
bool nvnQueueBuilderGetCommandFlushThreshold(GuestContext*, uint64_t b, uint64_t out) {
    return GetSize(b, &QueueBuilder::flush_threshold, 8, out);
}
uint32_t nvnQueueBuilderGetQueuePriority(GuestContext*, uint64_t b) { return ReadBuilder(b).priority; }
uint64_t nvnQueueBuilderGetMemory(GuestContext*, uint64_t b) { return ReadBuilder(b).queue_memory; }

// The lambda runs while the program's static objects are initialised, and the constant exists only
// to make it run. A new entry point has to be added to this list.
const bool kQueueEntriesRegistered = [] {
    NVN_ENTRY(nvnQueueInitialize);
    NVN_ENTRY(nvnQueueFinalize);
    NVN_ENTRY(nvnQueueFinish);
    NVN_ENTRY(nvnQueueFlush);
    NVN_ENTRY(nvnQueueGetError);
    NVN_ENTRY(nvnQueueSetDebugLabel);
    NVN_ENTRY(nvnQueueBuilderSetDevice);
    NVN_ENTRY(nvnQueueBuilderSetDefaults);
    NVN_ENTRY(nvnQueueBuilderSetFlags);
    NVN_ENTRY(nvnQueueBuilderSetCommandMemorySize);
    NVN_ENTRY(nvnQueueBuilderSetComputeMemorySize);
    NVN_ENTRY(nvnQueueBuilderSetControlMemorySize);
    NVN_ENTRY(nvnQueueBuilderSetCommandFlushThreshold);
    NVN_ENTRY(nvnQueueBuilderSetQueuePriority);
    NVN_ENTRY(nvnQueueBuilderSetQueueMemory);
    NVN_ENTRY(nvnQueueBuilderGetDevice);
    NVN_ENTRY(nvnQueueBuilderGetFlags);
    NVN_ENTRY(nvnQueueBuilderGetCommandMemorySize);
    NVN_ENTRY(nvnQueueBuilderGetComputeMemorySize);
    NVN_ENTRY(nvnQueueBuilderGetControlMemorySize);
    NVN_ENTRY(nvnQueueBuilderGetCommandFlushThreshold);
    NVN_ENTRY(nvnQueueBuilderGetQueuePriority);
    NVN_ENTRY(nvnQueueBuilderGetMemory);
    return true;
}();

} // namespace

Queue::~Queue() = default;

uint64_t NowNs() {
    return static_cast<uint64_t>(
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count());
}

std::shared_ptr<Queue> SharedQueue(uint64_t address) {
    const Queue* header = As<Queue>(address, Type::queue);
    std::shared_ptr<Queue> queue;
    {
        std::lock_guard lock(g_queues_mu);
        // The header's pointer serves only as a key here and is not followed until the registry
        // shows a live queue under it, as the object could have been freed since the header was
        // read.
        const auto it = g_queues.find(header);
        // Freed and made again elsewhere since the header was read: not this queue.
        if (it != g_queues.end() && it->second->guest_address == address) queue = it->second;
    }
    if (queue == nullptr) {
        Fatal("nvn: the queue at 0x%llx was finalized during a call on it", static_cast<unsigned long long>(address));
    }
    return queue;
}

// The caller must not hold the queue's mutex, which is taken below. This thread retires finished
// work itself and does not wait for the retire thread, whichever comes first. After a timeout the
// result is still read afresh, so it is true if the value was retired in the meantime.
bool WaitRetired(Queue* queue, uint64_t value, uint64_t timeout_ns) {
    if (queue->retired.load() >= value) return true;
    const uint64_t start = NowNs();
    RunHostWait(HostWaitKind::kGpu, [&] { WaitTimeline(*queue, value, timeout_ns); });
    // Waits of several threads add up: two threads that wait 5 ms side by side count as 10 ms.
    g_wait_ns += NowNs() - start;
    std::lock_guard lock(queue->mutex);
    Retire(queue);
    return queue->retired.load() >= value;
}

void RetireEveryQueue() {
    std::lock_guard queues(g_queues_mu);
    // Holding the registry's lock throughout keeps nvnQueueFinalize from removing a queue during
    // the walk.
    for (const auto& [key, queue] : g_queues) {
        std::lock_guard lock(queue->mutex);
        Retire(queue.get());
    }
}

uint64_t QueueSubmitted(uint64_t address) {
    const std::shared_ptr<Queue> queue = SharedQueue(address);
    std::lock_guard lock(queue->mutex);
    return queue->submitted;
}

// The temporary shared pointer lasts until the end of the statement, so the queue outlives the
// wait.
void WaitQueue(uint64_t address, uint64_t value) { WaitRetired(SharedQueue(address).get(), value, kNoTimeLimit); }

QueueTimes TakeQueueTimes() {
    constexpr double kNsPerMs = 1'000'000.0;
    // Each exchange reads and clears in one step, so no amount is lost or counted twice. The four
    // are not taken together, though: a submission that finishes in between can be split over two
    // calls. 2,500,000 ns are returned as 2.5 ms.
    return {static_cast<double>(g_submit_ns.exchange(0)) / kNsPerMs,
            static_cast<double>(g_wait_ns.exchange(0)) / kNsPerMs, g_submits.exchange(0),
            static_cast<double>(g_gpu_max_ns.exchange(0)) / kNsPerMs};
}

} // namespace rt::nvn
