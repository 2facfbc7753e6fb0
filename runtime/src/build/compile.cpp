// The compile stage: brings the module's support sources into the build
// folder, picks the stale sources, and compiles them on up to `jobs`
// compilers at once, longest expected first.
#include <algorithm>
#include <sstream>

#include "build/pipeline.h"

namespace rt::build {
namespace {

// Orders the sources without a time of an earlier build, longest first.
constexpr double kCompileRate = 550000; // bytes of C a second

struct Source {
    fs::path path;
    std::string name;
    double bytes = 0;
    // The time from an earlier build when measured is true, else a guess from the size that serves
    // for ordering only.
    double seconds = 0;
    bool measured = false;
};

struct Job {
    // Position in sources_, which is neither reordered nor resized once jobs start, so the index
    // stays valid.
    size_t index = 0;
    Child* child = nullptr;
    Clock::time_point start;
};

// Empty when the time cannot be read, so that callers can tell a missing file from an old one.
std::optional<fs::file_time_type> WriteTime(const fs::path& path) {
    std::error_code error;
    const fs::file_time_type time = fs::last_write_time(path, error);
    return error ? std::nullopt : std::optional(time);
}

// Copies the tools' game folder into build/src/game, leaving files whose
// content is unchanged untouched (so their objects stay up to date).
void CopySupportSources(const Tools& tools, const fs::path& glue) {
    std::error_code error;
    fs::recursive_directory_iterator it(tools.game, error);
    for (const fs::recursive_directory_iterator end; !error && it != end; it.increment(error)) {
        std::error_code kind_error;
        if (!fs::is_regular_file(it->path(), kind_error)) {
            continue;
        }
        const fs::path target = glue / it->path().lexically_relative(tools.game);
        const std::string content = ReadFile(it->path());
        if (Exists(target) && ReadFile(target) == content) {
            continue;
        }
        std::error_code ignored;
        fs::create_directories(target.parent_path(), ignored);
        WriteFileReplacing(target, content);
    }
}

// The files a compile read, from the compiler's dependency file.
std::vector<fs::path> Dependencies(const fs::path& file) {
    const std::string text = ReadFile(file);
    std::vector<fs::path> paths;
    std::string word;
    bool after_target = false;
    auto flush = [&] {
        if (!word.empty()) {
            if (after_target) {
                paths.emplace_back(word);
            } else if (word.back() == ':') {
                after_target = true;
            }
        }
        word.clear();
    };
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        // A backslash before a line end continues the rule on the next line, so it separates words
        // and is not part of a path.
        if (c == '\\' && i + 1 < text.size() && (text[i + 1] == '\n' || text[i + 1] == '\r')) {
            flush();
            ++i;
        } else if (c == '\\' && i + 1 < text.size() && text[i + 1] == ' ') {
            word += ' ';
            ++i;
        } else if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
            flush();
        } else {
            word += c;
        }
    }
    // The last path may end with the text, without a separator after it.
    flush();
    return paths;
}

// True when the object is missing or older than the source or any file the
// last compile of it read (a header, the compiler's own headers).
bool Stale(const fs::path& source, const fs::path& object, const fs::path& depends) {
    const std::optional<fs::file_time_type> built = WriteTime(object);
    const std::optional<fs::file_time_type> written = WriteTime(source);
    // Equal times count as up to date; only a strictly newer source makes the object stale.
    if (!built || !Exists(object) || (written && *written > *built)) {
        return true;
    }
    // Without the list of inputs a changed header would go unnoticed, so the source is compiled.
    if (!Exists(depends)) {
        return true;
    }
    for (const fs::path& input : Dependencies(depends)) {
        const std::optional<fs::file_time_type> time = WriteTime(input);
        // An input that has since been removed counts as changed too.
        if (!time || *time > *built) {
            return true;
        }
    }
    return false;
}

// One compile stage, used once: Prepare settles which objects may be kept, ChooseSources fills
// sources_, and Schedule works through it. It holds references to the input and endings, so both
// must outlive the run.
class CompileRun {
public:
    CompileRun(const CompileInput& input, const Endings& endings) : in_(input), end_(endings), paths_(input.plan->paths) {}

    std::optional<std::vector<fs::path>> Run();

private:
    void Prepare();
    std::vector<fs::path> ChooseSources();
    void StopJobs();
    // Starts, polls and finishes jobs until all are done; false when the
    // run ended (failed or cancelled).
    bool Schedule();
    bool Finished(const Job& job, int code);
    double Expected(const Source& source) const;
    double Remaining() const;
    void UpdateStatus();

    const CompileInput& in_;
    const Endings& end_;
    const Paths& paths_;
    // Initialised from paths_, so it must stay declared after it.
    fs::path obj_{paths_.obj};
    std::vector<Source> sources_;
    std::vector<Job> jobs_;
    // Sources before this index have been started; those from it on still wait.
    size_t next_ = 0;
    int done_ = 0;
    double rate_ = 0; // bytes a second, once measured in this build
    // Bytes and compiler seconds of the finished sources that had no earlier time; their quotient
    // becomes rate_.
    double learned_bytes_ = 0, learned_seconds_ = 0;
};

