// The build pipeline's own records and steps, shared by its source files
// (and its tests): tools, flags, tool processes, status and timings, the
// plan and its id, the compile stage, the shader-cache step and the driver.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "build/build.h"
#include "build/child.h"
#include "seed/seed.h"

namespace rt::build {

using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

// ---- Folders and tools ----

struct Tools {
    fs::path root;      // the tools folder
    fs::path lifter;    // root/kestrune
    fs::path clang;     // root/llvm/bin/clang
    fs::path lld;       // root/llvm/bin/ld.lld
    fs::path game;      // root/game: entry.c, libc.c, freestanding/
    fs::path mods;      // root/mods (may be missing)
    std::string error;  // empty when the tools are complete
};

// The tools folder: RT_BUILD_TOOLS, else "tools" beside the program.
Tools FindTools();
// True when the path names something; errors count as missing.
bool Exists(const fs::path& path);
// The path's native text.
std::string Utf8(const fs::path& path);
// The path with single "/" between its parts (root and trailing kept).
std::string Slashed(const fs::path& path);
// The file's bytes; empty when it cannot be read.
std::string ReadFile(const fs::path& path);
// Writes the bytes under a temporary name and moves it onto the path.
bool WriteFileReplacing(const fs::path& path, const std::string& bytes, std::string* error = nullptr);

// ---- Flags ----

std::vector<std::string> LiftFlags();
// The target flags for this processor's features: "-mavx2" and "-mfma" where
// it has both, else none. CommonFlags ends with them, and through it they
// enter the runtime tag of the build id, so that a module built for another
// processor is rebuilt rather than loaded.
std::vector<std::string> HostCpuFlags();
std::vector<std::string> CommonFlags();
std::vector<std::string> LinkFlags(const std::string& output);
// One argument a line, quoted, with '"' and '\' escaped.
std::string ResponseText(const std::vector<std::string>& arguments);
// flags.rsp: the common options and the include folders of a build.
std::string CompileResponse(const Paths& paths);
// The glue folder of a build: build/src/game.
fs::path GlueFolder(const Paths& paths);
// The command that compiles one source into obj/<name>.o.tmp, with its
// dependency list in obj/<name>.d.tmp.
std::vector<std::string> CompileCommand(const Tools& tools, const Paths& paths, const fs::path& source,
                                        const std::string& name);
// link.rsp for an output and the objects, and the link command.
std::string LinkResponse(const std::string& output, const std::vector<fs::path>& objects);
std::vector<std::string> LinkCommand(const Tools& tools, const Paths& paths);
// What identifies the compiler and linker: their resolved paths, sizes and
// modification times, one line each.
std::string CompilerIdentity(const Tools& tools);
// "<resolved path> <size> <modification time in ns>\n" of one tool.
std::string ToolIdentity(const fs::path& tool);

// ---- Tool processes ----

// Starts args[0] with its output in log; null with *error set to a sentence
// for the player when it cannot start.
Child* Spawn(const std::vector<std::string>& args, const fs::path& log, std::string* error,
             const std::vector<std::string>& env);
// One line for the player about a tool that exited with a non-zero code.
std::string Explain(const std::string& name, int code, const fs::path& log);

// ---- Status, log and timings ----

extern Status g_status;
extern std::mutex g_mu;
extern std::atomic<bool> g_running;
extern std::atomic<bool> g_cancel;
extern std::ofstream g_log;
// Whether the current build opened its log: a build that could not make or
// write its folder has none to point the player to.
extern std::atomic<bool> g_log_opened;

using Timings = std::map<std::string, double>;

void Set(Stage stage, const std::string& text);
void Note(const char* format, ...) __attribute__((format(printf, 1, 2)));
Timings ReadTimings(const fs::path& path);
void WriteTimings(const fs::path& path, const Timings& timings);
// The value under key, else the default (the map is not changed).
double TimingOr(const Timings& timings, const std::string& key, double fallback);
// Sleeps the period, resumed when a signal interrupts it.
void Pause(std::chrono::milliseconds period);
double SecondsSince(Clock::time_point start);

// ---- Plan and identity ----

struct Module {
    fs::path path;
    std::string build_id; // 64 lowercase hexadecimal digits
};

struct Plan {
    Tools tools;
    Paths paths;
    std::vector<Module> modules;
    std::map<std::string, fs::path> mods;
    std::string id;
};

inline constexpr const char* kModuleNames[] = {"rtld",    "main",    "subsdk0", "subsdk1", "subsdk2",
                                               "subsdk3", "subsdk4", "subsdk5", "subsdk6", "subsdk7",
                                               "subsdk8", "subsdk9", "sdk"};

std::vector<Module> GameModules(const fs::path& exefs);
bool IsMainModule(const Module& module);
bool MakePlan(Plan& plan, std::string* reason);
// The 64-bit FNV-1a hash over pieces, each followed by a zero byte.
class PieceHash {
public:
    void Add(const std::string& piece);
    uint64_t Value() const { return value_; }

private:
    uint64_t value_ = 0xcbf29ce484222325ULL;
};
// The runtime's part of the id: the module interface, the lifter, the
// support sources, the compile and link options and the compiler.
std::string RuntimeTag(const Tools& tools);
std::string Hex16(uint64_t value);

// zrgame.id: key to values in file order.
std::map<std::string, std::vector<std::string>> ReadIdFile(const std::string& path);
// The id file's text: the plan's id, the module's stamp, the mods.
std::string IdFileText(const Plan& plan, const std::string& module_stamp);
// The module's size and the SHA-1 digest of its bytes ("<size> <40 hex
// digits>"); empty when it cannot be read whole.
std::string ModuleStamp(const std::string& path);

// ---- The build ----

// The job count from RT_BUILD_JOBS (when not empty), the logical cores and
// the available memory (0: unknown).
int JobCount(const std::optional<std::string>& setting, int cores, uint64_t available);

// How a step ends the run: failing with a text, or cancelled.
struct Endings {
    std::function<bool(const std::string&)> fail;
    std::function<bool()> cancelled;
};

// The seconds the compile stage is expected to take, from the compile times
// an earlier build measured here (`timings`): none (-1) when objects of it
// exist (which of them go stale is not known before the lift) or when a
// source in gen/ has no time. A guess from sizes alone is no better than
// none: the first build of a small game was shown a quarter of an hour for
// seconds. The work is shared by the jobs, but one source is one job.
double CompileEstimate(const Paths& paths, const Timings& timings, int jobs);

// What the compile stage is handed by the driver.
struct CompileInput {
    const Plan* plan = nullptr;
    int jobs = 1;
    Timings* timings = nullptr;
    Clock::time_point t0;
    double lift_seconds = 0;
    double after_compile = 0; // the seconds expected after the compile, for the estimate
};

// Compiles what is stale; the link list, or nothing when the run ended.
std::optional<std::vector<fs::path>> CompileStage(const CompileInput& input, const Endings& endings);

bool Run(int jobs, Steps steps);

// The console build's status line ("[compile] 1:05  3/14 files, 2 jobs
// about 0:40 left") and its m:ss times.
std::string StatusLine(const Status& status, bool finished);
std::string ClockText(double seconds);

// The shader-cache step: extraction, then a seed-only run of this program.
bool Shaders(const Plan& plan, int jobs, Timings& timings, Clock::time_point start,
             const std::function<bool(const std::string&)>& fail, const std::function<bool()>& cancelled);

// The seconds the shader-cache step is expected to take: 0 when it has
// nothing to do (no shader step in this program, or a game without
// containers), else the last timings or the defaults.
double ShaderStepEstimate(const Plan& plan, const Timings& timings);

// Where the shader-cache step takes its extraction and its seed run:
// EnableShaderStep fills it with the real ones, tests with their own. While
// it is empty the step only notes that there is nothing to prepare.
struct ShaderSeam {
    std::function<bool(const std::string& romfs, const std::string& out, int threads,
                       const std::function<void(double)>& progress, const std::atomic<bool>& cancel,
                       seed::ExtractStats* stats, std::string* error)>
        extract;
    std::string seed_program; // the program started as the seed run
};
ShaderSeam& Seam();

} // namespace rt::build
