// The extraction driver: finds the containers under the game folder, reads
// every table of contents, scans each IoStore container's chunks on a pool
// of workers, then the global shader cache of each pak container.
#include <algorithm>
#include <filesystem>
#include <thread>

#include <unistd.h>

#include "seed/extract.h"

namespace rt::seed {
namespace {

namespace fs = std::filesystem;

constexpr char kGlobalShaderCache[] = "GlobalShaderCache-SF_GLSL_SWITCH.bin";
constexpr double kBeforeDone = 0.999;

struct Found {
    std::vector<fs::path> tables;
    std::vector<fs::path> packs;
    // "<folder>: <reason>" for each folder that could not be read.
    std::vector<std::string> unread;
};

// Walks one folder's entries, queueing its subfolders (symbolic links to
// folders are not followed); a folder that cannot be read is noted and the
// walk goes on with the others.
void WalkFolder(const fs::path& folder, Found& found, std::vector<fs::path>& pending) {
    std::error_code error;
    fs::directory_iterator it(folder, error), end;
    for (; !error && it != end; it.increment(error)) {
        std::error_code status_error;
        const fs::file_type type = it->symlink_status(status_error).type();
        if (status_error) found.unread.push_back(it->path().native() + ": " + status_error.message());
        if (type == fs::file_type::directory) pending.push_back(it->path());
        const fs::path extension = it->path().extension();
        if (extension == ".utoc") found.tables.push_back(it->path());
        if (extension == ".pak") found.packs.push_back(it->path());
    }
    if (error) found.unread.push_back(folder.native() + ": " + error.message());
}

Found FindContainers(const std::string& game) {
    Found found;
    std::vector<fs::path> pending{game};
    while (!pending.empty()) {
        const fs::path folder = std::move(pending.back());
        pending.pop_back();
        WalkFolder(folder, found, pending);
    }
    std::sort(found.tables.begin(), found.tables.end());
    std::sort(found.packs.begin(), found.packs.end());
    std::sort(found.unread.begin(), found.unread.end());
    return found;
}

// Lines of text, one a line.
std::string Lines(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) text += (text.empty() ? "" : "\n") + line;
    return text;
}

// The stages already in the output folder: its ".ctrl" files.
void TakeExistingNames(Shared& shared) {
    std::error_code error;
    fs::directory_iterator it(shared.out, error), end;
    for (; !error && it != end; it.increment(error)) {
        if (it->path().extension() == ".ctrl") shared.names.insert(it->path().stem().string());
    }
}

// Progress reports, made outside the shared lock: this mutex only orders
// the reports, so that they never go back.
struct Reporter {
    Reporter(const std::function<void(double)>& progress, uint64_t total) : progress(progress), total(total) {}

    const std::function<void(double)>& progress;
    uint64_t total;
    std::mutex mu;
    double reported = 0;

