// Retirement: the results of finished submissions (counter reports, event
// words, buffer updates and what the GPU wrote) applied to guest memory,
// oldest first, and the submissions put back for reuse.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "diag/wait_trace.h"
#include "memory/memory.h"
#include "nvn/queue.h"
#include "nvn/vk_core.h"
#include "rt.h"

namespace rt::nvn {

namespace {

// Takes finished submissions off the front of a queue's pending list and makes their effects
// visible to the guest. Retire reads the timeline counter and passes each submission up to it to
// RetireOne, which reads the queries, turns them into reports, applies the write-backs and resets
// the submission's buffers. The reports must come first, because a report write-back names its
// report by index. `retired` moves only after all of that, and then the submission joins the idle
// list. Traced submissions carry extra timestamps, from which the slowest stretches are worked
// out. Retire's callers hold the queue's mutex.
constexpr uint32_t kMaxDumps = 200;

std::atomic<uint64_t> g_sample_reports{0};
std::atomic<uint64_t> g_sample_nonzero{0};
std::atomic<uint32_t> g_dumped{0};

// The variable is read once per process, in decimal, 0x hexadecimal or leading-zero octal. Unset
// or non-numeric text gives 0, which turns the dumps off.
uint64_t DumpSize() {
    static const uint64_t size = [] {
        const char* value = std::getenv("RT_NVN_DUMP_WRITES");
        return value == nullptr ? uint64_t{0} : std::strtoull(value, nullptr, 0);
    }();
    return size;
}

// Unset or empty means 50 ms. Text that is no number gives 0, so every traced submission with a
// measurable GPU time is then told.
double SlowMs() {
    static const double ms = [] {
        const char* value = std::getenv("RT_GPU_SLOW_MS");
        return value == nullptr || *value == '\0' ? 50.0 : std::strtod(value, nullptr);
    }();
    return ms;
}

// Copied to guest memory as it stands by a kReport write-back: the value in the first 8 bytes, the
// ticks in the next 8.
struct Report {
    uint64_t value;
    uint64_t ticks;
};

// Raw ticks times the period are nanoseconds, then scaled by 384/625: raw 1000000 at a period of
// 1.0 gives 614400.
uint64_t Ticks(uint64_t raw) {
    return static_cast<uint64_t>(static_cast<double>(raw & Vkq().mask) * Vkq().period * 384.0 / 625.0);
}

// Asks without the wait flag, so a query that is not ready is an error too. Call it only for
// submissions the timeline has passed, and with a count above 0.
std::vector<uint64_t> QueryResults(VkQueryPool pool, uint32_t first, uint32_t count, const char* what) {
    std::vector<uint64_t> results(count);
    const VkResult result = Vk().device->GetDispatchLoader().vkGetQueryPoolResults(
        *Vk().device->GetLogical(), pool, first, count, count * sizeof(uint64_t), results.data(), sizeof(uint64_t),
        VK_QUERY_RESULT_64_BIT);
    if (result != VK_SUCCESS) Fatal("nvn: %s results of a finished submission: VkResult %d", what, static_cast<int>(result));
    return results;
}

uint32_t TimestampCount(const Submission& sub) {
    // Slot order when traced: the reports, the start, the end, the chunk marks, then the dispatch
    // slots. With 3 reports, 2 chunks and 4 dispatch slots that is 11 timestamps, with the start
    // in slot 3, the end in slot 4 and the chunk marks from slot 5.
    if (sub.trace) return sub.report_count + 2 + sub.trace_chunks + sub.dispatch_slots;
    uint32_t reports = 0;
    for (const CounterEntry& entry : sub.reports) reports += entry.is_report;
    return reports;
}

void TellSamplesPassed(uint64_t value) {
    const uint64_t count = ++g_sample_reports;
    const uint64_t nonzero = value != 0 ? ++g_sample_nonzero : g_sample_nonzero.load();
    // Logs the 1st, 10th, 100th and 1000th report, then every 100000th.
    if (count == 1 || count == 10 || count == 100 || count == 1000 || count % 100000 == 0) {
        Log("nvn: %llu SAMPLES_PASSED reports, %llu of them non-zero (this one %llu)",
            static_cast<unsigned long long>(count), static_cast<unsigned long long>(nonzero),
            static_cast<unsigned long long>(value));
    }
}

// The counter reports of the submission, in ReportCounter order.
std::vector<Report> CounterReports(Queue& queue, Submission& sub, const std::vector<uint64_t>& timestamps) {
    std::vector<uint64_t> samples;
    // Samples fill one pool after another, so every pool but the last used is read whole and the
    // last gives the remainder.
    for (uint32_t i = 0; i * kSamplesPerPool < sub.sample_count; ++i) {
        const uint32_t count = std::min(kSamplesPerPool, sub.sample_count - i * kSamplesPerPool);
        const auto part = QueryResults(*sub.sample_pools[i], 0, count, "occlusion");
        samples.insert(samples.end(), part.begin(), part.end());
    }
    std::vector<Report> reports;
    uint32_t used = 0;
    // `segment` says how many samples precede an entry. With samples 5, 7 and 2 and a total of 0,
    // a report at segment 2 gets 12; a reset there clears the total, and a report at segment 3
    // then gets 2.
    const auto add_until = [&](uint32_t end) {
        for (; used < end && used < samples.size(); ++used) queue.samples_passed += samples[used];
    };
    for (const CounterEntry& entry : sub.reports) {
        if (entry.segment > used) add_until(entry.segment);
        if (entry.is_report) {
            // Only counter type 1 has a value; other types report 0 with a real timestamp.
            const uint64_t value = entry.counter_type == 1 ? queue.samples_passed : 0;
            const uint64_t raw = entry.timestamp_slot < timestamps.size() ? timestamps[entry.timestamp_slot] : 0;
            reports.push_back({value, Ticks(raw)});
            if (entry.counter_type == 1) TellSamplesPassed(value);
        } else if (entry.counter_type == 1) {
            // An entry that is not a report resets the counter. Without one the total carries on,
            // since it lives in the queue and not in the submission.
            queue.samples_passed = 0;
        }
    }
    // Samples after the last entry still count towards reports in later submissions.
    add_until(sub.sample_count);
    sub.reports.clear();
    sub.sample_count = 0;
    return reports;
}

void DumpWrite(const WriteBack& write) {
    const uint64_t size = DumpSize();
    // Only writes of exactly the chosen size are dumped.
    if (size == 0 || write.size != size) return;
    // The index numbers the files and enforces the limit of 200: indices 0 to 199 give a file,
    // later ones nothing.
    const uint32_t index = g_dumped.fetch_add(1);
    if (index >= kMaxDumps) return;
    char name[64];
    std::snprintf(name, sizeof name, "write_%03u_%llx.bin", index, static_cast<unsigned long long>(write.address));
    if (FILE* file = std::fopen(name, "wb")) {
        std::fwrite(reinterpret_cast<const void*>(write.source), 1, write.size, file);
        std::fclose(file);
    }
}

void WriteBytes(const WriteBack& write) {
    // `source` is a host address read directly, so its memory must stay valid until this copy is
    // done; RetireOne resets the readbacks only afterwards.
    const auto* bytes = reinterpret_cast<const uint8_t*>(write.source);
    if (!write.file.empty()) {
        if (FILE* file = std::fopen(write.file.c_str(), "wb")) {
            std::fwrite(bytes, 1, write.size, file);
            std::fclose(file);
        }
    }
    DumpWrite(write);
    g_mem.Write(write.address, bytes, write.size);
}

// A fill of whole 32-bit words, written a bounded stretch at a time.
void Fill(uint64_t address, uint64_t size, uint32_t value) {
    constexpr uint64_t kStretchWords = 4096;
    std::vector<uint32_t> words(static_cast<size_t>(std::min(size / 4, kStretchWords)), value);
    for (uint64_t done = 0; done < size / 4;) {
        // The last stretch may be shorter: 20003 bytes are 5000 words, written as 4096 and then
        // 904, and the 3 odd bytes stay untouched.
        const uint64_t n = std::min<uint64_t>(words.size(), size / 4 - done);
        g_mem.Write(address + 4 * done, words.data(), 4 * n);
        done += n;
    }
}

void ApplyWriteBacks(Submission& sub, const std::vector<Report>& reports) {
    // Applied in list order, so a later write to the same address wins and an add sees the stores
    // before it.
    for (const WriteBack& write : sub.write_backs) {
        switch (write.kind) {
        case WriteBack::kBytes: WriteBytes(write); break;
        case WriteBack::kData: g_mem.Write(write.address, write.data.data(), write.data.size()); break;
        case WriteBack::kFill: Fill(write.address, write.size, write.value); break;
        case WriteBack::kStore: g_mem.Write(write.address, &write.value, sizeof write.value); break;
        case WriteBack::kAdd: {
            uint32_t word = 0;
            g_mem.Read(write.address, &word, sizeof word);
            // Unsigned, so the sum wraps: 0xFFFFFFFF plus 2 stores 1.
            word += write.value;
            g_mem.Write(write.address, &word, sizeof word);
            break;
        }
        case WriteBack::kReport:
            // Here `value` is an index into the reports; one past their end writes nothing.
            if (write.value < reports.size()) g_mem.Write(write.address, &reports[write.value], sizeof(Report));
            break;
        default: break;
        }
    }
    sub.write_backs.clear();
}

struct Chunk {
    double ms;
    size_t index;
    size_t first; // positions within the part
    size_t last;
};

// The chunks of 32 records of a traced submission, slowest first (equal
// times: the later chunk first).
std::vector<Chunk> SlowestChunks(const Submission& sub, const std::vector<uint64_t>& ts) {
    // Start, written chunk marks, end: n marks give n + 1 chunks. With 1 report and 2 marks the
    // stamps are read from slots 1, 3, 4 and 2.
    std::vector<uint64_t> marks{ts[sub.report_count]};
    for (uint32_t k = 0; k < sub.trace_chunks_written; ++k) marks.push_back(ts[sub.report_count + 2 + k]);
    marks.push_back(ts[sub.report_count + 1]);
    const size_t records = sub.ops.size();
    std::vector<Chunk> chunks;
    for (size_t k = 0; k + 1 < marks.size(); ++k) {
        const size_t first = kRecordsPerChunk * k;
        // The last chunk stops at the record count: 70 records with 2 marks give 0-31, 32-63 and
        // 64-69.
        const size_t end = std::min<size_t>(first + kRecordsPerChunk, records);
        // `last` is inclusive, and the test for 0 keeps it from wrapping in a submission without
        // records.
        chunks.push_back({TicksToMs(marks[k], marks[k + 1]), k, first, end == 0 ? 0 : end - 1});
    }
    std::sort(chunks.begin(), chunks.end(),
              [](const Chunk& a, const Chunk& b) { return a.ms != b.ms ? a.ms > b.ms : a.index > b.index; });
    if (chunks.size() > 3) chunks.resize(3);
    return chunks;
}

std::string SlowestText(const Submission& sub, const std::vector<Chunk>& chunks) {
    std::string text;
    for (size_t i = 0; i < chunks.size(); ++i) {
        char piece[96];
        // Positions become record numbers by adding first_record: with 100 there, chunk 32-63 at
        // 1.5 ms reads "132-163:1.500".
        std::snprintf(piece, sizeof piece, "%s%zu-%zu:%.3f", i == 0 ? "" : ",",
                      static_cast<size_t>(sub.first_record) + chunks[i].first,
                      static_cast<size_t>(sub.first_record) + chunks[i].last, chunks[i].ms);
        text += piece;
    }
    return text;
}

void TellSlow(const Queue& queue, const Submission& sub, double gpu, const std::vector<Chunk>& chunks) {
    const size_t records = sub.ops.size();
    Log("nvn gpu: slow submission q%u:%llu (t=%.2f s): %.1f ms on the GPU, records %zu-%zu; slowest stretches:",
        queue.trace_number, static_cast<unsigned long long>(sub.number), Uptime().second, gpu,
        static_cast<size_t>(sub.first_record), static_cast<size_t>(sub.first_record + records) - 1);
    for (const Chunk& chunk : chunks) {
        Log("nvn gpu:   records %zu-%zu: %.1f ms (%s)", static_cast<size_t>(sub.first_record) + chunk.first,
            static_cast<size_t>(sub.first_record) + chunk.last, chunk.ms,
            OpSummary(sub, chunk.first, chunk.last).c_str());
    }
}

void TraceRetired(const Queue& queue, const Submission& sub, const std::vector<uint64_t>& ts) {
    const double gpu = TicksToMs(ts[sub.report_count], ts[sub.report_count + 1]);
    // A negative slot means there is no sample stamp, which the trace line shows as -1.
    const double sp_gpu =
        sub.last_sample_slot >= 0 ? TicksToMs(ts[sub.report_count], ts[static_cast<size_t>(sub.last_sample_slot)]) : -1.0;
    const std::vector<Chunk> chunks = SlowestChunks(sub, ts);
    const double since = sub.submit_time != 0 ? static_cast<double>(NowNs() - sub.submit_time) / 1e6 : 0.0;
    char line[512];
    std::snprintf(line, sizeof line, "retire,%.3f,%.3f,,retire,q%u:%llu,,gpu=%.3f;sp_gpu=%.3f;slowest=%s",
                  Uptime().second * 1000.0, since, queue.trace_number, static_cast<unsigned long long>(sub.number),
                  gpu, sp_gpu, SlowestText(sub, chunks).c_str());
    TraceWaitsLine(line);
    if (gpu > SlowMs()) TellSlow(queue, sub, gpu, chunks);
}

void RetireOne(Queue& queue, Submission& sub) {
    const uint32_t count = TimestampCount(sub);
    std::vector<uint64_t> timestamps;
    // Vulkan does not allow a query read of zero entries, so a submission without timestamps skips
    // it.
    if (count > 0) timestamps = QueryResults(*sub.timestamp_pool, 0, count, "timestamp");
    const std::vector<Report> reports = CounterReports(queue, sub, timestamps);
    // Has to come before the write-backs, which read what the GPU left in the readback memory.
    sub.readbacks.Invalidate();
    ApplyWriteBacks(sub, reports);
    if (sub.trace) {
        TraceRetired(queue, sub, timestamps);
        // The submission is reused, so the flag must not carry over to its next use.
        sub.trace = false;
    }
    if (sub.submit_time != 0) {
        const uint64_t took = NowNs() - sub.submit_time;
        uint64_t longest = g_gpu_max_ns.load();
        // A failed exchange reloads `longest`, so the loop ends once this time is stored or
        // another thread has stored one at least as long.
        while (took > longest && !g_gpu_max_ns.compare_exchange_weak(longest, took)) {
        }
    }
    // The write-backs have been copied out by now, so the buffers they read from can be handed out
    // again.
    sub.readbacks.Reset();
    sub.uploads.Reset();
    sub.descriptors.Reset();
    sub.scratch.Reset();
    // The GPU is done with this submission, so it no longer needs to hold on to these objects.
    sub.keep_alive.clear();
}

} // namespace

void Retire(Queue* queue) {
    uint64_t finished = 0;
    const VkResult result = Vk().device->GetDispatchLoader().vkGetSemaphoreCounterValue(
        *Vk().device->GetLogical(), *queue->timeline, &finished);
    if (result != VK_SUCCESS) VulkanFailed("vkGetSemaphoreCounterValue", result);
    // Stops at the first unfinished submission: with 5, 6 and 7 pending and the timeline at 6, 5
    // and 6 are retired and 7 stays.
    while (!queue->pending.empty() && queue->pending.front()->number <= finished) {
        std::unique_ptr<Submission> sub = std::move(queue->pending.front());
        queue->pending.pop_front();
        RetireOne(*queue, *sub);
        // Set after RetireOne, because WaitRetired reads it without the mutex and takes it to mean
        // that guest memory is up to date.
        queue->retired = sub->number;
        queue->idle.push_back(std::move(sub));
    }
}

} // namespace rt::nvn
