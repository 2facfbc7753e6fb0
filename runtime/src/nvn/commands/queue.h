// NVN queues: the host object behind each initialised guest queue, the
// submissions it has in flight, and the submit and retire paths that share
// them. A queue's timeline semaphore counts its submissions; its retire
// thread applies each finished submission's results to guest memory.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "nvn/commands/buffer_cache.h"
#include "nvn/objects/cmdbuf.h"
#include "nvn/commands/gpu_view.h"
#include "nvn/commands/gpu_checks.h"
#include "nvn/commands/heavy_profile.h"
#include "nvn/object.h"
#include "nvn/objects/render_state.h"
#include "nvn/commands/rings.h"
#include "nvn/commands/write_back.h"
#include "video_core/vulkan_common/vulkan_wrapper.h"

namespace rt::nvn {

// The guest queue builder's first 48 bytes.
struct QueueBuilder {
    uint64_t device;
    uint32_t flags;
    uint32_t command_memory_size;
    uint32_t compute_memory_size;
    uint32_t control_memory_size;
    uint64_t queue_memory;
    uint64_t queue_memory_size;
    uint32_t flush_threshold;
    uint16_t priority;
    uint16_t set_bits; // bit 0 command, 1 compute, 2 control size, 3 flush threshold
};
static_assert(sizeof(QueueBuilder) == 48);

// One ReportCounter (is_report 1) or ResetCounter record of a submission.
struct CounterEntry {
    uint8_t is_report;
    uint32_t counter_type; // 0 TIMESTAMP, 1 SAMPLES_PASSED
    uint32_t timestamp_slot;
    uint32_t segment; // sample segments begun before the record
};

inline constexpr uint32_t kSamplesPerPool = 256;
// Traced parts take a timestamp after every 32 records.
inline constexpr uint32_t kRecordsPerChunk = 32;

// One submitted part of a submission call.
struct Submission {
    uint64_t number = 0;
    uint64_t submit_time = 0;
    std::array<Vulkan::vk::CommandBuffer, 2> command_buffers{}; // main, cache copies
    Vulkan::vk::QueryPool timestamp_pool;
    uint32_t timestamp_capacity = 0;
    std::vector<CounterEntry> reports;
    std::vector<Vulkan::vk::QueryPool> sample_pools;
    uint32_t sample_count = 0;
    std::vector<WriteBack> write_backs;
    WriteIndex write_index; // over write_backs
    UploadRing readbacks;
    UploadRing uploads;
    DescriptorArena descriptors;
    UploadRing scratch;
    std::vector<std::shared_ptr<const void>> keep_alive;
    uint64_t keep_until = 0;
    bool trace = false;
    int32_t last_sample_slot = -1;
    uint32_t trace_chunks = 0;
    uint32_t trace_chunks_written = 0;
    uint32_t report_count = 0;
    uint64_t first_record = 0;
    std::vector<Op> ops;
    uint32_t dispatch_slots = 0;
    std::vector<uint64_t> dispatch_keys;
    CopyStats copy_stats;
    std::vector<CacheVerify> cache_verifications;
    std::vector<CacheCopy> cache_copies; // run before the part's commands
    std::vector<IndirectCheck> indirect_checks;
    HeavyProfile heavy;
};

class Queue;

// Waits of a submission on other queues' timelines: {queue, value}. The
// queues are shared, so that none is freed while a wait names it.
using QueueWaits = std::vector<std::pair<std::shared_ptr<Queue>, uint64_t>>;

// Owned by shared pointers: the registry of live queues holds one, and so
// does every caller that uses the queue past a lookup, so that a
// concurrent nvnQueueFinalize never frees a queue another thread uses.
class Queue : public Object, public std::enable_shared_from_this<Queue> {
public:
    ~Queue() override;

    uint64_t guest_address = 0;
    uint64_t device = 0;
    QueueBuilder builder{};
    std::mutex mutex;
    Vulkan::vk::Semaphore timeline;
    Vulkan::vk::CommandPool command_pool;
    std::deque<std::unique_ptr<Submission>> pending;
    std::vector<std::unique_ptr<Submission>> idle;
    uint64_t submitted = 0;
    std::atomic<uint64_t> retired{0};
    QueueWaits waits;
    RenderState render_state;
    uint8_t sample_counting = 0;
    uint64_t samples_passed = 0;
    uint32_t trace_number = 0;
    std::shared_ptr<BufferCache> buffer_cache; // made at the first part; null when off
    bool buffer_cache_made = false;
    std::condition_variable wake;
    bool stop = false;
    std::thread retire_thread;
};

// The timestamp support of the device, checked at the first queue.
struct TimestampSupport {
    PFN_vkCmdWriteTimestamp write_timestamp;
    double period; // ns per tick
    uint64_t mask;
};
const TimestampSupport& Vkq();

// A raw timestamp difference in milliseconds; 0 when the masked later
// value is not above the masked earlier one.
double TicksToMs(uint64_t earlier, uint64_t later);

inline constexpr uint64_t kNoTimeLimit = ~uint64_t{0};

// The queue's timeline semaphore and command pool.
void MakeQueueVulkanObjects(Queue& queue);
// One wait on the queue's timeline for `value`; false on a timeout.
bool WaitTimeline(const Queue& queue, uint64_t value, uint64_t timeout_ns);

// The live queue initialised at a guest address, shared with the caller;
// stops the run on an address that holds none (or one finalized meanwhile).
std::shared_ptr<Queue> SharedQueue(uint64_t address);

// Whether the queue has retired `value` when it returns.
bool WaitRetired(Queue* queue, uint64_t value, uint64_t timeout_ns);
// Retires every finished submission; the caller holds the queue's mutex.
void Retire(Queue* queue);
// Retires the finished submissions of every live queue.
void RetireEveryQueue();

// One record of a submission call.
struct Rec {
    Op op;
    std::vector<uint8_t> payload;
};

// Translates records [first, end) into one submission, submits it and
// hands it to retirement; the index after the last record translated.
// The caller holds the queue's mutex.
uint64_t SubmitPart(Queue& queue, const std::vector<Rec>& records, uint64_t first, uint64_t end,
                    QueueWaits& waits, uint64_t t0, uint64_t t1);

// The submit path's statistics: one log line per second of uptime with
// submissions, and the ops of a stretch of a traced submission.
void TranslateSecond(const std::map<Op, std::pair<uint64_t, uint32_t>>& op_times, uint64_t translate_ns,
                     uint64_t records);
std::string OpSummary(const Submission& submission, uint64_t first, uint64_t last);

// What the window uses: the newest submission's number, a wait for one,
// and the submit, wait and GPU times since the last call.
uint64_t QueueSubmitted(uint64_t queue);
void WaitQueue(uint64_t queue, uint64_t value);
struct QueueTimes {
    double submit_ms;
    double wait_ms;
    uint64_t submissions;
    double gpu_max_ms;
};
QueueTimes TakeQueueTimes();

// Process-wide counters of the submit and retire paths.
extern std::atomic<uint64_t> g_submit_ns;
extern std::atomic<uint64_t> g_wait_ns;
extern std::atomic<uint64_t> g_submits;
extern std::atomic<uint64_t> g_gpu_max_ns;

// Steady-clock nanoseconds.
uint64_t NowNs();

// A Vulkan call that failed where only success (or a timeout) is expected:
// stops the run naming it.
[[noreturn]] void VulkanFailed(const char* call, VkResult result);

} // namespace rt::nvn
