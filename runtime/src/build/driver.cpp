// The build driver: one build on a thread of its own, from the plan through
// the lift, the compile stage and the link to the id file and the shader
// cache, keeping the status and the timings.
#include <cstdlib>
#include <thread>

#include "build/pipeline.h"
#include "env.h"
#include "platform/posix.h"
#include "rt.h"

namespace rt::build {
namespace {

// The first 16 digits of the module id of the supported game version's main
// executable, for an informing note. Empty while that id is not known here:
// the note is then left out.
constexpr const char* kSupportedMainId = "";

constexpr uint64_t kMiB = 1024 * 1024;

// One build run; the members carry what its steps share.
class Runner {
public:
    Runner(int jobs, Steps steps) : jobs_(jobs), steps_(steps) {}

    bool Go();

private:
    bool Fail(const std::string& text);
    bool Cancelled();
    bool Lift();
    bool Link(const std::vector<fs::path>& objects);
    // Polls the child every period until it ends; false when cancelled.
    bool Wait(Child* child, std::chrono::milliseconds period, int* code, const std::function<void()>& tick);
    bool Finish();

    int jobs_;
    Steps steps_;
    Clock::time_point t0_ = Clock::now();
    Plan plan_;
    Timings timings_;
    fs::path timings_path_;
    double link_ = 0, shaders_ = 0; // the seconds expected of the link and the shader step
};

// Returns false so that a step can end with "return Fail(...)". The timings are written here too,
// which keeps the times of steps that did finish for the next build's estimates. Only the error
// text is set; the stage and its label follow in BuildThread.
bool Runner::Fail(const std::string& text) {
    Note("failed after %.0f s: %s", SecondsSince(t0_), text.c_str());
    WriteTimings(timings_path_, timings_);
    std::lock_guard lock(g_mu);
    g_status.error = text;
    return false;
}

// Leaves g_status.error alone: a cancelled build has no error text, and BuildThread recognises the
// cancel by g_cancel.
bool Runner::Cancelled() {
    Note("cancelled after %.0f s", SecondsSince(t0_));
    WriteTimings(timings_path_, timings_);
    return false;
}

// The child is freed on both ways out, so the caller must not use the pointer afterwards, and code
// counts only when the result is true. The end of the child is tested before g_cancel, so a child
// that has already ended is reported as ended even if a cancel came meanwhile. A cancel is
// otherwise noticed after about one period at most.
bool Runner::Wait(Child* child, std::chrono::milliseconds period, int* code, const std::function<void()>& tick) {
    while (!ChildDone(child, code)) {
        if (g_cancel.load()) {
            KillChild(child);
            FreeChild(child);
            return false;
        }
        if (tick) {
            tick();
        }
        Pause(period);
    }
    FreeChild(child);
    return true;
}

bool Runner::Lift() {
    const Paths& paths = plan_.paths;
    std::vector<std::string> args = {Utf8(plan_.tools.lifter)};
    for (const Module& module : plan_.modules) {
        args.push_back(Utf8(module.path));
    }
    args.insert(args.end(), {"-o", paths.gen});
    for (const std::string& flag : LiftFlags()) {
        args.push_back(flag);
    }
    std::string names;
    for (const auto& [name, folder] : plan_.mods) {
        args.insert(args.end(), {"--mod", Utf8(folder)});
        names += (names.empty() ? "" : ", ") + name;
    }
    Note("lift: %zu modules, mods: %s", plan_.modules.size(), names.empty() ? "none" : names.c_str());
    // No estimate without the times of an earlier build.
    const double expected = TimingOr(timings_, "lift", -1);
    // Must be worked out before the lifter starts: the estimate goes by the C files an earlier
    // build left in gen, which is also the folder the lifter is told to write to. Without a known
    // lift time it stays -1 and no remaining time is shown.
    const double compile = expected < 0 ? -1 : CompileEstimate(paths, timings_, jobs_);
    Set(Stage::Lift, "Translating the game's code");
    const Clock::time_point start = Clock::now();
    const fs::path log = fs::path(paths.build) / "lift.log";
    std::string error;
    Child* child = Spawn(args, log, &error, {});
    if (child == nullptr) {
        return Fail(error);
    }
    int code = 0;
    // The tick runs on the build thread and takes g_mu for each update, because other threads may
    // read the status meanwhile.
    const bool ended = Wait(child, std::chrono::milliseconds(100), &code, [&] {
        std::lock_guard lock(g_mu);
        g_status.elapsed = SecondsSince(t0_);
        // The lift's own share never drops below one second, so a lift slower than last time can't
        // make the sum shrink below the later steps. With 60 s expected, 20 s gone, compile 200,
        // link 5 and shaders 30, the result is 40 + 200 + 5 + 30 = 275; after 90 s the lift counts
        // as 1 and the result is 236.
        g_status.remaining = compile < 0 ? -1
                                         : std::max(expected - SecondsSince(start), 1.0) + compile + link_ + shaders_;
    });
    if (!ended) {
        return Cancelled();
    }
    if (code != 0) {
        return Fail(Explain("The lifter", code, log));
    }
    timings_["lift"] = SecondsSince(start);
    Note("lift: %.1f s", timings_["lift"]);
    return true;
}

bool Runner::Link(const std::vector<fs::path>& objects) {
    const Paths& paths = plan_.paths;
    Set(Stage::Link, "Linking");
    const Clock::time_point start = Clock::now();
    // The linker writes beside the real module, and only a link that ended with code 0 is renamed
    // over it. A failed or cancelled link therefore leaves the earlier module as it was.
    const std::string output = paths.module + ".tmp";
    std::string error;
    // Has to be on disk before the spawn, since LinkCommand passes only the name of this file.
    if (!WriteFileReplacing(fs::path(paths.obj) / "link.rsp", LinkResponse(output, objects), &error)) {
        return Fail("Could not write " + Utf8(fs::path(paths.obj) / "link.rsp") + ": " + error);
    }
    const fs::path log = fs::path(paths.build) / "link.log";
    Child* child = Spawn(LinkCommand(plan_.tools, paths), log, &error, {});
    if (child == nullptr) {
        return Fail(error);
    }
    int code = 0;
    if (!Wait(child, std::chrono::milliseconds(50), &code, nullptr)) {
        return Cancelled();
    }
    if (code != 0) {
        return Fail(Explain("The link", code, log));
    }
    std::error_code rename_error;
    fs::rename(output, paths.module, rename_error);
    if (rename_error) {
        return Fail("Could not replace " + paths.module + ": " + rename_error.message() + " (is the game running?)");
    }
    timings_["link"] = SecondsSince(start);
    return true;
}

bool Runner::Finish() {
    const Paths& paths = plan_.paths;
    std::string error;
    // Taken from the final path, so it must come after the rename in Link. The id file then ties
    // the plan to exactly this module.
    const std::string stamp = ModuleStamp(paths.module);
    if (stamp.empty()) {
        return Fail("Could not read the module just linked: " + paths.module);
    }
    if (!WriteFileReplacing(paths.idFile, IdFileText(plan_, stamp), &error)) {
        return Fail("Could not write " + paths.idFile + ": " + error);
    }
    WriteTimings(timings_path_, timings_);
    std::error_code size_error;
    // The size serves the note alone; if it can't be read, the note says 0 MB and the build still
    // succeeds.
    const uintmax_t size = fs::file_size(paths.module, size_error);
    Note("built in %.0f s (lift %.0f, link %.0f): %s, %.0f MB", SecondsSince(t0_), timings_["lift"],
         timings_["link"], paths.module.c_str(), size_error ? 0.0 : static_cast<double>(size) / 1e6);
    // The run ends as a success here, with the shader cache left to a later run; BuildThread sets
    // the same SeedNext stage again once the run is over.
    if (steps_ == Steps::UpToLink) {
        Set(Stage::SeedNext, "Building the shader cache next");
        Note("the shader cache next (ovit --seed)");
        return true;
    }
    return Shaders(plan_, jobs_, timings_, t0_, [this](const std::string& text) { return Fail(text); },
                   [this] { return Cancelled(); });
}

bool Runner::Go() {
    const Paths paths = Where();
    std::error_code error;
    // Creating obj and gen also creates the build folder above them, which the log, the timings
    // and the id file need.
    fs::create_directories(paths.obj, error);
    if (!error) {
        fs::create_directories(paths.gen, error);
    }
    if (error) {
        // Sets the error directly instead of calling Fail: at this point neither the log nor the
        // timings path has been set up.
        std::lock_guard lock(g_mu);
        g_status.error = "Could not make the build folder " + paths.build + ": " + error.message();
        return false;
    }
    // A shaders-only run adds to the log, which keeps the text of the build before it; the other
    // runs start a fresh one.
    g_log.open(paths.buildLog, steps_ == Steps::ShadersOnly ? std::ios::app : std::ios::trunc);
    g_log_opened.store(g_log.is_open());
    timings_path_ = fs::path(paths.build) / "timings.txt";
    timings_ = ReadTimings(timings_path_);
    std::string reason;
    if (!MakePlan(plan_, &reason)) {
        return Fail(reason);
    }
    if (steps_ == Steps::ShadersOnly) {
        Note("shaders: game %s; folder %s", plan_.paths.game.c_str(), plan_.paths.build.c_str());
        return Shaders(plan_, jobs_, timings_, t0_, [this](const std::string& text) { return Fail(text); },
                       [this] { return Cancelled(); });
    }
    // From here until Finish writes a new one there is no id file, so a build that breaks off
    // can't leave the old id standing beside changed files. A removal error is not reported.
    fs::remove(plan_.paths.idFile, error);
    // The result is dereferenced at once, so a plan accepted by MakePlan has to contain a main
    // module.
    const Module& main = *std::find_if(plan_.modules.begin(), plan_.modules.end(), IsMainModule);
    const std::string expected = kSupportedMainId;
    if (!expected.empty() && main.build_id.compare(0, expected.size(), expected) != 0) {
        Note("note: the game's main is build %s, not 1.0.1's (%s...): this beta is made for 1.0.1",
             main.build_id.substr(0, 16).c_str(), expected.c_str());
    }
    Note("id %s; game %s; folder %s; tools %s; %d jobs (%.1f GB free)", plan_.id.c_str(), plan_.paths.game.c_str(),
         plan_.paths.build.c_str(), Utf8(plan_.tools.root).c_str(), jobs_, static_cast<double>(platform::FreeMemory()) / 1e9);
    // A first build's link is not known; beside the compile it is short.
    link_ = TimingOr(timings_, "link", 0);
    // Counted only when this run will do the shader step itself; an UpToLink run stops before it.
    shaders_ = steps_ == Steps::All ? ShaderStepEstimate(plan_, timings_) : 0;
    if (!Lift()) {
        return false;
    }
    CompileInput input;
    input.plan = &plan_;
    input.jobs = jobs_;
    input.timings = &timings_;
    input.t0 = t0_;
    input.lift_seconds = timings_["lift"];
    // What is still to come once the compile stage is over, so that its remaining time covers the
    // whole run.
    input.after_compile = link_ + shaders_;
    const Endings endings{[this](const std::string& text) { return Fail(text); }, [this] { return Cancelled(); }};
    const std::optional<std::vector<fs::path>> objects = CompileStage(input, endings);
    if (!objects) {
        return false;
    }
    // Finish runs only after Link has succeeded, because it reads the module that Link put in
    // place.
    return Link(*objects) && Finish();
}

void BuildThread(int jobs, Steps steps) {
    const Clock::time_point start = Clock::now();
    const bool succeeded = Run(jobs, steps);
    // g_log is shared by successive runs and must be closed before g_running is cleared, or the
    // next run would try to open a stream that is still open.
    if (g_log.is_open()) {
        g_log.close();
    }
    {
        std::lock_guard lock(g_mu);
        g_status.remaining = 0;
        g_status.elapsed = SecondsSince(start);
        if (succeeded) {
            const bool seed_next = steps == Steps::UpToLink;
            g_status.stage = seed_next ? Stage::SeedNext : Stage::Done;
            g_status.text = seed_next ? "Building the shader cache next" : "Done";
        } else {
            // Cancel and failure both arrive as false; the flag alone decides which of the two is
            // shown.
            const bool cancelled = g_cancel.load();
            g_status.stage = cancelled ? Stage::Cancelled : Stage::Failed;
            g_status.text = cancelled ? "Cancelled" : "Failed";
        }
    }
    // Comes last: as soon as it is false, Start may reset g_status and launch another thread,
    // which must not overlap with the writes above.
    g_running.store(false);
}

} // namespace

// Estimates the seconds of a full compile from the times in the earlier timings, or gives -1 when
// it can't. The jobs must be at least 1, which Run sees to for the builds it starts.
double CompileEstimate(const Paths& paths, const Timings& timings, int jobs) {
    std::error_code error;
    for (fs::directory_iterator it(paths.obj, error), end; !error && it != end; it.increment(error)) {
        if (it->path().extension() == ".o") {
            // With an object already there, part of the work may be done, and a sum over all
            // sources would say too much.
            return -1;
        }
    }
    double work = 0, longest = 0;
    bool any = false;
    for (fs::directory_iterator it(paths.gen, error), end; !error && it != end; it.increment(error)) {
        if (it->path().extension() != ".c") {
            continue;
        }
        // The times are kept under the source name without its extension, so gen/a.c is looked up
        // as "a". One source without a time makes the whole estimate unknown.
        const auto timing = timings.find(it->path().stem().native());
        if (timing == timings.end()) {
            return -1;
        }
        work += timing->second;
        longest = std::max(longest, timing->second);
        any = true;
    }
    // The work is spread over the jobs, but the stage can't be shorter than its longest file.
    // Times of 10, 20 and 90 s on 4 jobs give max(120 / 4, 90) = 90; an empty gen folder gives -1.
    return any ? std::max(work / jobs, longest) : -1;
}

// A non-empty setting wins over both cores and memory and is held to 1..1024; text without a
// leading number reads as 0 and becomes 1.
int JobCount(const std::optional<std::string>& setting, int cores, uint64_t available) {
    if (setting && !setting->empty()) {
        const long value = std::strtol(setting->c_str(), nullptr, 10);
        return value < 1 ? 1 : value > 1024 ? 1024 : static_cast<int>(value);
    }
    // About half the cores, rounded up: 8 give 4, 3 give 2, and fewer than 3 give 1.
    int count = cores < 3 ? 1 : (cores + 1) / 2;
    if (available != 0) {
        // One job per 450 MiB available; zero means the amount is unknown and sets no bound. With
        // 16 cores and 2048 MiB, 8 jobs are cut to 4. The first branch keeps the bound from
        // falling to 0 below 450 MiB.
        const uint64_t memory_bound = available < 900 * kMiB ? 1 : available / (450 * kMiB);
        count = static_cast<int>(std::min<uint64_t>(static_cast<uint64_t>(count), memory_bound));
    }
    return count;
}

// Runs the whole build on the calling thread and returns when it ends; Start is the way to have it
// in the background.
bool Run(int jobs, Steps steps) { return Runner(std::max(jobs, 1), steps).Go(); }

bool Start(Steps steps) {
    bool expected = false;
    // The exchange lets one caller through at a time; a second call during a build returns false
    // and changes nothing. The resets below rely on this, as no build thread is alive to be
    // disturbed.
    if (!g_running.compare_exchange_strong(expected, true)) {
        return false;
    }
    g_cancel.store(false);
    g_log_opened.store(false);
    const int jobs = JobCount(env::Get("RT_BUILD_JOBS"), platform::UsableCores(), platform::FreeMemory());
    {
        // Filled in before the thread starts, so a reader sees a fresh status as soon as Start
        // returns, not the outcome of the last build. A remaining time of -1 means unknown.
        std::lock_guard lock(g_mu);
        g_status.stage = Stage::Lift;
        g_status.done = 0;
        g_status.total = 0;
        g_status.jobs = jobs;
        g_status.elapsed = 0;
        g_status.remaining = -1;
        g_status.text = "Starting";
        g_status.error.clear();
    }
    // Nobody joins the thread; its end shows only in g_running and g_status.
    std::thread(BuildThread, jobs, steps).detach();
    return true;
}

} // namespace rt::build
