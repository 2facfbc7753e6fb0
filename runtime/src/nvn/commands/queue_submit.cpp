// One part of a submission call: its records translated into one submission
// on the calling thread and handed to vkQueueSubmit and then to retirement.
#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <optional>
#include <string>

#include "diag/wait_trace.h"
#include "kernel/threads.h"
#include "memory/memory.h"
#include "nvn/commands/binds.h"
#include "nvn/commands/copy_translate.h"
#include "nvn/layer.h"
#include "nvn/commands/draw_record.h"
#include "nvn/commands/queue.h"
#include "nvn/objects/render.h"
#include "nvn/commands/syncs.h"
#include "nvn/commands/transfer.h"
#include "nvn/commands/translator.h"
#include "nvn/vk_core.h"
#include "rt.h"

namespace rt::nvn {

namespace {

// Counter accepts types below this: 0 is the timestamp, 1 the samples. A higher type ends in
// Fatal.
constexpr uint32_t kTimestampTypes = 2; // TIMESTAMP and SAMPLES_PASSED

// Read and logged once. Unset or empty means 4 ms, that is 4,000,000 ns; zero, a negative number
// or text that does not parse turns cutting off, which SubmitPart sees as 0.
uint64_t CutNs() {
    static const uint64_t ns = [] {
        const char* value = std::getenv("RT_NVN_CUT_MS");
        const double ms = value == nullptr || *value == '\0' ? 4.0 : std::strtod(value, nullptr);
        Log("nvn: long submissions cut every %.1f ms of translation (RT_NVN_CUT_MS; 0: off)", ms);
        return ms <= 0.0 ? uint64_t{0} : static_cast<uint64_t>(ms * 1'000'000.0);
    }();
    return ns;
}

// Mere presence counts, so an empty value or "0" also turns the tracing on.
bool TraceSubmits() {
    static const bool trace = std::getenv("RT_TRACE_PRESENT") != nullptr;
    return trace;
}

// Sample segments: a chain of occlusion queries over the command stream of
// a counting queue, broken wherever a render pass begins or ends.
class SampleSegments final : public SampleCounting {
public:
    SampleSegments(const Vulkan::vk::CommandBuffer& cmd, Submission& submission) : cmd_(cmd), submission_(submission) {}

    // Ends the segment opened last, whose number is sample_count - 1 because Resume has already
    // counted it. Calling it with no segment open does nothing, so callers need not track that.
    void Pause() override {
        if (!open_) return;
        const uint32_t n = submission_.sample_count - 1;
        Vk().device->GetDispatchLoader().vkCmdEndQuery(*cmd_, *submission_.sample_pools[n / kSamplesPerPool],
                                                        n % kSamplesPerPool);
        open_ = false;
    }

    // Opens the next segment, so the previous one must have been closed by Pause. The segment's
    // number splits into pool and query: number 2 * kSamplesPerPool + 3 is query 3 of pool 2.
    void Resume() override {
        const uint32_t n = submission_.sample_count;
        const Vulkan::vk::Device& device = Vk().device->GetLogical();
        // Since n grows by one at a time, at most one pool is missing here. Pools from an earlier
        // use of the submission are taken again.
        if (n / kSamplesPerPool == submission_.sample_pools.size()) {
            submission_.sample_pools.push_back(device.CreateQueryPool(
                {VK_STRUCTURE_TYPE_QUERY_POOL_CREATE_INFO, nullptr, 0, VK_QUERY_TYPE_OCCLUSION, kSamplesPerPool, 0}));
        }
        const VkQueryPool pool = *submission_.sample_pools[n / kSamplesPerPool];
        // The whole pool is reset from the host when its first query is about to be used. That
        // needs the GPU to be done with the pool, which holds because only a retired submission is
        // reused.
        if (n % kSamplesPerPool == 0) {
            Vk().device->GetDispatchLoader().vkResetQueryPool(*device, pool, 0, kSamplesPerPool);
        }
        // Without the precise flag Vulkan may return any non-zero number for a segment with
        // visible samples, and the sums made at retirement would be wrong.
        Vk().device->GetDispatchLoader().vkCmdBeginQuery(*cmd_, pool, n % kSamplesPerPool, VK_QUERY_CONTROL_PRECISE_BIT);
        submission_.sample_count = n + 1;
        open_ = true;
    }