void CompileRun::Prepare() {
    const fs::path glue = GlueFolder(paths_);
    CopySupportSources(in_.plan->tools, glue);
    const std::string flags = CompileResponse(paths_) + CompilerIdentity(in_.plan->tools);
    const std::string old_flags =
        ReadFile(obj_ / "flags.rsp") + ReadFile(obj_ / "compiler.txt");
    if (flags != old_flags) {
        Note("compile flags changed (or a first build): every source is compiled");
        std::error_code error;
        // Flags and compiler identity are not files that Stale compares, so a change is turned
        // into missing objects, which it does notice.
        for (fs::directory_iterator it(obj_, error), end; !error && it != end; it.increment(error)) {
            if (it->path().extension() == ".o") {
                std::error_code ignored;
                fs::remove(it->path(), ignored);
            }
        }
        // Recorded after the objects are removed: if the run ends in between, the old record still
        // differs and the next run removes them again.
        WriteFileReplacing(obj_ / "flags.rsp", CompileResponse(paths_));
        WriteFileReplacing(obj_ / "compiler.txt", CompilerIdentity(in_.plan->tools));
    }
    WriteFileReplacing(obj_ / "zr_game_id.h", "#define ZR_GAME_ID_STRING \"" + in_.plan->id + "\"\n");
}

std::vector<fs::path> CompileRun::ChooseSources() {
    const fs::path gen(paths_.gen), glue = GlueFolder(paths_);
    std::vector<fs::path> listed;
    std::error_code error;
    for (fs::directory_iterator it(gen, error), end; !error && it != end; it.increment(error)) {
        const std::string file = it->path().filename().native();
        if (file.rfind("funcs_", 0) == 0 && it->path().extension() == ".c") {
            listed.push_back(it->path());
        }
    }
    // Directory iteration has no fixed order; sorting gives the returned object list the same
    // order in every build.
    std::sort(listed.begin(), listed.end());
    listed.insert(listed.end(), {gen / "zr_table.c", gen / "dudori_runtime.c", glue / "entry.c", glue / "libc.c"});
    std::vector<fs::path> objects;
    for (const fs::path& path : listed) {
        Source source;
        source.path = path;
        source.name = path.stem().native();
        const fs::path object = obj_ / (source.name + ".o");
        // Added before the staleness test, so the returned list also names the objects that are
        // kept.
        objects.push_back(object);
        // entry.c takes the build id from zr_game_id.h, so it is compiled in every run and the
        // module carries the current plan's id.
        if (source.name != "entry" && !Stale(path, object, obj_ / (source.name + ".d"))) {
            continue;
        }
        std::error_code size_error;
        const uintmax_t size = fs::file_size(path, size_error);
        source.bytes = size_error ? 0 : static_cast<double>(size);
        const auto timing = in_.timings->find(source.name);
        source.measured = timing != in_.timings->end();
        // Without an earlier time, 1,100,000 bytes count as 2 s.
        source.seconds = source.measured ? timing->second : source.bytes / kCompileRate;
        sources_.push_back(source);
    }
    // Starting long sources first avoids a lone late one: with two jobs, 9, 3, 3, 3 s ends after 9
    // s, but 3, 3, 3, 9 s after 12 s.
    std::stable_sort(sources_.begin(), sources_.end(),
                     [](const Source& a, const Source& b) { return a.seconds > b.seconds; });
    return objects;
}

void CompileRun::StopJobs() {
    for (Job& job : jobs_) {
        // KillChild waits for the compiler to end, so its temporary files are removed only
        // afterwards.
        KillChild(job.child);
        FreeChild(job.child);
        std::error_code ignored;
        fs::remove(obj_ / (sources_[job.index].name + ".o.tmp"), ignored);
        fs::remove(obj_ / (sources_[job.index].name + ".d.tmp"), ignored);
    }
    jobs_.clear();
}

double CompileRun::Expected(const Source& source) const {
    // Uses the rate measured in this build, not kCompileRate, so no time is shown from a mere
    // ordering guess.
    return source.measured ? source.seconds : rate_ > 0 ? source.bytes / rate_ : -1;
}

// The seconds left: the work left shared by the jobs, but never less than
// the longest single source (one file is one job). None (-1) while a source
// left has neither a time of an earlier build nor a rate measured in this
// one.
double CompileRun::Remaining() const {
    double work = 0, longest = 0;
    const auto add = [&](double seconds) {
        work += seconds;
        longest = std::max(longest, seconds);
    };
    for (size_t i = next_; i < sources_.size(); ++i) {
        const double expected = Expected(sources_[i]);
        if (expected < 0) {
            return -1;
        }
        add(expected);
    }
    for (const Job& job : jobs_) {
        const double expected = Expected(sources_[job.index]);
        if (expected < 0) {
            return -1;
        }
        // A job that has outrun its estimate still counts as half a second, never as zero or
        // negative work.
        add(std::max(expected - SecondsSince(job.start), 0.5));
    }
    // With 4 jobs and 10, 2, 2, 2 s left, the shared work is 16 / 4 = 4 s, but the longest source
    // keeps the result at 10 s, before after_compile is added.
    return std::max(work / in_.jobs, longest) + in_.after_compile;
}

