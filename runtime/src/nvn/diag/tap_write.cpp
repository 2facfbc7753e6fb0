// The tap's two files: "nvn_census.tsv" (one row per called function, in
// the order of first calls) and "nvn_args.tsv" (the sampled argument
// values, most calls first), each replaced whole through a rename.
#include <algorithm>
#include <cstdio>
#include <map>

#include "diag/diag.h"
#include "frontend/perf.h"
#include "kernel/threads.h"
#include "nvn/diag/tap.h"
#include "rt.h"

namespace rt::nvn::tap {

namespace {

// Turns the tap's live records into two tab-separated texts and replaces the files on disk.
// MakeTexts walks the records, copies what it needs under the record's own lock and sorts the
// census afterwards. A census line therefore travels with its first-call number, by which the rows
// are ordered. WriteOutput is what the writer thread calls; both texts come from one pass, though
// records are read one after another while the game keeps running.
struct Row {
    uint64_t order;
    std::string line;
};

// The prefix of a census row, cut at 511 bytes.
std::string RowPrefix(const Fn& fn) {
    char buffer[512];
    // The division is defined because MakeTexts skips records without calls, and the first counted
    // call already sets frames to 1.
    std::snprintf(buffer, sizeof buffer, "%llu\t%s\t%llu\t%llu\t%.2f\t%llu\t%llu\t%llu\t%.1f\t%.1f\t",
                  static_cast<unsigned long long>(fn.order), fn.name.c_str(),
                  static_cast<unsigned long long>(fn.calls), static_cast<unsigned long long>(fn.frames),
                  static_cast<double>(fn.calls) / static_cast<double>(fn.frames),
                  static_cast<unsigned long long>(fn.per_frame_max), static_cast<unsigned long long>(fn.first_frame),
                  static_cast<unsigned long long>(fn.last_frame), fn.first_s, fn.last_s);
    return buffer;
}

// std::get needs a constant index, so the tuple is copied to an array for the printing loop; index
// must be below 4.
uint64_t Element(const Tuple& tuple, size_t index) {
    const uint64_t elements[] = {std::get<0>(tuple), std::get<1>(tuple), std::get<2>(tuple), std::get<3>(tuple)};
    return elements[index];
}

// The argument rows of one function (its lock held).
void AppendArgRows(const Fn& fn, std::string& text) {
    std::vector<std::pair<Tuple, uint64_t>> rows(fn.values.begin(), fn.values.end());
    // Stable, so tuples with equal counts keep the map's ascending order and the rows do not swap
    // places between writes.
    std::stable_sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
    // Counts the registers before the first negative one: {1, 2, -1, -1} gives 2, so the padding
    // zeros of the tuple are not printed.
    size_t used = 0;
    while (used < 4 && fn.spec->regs[used] >= 0) ++used;
    for (const auto& [tuple, count] : rows) {
        text += fn.name + "\t" + fn.spec->label + "\t";
        for (size_t i = 0; i < used; ++i) {
            // The longest value needs 20 bytes: a space, "0x", 16 digits and the terminator.
            char value[24];
            std::snprintf(value, sizeof value, "%s0x%llx", i > 0 ? " " : "",
                          static_cast<unsigned long long>(Element(tuple, i)));
            text += value;
        }
        text += "\t" + std::to_string(count) + "\n";
    }
    // Calls whose tuple arrived after the table was full; without this row the counts would not
    // add up to the function's calls.
    if (fn.other_calls != 0) text += fn.name + "\t" + fn.spec->label + "\t(other)\t" + std::to_string(fn.other_calls) + "\n";
}

} // namespace

std::string ThreadNames(const std::set<uint64_t>& ids) {
    std::map<uint64_t, std::string> names;
    for (const auto& thread : ThreadsSnapshot()) {
        const std::string os_name = diag::OsThreadName(*thread);
        // The operating system's name wins, and the guest thread's own name is used when that is
        // empty.
        names[thread->id] = !os_name.empty() ? os_name : thread->name;
    }
    std::string list;
    for (const uint64_t id : ids) {
        if (!list.empty()) list += ",";
        const auto it = names.find(id);
        list += it != names.end() ? it->second : "thread " + std::to_string(id);
    }
    return list;
}

Texts MakeTexts() {
    Texts texts;
    texts.args = "name\targuments\tvalues\tcalls\n";
    std::vector<Row> rows;
    for (Fn* fn : AllFns()) {
        std::set<uint64_t> threads;
        std::string prefix;
        uint64_t order = 0;
        {
            // Held only while the record is copied; the thread names are looked up after its
            // release, so a game thread in CountCall does not wait for that.
            std::lock_guard lock(fn->mu);
            // Functions the game asked for but did not call get no row in either file.
            if (fn->calls == 0) continue;
            order = fn->order;
            threads = fn->threads;
            prefix = RowPrefix(*fn);
            if (fn->spec != nullptr) AppendArgRows(*fn, texts.args);
        }
        rows.push_back({order, prefix + ThreadNames(threads)});
    }
    std::sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) { return a.order < b.order; });
    char header[256];
    std::snprintf(header, sizeof header,
                  "# NVN tap: %zu functions called, %llu frames presented, t=%.0f s\n"
                  "order\tname\tcalls\tframes\tper_frame_mean\tper_frame_max\tfirst_frame\tlast_frame\tfirst_s\t"
                  "last_s\tthreads\n",
                  rows.size(), static_cast<unsigned long long>(perf::Frames()), Uptime().second);
    texts.census = header;
    for (const Row& row : rows) texts.census += row.line + "\n";
    return texts;
}

void WriteFile(const std::string& path, const std::string& text) {
    const std::string temporary = path + ".tmp";
    std::FILE* file = std::fopen(temporary.c_str(), "w");
    // The previous file stays in place when the temporary one cannot be opened.
    if (file == nullptr) return;
    std::fwrite(text.data(), 1, text.size(), file);
    std::fclose(file);
    // On POSIX systems the rename replaces the old file in one step, so a reader finds either the
    // old or the new one under this path.
    std::rename(temporary.c_str(), path.c_str());
}

void WriteOutput() {
    const Texts texts = MakeTexts();
    WriteFile("nvn_census.tsv", texts.census);
    WriteFile("nvn_args.tsv", texts.args);
}

} // namespace rt::nvn::tap