    void Report(uint64_t loaded) {
        if (!progress || total == 0) return;
        // Blocks read by two workers count twice: the fraction stays below
        // 1 until the extraction has succeeded.
        const double fraction =
            std::min(static_cast<double>(loaded) / static_cast<double>(total), kBeforeDone);
        std::lock_guard lock(mu);
        reported = std::max(reported, fraction);
        progress(reported);
    }
};

struct Pool {
    const Container& container;
    const std::atomic<bool>& cancel;
    std::atomic<uint64_t>& next;
    std::atomic<uint64_t>& loaded;
    Shared& shared;
    Reporter& reporter;
    MemoryBudget& budget;
};

// A worker's share of the budget for one chunk: its bytes and the two
// block buffers that assemble it.
uint64_t ShareOf(const Container& container, const Container::Chunk& chunk) {
    uint64_t block = 0;
    for (const Container::Block& b : container.blocks) block = std::max<uint64_t>({block, b.size, b.compressed_size});
    return chunk.length + 2 * (block + 64);
}

struct Held {
    MemoryBudget& budget;
    uint64_t bytes;
    Held(MemoryBudget& budget, uint64_t bytes) : budget(budget), bytes(bytes) { budget.Take(bytes); }
    ~Held() { budget.Give(bytes); }
    Held(const Held&) = delete;
    Held& operator=(const Held&) = delete;
};

void Fail(Shared& shared, const std::string& error) {
    std::lock_guard lock(shared.mu);
    if (shared.error.empty()) shared.error = error;
}

// Assembles, checks and scans chunk i; false when the extraction ends.
bool TakeChunk(const Pool& pool, ChunkReader& reader, uint64_t i, uint64_t share) {
    const Held held(pool.budget, share);
    Bytes bytes;
    const std::string error = ReadChunk(reader, i, bytes, pool.loaded);
    if (!error.empty()) {
        Fail(pool.shared, error);
        return false;
    }
    const bool matches = ChunkHashMatches(pool.container.chunks[i], bytes);
    Scan(pool.shared, bytes);
    bool failed;
    {
        std::lock_guard lock(pool.shared.mu);
        if (!matches) ++pool.shared.stats.chunks_hash_differs;
        ++pool.shared.stats.chunks;
        failed = !pool.shared.error.empty();
    }
    pool.reporter.Report(pool.loaded.load());
    // A stage file that could not be written ends the extraction.
    return !failed;
}

void Work(const Pool& pool) {
    ChunkReader reader(pool.container);
    while (!pool.cancel.load()) {
        const uint64_t i = pool.next.fetch_add(1);
        if (i >= pool.container.chunks.size()) return;
        const Container::Chunk& chunk = pool.container.chunks[i];
        const uint64_t share = ShareOf(pool.container, chunk);
        try {
            if (!TakeChunk(pool, reader, i, share)) return;
        } catch (const std::bad_alloc&) {
            Fail(pool.shared, fs::path(pool.container.ucas).native() + ": out of memory for a chunk of " +
                                  std::to_string(chunk.length) + " bytes (the extraction's budget is " +
                                  std::to_string(pool.budget.Limit()) + " bytes)");
            return;
        }
    }
}

void RunPool(const Pool& pool, int threads) {
    pool.next = 0;
    std::vector<std::thread> workers;
    for (int t = 0; t < std::max(1, threads); ++t) workers.emplace_back(Work, std::cref(pool));
    for (std::thread& worker : workers) worker.join();
}

bool ReadTables(const Found& found, std::vector<Container>& containers, uint64_t& total, Shared& shared,
                std::string* error) {
    containers.resize(found.tables.size());
    for (size_t i = 0; i < found.tables.size(); ++i) {
        if (!ReadToc(found.tables[i].string(), containers[i], error)) return false;
        for (const Container::Block& block : containers[i].blocks) total += block.compressed_size;
        ++shared.stats.containers;
    }
    return true;
}

// Scans each pak's global shader cache; a pak that cannot be read, or not
// whole, adds "<pak>: <reason>" to skipped, and the others are still read.
bool ScanPacks(const Found& found, Shared& shared, std::vector<std::string>& skipped, std::string* error) {
    for (const fs::path& pack : found.packs) {
        Bytes bytes;
        std::string reason;
        if (!PakFile(pack.string(), kGlobalShaderCache, bytes, error, &reason)) return false;
        if (!reason.empty()) {
            skipped.push_back(pack.native() + ": " + reason);
        } else {
            ++shared.stats.containers;
        }
        if (bytes.empty()) continue;
        Scan(shared, bytes);
        if (!shared.error.empty()) {
            *error = shared.error;
            return false;
        }
    }
    return true;
}

// The absolute form of a folder's path, without a trailing separator.
fs::path Absolute(const fs::path& path) {
    std::error_code error;
    const fs::path normal = fs::absolute(path, error).lexically_normal();
    return normal.has_filename() ? normal : normal.parent_path();
}

// The outermost folder of the path that does not exist yet (empty when the
// whole path exists): what making the path creates.
fs::path OutermostMissing(const fs::path& path) {
    fs::path missing;
    std::error_code error;
    for (fs::path at = Absolute(path); at.has_relative_path() && !fs::exists(at, error); at = at.parent_path()) {
        missing = at;
    }
    return missing;
}

// A failed run leaves no empty folder of its own making behind: removes the
// empty folders from the path up to and including `made`.
void RemoveEmptyUpTo(const fs::path& path, const fs::path& made) {
    if (made.empty()) return;
    std::error_code error;
    for (fs::path at = Absolute(path); at.has_relative_path(); at = at.parent_path()) {
        if (!fs::is_empty(at, error) || error || !fs::remove(at, error) || at == made) return;
    }
}

// The extraction proper, into an output folder that exists.
bool Extract(const Found& found, const std::string& output_folder, int threads,
             const std::function<void(double)>& progress, const std::atomic<bool>& cancel, ExtractStats* stats,
             std::string* error, MemoryBudget& budget) {
    Shared shared;
    shared.out = output_folder;
    TakeExistingNames(shared);
    std::vector<Container> containers;
    uint64_t total = 0;
    if (!ReadTables(found, containers, total, shared, error)) return false;
    std::atomic<uint64_t> loaded{0}, next{0};
    Reporter reporter{progress, total};
    for (const Container& container : containers) {
        RunPool(Pool{container, cancel, next, loaded, shared, reporter, budget}, threads);
        if (!shared.error.empty()) {
            *error = shared.error;
            return false;
        }
        if (cancel.load()) {
            *error = "cancelled";
            return false;
        }
    }
    std::vector<std::string> skipped = found.unread;
    if (!ScanPacks(found, shared, skipped, error)) return false;
    if (progress) progress(1.0);
    if (stats != nullptr) *stats = shared.stats;
    *error = Lines(skipped);
    return true;
}

} // namespace

