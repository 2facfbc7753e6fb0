// Retirement: the results of finished submissions (counter reports, event
// words, buffer updates and what the GPU wrote) applied to guest memory,
// oldest first, and the submissions put back for reuse.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>

#include "diag/wait_trace.h"
#include "memory/memory.h"
#include "nvn/commands/queue.h"
#include "nvn/services.h"
#include "nvn/vk_core.h"
#include "rt.h"

namespace rt::nvn {

namespace {

// Limits the files one process writes. DumpWrite numbers dumps from 0, so indexes 0 to 199 are
// written and later matches are only counted.
constexpr uint32_t kMaxDumps = 200;

// These counters are process-wide, not per queue. They number log messages and dump files and feed
// nothing that reaches guest memory.
std::atomic<uint64_t> g_sample_reports{0};
std::atomic<uint64_t> g_sample_nonzero{0};
std::atomic<uint32_t> g_dumped{0};
// Cache verifications: compared, buffer-cache reads that differed, the
// largest compared length, page-copy messages told.
std::atomic<uint64_t> g_compared{0};
std::atomic<uint64_t> g_differ{0};
std::atomic<uint64_t> g_largest{0};
std::atomic<uint64_t> g_told{0};
std::atomic<uint64_t> g_indirect_warnings{0};

// The variable is read once, on the first call. Base 0 lets it be decimal, hexadecimal or octal,
// so 0x1000 and 4096 select the same size. Unset or unparsable text gives 0, which DumpWrite takes
// as off.
uint64_t DumpSize() {
    static const uint64_t size = [] {
        const char* value = std::getenv("RT_NVN_DUMP_WRITES");
        return value == nullptr ? uint64_t{0} : std::strtoull(value, nullptr, 0);
    }();
    return size;
}

// Unset or empty gives 50 ms. Text that is not a number parses as 0.0, and then TraceRetired tells
// every traced part whose GPU time is above zero.
double SlowMs() {
    static const double ms = [] {
        const char* value = std::getenv("RT_GPU_SLOW_MS");
        return value == nullptr || *value == '\0' ? 50.0 : std::strtod(value, nullptr);
    }();
    return ms;
}

// Copied byte for byte into guest memory by the kReport case, so the field order and the size of
// 16 bytes are part of the guest-visible format: the counter value first, the time second.
struct Report {
    uint64_t value;
    uint64_t ticks;
};

// The mask drops bits the queue's timestamps do not carry. Multiplying by the period gives
// nanoseconds, and 384/625 turns those into ticks of 614.4 MHz: 1,000,000 ns become 614,400 ticks.
// The product is a double, so beyond 53 significant bits the result is rounded.
uint64_t Ticks(uint64_t raw) {
    return static_cast<uint64_t>(static_cast<double>(raw & Vkq().mask) * Vkq().period * 384.0 / 625.0);
}

// Neither the wait nor the availability flag is passed, so one query in the range that was not
// written yields VK_NOT_READY and ends in Fatal. Callers may therefore ask only for slots the
// command buffer really wrote, which is why SubmitPart fills the leftover slots of a traced part.
std::vector<uint64_t> QueryResults(VkQueryPool pool, uint32_t first, uint32_t count, const char* what) {
    std::vector<uint64_t> results(count);
    const VkResult result = Vk().device->GetDispatchLoader().vkGetQueryPoolResults(
        *Vk().device->GetLogical(), pool, first, count, count * sizeof(uint64_t), results.data(), sizeof(uint64_t),
        VK_QUERY_RESULT_64_BIT);
    if (result != VK_SUCCESS) Fatal("nvn: %s results of a finished submission: VkResult %d", what, static_cast<int>(result));
    return results;
}

// A traced part has its whole layout written, so everything is read: with 3 reports, 2 chunk marks
// and 2 dispatch slots that is 3 + 2 + 2 + 2 = 9. An untraced part that was cut short may hold
// fewer reports than report_count, so the recorded entries are counted instead. CounterReports
// clears those entries, so this has to run before it.
uint32_t TimestampCount(const Submission& sub) {
    if (sub.trace) return sub.report_count + 2 + sub.trace_chunks + sub.dispatch_slots;
    uint32_t reports = 0;
    for (const CounterEntry& entry : sub.reports) reports += entry.is_report;
    return reports;
}

// Logs the 1st, 10th, 100th and 1000th report and then each 100,000th, which keeps a queue that
// reports every frame from flooding the log.
void TellSamplesPassed(uint64_t value) {
    const uint64_t count = ++g_sample_reports;
    const uint64_t nonzero = value != 0 ? ++g_sample_nonzero : g_sample_nonzero.load();
    if (count == 1 || count == 10 || count == 100 || count == 1000 || count % 100000 == 0) {
        Log("nvn: %llu SAMPLES_PASSED reports, %llu of them non-zero (this one %llu)",
            static_cast<unsigned long long>(count), static_cast<unsigned long long>(nonzero),
            static_cast<unsigned long long>(value));
    }
}

// The counter reports of the submission, in ReportCounter order.
std::vector<Report> CounterReports(Queue& queue, Submission& sub, const std::vector<uint64_t>& timestamps) {
    std::vector<uint64_t> samples;
    // Segments fill one pool after another, so each pool but the last is read in full and the last
    // gives the remainder. Appending them in pool order makes a segment's number its index in
    // samples.
    for (uint32_t i = 0; i * kSamplesPerPool < sub.sample_count; ++i) {
        const uint32_t count = std::min(kSamplesPerPool, sub.sample_count - i * kSamplesPerPool);
        const auto part = QueryResults(*sub.sample_pools[i], 0, count, "occlusion");
        samples.insert(samples.end(), part.begin(), part.end());
    }
    std::vector<Report> reports;
    uint32_t used = 0;
    // Adds the segments not yet counted, up to but not including end. The total lives in the queue
    // and not in the submission, so it runs on from part to part. That makes retiring in
    // submission order a requirement.
    const auto add_until = [&](uint32_t end) {
        for (; used < end && used < samples.size(); ++used) queue.samples_passed += samples[used];
    };
    for (const CounterEntry& entry : sub.reports) {
        // entry.segment is how many segments had been closed when the counter was recorded. With
        // samples 5, 7, 2, a reset at segment 1 and a report at segment 3, the 5 is added and then
        // cleared, and the report gets 7 + 2 = 9.
        if (entry.segment > used) add_until(entry.segment);
        if (entry.is_report) {
            // Counter type 1 reports the running total. A type 0 report carries the value 0 and
            // its meaning lies in the ticks.
            const uint64_t value = entry.counter_type == 1 ? queue.samples_passed : 0;
            const uint64_t raw = entry.timestamp_slot < timestamps.size() ? timestamps[entry.timestamp_slot] : 0;
            reports.push_back({value, Ticks(raw)});
            if (entry.counter_type == 1) TellSamplesPassed(value);
        } else if (entry.counter_type == 1) {
            // A reset of counter type 0 changes nothing here, since no total is kept for it.
            queue.samples_passed = 0;
        }
    }
    // Segments after the last entry belong to no report of this part. They still count towards the
    // next report, which may come in a later submission.
    add_until(sub.sample_count);
    sub.reports.clear();
    // SampleSegments numbers its queries from sample_count, so it must be back at 0 before the
    // submission is reused. The pools are kept and reset when they are next filled.
    sub.sample_count = 0;
    return reports;
}

void DumpWrite(const WriteBack& write) {
    const uint64_t size = DumpSize();
    // Only write-backs of exactly the requested size are dumped, not those at least that large.
    if (size == 0 || write.size != size) return;
    // The index is taken before the file is opened, so a failed open leaves a gap in the numbering
    // and dumping goes on with the next match.
    const uint32_t index = g_dumped.fetch_add(1);
    if (index >= kMaxDumps) return;
    char name[64];
    std::snprintf(name, sizeof name, "write_%03u_%llx.bin", index, static_cast<unsigned long long>(write.address));
    if (FILE* file = std::fopen(name, "wb")) {
        std::fwrite(reinterpret_cast<const void*>(write.source), 1, write.size, file);
        std::fclose(file);
    }
}

// The slot of a write-back compared with the guest bytes it replaces.
HeavyWrite Compare(const WriteBack& write) {
    HeavyWrite slot{write.size, 0, 0, 0};
    // The guest bytes are copied out before the loop. Compare must run before the write-back is
    // applied, since afterwards both sides would be equal.
    const std::vector<uint8_t> now = [&] {
        std::vector<uint8_t> bytes(static_cast<size_t>(write.size));
        g_mem.Read(write.address, bytes.data(), bytes.size());
        return bytes;
    }();
    const auto* incoming = reinterpret_cast<const uint8_t*>(write.source);
    for (uint64_t i = 0; i < write.size; ++i) {
        if (now[static_cast<size_t>(i)] == incoming[i]) continue;
        // first is set at the first differing byte and last moves along with each one; both are
        // offsets from the start of the write. If only bytes 4 and 9 differ, changed is 2, first 4
        // and last 9. With no difference both stay 0, so changed has to be looked at first.
        if (slot.changed++ == 0) slot.first = i;
        slot.last = i;
    }
    return slot;
}

// The order counts: the optional file and the dump only read the source, the comparison needs the
// old guest bytes, and the write to guest memory replaces them last. A file that cannot be opened
// is skipped without stopping the write-back.
void WriteBytes(const WriteBack& write, HeavyWrite* comparison) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(write.source);
    if (!write.file.empty()) {
        if (FILE* file = std::fopen(write.file.c_str(), "wb")) {
            std::fwrite(bytes, 1, write.size, file);
            std::fclose(file);
        }
    }
    DumpWrite(write);
    if (comparison != nullptr) *comparison = Compare(write);
    g_mem.Write(write.address, bytes, write.size);
}

// A fill of whole 32-bit words, written a bounded stretch at a time.
void Fill(uint64_t address, uint64_t size, uint32_t value) {
    // Bounds the host vector to 16 KiB however large the fill is. A fill of 40,000 bytes is 10,000
    // words, written as 4096, 4096 and 1808. The division drops a remainder: of 10 bytes, 8 are
    // written and the last 2 keep their contents.
    constexpr uint64_t kStretchWords = 4096;
    std::vector<uint32_t> words(static_cast<size_t>(std::min(size / 4, kStretchWords)), value);
    for (uint64_t done = 0; done < size / 4;) {
        const uint64_t n = std::min<uint64_t>(words.size(), size / 4 - done);
        g_mem.Write(address + 4 * done, words.data(), 4 * n);
        done += n;
    }
}

// Applies the write-backs in order; the bytes of kind 0 written. With
// comparison slots (one per write-back), kind-0 writes fill theirs.
uint64_t ApplyWriteBacks(Submission& sub, const std::vector<Report>& reports,
                         std::vector<HeavyWrite>& comparisons) {
    uint64_t bytes = 0;
    // List order is the order in which the records were translated. Where two write-backs overlap
    // the later one must win, so they cannot be sorted or grouped by kind.
    for (size_t i = 0; i < sub.write_backs.size(); ++i) {
        const WriteBack& write = sub.write_backs[i];
        switch (write.kind) {
        case WriteBack::kBytes:
            bytes += write.size;
            // comparisons is empty unless ComparisonSlots asked for them, and the index test then
            // passes null and skips the compare.
            WriteBytes(write, i < comparisons.size() ? &comparisons[i] : nullptr);
            break;
        case WriteBack::kData: g_mem.Write(write.address, write.data.data(), write.data.size()); break;
        case WriteBack::kFill: Fill(write.address, write.size, write.value); break;
        case WriteBack::kStore: g_mem.Write(write.address, &write.value, sizeof write.value); break;
        // Reads the word from guest memory at this moment, so an add sees what earlier entries of
        // the same list stored there. The sum wraps at 32 bits: 0xFFFFFFFF plus 1 gives 0.
        case WriteBack::kAdd: {
            uint32_t word = 0;
            g_mem.Read(write.address, &word, sizeof word);
            word += write.value;
            g_mem.Write(write.address, &word, sizeof word);
            break;
        }
        case WriteBack::kReport:
            // For a report, value is not data but the index that Counter gave it, counting reports
            // only. CounterReports pushes in the same order, so the two agree.
            if (write.value < reports.size()) g_mem.Write(write.address, &reports[write.value], sizeof(Report));
            break;
        default: break;
        }
    }
    sub.write_backs.clear();
    return bytes;
}

struct Difference {
    size_t count = 0;
    size_t first = 0;
};

// first means something only when count is not 0, as an equal pair also leaves it at 0.
Difference Differ(const uint8_t* a, const uint8_t* b, size_t size) {
    Difference d;
    for (size_t i = 0; i < size; ++i) {
        if (a[i] == b[i]) continue;
        if (d.count++ == 0) d.first = i;
    }
    return d;
}

// The bytes the GPU read through the buffer cache or a page copy, checked
// against what they should have been.
void VerifyCaches(Submission& sub) {
    for (const CacheVerify& check : sub.cache_verifications) {
        const uint64_t compared = ++g_compared;
        const size_t size = check.expected.size();
        // A check with a copy of its own compares the page copy against that. Otherwise the bytes
        // from the buffer cache are compared with the expected ones. The length comes from
        // expected in both cases.
        const uint8_t* against = check.own_copy != nullptr ? check.own_copy : check.expected.data();
        const Difference d = Differ(check.checked, against, size);
        if (d.count != 0 && check.own_copy != nullptr) {
            // The old value is tested, so values 0 to 39 pass and 40 differences are told in full.
            if (g_told++ <= 39) {
                Log("nvn: PAGE COPY CHECK: the page copy of 0x%llx+0x%zx (phase %u, %s, submission %llu) differs from "
                    "a copy of its own: %zu bytes, first at +0x%zx (page copy %02x, own copy %02x)",
                    static_cast<unsigned long long>(check.address), size, check.phase,
                    check.with_gpu_parts != 0 ? "with GPU parts" : "CPU only",
                    static_cast<unsigned long long>(sub.number), d.count, d.first, check.checked[d.first],
                    check.own_copy[d.first]);
                Log("nvn:   page copy: %s", check.description.c_str());
            }
            // A differing page copy is not a buffer-cache difference, so it stays out of g_differ
            // and the largest size. A page copy that matches goes on to the statistics below.
            continue;
        }
        if (d.count != 0) {
            const uint64_t differ = ++g_differ;
            if (differ <= 40 || differ % 1000 == 0) {
                Log("nvn: buffer cache GPU check: the GPU read of 0x%llx+0x%zx (phase %u, submission %llu) found "
                    "other bytes in the cache (#%llu): %zu bytes differ, first at +0x%zx (cache %02x, expected %02x)",
                    static_cast<unsigned long long>(check.address), size, check.phase,
                    static_cast<unsigned long long>(sub.number), static_cast<unsigned long long>(differ), d.count,
                    d.first, check.checked[d.first], check.expected[d.first]);
            }
        }
        // Raises the maximum without a lock. When another thread changed it first, the failed
        // exchange loads the new value into largest, and the loop ends as soon as that is no
        // smaller than size.
        uint64_t largest = g_largest.load();
        while (size > largest && !g_largest.compare_exchange_weak(largest, size)) {
        }
        if (compared % 20000 == 0) {
            Log("nvn: buffer cache GPU check: %llu reads compared, %llu differ (largest %.1f MB)",
                static_cast<unsigned long long>(compared), static_cast<unsigned long long>(g_differ.load()),
                static_cast<double>(g_largest.load()) / 1048576.0);
        }
    }
    sub.cache_verifications.clear();
}

// Indexed indirect draws whose parameters, as the GPU read them, want
// indices past those copied for them.
void CheckIndirectDraws(Submission& sub) {
    for (const IndirectCheck& check : sub.indirect_checks) {
        // The 20-byte layout of VkDrawIndexedIndirectCommand, read straight from guest memory, so
        // neither the order nor the width of the fields can change.
        struct Parameters {
            uint32_t index_count, instance_count, first_index;
            int32_t base_vertex;
            uint32_t base_instance;
        } p{};
        g_mem.Read(check.address, &p, sizeof p);
        // Widened to 64 bits before adding, because two 32-bit values could wrap to a small sum
        // and hide the overrun. With first_index 300 and index_count 600 the draw wants 900
        // indices, so 800 copied are too few.
        const uint64_t wanted = uint64_t{p.first_index} + p.index_count;
        // A draw of no indices or no instances reads nothing, whatever its first_index says.
        if (p.index_count == 0 || p.instance_count == 0 || check.indices_copied >= wanted) continue;
        const uint64_t count = ++g_indirect_warnings;
        if (count <= 10 || count % 1000 == 0) {
            Log("nvn: indirect draw #%llu read past its index copy: parameters at 0x%llx want indices to %llu, %llu "
                "copied",
                static_cast<unsigned long long>(count), static_cast<unsigned long long>(check.address),
                static_cast<unsigned long long>(wanted), static_cast<unsigned long long>(check.indices_copied));
        }
    }
    sub.indirect_checks.clear();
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
    // Builds the boundaries in time order from slots that are not in that order: the start mark
    // sits at report_count, the end mark right behind it, and the chunk marks follow from
    // report_count + 2. Swapping the pushes would give meaningless stretches.
    std::vector<uint64_t> marks{ts[sub.report_count]};
    for (uint32_t k = 0; k < sub.trace_chunks_written; ++k) marks.push_back(ts[sub.report_count + 2 + k]);
    marks.push_back(ts[sub.report_count + 1]);
    const size_t records = sub.ops.size();
    std::vector<Chunk> chunks;
    for (size_t k = 0; k + 1 < marks.size(); ++k) {
        const size_t first = kRecordsPerChunk * k;
        // The last chunk is usually short: 70 records give 0-31, 32-63 and 64-69. The test for end
        // == 0 keeps a part without records from wrapping end - 1.
        const size_t end = std::min<size_t>(first + kRecordsPerChunk, records);
        chunks.push_back({TicksToMs(marks[k], marks[k + 1]), k, first, end == 0 ? 0 : end - 1});
    }
    std::sort(chunks.begin(), chunks.end(),
              [](const Chunk& a, const Chunk& b) { return a.ms != b.ms ? a.ms > b.ms : a.index > b.index; });
    // Three chunks bound both the trace line, which has a fixed buffer, and the number of
    // OpSummary lines logged for a slow part.
    if (chunks.size() > 3) chunks.resize(3);
    return chunks;
}

// Adds first_record so that the numbers count within the whole call and not within the part: with
// first_record 100, positions 32 to 63 taking 1.25 ms become "132-163:1.250". Several are joined
// by commas.
std::string SlowestText(const Submission& sub, const std::vector<Chunk>& chunks) {
    std::string text;
    for (size_t i = 0; i < chunks.size(); ++i) {
        char piece[96];
        std::snprintf(piece, sizeof piece, "%s%zu-%zu:%.3f", i == 0 ? "" : ",",
                      static_cast<size_t>(sub.first_record) + chunks[i].first,
                      static_cast<size_t>(sub.first_record) + chunks[i].last, chunks[i].ms);
        text += piece;
    }
    return text;
}

// The writes of a retirement into guest memory: kind-0 bytes and the time
// all write-backs took.
struct Written {
    uint64_t bytes = 0;
    double ms = 0.0;
};

// Duration of each dispatch a traced part timed, in order.
std::vector<double> DispatchMs(const Submission& sub, const std::vector<uint64_t>& ts) {
    // The dispatch pairs come after the reports, the start and end marks and all planned chunk
    // marks. It has to be trace_chunks and not trace_chunks_written, since a cut part keeps its
    // original slot layout.
    const size_t first = sub.report_count + 2 + sub.trace_chunks;
    std::vector<double> ms;
    for (size_t j = 0; j < sub.dispatch_keys.size(); ++j) ms.push_back(TicksToMs(ts[first + 2 * j], ts[first + 2 * j + 1]));
    return ms;
}

// The copy statistics and the dispatch times by compute program of a slow
// part.
void TellCopiesAndDispatches(const Submission& sub, const std::vector<double>& dispatch_ms, const Written& written) {
    const CopyStats& c = sub.copy_stats;
    constexpr double kMB = 1048576.0;
    Log("nvn gpu:   copies: %u shader-written buffers filled %.1f MB (largest %.2f MB), reads filled %.1f MB; %.1f MB "
        "of those fills copied on the GPU from earlier results; compute writes %.1f MB into device memory, %.1f MB "
        "back; at retirement %.1f MB written into guest memory in %.1f ms (all writes)",
        c.fills, static_cast<double>(c.filled_bytes) / kMB, static_cast<double>(c.largest_fill) / kMB,
        static_cast<double>(c.read_fill_bytes) / kMB, static_cast<double>(c.gpu_copied_fill_bytes) / kMB,
        static_cast<double>(c.compute_write_bytes) / kMB, static_cast<double>(c.compute_back_bytes) / kMB,
        static_cast<double>(written.bytes) / kMB, written.ms);
    std::map<uint64_t, std::pair<double, uint32_t>> by_key;
    double total = 0.0;
    for (size_t j = 0; j < dispatch_ms.size(); ++j) {
        // Entry j of dispatch_ms was made from entry j of dispatch_keys, so the key can be looked
        // up by position. Dispatches of one program are summed under its key.
        auto& entry = by_key[sub.dispatch_keys[j]];
        entry.first += dispatch_ms[j];
        entry.second += 1;
        total += dispatch_ms[j];
    }
    Log("nvn gpu:   %zu dispatches, %.1f ms in them; by compute program:", dispatch_ms.size(), total);
    std::vector<std::pair<uint64_t, std::pair<double, uint32_t>>> order(by_key.begin(), by_key.end());
    // Largest total first. The key breaks ties so that equal times come out in a fixed order.
    std::sort(order.begin(), order.end(), [](const auto& a, const auto& b) {
        return a.second.first != b.second.first ? a.second.first > b.second.first : a.first > b.first;
    });
    for (size_t i = 0; i < std::min<size_t>(8, order.size()); ++i) {
        const auto& [key, times] = order[i];
        Log("nvn gpu:     %016llx: %u dispatches, %.1f ms (%.2f ms each)", static_cast<unsigned long long>(key),
            times.second, times.first, times.first / times.second);
    }
}

void TellSlow(const Queue& queue, const Submission& sub, double gpu, const std::vector<Chunk>& chunks,
              const std::vector<double>& dispatch_ms, const Written& written) {
    const size_t records = sub.ops.size();
    Log("nvn gpu: slow submission q%u:%llu (t=%.2f s): %.1f ms on the GPU, records %zu-%zu; slowest stretches:",
        queue.trace_number, static_cast<unsigned long long>(sub.number), Uptime().second, gpu,
        static_cast<size_t>(sub.first_record), static_cast<size_t>(sub.first_record + records) - 1);
    for (const Chunk& chunk : chunks) {
        Log("nvn gpu:   records %zu-%zu: %.1f ms (%s)", static_cast<size_t>(sub.first_record) + chunk.first,
            static_cast<size_t>(sub.first_record) + chunk.last, chunk.ms,
            OpSummary(sub, chunk.first, chunk.last).c_str());
    }
    TellCopiesAndDispatches(sub, dispatch_ms, written);
}

// The time between the start and end marks, which exist only in a traced part; for others these
// indexes would lie past the timestamps read.
double GpuMs(const Submission& sub, const std::vector<uint64_t>& ts) {
    return TicksToMs(ts[sub.report_count], ts[sub.report_count + 1]);
}

void TraceRetired(const Queue& queue, const Submission& sub, const std::vector<uint64_t>& ts, const Written& written) {
    const double gpu = GpuMs(sub, ts);
    // Report slots begin at 0, so the slot indexes the timestamps directly. -1.0 in the trace line
    // says that the part had no SAMPLES_PASSED report.
    const double sp_gpu =
        sub.last_sample_slot >= 0 ? TicksToMs(ts[sub.report_count], ts[static_cast<size_t>(sub.last_sample_slot)]) : -1.0;
    const std::vector<Chunk> chunks = SlowestChunks(sub, ts);
    const double since = sub.submit_time != 0 ? static_cast<double>(NowNs() - sub.submit_time) / 1e6 : 0.0;
    char line[512];
    std::snprintf(line, sizeof line, "retire,%.3f,%.3f,,retire,q%u:%llu,,gpu=%.3f;sp_gpu=%.3f;slowest=%s",
                  Uptime().second * 1000.0, since, queue.trace_number, static_cast<unsigned long long>(sub.number),
                  gpu, sp_gpu, SlowestText(sub, chunks).c_str());
    TraceWaitsLine(line);
    if (gpu > SlowMs()) TellSlow(queue, sub, gpu, chunks, DispatchMs(sub, ts), written);
}

// A difference of two raw timestamps in milliseconds, without the rule
// that a later value not above the earlier counts as 0.
double RawMs(uint64_t earlier, uint64_t later) {
    // The mask is applied after the subtraction, which carries the difference over a counter wrap:
    // with an 8-bit mask, 250 to 5 gives (5 - 250) & 255 = 11 ticks.
    return static_cast<double>((later - earlier) & Vkq().mask) * Vkq().period / 1e6;
}

// Hands a heavy part's GPU times to the heavy-submission output.
void RetireHeavy(const Queue& queue, Submission& sub, const std::vector<uint64_t>& ts,
                 const std::vector<HeavyWrite>& comparisons) {
    std::vector<uint64_t> marks{ts[sub.report_count]};
    for (uint32_t k = 0; k < sub.trace_chunks_written; ++k) marks.push_back(ts[sub.report_count + 2 + k]);
    marks.push_back(ts[sub.report_count + 1]);
    std::vector<double> stretches;
    // Unlike SlowestChunks, this keeps every stretch and leaves them in record order.
    for (size_t k = 0; k + 1 < marks.size(); ++k) stretches.push_back(RawMs(marks[k], marks[k + 1]));
    std::vector<uint8_t> classes;
    for (const Op op : sub.ops) classes.push_back(HeavyKindOf(static_cast<uint16_t>(op)));
    HeavyRetired(queue.trace_number, sub.number, sub.first_record, GpuMs(sub, ts), sub.heavy, stretches,
                 kRecordsPerChunk, DispatchMs(sub, ts), classes, comparisons);
    sub.heavy.on = false;
}

// One comparison slot per write-back when a traced heavy part reached the
// threshold in translation or on the GPU; none otherwise.
std::vector<HeavyWrite> ComparisonSlots(const Submission& sub, const std::vector<uint64_t>& ts) {
    if (!sub.heavy.on || !sub.trace) return {};
    const double threshold = HeavyMs();
    const double translate_ms = static_cast<double>(sub.heavy.translate_ns) / 1e6;
    // Comparing costs a guest read for each kind-0 write, so it is done only if translation or GPU
    // time reached the threshold. The trace test above must come first, because GpuMs needs the
    // marks of a traced part.
    if (translate_ms < threshold && GpuMs(sub, ts) < threshold) return {};
    return std::vector<HeavyWrite>(sub.write_backs.size());
}

// Applies one finished submission in a fixed order: query results, counter reports, write-backs,
// checks and traces, then the reset of everything the GPU used. The write-backs need the reports,
// and their sources are raw pointers, so the arenas can be reset only after the last step that
// reads them.
void RetireOne(Queue& queue, Submission& sub) {
    const uint32_t count = TimestampCount(sub);
    std::vector<uint64_t> timestamps;
    if (count > 0) timestamps = QueryResults(*sub.timestamp_pool, 0, count, "timestamp");
    const std::vector<Report> reports = CounterReports(queue, sub, timestamps);
    // Makes what the GPU wrote visible to the host; without it, memory that is not host-coherent
    // could still show old bytes to the steps below.
    sub.readbacks.Invalidate();
    std::vector<HeavyWrite> comparisons = ComparisonSlots(sub, timestamps);
    VerifyCaches(sub);
    const uint64_t t0 = NowNs();
    Written written;
    written.bytes = ApplyWriteBacks(sub, reports, comparisons);
    written.ms = static_cast<double>(NowNs() - t0) / 1e6;
    // Runs after the write-backs, because the draw parameters in guest memory may themselves come
    // from this submission's GPU writes.
    CheckIndirectDraws(sub);
    if (sub.trace) {
        TraceRetired(queue, sub, timestamps, written);
        if (sub.heavy.on) RetireHeavy(queue, sub, timestamps, comparisons);
        sub.trace = false;
    }
    // SubmitPart leaves submit_time at 0 when nothing is being timed, and such a part does not
    // count towards the longest time.
    if (sub.submit_time != 0) {
        const uint64_t took = NowNs() - sub.submit_time;
        uint64_t longest = g_gpu_max_ns.load();
        while (took > longest && !g_gpu_max_ns.compare_exchange_weak(longest, took)) {
        }
    }
    sub.readbacks.Reset();
    sub.uploads.Reset();
    sub.descriptors.Reset();
    sub.scratch.Reset();
    // Lets go of the objects held for the GPU's sake, among them the queues whose timeline
    // semaphores this submission waited on.
    sub.keep_alive.clear();
}

} // namespace

void Retire(Queue* queue) {
    uint64_t finished = 0;
    const VkResult result = Vk().device->GetDispatchLoader().vkGetSemaphoreCounterValue(
        *Vk().device->GetLogical(), *queue->timeline, &finished);
    if (result != VK_SUCCESS) VulkanFailed("vkGetSemaphoreCounterValue", result);
    // Each submission signals its own number and numbers rise, so one counter value settles the
    // whole front of the queue: with 5, 6 and 7 pending and 6 finished, 5 and 6 are retired and 7
    // stays.
    while (!queue->pending.empty() && queue->pending.front()->number <= finished) {
        std::unique_ptr<Submission> sub = std::move(queue->pending.front());
        queue->pending.pop_front();
        RetireOne(*queue, *sub);
        // Raised only after RetireOne, so a number at or below retired means that the submission's
        // results are already in guest memory. TakeSubmission also compares keep_until with it.
        queue->retired = sub->number;
        queue->idle.push_back(std::move(sub));
    }
}

} // namespace rt::nvn