    bool open() const { return open_; }

private:
    const Vulkan::vk::CommandBuffer& cmd_;
    Submission& submission_;
    bool open_ = false;
};

// What one part's translation keeps beside the translator.
struct Part {
    Queue& queue;
    Submission& sub;
    SampleSegments& segments;
    QueueWaits& waits;
    // Addresses gathered from the FenceSync records. They are handed to FenceSyncs after the
    // submission, together with the number whose completion they stand for.
    std::vector<uint64_t> fences;
    uint64_t t1 = 0;
};

// Copies the leading bytes of the payload with memcpy, as the bytes need not be aligned for T. A
// payload shorter than T is fatal; one that is longer is accepted and its tail left to the caller.
template <typename T>
T Payload(const Rec& rec, size_t least = sizeof(T)) {
    if (rec.payload.size() < least) Fatal("nvn: a %s record is too short", OpName(rec.op));
    T value{};
    std::memcpy(&value, rec.payload.data(), sizeof value);
    return value;
}

// Searches the idle submissions from the most recently retired backwards and makes a new one only
// if none can be used.
std::unique_ptr<Submission> TakeSubmission(Queue& queue) {
    for (auto it = queue.idle.rbegin(); it != queue.idle.rend(); ++it) {
        // A later part may still be copying on the GPU from this submission's read-back memory.
        // Its number is in keep_until, and reuse waits until that part has retired; 0 means nobody
        // reads from it.
        if ((*it)->keep_until <= queue.retired.load()) {
            std::unique_ptr<Submission> sub = std::move(*it);
            // A reverse iterator's base() points one element behind the one it names, so
            // next(it).base() is the element itself.
            queue.idle.erase(std::next(it).base());
            return sub;
        }
    }
    auto sub = std::make_unique<Submission>();
    sub->readbacks.usage = Vulkan::MemoryUsage::Download;
    sub->uploads.usage = Vulkan::MemoryUsage::Upload;
    sub->scratch.usage = Vulkan::MemoryUsage::DeviceLocal;
    // Buffer 0 takes the translated records, buffer 1 the copies into the buffer cache that have
    // to run before them.
    auto buffers = queue.command_pool.Allocate(2);
    if (!buffers) Fatal("nvn: no command buffers for a submission");
    const auto& dld = Vk().device->GetDispatchLoader();
    for (size_t i = 0; i < 2; ++i) sub->command_buffers[i] = Vulkan::vk::CommandBuffer((*buffers)[i], dld);
    return sub;
}

// Writes into command buffer 0. The slot must lie inside the range that SubmitPart reset at the
// start of that buffer, and each slot is written once per submission.
void WriteTimestamp(const Submission& sub, VkPipelineStageFlagBits stage, uint32_t slot) {
    Vkq().write_timestamp(*sub.command_buffers[0], stage, *sub.timestamp_pool, slot);
}

void EnsureTimestampPool(Submission& sub, uint32_t queries) {
    if (sub.timestamp_capacity >= queries) return;
    // Grows to at least double so that slowly rising needs do not make a new pool each time: from
    // 8, a need of 9 gives 16 and a need of 40 gives 40. The old pool goes away on assignment,
    // which is allowed since the submission has retired.
    sub.timestamp_capacity = std::max(2 * sub.timestamp_capacity, queries);
    sub.timestamp_pool = Vk().device->GetLogical().CreateQueryPool({VK_STRUCTURE_TYPE_QUERY_POOL_CREATE_INFO, nullptr,
                                                                   0, VK_QUERY_TYPE_TIMESTAMP,
                                                                   sub.timestamp_capacity, 0});
}

// Handles reports and resets alike. Nothing is written to the guest here: the entry and the
// write-back are kept and CounterReports works out the value once the GPU is done.
void Counter(Part& part, const Rec& rec) {
    struct Args {
        uint64_t type;
        uint64_t address;
    };
    const auto args = Payload<Args>(rec);
    const auto type = static_cast<uint32_t>(args.type);
    if (type >= kTimestampTypes) {
        Fatal("nvn: %s of counter type %u is not implemented yet (TIMESTAMP and SAMPLES_PASSED only)",
              OpName(rec.op), type);
    }
    Submission& sub = part.sub;
    const Vulkan::vk::CommandBuffer& cmd = sub.command_buffers[0];
    // The first record of counter type 1, report or reset, turns sample counting on for the queue,
    // and later parts find it on. Queues that use only timestamps thus get no occlusion queries.
    if (type == 1 && !part.queue.sample_counting) {
        part.queue.sample_counting = 1;
        SetSampleCounting(cmd, &part.segments);
        part.segments.Resume();
    }
    // Ends the open render pass so that the draws before a timestamp report belong to a finished
    // pass when the time is written. A samples report leaves the pass as it is.
    if (rec.op == Op::ReportCounter && type == 0) EndOpenPass(cmd);
    // Closing the segment here separates the draws before the counter from those after it. At this
    // point sample_count is the number of closed segments.
    if (part.queue.sample_counting) part.segments.Pause();
    uint32_t slot = 0;
    const bool report = rec.op == Op::ReportCounter;
    if (report) {
        // The slot is the number of reports before this one, resets not counted: report, reset,
        // report get slots 0, 0 and 1, the reset's being unused. The same number serves as
        // timestamp slot and as index into the reports at retirement.
        for (const CounterEntry& entry : sub.reports) slot += entry.is_report;
        WriteTimestamp(sub, VK_PIPELINE_STAGE_BOTTOM_OF_PIPE_BIT, slot);
        WriteBack write;
        write.kind = WriteBack::kReport;
        write.address = args.address;
        write.size = 16;
        write.value = slot;
        sub.write_backs.push_back(std::move(write));
        // Keeps the slot of the latest samples report for the trace; -1 stands for none.
        if (type == 1) sub.last_sample_slot = sub.trace ? static_cast<int32_t>(slot) : -1;
    }
    // Must be pushed before Resume, which raises sample_count: the segment stored here has to
    // exclude the draws that follow.
    sub.reports.push_back({static_cast<uint8_t>(report), type, slot, sub.sample_count});
    if (part.queue.sample_counting) part.segments.Resume();
}

// Mode 1 adds to the word and each other mode stores the value. The host does it at retirement, in
// list order with the other write-backs, so the guest sees the event after the results that
// precede it.
void SignalEvent(Submission& sub, const Rec& rec) {
    struct Args {
        uint64_t address;
        uint32_t mode;
        uint32_t value;
    };
    const auto args = Payload<Args>(rec);
    WriteBack write;
    write.kind = args.mode == 1 ? WriteBack::kAdd : WriteBack::kStore;
    write.address = args.address;
    write.size = 4;
    write.value = args.value;
    sub.write_backs.push_back(std::move(write));
}

// The fill is kept as address, size and word and carried out at retirement, where whole 32-bit
// words are written.
void ClearBuffer(Submission& sub, const Rec& rec) {
    struct Args {
        uint64_t address;
        uint64_t size;
        uint32_t value;
        uint32_t pad;
    };
    const auto args = Payload<Args>(rec);
    WriteBack write;
    write.kind = WriteBack::kFill;
    write.address = args.address;
    write.size = args.size;
    write.value = args.value;
    sub.write_backs.push_back(std::move(write));
}

// The data's true length is the payload's less the padding its address
// word counts, so that no padding byte reaches guest memory.
void UpdateBuffer(Submission& sub, const Rec& rec) {
    const auto word = Payload<uint64_t>(rec);
    // Payload has already made sure of the eight bytes of the address word, so this cannot wrap.
    // With 16 bytes of payload and a padding of 3, data is 8 and 5 bytes are kept.
    const uint64_t data = rec.payload.size() - sizeof word;
    if (UpdatePadding(word) > data) Fatal("nvn: a %s record is too short", OpName(rec.op));
    WriteBack write;
    write.kind = WriteBack::kData;
    write.address = UpdateAddress(word);
    // Copies the data out of the record, as it is applied only at retirement and the write-back
    // must not depend on the record still being there.
    write.data.assign(rec.payload.begin() + sizeof word,
                      rec.payload.end() - static_cast<ptrdiff_t>(UpdatePadding(word)));
    write.size = write.data.size();
    sub.write_backs.push_back(std::move(write));
}

// Whether [address, address + size) lies in one mapped stretch of guest
// memory; compared with the room left, so that no huge size wraps past it.
bool InGuestMemory(uint64_t address, uint64_t size) {
    const std::optional<Region> region = g_mem.Find(address);
    // A size equal to the room left still passes. In a region ending at 0x3000, address 0x2000
    // allows up to 0x1000 bytes. An address in no region fails whatever the size, including 0.
    return region && size <= region->end() - address;
}

// The game can rewrite its command memory after recording: the copy's
// ranges are checked again before its size sizes ring space on the host.
void CopyBufferToBuffer(Translator& translator, const CopyBufferRecord& record) {
    if (!InGuestMemory(record.source, record.size) || !InGuestMemory(record.destination, record.size)) {
        Fatal("nvn: CopyBufferToBuffer of 0x%llx bytes 0x%llx -> 0x%llx: outside guest memory",
              static_cast<unsigned long long>(record.size), static_cast<unsigned long long>(record.source),
              static_cast<unsigned long long>(record.destination));
    }
    TranslateCopyBufferToBuffer(translator, record);
}

void NotTranslated(Op op) { Fatal("nvn: %s records are not translated yet (NVN layer, RT_GPU=nvn)", OpName(op)); }

// Records with a simple effect are handled in the switch. The others are offered to the render,
// bind and draw translators in turn until one returns true, and a record that nobody takes is
// fatal, so nothing is dropped silently.
void TranslateRecord(Part& part, Translator& translator, const Rec& rec) {
    Submission& sub = part.sub;
    const uint8_t* payload = rec.payload.data();
    const auto length = static_cast<uint32_t>(rec.payload.size());
    switch (rec.op) {
    case Op::ReportCounter:
    case Op::ResetCounter: return Counter(part, rec);
    case Op::Barrier: return FullBarrier(sub.command_buffers[0]);
    // The pools are stored in the queue's render state and not in the part, so they stay set for
    // the parts and calls that follow.
    case Op::SetTexturePool: part.queue.render_state.texture_pool = Payload<uint64_t>(rec); return;
    case Op::SetSamplerPool: part.queue.render_state.sampler_pool = Payload<uint64_t>(rec); return;
    case Op::FenceSync: part.fences.push_back(Payload<uint64_t>(rec)); return;
    case Op::WaitSync: return WaitSyncRecord(part.queue, Payload<uint64_t>(rec), part.waits);
    case Op::SignalEvent: return SignalEvent(sub, rec);
    case Op::ClearBuffer: return ClearBuffer(sub, rec);
    case Op::UpdateBuffer: return UpdateBuffer(sub, rec);
    case Op::CopyBufferToTexture:
    case Op::ClearTexture:
    case Op::CopyTextureToBuffer:
    case Op::CopyTextureToTexture: TranslateCopyRecord(translator, rec.op, payload, length); return;
    case Op::CopyBufferToBuffer: return CopyBufferToBuffer(translator, Payload<CopyBufferRecord>(rec));
    default: break;
    }
    if (TranslateRenderRecord(translator, rec.op, payload, length)) return;
    if (TranslateBindRecord(translator, rec.op, payload, length)) return;
    if (TranslateDrawRecord(translator, rec.op, payload, length)) return;
    NotTranslated(rec.op);
}

// Fills the second command buffer, which Submit places before the main one. The first barrier
// orders the copies after earlier GPU work, the last one orders the part's own commands after the
// copies.
void RecordCacheCopies(const Submission& sub, const BufferCache& cache) {
    const Vulkan::vk::CommandBuffer& copies = sub.command_buffers[1];
    copies.Begin({VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO, nullptr, VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT,
                  nullptr});
    FullBarrier(copies);
    const auto& dld = Vk().device->GetDispatchLoader();
    for (const CacheCopy& copy : sub.cache_copies) {
        dld.vkCmdCopyBuffer(*copies, copy.source, CacheBuffer(cache), 1, &copy.region);
    }
    FullBarrier(copies);
    copies.End();
}

// A part that took bytes on the GPU from an in-flight submission's writes
// copies them out of that submission's read-back slices: the submission
// is not reused until this part (`number`) has retired.
void KeepReadSubmissions(Queue& queue, const std::vector<EarlierWrites>& earlier, uint64_t number) {
    for (const EarlierWrites& entry : earlier) {
        if (!entry.read) continue;
        for (const std::unique_ptr<Submission>& pending : queue.pending) {
            // The submission is recognised by the address of its write-back list, which stays put
            // because pending holds it by pointer. Numbers rise, so a later reader simply replaces
            // an earlier one.
            if (&pending->write_backs == entry.list) pending->keep_until = number;
        }
    }
}

// A queue this part waits on is kept until the part retires: finalized
// meanwhile, its timeline semaphore outlives the pending wait on it.
void Submit(Queue& queue, Submission& sub, const QueueWaits& waits) {
    std::vector<VkSemaphore> semaphores;
    std::vector<uint64_t> values;
    std::vector<VkPipelineStageFlags> stages;
    // Each wait is another queue's timeline semaphore with the number it must reach. The three
    // vectors and keep_alive grow together, since Vulkan pairs semaphores, values and stages by
    // index.
    for (const auto& [other, number] : waits) {
        semaphores.push_back(*other->timeline);
        values.push_back(number);
        stages.push_back(VK_PIPELINE_STAGE_ALL_COMMANDS_BIT);
        sub.keep_alive.push_back(other);
    }
    const VkSemaphore signal = *queue.timeline;
    // The submission's own number is the value signalled on the queue's timeline, and Retire
    // compares exactly this value.
    const VkTimelineSemaphoreSubmitInfo timeline{VK_STRUCTURE_TYPE_TIMELINE_SEMAPHORE_SUBMIT_INFO,
                                                 nullptr,
                                                 static_cast<uint32_t>(values.size()),
                                                 values.data(),
                                                 1,
                                                 &sub.number};
    // The copies into the buffer cache run first.
    const std::array<VkCommandBuffer, 2> both{*sub.command_buffers[1], *sub.command_buffers[0]};
    const bool copies = !sub.cache_copies.empty();
    const VkSubmitInfo info{VK_STRUCTURE_TYPE_SUBMIT_INFO,
                            &timeline,
                            static_cast<uint32_t>(semaphores.size()),
                            semaphores.data(),
                            stages.data(),
                            copies ? 2u : 1u,
                            copies ? both.data() : both.data() + 1,
                            1,
                            &signal};
    // Vulkan wants calls on one VkQueue to be serialised by the caller, and the guest queues share
    // the graphics queue.
    std::lock_guard lock(QueueLock());
    const VkResult result =
        Vk().device->GetDispatchLoader().vkQueueSubmit(*Vk().device->GetGraphicsQueue(), 1, &info, VK_NULL_HANDLE);
    if (result != VK_SUCCESS) Fatal("nvn: vkQueueSubmit failed: VkResult %d", static_cast<int>(result));
}

// The part's counts per counter type for the submit trace line.
std::string ReportSpan(const std::vector<Rec>& records, uint64_t first, uint64_t end, uint32_t type) {
    // Gives "count@first-last" with indexes into the whole record list: three reports between
    // records 12 and 40 read "3@12-40", none reads "0@0-0".
    uint64_t count = 0, low = 0, high = 0;
    for (uint64_t i = first; i < end; ++i) {
        if (records[i].op != Op::ReportCounter || records[i].payload.size() < 4) continue;
        uint32_t t = 0;
        std::memcpy(&t, records[i].payload.data(), sizeof t);
        if (t != type) continue;
        if (count++ == 0) low = i;
        high = i;
    }
    return std::to_string(count) + "@" + std::to_string(low) + "-" + std::to_string(high);
}

void TraceSubmit(const Queue& queue, const Submission& sub, const std::vector<Rec>& records, uint64_t first,
                 uint64_t translated, uint64_t t0, uint64_t translate_ns, double sp_cpu) {
    const uint64_t now = NowNs();
    // The line is written after the submission, so the elapsed time is subtracted from the uptime
    // to give the moment at which the part began.
    const double since_t0 = static_cast<double>(now - t0) / 1e6;
    const KThread* thread = CurrentThread();
    char line[256];
    std::snprintf(line, sizeof line,
                  "submit,%.3f,%.3f,%llu,submit,q%u:%llu,,first=%zu;records=%zu;translate=%.3f;ts=%s;sp=%s;sp_cpu=%.3f",
                  Uptime().second * 1000.0 - since_t0, since_t0,
                  static_cast<unsigned long long>(thread != nullptr ? thread->id : 0), queue.trace_number,
                  static_cast<unsigned long long>(sub.number), static_cast<size_t>(first),
                  static_cast<size_t>(translated), static_cast<double>(translate_ns) / 1e6,
                  ReportSpan(records, first, first + translated, 0).c_str(),
                  ReportSpan(records, first, first + translated, 1).c_str(), sp_cpu);
    TraceWaitsLine(line);
}

// With RT_TRACE_PRESENT, a part that took more than 5 ms to hand over is
// told with its four most expensive ops.
void TellSlowPart(uint64_t translated, uint64_t t0, uint64_t t1, uint64_t translate_ns, uint64_t submit_ns,
                  const std::map<Op, std::pair<uint64_t, uint32_t>>& op_times) {
    constexpr uint64_t kSlowNs = 5'000'000;
    if (!TraceSubmits() || NowNs() - t0 <= kSlowNs) return;
    Log("nvn queue: slow submission (%zu records): %.1f ms for the queue lock, %.1f ms translating, %.1f ms in "
        "vkQueueSubmit",
        static_cast<size_t>(translated), static_cast<double>(t1 - t0) / 1e6, static_cast<double>(translate_ns) / 1e6,
        static_cast<double>(submit_ns) / 1e6);
    // Time and op are placed first in a pair so that the default comparison sorts by time and then
    // by op number.
    std::vector<std::pair<std::pair<uint64_t, uint16_t>, uint32_t>> order;
    for (const auto& [op, times] : op_times) order.push_back({{times.first, static_cast<uint16_t>(op)}, times.second});
    std::sort(order.begin(), order.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    for (size_t i = 0; i < std::min<size_t>(4, order.size()); ++i) {
        Log("nvn queue:   %s: %u records, %.1f ms", OpName(static_cast<Op>(order[i].first.second)), order[i].second,
            static_cast<double>(order[i].first.first) / 1e6);
    }
}

// The dispatch timing of a traced part: a timestamp before and after each
// dispatch while its slots last.
std::function<void(uint64_t, bool)> DispatchTimer(Submission& sub) {
    // The first slot behind the reports, the start and end marks and the chunk marks; DispatchMs
    // finds the pairs by the same sum.
    const uint32_t first_slot = sub.report_count + sub.trace_chunks + 2;
    // Called with end false before a dispatch and true after it; timing remembers in between
    // whether the first call wrote a mark. The function holds sub by reference, so it must not
    // outlive the submission's translation.
    return [&sub, first_slot, timing = false](uint64_t key, bool end) mutable {
        if (end) {
            if (timing) {
                // The first call has already pushed the key, so the running dispatch is the last
                // one in the list.
                const auto j = static_cast<uint32_t>(sub.dispatch_keys.size() - 1);
                WriteTimestamp(sub, VK_PIPELINE_STAGE_BOTTOM_OF_PIPE_BIT, first_slot + 2 * j + 1);
            }
            timing = false;
            return;
        }
        const auto j = static_cast<uint32_t>(sub.dispatch_keys.size());
        // The slots were counted from the dispatch records, two each. Once they are used up,
        // further dispatches go untimed rather than write into slots outside the range.
        timing = 2 * j < sub.dispatch_slots;
        if (timing) {
            WriteTimestamp(sub, VK_PIPELINE_STAGE_BOTTOM_OF_PIPE_BIT, first_slot + 2 * j);
            sub.dispatch_keys.push_back(key);
        }
        if (timing && sub.heavy.on && !sub.heavy.dispatches.empty()) {
            sub.heavy.dispatches.back().hash = key; // the program of the GPU part it opened
            sub.heavy.dispatches.back().gpu_part = static_cast<int32_t>(j);
        }
    };
}

// What the heavy profile keeps of one record: noted before it is
// translated, stored after.
class HeavyRecord {
public:
    // Takes the totals as they stand before the record so that Store can keep the differences. The
    // thread-local pointers let code called during translation add to the phases of this record's
    // kind. The clock is read last, which leaves this setup out of the record's time.
    HeavyRecord(Submission& sub, Op op, uint64_t index) : sub_(sub), index_(index) {
        HeavyProfile& heavy = sub.heavy;
        const uint8_t kind = HeavyKindOf(static_cast<uint16_t>(op));
        dispatch_ = kind == 1;
        t_heavy_phases = &heavy.phases[kind];
        t_heavy_reuse = &heavy.reuse;
        driver_ns_ = heavy.driver.total_ns;
        driver_calls_ = heavy.driver.total_calls;
        copies_ = sub.copy_stats;
        if (dispatch_) {
            HeavyDispatch dispatch;
            dispatch.record = static_cast<uint32_t>(index);
            dispatch.write_first = static_cast<uint32_t>(sub.write_backs.size());
            heavy.dispatches.push_back(dispatch);
        }
        start_ = NowNs();
    }

    void Store(bool pass_open) {
        HeavyProfile& heavy = sub_.heavy;
        const auto i = static_cast<size_t>(index_);
        // The fields are narrower than the totals, so values are clamped and not truncated: a
        // record of over about 4.29 s stays at the 32-bit maximum instead of showing a small
        // remainder.
        heavy.record_cpu_ns[i] = static_cast<uint32_t>(std::min<uint64_t>(NowNs() - start_, UINT32_MAX));
        heavy.record_driver_ns[i] =
            static_cast<uint32_t>(std::min<uint64_t>(heavy.driver.total_ns - driver_ns_, UINT32_MAX));
        heavy.record_driver_calls[i] =
            static_cast<uint16_t>(std::min<uint64_t>(heavy.driver.total_calls - driver_calls_, UINT16_MAX));
        heavy.record_pass_open[i] = pass_open ? 1 : 0;
        // The last entry is the one the constructor pushed for this record. Its fields are what
        // the copy statistics gained meanwhile, and the write-backs from write_first up to but not
        // including write_end are its own.
        if (dispatch_ && !heavy.dispatches.empty()) {
            const CopyStats& now = sub_.copy_stats;
            HeavyDispatch& d = heavy.dispatches.back();
            d.write_fills = now.filled_bytes - copies_.filled_bytes;
            d.read_fills = now.read_fill_bytes - copies_.read_fill_bytes;
            d.gpu_parts = now.gpu_copied_fill_bytes - copies_.gpu_copied_fill_bytes;
            d.to_device = now.compute_write_bytes - copies_.compute_write_bytes;
            d.from_device = now.compute_back_bytes - copies_.compute_back_bytes;
            d.writes = now.fills - copies_.fills;
            d.write_end = static_cast<uint32_t>(sub_.write_backs.size());
        }
        t_heavy_phases = nullptr;
        t_heavy_reuse = nullptr;
    }

private:
    Submission& sub_;
    uint64_t index_;
    bool dispatch_ = false;
    uint64_t driver_ns_ = 0;
    uint64_t driver_calls_ = 0;
    CopyStats copies_;
    uint64_t start_ = 0;
};

// The profiler's thread-local pointers are cleared on every way out of a
// part.
struct HeavyPointers {
    // Must be built after the profile's Reset, as it looks at heavy.on once. With the profile off,
    // the driver pointer is null.
    explicit HeavyPointers(HeavyProfile& heavy) { t_driver = heavy.on ? &heavy.driver : nullptr; }
    ~HeavyPointers() {
        t_driver = nullptr;
        t_heavy_phases = nullptr;
        t_heavy_reuse = nullptr;
    }
    HeavyPointers(const HeavyPointers&) = delete;
    HeavyPointers& operator=(const HeavyPointers&) = delete;
};

} // namespace

// Translates records from first on into one submission, submits it and returns the index of the
// first record not translated. That is end, or an earlier index when the part was cut, so the
// caller must go on from the returned value. t0 and t1 are the caller's times from before and
// after its wait; translation time and cutting count from t1.
uint64_t SubmitPart(Queue& queue, const std::vector<Rec>& records, uint64_t first, uint64_t end,
                    QueueWaits& waits, uint64_t t0, uint64_t t1) {
    static std::atomic<uint32_t> ids{0};
    // Retiring first puts finished submissions back for reuse just before one is taken, and leaves
    // fewer in-flight ones for the translator to look through.
    Retire(&queue);
    std::unique_ptr<Submission> owned = TakeSubmission(queue);
    Submission& sub = *owned;
    sub.keep_until = 0;
    // Only a candidate number until queue.submitted is raised near the end, after the submission
    // has been handed over.
    sub.number = queue.submitted + 1;
    const uint64_t n = end - first;
    sub.report_count = 0;
    uint32_t dispatches = 0;
    // Reports and dispatches are counted ahead because the timestamp pool must be large enough and
    // be reset before the first record is translated.
    for (uint64_t i = first; i < end; ++i) {
        sub.report_count += records[i].op == Op::ReportCounter;
        dispatches += records[i].op == Op::Dispatch || records[i].op == Op::DispatchIndirect;
    }
    sub.trace = TraceWaitsOn();
    sub.last_sample_slot = -1;
    sub.heavy.Reset(sub.trace, n);
    const HeavyPointers heavy_pointers(sub.heavy);
    sub.first_record = first;
    sub.trace_chunks_written = 0;
    sub.ops.clear();
    sub.dispatch_keys.clear();
    uint32_t queries = sub.report_count;
    if (sub.trace) {
        if (queue.trace_number == 0) queue.trace_number = ++ids;
        // Counts the boundaries inside the part and not the chunks: 64 records have 1, 65 have 2.
        // The end mark closes the last chunk.
        sub.trace_chunks = n > 0 ? static_cast<uint32_t>((n - 1) / kRecordsPerChunk) : 0;
        for (uint64_t i = first; i < end; ++i) sub.ops.push_back(records[i].op);
        sub.dispatch_slots = 2 * dispatches;
        // The slots are laid out as reports, start, end, chunk marks, dispatch pairs. With 3
        // reports, 70 records and one dispatch: 0-2, 3, 4, 5-6 and 7-8, so 9 queries. Retirement
        // and DispatchTimer work out the same positions, so a change must be made in each of them.
        queries = sub.report_count + sub.trace_chunks + 2 + sub.dispatch_slots;
    } else {
        sub.trace_chunks = 0;
        sub.dispatch_slots = 0;
    }
    EnsureTimestampPool(sub, queries);

    const Vulkan::vk::CommandBuffer& cmd = sub.command_buffers[0];
    cmd.Begin({VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO, nullptr, VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT,
               nullptr});
    // A query must be reset before it is written again. With no queries there may be no pool at
    // all, hence the test.
    if (queries > 0) Vk().device->GetDispatchLoader().vkCmdResetQueryPool(*cmd, *sub.timestamp_pool, 0, queries);
    if (sub.trace) WriteTimestamp(sub, VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT, sub.report_count);

    SampleSegments segments(cmd, sub);
    // If an earlier part turned counting on, a segment is opened before the first record, so that
    // draws ahead of this part's first counter are counted too.
    if (queue.sample_counting) {
        SetSampleCounting(cmd, &segments);
        segments.Resume();
    }
    Part part{queue, sub, segments, waits, {}, t1};
    Translator translator{queue.render_state, cmd, &sub.uploads, &sub.readbacks, &sub.keep_alive, &sub.write_backs};
    translator.descriptors = &sub.descriptors;
    translator.device = &sub.scratch;
    sub.write_index.Clear();
    translator.index = &sub.write_index;
    // Lets the translator look at writes of submissions that have not reached guest memory yet,
    // oldest first. The flag starts false, and KeepReadSubmissions reads it after translation.
    for (const auto& earlier : queue.pending) {
        translator.earlier.push_back({&earlier->write_backs, &earlier->write_index, false});
    }
    if (!queue.buffer_cache_made) {
        queue.buffer_cache = MakeBufferCache();
        queue.buffer_cache_made = true;
    }
    translator.buffer_cache = queue.buffer_cache;
    sub.cache_copies.clear();
    translator.cache_copies = &sub.cache_copies;
    translator.submission = sub.number;
    translator.retired = queue.retired.load();
    sub.cache_verifications.clear();
    sub.copy_stats = {};
    translator.indirect_checks = &sub.indirect_checks;
    translator.cache_verifications = &sub.cache_verifications;
    if (sub.trace) {
        translator.copy_stats = &sub.copy_stats;
        translator.dispatch_hook = DispatchTimer(sub);
    }

    const bool timed = TraceSubmits() || sub.trace;
    std::map<Op, std::pair<uint64_t, uint32_t>> op_times;
    double sp_cpu = -1.0;
    uint64_t translated = 0;
    for (uint64_t i = first; i < end; ++i) {
        const uint64_t start = timed ? NowNs() : 0;
        if (sub.heavy.on) {
            HeavyRecord heavy(sub, records[i].op, i - first);
            TranslateRecord(part, translator, records[i]);
            heavy.Store(PassOpen(cmd));
        } else {
            TranslateRecord(part, translator, records[i]);
        }
        ++translated;
        const uint64_t index = i - first + 1;
        // The mark after record 32 goes to report_count + 2, the next to report_count + 3. The
        // second test leaves out a boundary that falls on the end of the part: with 64 records,
        // index 64 gives 2 against 1 planned mark.
        if (sub.trace && index % kRecordsPerChunk == 0 && index / kRecordsPerChunk <= sub.trace_chunks) {
            WriteTimestamp(sub, VK_PIPELINE_STAGE_BOTTOM_OF_PIPE_BIT,
                           sub.report_count + 1 + static_cast<uint32_t>(index / kRecordsPerChunk));
            ++sub.trace_chunks_written;
        }
        // Taken once, at the first samples report, as CPU time since t1.
        if (sub.trace && records[i].op == Op::ReportCounter && sub.last_sample_slot >= 0 && sp_cpu < 0) {
            sp_cpu = static_cast<double>(NowNs() - t1) / 1e6;
        }
        if (timed) {
            auto& entry = op_times[records[i].op];
            entry.first += NowNs() - start;
            entry.second += 1;
        }
        // The test comes after a record, so each call makes progress however small the limit. A
        // part is not cut with a render pass open, which keeps a pass in one command buffer even
        // if that takes longer, nor after its last record.
        if (CutNs() != 0 && i + 1 < end && NowNs() - t1 >= CutNs() && !PassOpen(cmd)) break;
    }
    if (translated < n && sub.trace) {
        sub.ops.resize(translated);
        sub.heavy.CutTo(translated);
        uint32_t reached = 0;
        for (const CounterEntry& entry : sub.reports) reached += entry.is_report;
        // The slots were planned for all records, and retirement reads the traced layout in full
        // without waiting. Report slots whose records fell behind the cut therefore get a
        // timestamp here, as a query left unwritten would make that read fail. Untraced parts skip
        // this, since TimestampCount counts only their recorded reports.
        for (uint32_t slot = reached; slot < sub.report_count; ++slot) {
            WriteTimestamp(sub, VK_PIPELINE_STAGE_BOTTOM_OF_PIPE_BIT, slot);
        }
        // The same for chunk marks past the cut. trace_chunks_written is not raised, so these
        // fillers are not taken for real boundaries.
        for (uint32_t slot = sub.report_count + 2 + sub.trace_chunks_written; slot <= sub.report_count + 1 + sub.trace_chunks;
             ++slot) {
            WriteTimestamp(sub, VK_PIPELINE_STAGE_BOTTOM_OF_PIPE_BIT, slot);
        }
    }

    EndOpenPass(cmd);
    if (queue.sample_counting) {
        // The last segment must be closed before the command buffer ends. The registration is then
        // removed, because segments is a local object and would be gone.
        segments.Pause();
        SetSampleCounting(cmd, nullptr);
    }
    if (sub.trace) {
        const uint32_t first_dispatch = sub.report_count + sub.trace_chunks + 2;
        // Fills the pairs that no dispatch used, whether its record lay past the cut or issued no
        // dispatch.
        for (uint32_t slot = 2 * static_cast<uint32_t>(sub.dispatch_keys.size()); slot < sub.dispatch_slots; ++slot) {
            WriteTimestamp(sub, VK_PIPELINE_STAGE_BOTTOM_OF_PIPE_BIT, first_dispatch + slot);
        }
        WriteTimestamp(sub, VK_PIPELINE_STAGE_BOTTOM_OF_PIPE_BIT, sub.report_count + 1);
    }
    cmd.End();
    // The copies run before the main buffer but are recorded after it, since the list is complete
    // only when every record has been translated.
    if (!sub.cache_copies.empty()) RecordCacheCopies(sub, *queue.buffer_cache);
    KeepReadSubmissions(queue, translator.earlier, sub.number);
    const uint64_t translate_ns = NowNs() - t1;
    sub.heavy.translate_ns = translate_ns;

    const uint64_t before_submit = NowNs();
    Submit(queue, sub, waits);
    const uint64_t after = NowNs();
    // Zero tells RetireOne and TraceRetired that no time was taken.
    sub.submit_time = TraceSubmits() || sub.trace ? after : 0;
    if (sub.trace) TraceSubmit(queue, sub, records, first, translated, t0, translate_ns, sp_cpu);
    TranslateSecond(op_times, translate_ns, translated);
    TellSlowPart(translated, t0, t1, translate_ns, after - before_submit, op_times);

    // Raised once vkQueueSubmit has succeeded, so the number given to FenceSyncs belongs to work
    // the GPU really has. The submission joins pending before the wake-up, so whoever is woken can
    // find it there.
    queue.submitted = sub.number;
    FenceSyncs(queue, part.fences, sub.number);
    queue.pending.push_back(std::move(owned));
    queue.wake.notify_one();
    g_submit_ns += NowNs() - t0;
    ++g_submits;
    return first + translated;
}

} // namespace rt::nvn