void MemoryBudget::Take(uint64_t bytes) {
    std::unique_lock lock(mu_);
    freed_.wait(lock, [&] { return held_ == 0 || bytes <= limit_ - std::min(held_, limit_); });
    held_ += bytes;
    peak_ = std::max(peak_, held_);
}

void MemoryBudget::Give(uint64_t bytes) {
    {
        std::lock_guard lock(mu_);
        held_ -= bytes;
    }
    freed_.notify_all();
}

uint64_t MemoryBudget::Peak() {
    std::lock_guard lock(mu_);
    return peak_;
}

uint64_t DefaultBudget() {
    constexpr uint64_t kLeast = uint64_t{256} << 20, kMost = uint64_t{2} << 30;
    const long pages = sysconf(_SC_PHYS_PAGES), page = sysconf(_SC_PAGESIZE);
    const uint64_t memory = pages > 0 && page > 0 ? static_cast<uint64_t>(pages) * static_cast<uint64_t>(page) : 0;
    return std::clamp<uint64_t>(memory / 8, kLeast, kMost);
}

bool ExtractStages(const std::string& containers_folder, const std::string& output_folder, int threads,
                   const std::function<void(double)>& progress, const std::atomic<bool>& cancel, ExtractStats* stats,
                   std::string* error) {
    MemoryBudget budget(DefaultBudget());
    return ExtractStagesWithin(containers_folder, output_folder, threads, progress, cancel, stats, error, budget);
}

bool ExtractStagesWithin(const std::string& containers_folder, const std::string& output_folder, int threads,
                         const std::function<void(double)>& progress, const std::atomic<bool>& cancel,
                         ExtractStats* stats, std::string* error, MemoryBudget& budget) {
    const Found found = FindContainers(containers_folder);
    if (found.tables.empty() && found.packs.empty()) {
        *error = "no .utoc or .pak in " + containers_folder;
        if (!found.unread.empty()) *error += " (" + Lines(found.unread) + ")";
        return false;
    }
    const fs::path made = OutermostMissing(output_folder);
    std::error_code making;
    fs::create_directories(output_folder, making);
    if (making) {
        RemoveEmptyUpTo(output_folder, made);
        *error = "cannot make the output folder " + output_folder + ": " + making.message();
        return false;
    }
    const bool extracted = Extract(found, output_folder, threads, progress, cancel, stats, error, budget);
    if (!extracted) RemoveEmptyUpTo(output_folder, made);
    return extracted;
}

} // namespace rt::seed