void CompileRun::UpdateStatus() {
    // Worked out before taking the lock, which then covers just the copying into g_status.
    const double remaining = Remaining();
    std::lock_guard lock(g_mu);
    g_status.done = done_;
    g_status.elapsed = SecondsSince(in_.t0);
    g_status.remaining = remaining;
}

// Expects a job already taken out of jobs_ and its child reaped, because the failure paths call
// StopJobs, which kills and frees everything still listed there.
bool CompileRun::Finished(const Job& job, int code) {
    const Source& source = sources_[job.index];
    const fs::path log = obj_ / (source.name + ".log");
    if (code != 0) {
        StopJobs();
        return end_.fail(Explain("Compiling " + Utf8(source.path.filename()), code, log) + " (log: " + Utf8(log) +
                         ")");
    }
    const fs::path object = obj_ / (source.name + ".o");
    std::error_code error;
    fs::rename(obj_ / (source.name + ".d.tmp"), obj_ / (source.name + ".d"), error);
    // The object gets its final name only after exit code 0, so a compile that was cut short
    // leaves no partial object for Stale to accept.
    fs::rename(obj_ / (source.name + ".o.tmp"), object, error);
    if (error) {
        StopJobs();
        return end_.fail("Could not write " + Utf8(object) + ": " + error.message());
    }
    std::error_code size_error;
    // An empty log says nothing; one with compiler messages is kept even though the compile
    // succeeded.
    if (fs::file_size(log, size_error) == 0 && !size_error) {
        fs::remove(log, error);
    }
    const double seconds = SecondsSince(job.start);
    (*in_.timings)[source.name] = seconds;
    // Only sources without an earlier time feed the rate, as only their estimates use it.
    if (!source.measured) {
        learned_bytes_ += source.bytes;
        learned_seconds_ += seconds;
    }
    ++done_;
    return true;
}

bool CompileRun::Schedule() {
    for (;;) {
        if (next_ == sources_.size() && jobs_.empty()) {
            return true;
        }
        if (g_cancel.load()) {
            StopJobs();
            return end_.cancelled();
        }
        while (static_cast<int>(jobs_.size()) < in_.jobs && next_ < sources_.size()) {
            const Source& source = sources_[next_];
            std::string error;
            Child* child = Spawn(CompileCommand(in_.plan->tools, paths_, source.path, source.name),
                                 obj_ / (source.name + ".log"), &error, {});
            if (child == nullptr) {
                StopJobs();
                return end_.fail(error);
            }
            // next_ moves on only here, once the compiler has really started.
            jobs_.push_back({next_++, child, Clock::now()});
        }
        for (size_t i = 0; i < jobs_.size();) {
            int code = 0;
            if (!ChildDone(jobs_[i].child, &code)) {
                ++i;
                continue;
            }
            // A copy, since the erase below destroys the element that Finished still needs. The
            // index i is not advanced after it, because the next job slides into the same place.
            const Job job = jobs_[i];
            FreeChild(job.child);
            jobs_.erase(jobs_.begin() + static_cast<std::ptrdiff_t>(i));
            if (!Finished(job, code)) {
                return false;
            }
        }
        // Waits until as many sources as there are jobs have finished, so that one odd file does
        // not set the rate alone. 1,100,000 bytes in 4 s of compiler time give 275,000 bytes a
        // second.
        if (done_ >= in_.jobs && learned_seconds_ > 0) {
            rate_ = learned_bytes_ / learned_seconds_;
        }
        UpdateStatus();
        // Sets how soon an ended compiler is noticed and its slot refilled, and how soon a cancel
        // takes effect.
        Pause(std::chrono::milliseconds(50));
    }
}

std::optional<std::vector<fs::path>> CompileRun::Run() {
    Prepare();
    std::vector<fs::path> objects = ChooseSources();
    Note("compile: %zu of %zu sources", sources_.size(), objects.size());
    {
        std::lock_guard lock(g_mu);
        g_status.stage = rt::build::Stage::Compile;
        g_status.text = "Compiling";
        g_status.done = 0;
        // Counts only the stale sources, so progress starts at 0 even when most objects are kept.
        g_status.total = static_cast<int32_t>(sources_.size());
    }
    if (!Schedule()) {
        return std::nullopt;
    }
    Note("compile: %d sources in %.0f s", done_, SecondsSince(in_.t0) - in_.lift_seconds);
    return objects;
}

} // namespace

// Gives the objects of all sources, kept or newly compiled, or nothing when the run failed or was
// cancelled; the ending has then already been reported through endings.
std::optional<std::vector<fs::path>> CompileStage(const CompileInput& input, const Endings& endings) {
    return CompileRun(input, endings).Run();
}

} // namespace rt::build
