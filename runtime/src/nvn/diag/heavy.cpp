// The heavy-submission output (RT_PROFILE_HEAVY with RT_TRACE_WAITS): each
// retired profiled part whose translation or GPU time reaches the threshold
// is written in detail to heavy_subs.csv, heavy_stretches.csv (one row per
// 32 records) and heavy_dispatches.csv; the other parts are summed per
// second of run time, each second's sums written to heavy_subs.csv as one
// "s<second>" block when a part retires in a later second.
#include <algorithm>
#include <cstdio>
#include <mutex>

#include "nvn/commands/heavy_profile.h"
#include "nvn/services.h"
#include "rt.h"

namespace rt::nvn {

namespace {

using ull = unsigned long long;

// One instance holds the three files and the sums of the current second. HeavyRetired takes mu
// before it touches them and keeps it until its rows are written, so rows of different parts do
// not mix.
struct HeavyOutput {
    std::mutex mu;
    std::FILE* subs_file = nullptr;
    std::FILE* stretches_file = nullptr;
    std::FILE* dispatches_file = nullptr;
    // Starts at a value no uptime reaches, so the first part always opens a new second. subs is
    // still 0 then, which keeps an empty block from being written.
    uint64_t second = ~uint64_t{0};
    uint64_t subs = 0;
    uint64_t records = 0;
    uint64_t translate_ns = 0;
    double gpu_ms = 0;
    std::array<uint64_t, kHeavyKinds> kind_ns{};
    std::array<uint64_t, kHeavyKinds> kind_records{};
    // Indexed by kind, then phase; entry 0 of a phase row is the phase itself and entry 1 + q its
    // part q.
    std::array<HeavyPhaseTable, kHeavyKinds> phases{};
    HeavyReuse reuse;
    DriverTimes driver;

