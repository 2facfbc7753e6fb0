// The NVN queue object: its builder, creation and destruction, the waits on
// a queue and the retire thread that notices finished GPU work.
#include "nvn/queue.h"

#include <chrono>
#include <set>

#include "diag/thread_stats.h"
#include "memory/memory.h"
#include "nvn/layer.h"
#include "nvn/syncs.h"
#include "nvn/vk_core.h"
#include "rt.h"

namespace rt::nvn {

// Gives each guest queue a host Queue with its own timeline semaphore, command pool and retire
// thread. Submissions are numbered upwards, the timeline reports the highest number the GPU has
// finished, and Retire moves `retired` up to it. The waits compare `retired` with a submission
// number, so they return only after the results have reached guest memory. Where g_queues_mu and a
// queue's mutex are both held, g_queues_mu is taken first. Finalizing waits for all submitted
// work, ends the thread, removes the pointers other queues and syncs hold, and only then deletes
// the Queue.
std::atomic<uint64_t> g_submit_ns{0};
// Time threads have spent blocked in WaitRetired; a call that finds its value already retired adds
// nothing.
std::atomic<uint64_t> g_wait_ns{0};
std::atomic<uint64_t> g_submits{0};
// Longest time from submit to retirement since the last TakeQueueTimes, raised in RetireOne. It
// includes any delay before the submission was retired, not only its run on the GPU.
std::atomic<uint64_t> g_gpu_max_ns{0};

namespace {

constexpr uint16_t kDefaultPriority = 100;
// 100 ms. It bounds one timeline wait of the retire thread; a slice that times out just leads to
// another round of the loop.
constexpr uint64_t kRetireSliceNs = 100'000'000;

// Guards g_queues. Code that also needs a queue's mutex takes this one first.
std::mutex g_queues_mu;
// Allocated once and not freed, so no destructor runs at exit while a thread may still use the
// set.
std::set<Queue*>& g_queues = *new std::set<Queue*>;

// The result is a host copy of the guest's builder; a change reaches the guest only when it is
// written back, as ChangeBuilder does.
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
    const QueueBuilder builder = ReadBuilder(builder_address);
    const uint32_t size = builder.*field;
    // The field is stored even when its bit is clear: after nvnQueueBuilderSetDefaults the guest
    // gets 0 here and false as the answer.
    g_mem.Write(out, &size, sizeof size);
    return (builder.set_bits & bit) != 0;
}

Queue* QueueAt(uint64_t address) { return As<Queue>(address, Type::queue); }

// Everything `gone` submitted has retired: the other queues' waits on it
// are met and dropped, so none points at it once it is destroyed. The
// caller holds g_queues_mu.
void DropWaitsOn(const Queue* gone) {
    for (Queue* queue : g_queues) {
        // nvnQueueWaitSync appends to `waits` under this same mutex.
        std::lock_guard lock(queue->mutex);
        std::erase_if(queue->waits, [gone](const auto& wait) { return wait.first == gone; });
    }
}

// Waits on the timeline for `value`; false on a timeout.
bool WaitTimeline(Queue* queue, uint64_t value, uint64_t timeout_ns) {
    const VkSemaphore semaphore = *queue->timeline;
    // A timeline wait is met once the counter is at or past the value, so waiting for 5 returns at
    // once when the counter stands at 7.
    const VkSemaphoreWaitInfo info{VK_STRUCTURE_TYPE_SEMAPHORE_WAIT_INFO, nullptr, 0, 1, &semaphore, &value};
    const auto& vk = Vk().device->GetDispatchLoader();
    const VkResult result = vk.vkWaitSemaphores(*Vk().device->GetLogical(), &info, timeout_ns);
    // A timeout is the only failure a caller gets to see; other results, such as a lost device,
    // end in Fatal.
    if (result != VK_SUCCESS && result != VK_TIMEOUT) VulkanFailed("vkWaitSemaphores", result);
    return result == VK_SUCCESS;
}

void RetireLoop(Queue* queue) {
    std::unique_lock lock(queue->mutex);
    for (;;) {
        // Sleeps while nothing is in flight. The predicate is also true on `stop`, which lets the
        // thread leave an idle queue.
        queue->wake.wait(lock, [queue] { return queue->stop || queue->retired < queue->submitted; });
        if (queue->retired >= queue->submitted) return; // stopped with nothing in flight
        // Waits for the oldest unretired number only. With retired 4 and submitted 7 it waits for
        // 5; if the timeline stands at 6 by then, Retire takes 5 and 6 and the next round waits
        // for 7.
        const uint64_t next = queue->retired + 1;
        // The mutex is free during the GPU wait, so other threads can submit and retire meanwhile.
        // If one of them retires this submission first, the Retire below finds nothing left to do
        // for it.
        lock.unlock();
        WaitTimeline(queue, next, kRetireSliceNs);
        lock.lock();
        Retire(queue);
    }
}

void MakeVulkanObjects(Queue& queue) {
    const Vulkan::vk::Device& device = Vk().device->GetLogical();
    // Chained into the create info below to make the semaphore a timeline. It starts at 0, so a
    // wait for submission 1 is not met before the GPU signals it.
    VkSemaphoreTypeCreateInfo type{VK_STRUCTURE_TYPE_SEMAPHORE_TYPE_CREATE_INFO, nullptr, VK_SEMAPHORE_TYPE_TIMELINE,
                                   0};
    queue.timeline = device.CreateSemaphore({VK_STRUCTURE_TYPE_SEMAPHORE_CREATE_INFO, &type, 0});
    // The reset flag lets a single command buffer be reset without resetting the whole pool.
    queue.command_pool = device.CreateCommandPool({VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO, nullptr,
                                                   VK_COMMAND_POOL_CREATE_RESET_COMMAND_BUFFER_BIT,
                                                   Vk().device->GetGraphicsFamily()});
}

bool nvnQueueInitialize(GuestContext*, uint64_t address, uint64_t builder_address) {
    const QueueBuilder builder = ReadBuilder(builder_address);
    ObjectOf(builder.device, Type::device);
    auto* queue = new Queue;
    queue->guest_address = address;
    queue->render_state = RenderState(builder.device);
    PutHeader(address, Type::queue, queue);
    {
        std::lock_guard lock(g_queues_mu);
        g_queues.insert(queue);
    }
    queue->device = builder.device;
    queue->builder = builder;
    // Called for its checks: a device without timestamps or timeline semaphores stops here in
    // Fatal, before the timeline is created.
    Vkq();
    MakeVulkanObjects(*queue);
    // Started last, because RetireLoop uses the timeline semaphore made just above.
    queue->retire_thread = std::thread(RetireLoop, queue);
    return true;
}

void nvnQueueFinalize(GuestContext*, uint64_t address) {
    Queue* queue = QueueAt(address);
    // Nothing may be in flight past this point: the steps below treat every wait on this queue as
    // met.
    WaitRetired(queue, QueueSubmitted(address), kNoTimeLimit);
    {
        // Setting `stop` under the mutex keeps it from falling between the thread's check of its
        // predicate and its sleep, where the notify would be lost.
        std::lock_guard lock(queue->mutex);
        queue->stop = true;
    }
    queue->wake.notify_all();
    // RetireLoop works on the raw Queue pointer, so the thread has to end before the delete.
    queue->retire_thread.join();
    {
        std::lock_guard lock(g_queues_mu);
        g_queues.erase(queue);
        DropWaitsOn(queue);
    }
    // Syncs fenced by this queue hold a pointer to it; they become signalled, which is true since
    // all its work has retired.
    SignalSyncsOf(queue);
    PutHeader(address, Type::queue, nullptr);
    delete queue;
}

void nvnQueueFinish(GuestContext*, uint64_t address) {
    Queue* queue = QueueAt(address);
    // The target number is read once, so work submitted by another thread during the wait is not
    // waited for.
    WaitRetired(queue, QueueSubmitted(address), kNoTimeLimit);
}

// Does not wait: it applies the results of submissions the GPU has already finished and returns.
void nvnQueueFlush(GuestContext*, uint64_t address) {
    Queue* queue = QueueAt(address);
    std::lock_guard lock(queue->mutex);
    Retire(queue);
}

uint32_t nvnQueueGetError(GuestContext*, uint64_t address, uint64_t) {
    QueueAt(address);
    return 0;
}

void nvnQueueSetDebugLabel(GuestContext*, uint64_t address, uint64_t) { QueueAt(address); }

void nvnQueueBuilderSetDevice(GuestContext*, uint64_t b, uint64_t device) {
    ChangeBuilder(b, [&](QueueBuilder& q) { q.device = device; });
}
void nvnQueueBuilderSetDefaults(GuestContext*, uint64_t b) {
    // Keeps the device, zeroes the rest, set bits included, and gives the priority 100. The values
    // are positional, so they depend on the field order of QueueBuilder.
    ChangeBuilder(b, [](QueueBuilder& q) { q = QueueBuilder{q.device, 0, 0, 0, 0, 0, 0, 0, kDefaultPriority, 0}; });
}
void nvnQueueBuilderSetFlags(GuestContext*, uint64_t b, uint32_t flags) {
    ChangeBuilder(b, [&](QueueBuilder& q) { q.flags = flags; });
}
void nvnQueueBuilderSetCommandMemorySize(GuestContext*, uint64_t b, uint32_t size) {
    // Each size has its own bit in `set_bits`: 1 here, then 2 for compute memory, 4 for control
    // memory and 8 for the flush threshold. The matching getter must test the same bit.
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

// The lambda runs during static initialisation, and the constant exists only to make it run. A new
// entry point needs its own line here to be registered.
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

TimestampSupport BuildTimestampSupport() {
    const auto write = reinterpret_cast<PFN_vkCmdWriteTimestamp>(
        Vk().dld.vkGetDeviceProcAddr(*Vk().device->GetLogical(), "vkCmdWriteTimestamp"));
    const Vulkan::vk::PhysicalDevice physical = Vk().device->GetPhysical();
    const VkPhysicalDeviceProperties properties = physical.GetProperties();
    const auto families = physical.GetQueueFamilyProperties();
    const uint32_t family = Vk().device->GetGraphicsFamily();
    // A family index outside the list counts as having no timestamp bits, which the next check
    // turns into Fatal.
    const uint32_t bits = family < families.size() ? families[family].timestampValidBits : 0;
    if (bits == 0 || write == nullptr) Fatal("nvn: the Vulkan device has no timestamps on its graphics queue");
    if (!Vk().device->Features().timeline_semaphore.timelineSemaphore) {
        Fatal("nvn: the Vulkan device has no timeline semaphores");
    }
    // Shifting a 64-bit value by 64 is undefined, so that width gets its own case. With 36 valid
    // bits the mask is 0xFFFFFFFFF.
    const uint64_t mask = bits >= 64 ? ~uint64_t{0} : (uint64_t{1} << bits) - 1;
    return {write, static_cast<double>(properties.limits.timestampPeriod), mask};
}

} // namespace

// Destroying a std::thread that is still joinable terminates the process, so retire_thread must
// have been joined before this runs.
Queue::~Queue() = default;

// The steady clock does not jump when the system time is set, but its start is arbitrary: only
// differences between two calls mean anything.
uint64_t NowNs() {
    return static_cast<uint64_t>(
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count());
}

void VulkanFailed(const char* call, VkResult result) {
    Fatal("nvn: %s failed: VkResult %d", call, static_cast<int>(result));
}

const TimestampSupport& Vkq() {
    // Built on the first call and shared by all threads afterwards; the Vulkan device must exist
    // by then.
    static const TimestampSupport support = BuildTimestampSupport();
    return support;
}

double TicksToMs(uint64_t earlier, uint64_t later) {
    const uint64_t mask = Vkq().mask;
    // Equal or backward stamps give 0, and so does a pair between which the counter wrapped.
    if ((later & mask) <= (earlier & mask)) return 0.0;
    // The period is in nanoseconds per tick: with a period of 1.0, stamps 1000 and 2501000 give
    // 2.5 ms.
    return static_cast<double>(((later - earlier) & mask)) * Vkq().period / 1'000'000.0;
}

// Waits until submission `value` has retired, not merely finished: Retire is what writes its
// results to guest memory. The queue's mutex is taken here after the GPU wait, so callers come
// without it.
bool WaitRetired(Queue* queue, uint64_t value, uint64_t timeout_ns) {
    if (queue->retired.load() >= value) return true;
    const uint64_t start = NowNs();
    RunHostWait(HostWaitKind::kGpu, [&] { WaitTimeline(queue, value, timeout_ns); });
    g_wait_ns += NowNs() - start;
    std::lock_guard lock(queue->mutex);
    Retire(queue);
    // The answer comes from `retired`, not from the timeline wait, so work that finishes just
    // after a timeout still counts.
    return queue->retired.load() >= value;
}

// Never waits for the GPU; nvnEventGetValue calls it so that finished event writes show up in
// guest memory.
void RetireEveryQueue() {
    std::lock_guard queues(g_queues_mu);
    for (Queue* queue : g_queues) {
        std::lock_guard lock(queue->mutex);
        Retire(queue);
    }
}

uint64_t QueueSubmitted(uint64_t address) {
    Queue* queue = QueueAt(address);
    std::lock_guard lock(queue->mutex);
    return queue->submitted;
}

void WaitQueue(uint64_t address, uint64_t value) { WaitRetired(QueueAt(address), value, kNoTimeLimit); }

// Each exchange reads and clears one counter in a single step, so no time is lost. The four are
// taken one after another, so a submission in between may be split over two takes.
QueueTimes TakeQueueTimes() {
    constexpr double kNsPerMs = 1'000'000.0;
    return {static_cast<double>(g_submit_ns.exchange(0)) / kNsPerMs,
            static_cast<double>(g_wait_ns.exchange(0)) / kNsPerMs, g_submits.exchange(0),
            static_cast<double>(g_gpu_max_ns.exchange(0)) / kNsPerMs};
}

} // namespace rt::nvn