    // Leaves second, the files and the mutex alone; the caller sets second itself. A sum added to
    // the struct has to be cleared here and added up in AddToSums, or it would run on from one
    // second into the next.
    void ZeroSums() {
        subs = records = translate_ns = 0;
        gpu_ms = 0;
        kind_ns = {};
        kind_records = {};
        phases = {};
        reuse = {};
        driver = {};
    }
};

// Mode "w" empties the file left by an earlier run. The flush puts the header on disk before any
// row is ready, and a null result is left for Out to deal with.
std::FILE* OpenWithHeader(const char* path, const char* header) {
    std::FILE* file = std::fopen(path, "w");
    if (file != nullptr) {
        std::fputs(header, file);
        std::fflush(file);
    }
    return file;
}

// Made at the first retirement of a profiled part, never freed.
HeavyOutput& Out() {
    // The language runs this initializer once even when threads arrive together, so Out can be
    // called before the lock inside it exists.
    static HeavyOutput* const out = [] {
        auto* made = new HeavyOutput;
        made->subs_file = OpenWithHeader("heavy_subs.csv", "sub,t_ms,kind,name,ms,count\n");
        made->stretches_file = OpenWithHeader(
            "heavy_stretches.csv",
            "sub,stretch,first,last,cpu_end_ms,gpu_ms,pass_open_end,last_safe,draws,dispatches,other\n");
        made->dispatches_file = OpenWithHeader(
            "heavy_dispatches.csv", "sub,record,hash,cpu_us,driver_us,driver_calls,gpu_us,writes,write_fills,"
                                    "read_fills,gpu_parts,to_device,from_device,wb_bytes,wb_changed,wb_span\n");
        if (made->subs_file == nullptr || made->stretches_file == nullptr || made->dispatches_file == nullptr) {
            Fatal("nvn: cannot write heavy_*.csv (RT_PROFILE_HEAVY)");
        }
        return made;
    }();
    return *out;
}

double Ms(uint64_t ns) { return static_cast<double>(ns) / 1e6; }

// Writes the six columns of the heavy_subs.csv header. Nothing is quoted, so a label, kind or name
// must not contain a comma.
void Row(std::FILE* file, const char* label, double t_ms, const char* kind, const char* name, double ms,
         uint64_t count) {
    std::fprintf(file, "%s,%.3f,%s,%s,%.4f,%llu\n", label, t_ms, kind, name, ms, static_cast<ull>(count));
}

// The rows of a part or a second that both kinds of block share.
void ProfileRows(std::FILE* file, const char* label, double t_ms, const std::array<uint64_t, kHeavyKinds>& kind_ns,
                 const std::array<uint64_t, kHeavyKinds>& kind_records,
                 const std::array<HeavyPhaseTable, kHeavyKinds>& phases, const HeavyReuse& reuse,
                 const DriverTimes& driver) {
    char kind[32];
    char name[64];
    for (unsigned k = 0; k < kHeavyKinds; ++k) {
        if (kind_records[k] != 0) Row(file, label, t_ms, "records", HeavyKindName(k), Ms(kind_ns[k]), kind_records[k]);
        for (unsigned p = 0; p < kHeavyPhases; ++p) {
            const HeavyPhaseRow& row = phases[k][p];
            // The phase and its parts are tested separately, so a part with time is written even
            // if its phase's own entry is 0. These rows have no count and put 0 there.
            if (row[0] != 0) {
                std::snprintf(kind, sizeof kind, "phase.%s", HeavyKindName(k));
                Row(file, label, t_ms, kind, HeavyPhaseName(p), Ms(row[0]), 0);
            }
            for (unsigned q = 0; q < kHeavyParts; ++q) {
                if (row[1 + q] == 0) continue;
                std::snprintf(kind, sizeof kind, "part.%s", HeavyKindName(k));
                std::snprintf(name, sizeof name, "%s/%s", HeavyPhaseName(p), HeavyPartName(q));
                Row(file, label, t_ms, kind, name, Ms(row[1 + q]), 0);
            }
        }
    }
    for (unsigned i = 0; i < kHeavyReuseKinds; ++i) {
        // Once anything was counted both rows are written, even if the "same" row is all zero, so
        // the two can always be compared.
        if (reuse.all_count[i] == 0) continue;
        Row(file, label, t_ms, "reuse.all", HeavyReuseName(i), Ms(reuse.all_ns[i]), reuse.all_count[i]);
        Row(file, label, t_ms, "reuse.same", HeavyReuseName(i), Ms(reuse.same_ns[i]), reuse.same_count[i]);
    }
    for (unsigned r = 0; r < kHeavyReadKinds; ++r) {
        // The first statistic's count decides whether the whole read kind is left out. In each
        // pair, value 0 goes to the count column and value 1, divided by 1e6, to the ms column.
        if (reuse.reads[r][0][0] == 0) continue;
        for (unsigned s = 0; s < kHeavyReadStats; ++s) {
            std::snprintf(name, sizeof name, "%s/%s", HeavyReadKindName(r), HeavyReadStatName(2 * s));
            Row(file, label, t_ms, "reads", name, static_cast<double>(reuse.reads[r][s][1]) / 1e6,
                reuse.reads[r][s][0]);
        }
    }
    Row(file, label, t_ms, "sub", "driver_total", Ms(driver.total_ns), driver.total_calls);
    // Estimates the time spent on timing itself as calls times the cost of one timer reading. At
    // 50 ns each, 10000 calls would give 0.5 ms.
    Row(file, label, t_ms, "sub", "timer_overhead_est",
        static_cast<double>(driver.total_calls) * DriverTimerNs() / 1e6, driver.total_calls);
    // The smaller of the two limits keeps the index within both the known functions and the
    // kMaxDriverFns slots.
    for (uint32_t id = 0; id < std::min(DriverFnCount(), kMaxDriverFns); ++id) {
        if (driver.calls[id] != 0) Row(file, label, t_ms, "driver", DriverFnName(id), Ms(driver.ns[id]), driver.calls[id]);
    }
}

// Labels the block with the second and gives its start as the time: second 12 becomes "s12" at
// 12000 ms. It does not clear the sums; the caller must hold the lock and call ZeroSums
// afterwards.
void WriteSummary(HeavyOutput& out) {
    char label[32];
    std::snprintf(label, sizeof label, "s%llu", static_cast<ull>(out.second));
    const double t_ms = static_cast<double>(out.second) * 1000.0;
    Row(out.subs_file, label, t_ms, "sub", "submissions", 0, out.subs);
    Row(out.subs_file, label, t_ms, "sub", "translate", Ms(out.translate_ns), out.records);
    Row(out.subs_file, label, t_ms, "sub", "gpu", out.gpu_ms, 0);
    ProfileRows(out.subs_file, label, t_ms, out.kind_ns, out.kind_records, out.phases, out.reuse, out.driver);
    std::fflush(out.subs_file);
}

// Adds a part that stayed below the threshold to the current second. The per-kind sums come from
// HeavyRetired, which works them out for heavy parts too.
void AddToSums(HeavyOutput& out, const HeavyProfile& profile, double gpu_ms,
               const std::array<uint64_t, kHeavyKinds>& kind_ns, const std::array<uint64_t, kHeavyKinds>& kind_records) {
    out.subs += 1;
    out.records += profile.record_cpu_ns.size();
    out.translate_ns += profile.translate_ns;
    out.gpu_ms += gpu_ms;
    for (unsigned k = 0; k < kHeavyKinds; ++k) {
        out.kind_ns[k] += kind_ns[k];
        out.kind_records[k] += kind_records[k];
        for (unsigned p = 0; p < kHeavyPhases; ++p) {
            // The bound is inclusive because a row holds the phase's own entry plus kHeavyParts
            // parts.
            for (unsigned e = 0; e <= kHeavyParts; ++e) out.phases[k][p][e] += profile.phases[k][p][e];
        }
    }
    for (unsigned i = 0; i < kHeavyReuseKinds; ++i) {
        out.reuse.all_count[i] += profile.reuse.all_count[i];
        out.reuse.same_count[i] += profile.reuse.same_count[i];
        out.reuse.all_ns[i] += profile.reuse.all_ns[i];
        out.reuse.same_ns[i] += profile.reuse.same_ns[i];
    }
    for (unsigned r = 0; r < kHeavyReadKinds; ++r) {
        for (unsigned s = 0; s < kHeavyReadStats; ++s) {
            out.reuse.reads[r][s][0] += profile.reuse.reads[r][s][0];
            out.reuse.reads[r][s][1] += profile.reuse.reads[r][s][1];
        }
    }
    for (uint32_t id = 0; id < std::min(DriverFnCount(), kMaxDriverFns); ++id) {
        out.driver.ns[id] += profile.driver.ns[id];
        out.driver.calls[id] += profile.driver.calls[id];
    }
    out.driver.total_ns += profile.driver.total_ns;
    out.driver.total_calls += profile.driver.total_calls;
}

// Splits the records into groups of stretch: 70 records at 32 give rows for 0-31, 32-63 and 64-69.
// stretch must not be 0, or the loop would never advance; WriteHeavy sees to that.
void StretchRows(std::FILE* file, const char* label, uint64_t first, const HeavyProfile& profile,
                 const std::vector<double>& stretch_gpu_ms, uint32_t stretch, const std::vector<uint8_t>& kinds) {
    const size_t records = profile.record_cpu_ns.size();
    // Not reset between stretches, so cpu_end_ms is the time from the part's start to the end of
    // the stretch. A stretch's own cost is the difference from the row before.
    uint64_t cpu_ns = 0;
    size_t j = 0;
    for (size_t i = 0; i < records; i += stretch, ++j) {
        const size_t e = std::min<size_t>(i + stretch, records);
        std::array<unsigned, kHeavyKinds> by_kind{};
        // Ends up as the last record of this stretch marked with no pass open, numbered from first
        // like the other record columns; -1 means there was none.
        long long last_safe = -1;
        for (size_t r = i; r < e; ++r) {
            cpu_ns += profile.record_cpu_ns[r];
            if (r < kinds.size() && kinds[r] < kHeavyKinds) ++by_kind[kinds[r]];
            if (r < profile.record_pass_open.size() && profile.record_pass_open[r] == 0) {
                last_safe = static_cast<long long>(first + r);
            }
        }
        const unsigned open_end = e - 1 < profile.record_pass_open.size() ? profile.record_pass_open[e - 1] : 0;
        // A time of -1 marks a stretch without a GPU measurement, which 0 could not be told from.
        const double gpu = j < stretch_gpu_ms.size() ? stretch_gpu_ms[j] : -1.0;
        std::fprintf(file, "%s,%zu,%zu,%zu,%.4f,%.4f,%u,%lld,%u,%u,%u\n", label, j, static_cast<size_t>(first + i),
                     static_cast<size_t>(first + e - 1), Ms(cpu_ns), gpu, open_end, last_safe, by_kind[0], by_kind[1],
                     by_kind[2]);
    }
}

void DispatchRows(std::FILE* file, const char* label, uint64_t first, const HeavyProfile& profile,
                  const std::vector<double>& part_gpu_ms, const std::vector<HeavyWrite>& writes) {
    for (const HeavyDispatch& d : profile.dispatches) {
        uint64_t wb_bytes = 0;
        uint64_t wb_changed = 0;
        uint64_t wb_span = 0;
        // The dispatch owns the writes from write_first up to but not including write_end; the
        // second test keeps a range that reaches too far inside the list.
        for (size_t w = d.write_first; w < d.write_end && w < writes.size(); ++w) {
            wb_bytes += writes[w].bytes;
            wb_changed += writes[w].changed;
            // first and last are both inclusive, hence the + 1: 100 to 163 is a span of 64. Writes
            // that changed nothing add no span.
            if (writes[w].changed != 0) wb_span += writes[w].last - writes[w].first + 1;
        }
        // The record index counts from the start of the part; first is added for the file, while
        // the per-record arrays use it as it is.
        const size_t r = d.record;
        const double cpu_us = r < profile.record_cpu_ns.size() ? profile.record_cpu_ns[r] / 1000.0 : 0.0;
        const double driver_us = r < profile.record_driver_ns.size() ? profile.record_driver_ns[r] / 1000.0 : 0.0;
        const unsigned calls = r < profile.record_driver_calls.size() ? profile.record_driver_calls[r] : 0;
        // A negative gpu_part, or one past the measured times, means the dispatch was not timed,
        // and its row gets -1.
        const bool timed = d.gpu_part >= 0 && static_cast<size_t>(d.gpu_part) < part_gpu_ms.size();
        const double gpu_us = timed ? 1000.0 * part_gpu_ms[static_cast<size_t>(d.gpu_part)] : -1.0;
        std::fprintf(file, "%s,%zu,%016llx,%.2f,%.2f,%u,%.2f,%u,%llu,%llu,%llu,%llu,%llu,%llu,%llu,%llu\n", label,
                     static_cast<size_t>(first + r), static_cast<ull>(d.hash), cpu_us, driver_us, calls, gpu_us,
                     d.writes, static_cast<ull>(d.write_fills), static_cast<ull>(d.read_fills),
                     static_cast<ull>(d.gpu_parts), static_cast<ull>(d.to_device), static_cast<ull>(d.from_device),
                     static_cast<ull>(wb_bytes), static_cast<ull>(wb_changed), static_cast<ull>(wb_span));
    }
}

// Writes one heavy part to all three files under a label such as "q0:57", queue then submission,
// by which rows of the files can be matched. The time column is the uptime at retirement, not at
// submission.
void WriteHeavy(HeavyOutput& out, uint32_t queue, uint64_t submission, uint64_t first, double gpu_ms,
                const HeavyProfile& profile, const std::vector<double>& stretch_gpu_ms, uint32_t stretch,
                const std::vector<double>& part_gpu_ms, const std::vector<uint8_t>& kinds,
                const std::vector<HeavyWrite>& writes, const std::array<uint64_t, kHeavyKinds>& kind_ns,
                const std::array<uint64_t, kHeavyKinds>& kind_records) {
    char label[48];
    std::snprintf(label, sizeof label, "q%u:%llu", queue, static_cast<ull>(submission));
    const double t_ms = Uptime().second * 1000.0;
    double dispatch_ms = 0;
    for (const double ms : part_gpu_ms) dispatch_ms += ms;
    Row(out.subs_file, label, t_ms, "sub", "translate", Ms(profile.translate_ns), profile.record_cpu_ns.size());
    // The count column carries the index of the part's first record here, not a number of records.
    Row(out.subs_file, label, t_ms, "sub", "first_record", 0, first);
    Row(out.subs_file, label, t_ms, "sub", "gpu", gpu_ms, 0);
    Row(out.subs_file, label, t_ms, "gpu", "dispatch_shaders", dispatch_ms, part_gpu_ms.size());
    // What the dispatch times leave of the part's GPU time; it goes below zero if they add up to
    // more than the whole.
    Row(out.subs_file, label, t_ms, "gpu", "rest", gpu_ms - dispatch_ms, 0);
    ProfileRows(out.subs_file, label, t_ms, kind_ns, kind_records, profile.phases, profile.reuse, profile.driver);
    // Raises a stretch of 0 to 1, since StretchRows steps by it.
    StretchRows(out.stretches_file, label, first, profile, stretch_gpu_ms, std::max<uint32_t>(stretch, 1), kinds);
    DispatchRows(out.dispatches_file, label, first, profile, part_gpu_ms, writes);
    // Flushing after each heavy part hands its rows to the system, so they are not lost in a
    // buffer if the process dies later.
    std::fflush(out.subs_file);
    std::fflush(out.stretches_file);
    std::fflush(out.dispatches_file);
}

} // namespace

// Sums the CPU time per record kind, closes the previous second if the time has moved on, then
// either adds the part to the current second or writes it in detail. A heavy part is left out of
// the per-second sums.
void HeavyRetired(uint32_t queue, uint64_t submission, uint64_t first, double gpu_ms, const HeavyProfile& profile,
                  const std::vector<double>& stretch_gpu_ms, uint32_t stretch, const std::vector<double>& part_gpu_ms,
                  const std::vector<uint8_t>& kinds, const std::vector<HeavyWrite>& writes) {
    // Returning before Out means that no files are made until a profiled part retires.
    if (!profile.on) return;
    HeavyOutput& out = Out();
    const std::lock_guard lock(out.mu);
    const double threshold = HeavyMs();
    // Either time alone is enough, and a time equal to the threshold counts as heavy.
    const bool heavy = Ms(profile.translate_ns) >= threshold || gpu_ms >= threshold;
    std::array<uint64_t, kHeavyKinds> kind_ns{};
    std::array<uint64_t, kHeavyKinds> kind_records{};
    // Stops at the shorter of the two lists, and a kind out of range is skipped, so these sums can
    // cover fewer records than the part's total.
    for (size_t r = 0; r < profile.record_cpu_ns.size() && r < kinds.size(); ++r) {
        if (kinds[r] >= kHeavyKinds) continue;
        kind_ns[kinds[r]] += profile.record_cpu_ns[r];
        kind_records[kinds[r]] += 1;
    }
    const auto second = static_cast<uint64_t>(Uptime().second);
    // This comes before the heavy test, so a heavy part also closes the earlier second and its
    // rows follow that block. A second with nothing but heavy parts leaves subs at 0 and writes no
    // block.
    if (second != out.second) {
        if (out.subs != 0) WriteSummary(out);
        out.ZeroSums();
        out.second = second;
    }
    if (!heavy) {
        AddToSums(out, profile, gpu_ms, kind_ns, kind_records);
        return;
    }
    WriteHeavy(out, queue, submission, first, gpu_ms, profile, stretch_gpu_ms, stretch, part_gpu_ms, kinds, writes,
               kind_ns, kind_records);
}

} // namespace rt::nvn
