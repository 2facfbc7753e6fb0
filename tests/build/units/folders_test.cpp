// Build folders, tools, flags and response files, tool processes and their
// failure sentences, status and timings.
#include <csignal>
#include <cstdlib>

#include "build/pipeline.h"
#include "build_fixture.h"

namespace build_test {
namespace {

using namespace rt::build;

// An empty XDG_DATA_HOME counts as unset and falls back to HOME. Without HOME the path starts at
// the current folder.
TEST_F(BuildFolders, DefaultFolderFollowsXdgThenHome) {
    setenv("XDG_DATA_HOME", "/x", 1);
    EXPECT_EQ(DefaultDir(), "/x/quellbarrow-dudori/build");
    setenv("XDG_DATA_HOME", "", 1);
    setenv("HOME", "/h", 1);
    EXPECT_EQ(DefaultDir(), "/h/.local/share/quellbarrow-dudori/build");
    unsetenv("HOME");
    EXPECT_EQ(DefaultDir(), "./.local/share/quellbarrow-dudori/build");
    unsetenv("XDG_DATA_HOME");
}

// Where reads the environment on each call and only joins names: a relative build folder stays
// relative, and none of these folders has to exist.
TEST_F(BuildFolders, WhereComposesWithoutTouchingFiles) {
    setenv("RT_BUILD_DIR", "rel/b", 1);
    setenv("RT_GAME_DIR", "", 1);
    const Paths paths = Where();
    EXPECT_EQ(paths.module, "rel/b/libzrgame.so");
    EXPECT_EQ(paths.symbols, "rel/b/gen/symbols.txt");
    EXPECT_EQ(paths.game, "");
    // With no game folder the paths below it stay empty too, instead of turning into paths at the
    // file system's root.
    EXPECT_EQ(paths.romfs, "");
    EXPECT_EQ(paths.npdm, "");
    setenv("RT_GAME_DIR", "/g", 1);
    EXPECT_EQ(Where().npdm, "/g/exefs/main.npdm");
}

TEST_F(BuildFolders, ToolsMissingThenIncomplete) {
    const std::string tools = (root_ / "tools").native();
    EXPECT_EQ(FindTools().error,
              "The builder's tools are missing (no " + tools + "): reinstall Quellbarrow Dudori.");
    MakeTools();
    EXPECT_EQ(FindTools().error, "");
    // This removes the link itself and leaves the host's linker alone. Two files are now missing,
    // but the sentence names only the linker.
    fs::remove(root_ / "tools" / "llvm" / "bin" / "ld.lld");
    fs::remove(root_ / "tools" / "game" / "libc.c");
    EXPECT_EQ(FindTools().error,
              "The builder's tools are incomplete (" + tools + "/llvm/bin/ld.lld is missing): reinstall.");
}

TEST_F(BuildFolders, SeedMarker) {
    const fs::path cache = root_ / "cache";
    setenv("RT_PIPELINE_CACHE", cache.c_str(), 1);
    EXPECT_FALSE(SeedMarked()); // no folder
    WriteText(cache / "x.nvn.seed.old", "");
    EXPECT_FALSE(SeedMarked());
    WriteText(cache / ".nvn.seed", "");
    EXPECT_TRUE(SeedMarked());
    // Points the user folder into the temporary root, so a cache of the person running the tests
    // cannot change the result.
    setenv("XDG_CONFIG_HOME", (root_ / "config").c_str(), 1);
    // The value 0 is not taken as a folder name; the search moves to the cache below the config
    // folder.
    setenv("RT_PIPELINE_CACHE", "0", 1);
    EXPECT_FALSE(SeedMarked()); // looks in the user folder's cache instead
    WriteText(root_ / "config" / "quellbarrow-dudori" / "cache" / "0123.nvn.seed", "");
    EXPECT_TRUE(SeedMarked());
    unsetenv("RT_PIPELINE_CACHE");
    unsetenv("XDG_CONFIG_HOME");
}

// Runs of slashes shrink to one, at the start and the end as well, and a single trailing slash is
// kept.
TEST(BuildPaths, Slashed) {
    EXPECT_EQ(Slashed("a//b/"), "a/b/");
    EXPECT_EQ(Slashed("/a/b"), "/a/b");
    EXPECT_EQ(Slashed("//a///b"), "/a/b");
}

// Returns the command's exit code, or -1 when it did not exit normally, so such an end never
// passes for the 0 the tests expect. For a pipeline the shell reports the code of the last
// command.
int RunShell(const std::string& command) {
    const int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST_F(BuildFolders, ResponseFilesAreAcceptedByTheCompiler) {
    MakeTools();
    const Paths paths = Where();
    fs::create_directories(paths.obj);
    // The recursive copy below creates the glue folder itself but not the folders above it, so its
    // parent has to exist first.
    fs::create_directories(GlueFolder(paths).parent_path());
    fs::copy(root_ / "tools" / "game", GlueFolder(paths), fs::copy_options::recursive);
    const std::string flags = CompileResponse(paths);
    // rfind with position 0 can match only at the start, which makes this a test of the first four
    // flags and their order.
    EXPECT_EQ(flags.rfind("\"-std=c11\"\n\"-w\"\n\"-msse4.2\"\n\"-ffreestanding\"\n", 0), 0u) << flags;
    WriteText(fs::path(paths.obj) / "flags.rsp", flags);
    WriteText(root_ / "t.c", "#include <string.h>\n#include <stdint.h>\nint f(char* p) { return (int)strlen(p); }\n");
    EXPECT_EQ(RunShell(std::string(OVIT_TEST_CLANG) + " @" + paths.obj + "/flags.rsp -O1 -c " + root_.native() +
                       "/t.c -o " + root_.native() + "/t.o"),
              0);
    // The option -### makes the compiler print its commands without running them, so the object
    // only has to be named, not present. The commands go to stderr, hence the redirection, and the
    // -- keeps grep from taking -shared as an option of its own.
    WriteText(fs::path(paths.obj) / "link.rsp", LinkResponse(paths.module + ".tmp", {root_ / "t.o"}));
    EXPECT_EQ(RunShell(std::string(OVIT_TEST_CLANG) + " -### @" + paths.obj + "/link.rsp 2>&1 | grep ld.lld | grep -q -- -shared"),
              0);
}

TEST_F(BuildFolders, QuoteAndBackslashSurviveTheResponseFile) {
    // The name holds spaces, quotes and a backslash. The output appears under exactly this name
    // only if the compiler undoes the quoting that ResponseText applied.
    const fs::path odd = root_ / "a \"q\" b\\c.o";
    WriteText(root_ / "t.c", "int f(void) { return 1; }\n");
    WriteText(root_ / "r.rsp", ResponseText({"-c", (root_ / "t.c").native(), "-o", odd.native()}));
    EXPECT_EQ(RunShell(std::string(OVIT_TEST_CLANG) + " @" + root_.native() + "/r.rsp"), 0);
    EXPECT_TRUE(fs::exists(odd));
}

// The commands are composed from the given paths alone, so none of these files has to exist. The
// checks go by position: index 2 holds the optimisation level, and for the entry source indexes 3
// and 4 hold the forced include of the id header.
TEST(BuildFlags, OnlyTheRuntimeSourceAtO2AndOnlyTheEntryWithTheId) {
    Tools tools;
    tools.clang = "/t/clang";
    Paths paths;
    paths.obj = "/b/obj";
    const auto entry = CompileCommand(tools, paths, "/b/src/game/entry.c", "entry");
    const auto runtime = CompileCommand(tools, paths, "/b/gen/dudori_runtime.c", "dudori_runtime");
    const auto funcs = CompileCommand(tools, paths, "/b/gen/funcs_0001.c", "funcs_0001");
    EXPECT_EQ(runtime[2], "-O2");
    EXPECT_EQ(funcs[2], "-O1");
    EXPECT_EQ(entry[3], "-include");
    EXPECT_EQ(entry[4], "/b/obj/zr_game_id.h");
    EXPECT_EQ(std::count(funcs.begin(), funcs.end(), "-include"), 0) << ::testing::PrintToString(funcs);
    // The object is written under a temporary name, as the linked module is below.
    EXPECT_EQ(funcs.back(), "/b/obj/funcs_0001.o.tmp");
    EXPECT_EQ(LinkFlags("/b/libzrgame.so.tmp").back(), "/b/libzrgame.so.tmp");
}

// Runs a program to its end through the build's process layer.
int RunChild(const std::vector<std::string>& args, const fs::path& log, const std::vector<std::string>& env = {},
             bool kill = false) {
    std::string error;
    Child* child = Spawn(args, log, &error, env);
    EXPECT_NE(child, nullptr) << error;
    if (child == nullptr) {
        // Lies outside both the exit codes, 0 to 255, and the negative signal numbers, so a
        // program that did not start cannot match an expected result.
        return 1000;
    }
    int code = 0;
    if (kill) {
        Pause(std::chrono::milliseconds(100));
        KillChild(child);
        FreeChild(child);
        return -9;
    }
    // ChildDone does not wait, so it is asked every 10 ms. The code is used only after it has
    // answered true, and the child is freed after that.
    while (!ChildDone(child, &code)) {
        Pause(std::chrono::milliseconds(10));
    }
    FreeChild(child);
    return code;
}

TEST_F(BuildFolders, ChildrenExitCodesSignalsAndEnvironment) {
    const fs::path log = root_ / "child.log";
    EXPECT_EQ(RunChild({"/bin/sh", "-c", "exit 3"}, log), 3);
    // The shell ends itself with signal 11, and a death by signal is reported as the negative
    // signal number.
    EXPECT_EQ(RunChild({"/bin/sh", "-c", "kill -11 $$"}, log), -11);
    setenv("FOO", "0", 1);
    // The passed entry must replace the inherited FOO=0, not stand beside it, which is why the
    // output is searched for both.
    EXPECT_EQ(RunChild({"/usr/bin/env"}, log, {"FOO=1"}), 0);
    const std::string output = ReadFile(log);
    EXPECT_NE(output.find("FOO=1\n"), std::string::npos);
    EXPECT_EQ(output.find("FOO=0"), std::string::npos);
    unsetenv("FOO");
}

TEST_F(BuildFolders, KillingAChildEndsWhatItStarted) {
    const fs::path marker = root_ / "grandchild.pid";
    std::string error;
    // The shell starts the sleep in the background, writes its id and waits. Ending the shell
    // alone would leave the sleep running, so the test needs the kill to reach both.
    Child* child = Spawn({"/bin/sh", "-c", "sleep 30 & echo $! > " + marker.native() + "; wait"}, root_ / "k.log",
                         &error, {});
    ASSERT_NE(child, nullptr);
    while (ReadFile(marker).empty()) {
        Pause(std::chrono::milliseconds(10));
    }
    const int grandchild = std::atoi(ReadFile(marker).c_str());
    KillChild(child);
    FreeChild(child);
    Pause(std::chrono::milliseconds(200));
    // The sleep loses its parent and may stay a zombie until its new one collects it. State Z in
    // the stat file therefore counts as ended, and the check fails only for a process that is
    // listed and not a zombie.
    EXPECT_FALSE(fs::exists("/proc/" + std::to_string(grandchild) + "/cmdline") &&
                 ReadFile("/proc/" + std::to_string(grandchild) + "/stat").find(" Z ") == std::string::npos)
        << "the sleep started by the shell still runs";
}

TEST_F(BuildFolders, StartFailureIsASentenceForThePlayer) {
    std::string error;
    // A program that cannot be started gives a null child and a sentence in error, with the
    // program's file name and its folder named apart.
    EXPECT_EQ(Spawn({(root_ / "nowhere" / "clang").native()}, root_ / "x.log", &error, {}), nullptr);
    EXPECT_EQ(error.rfind("Could not start clang (No such file or directory). Check that " + root_.native() +
                              "/nowhere holds it",
                          0),
              0u)
        << error;
}

TEST_F(BuildFolders, ExplainTable) {
    const fs::path log = root_ / "tool.log";
    struct Case {
        std::string log;
        int code;
        std::string expected;
    };
    const std::string oom = "X ran out of memory. Close other programs, or build with fewer jobs (RT_BUILD_JOBS=<n>).";
    // The reason is the last line that is not blank, without its carriage return. Memory words in
    // any case turn it into advice, and so does signal 9 even with an empty log. The two cases
    // with 9000 characters show that only the end of the log is searched: words before that filler
    // are ignored, words after it count.
    const std::vector<Case> cases = {
        {"first\nlast line\n\n\r\n", 1, "X failed (exit 1): last line"},
        {"no line feed at all\r", 2, "X failed (exit 2): no line feed at all"},
        {"", 1, "X failed (exit 1): "},
        {"Out Of Memory\n", 1, oom},
        {"", -9, oom},
        {"boom\n", -11, "X was ended by signal 11."},
        {"out of memory" + std::string(9000, 'x') + "\nend\n", 1, "X failed (exit 1): end"},
        {std::string(9000, 'x') + "\nLLVM ERROR: out of memory\n", 1, oom},
        // The lifter's own line naming a file is passed on, even where the
        // file's name or the reason holds the memory words; without a file
        // named, an allocation failure is advice.
        {"mods: 1\nerror: m/out of memory.ips: truncated\n", 1,
         "X failed (exit 1): error: m/out of memory.ips: truncated"},
        {"error: main: NSO: a segment decompressed to the wrong size\n", 1,
         "X failed (exit 1): error: main: NSO: a segment decompressed to the wrong size"},
        {"error: std::bad_alloc\n", 1, oom},
        {"error: main: truncated\n", -9, oom},
    };
    for (const Case& c : cases) {
        WriteText(log, c.log);
        EXPECT_EQ(Explain("X", c.code, log), c.expected) << c.log.substr(0, 40);
    }
    // A log that is not there reads like an empty one: the code is still reported and the reason
    // stays blank.
    EXPECT_EQ(Explain("X", 4, root_ / "missing.log"), "X failed (exit 4): ");
}

TEST(BuildStatus, StageNamesAndIdleStop) {
    EXPECT_STREQ(StageName(Stage::Idle), "idle");
    EXPECT_STREQ(StageName(Stage::SeedNext), "seed next");
    EXPECT_STREQ(StageName(Stage::Cancelled), "cancelled");
    // 11 is no named stage, and StageName answers with a question mark instead of failing.
    EXPECT_STREQ(StageName(static_cast<Stage>(11)), "?");
    EXPECT_EQ(static_cast<int>(Stage::Done), 8);
    const auto start = Clock::now();
    Cancel();
    // With no build to end, Stop has to return at once; the limit of one second below catches a
    // wait.
    Stop();
    EXPECT_FALSE(g_cancel.load()) << "a cancel with no build running stays unset";
    EXPECT_LT(SecondsSince(start), 1.0);
}

// Times are written with six significant digits, so 12.34567 becomes 12.3457.
TEST_F(BuildFolders, TimingsFile) {
    const fs::path path = root_ / "timings.txt";
    WriteTimings(path, {{"lift", 12.34567}, {"seed", 400}, {"tiny", 1.5e-05}});
    EXPECT_EQ(ReadFile(path), "lift 12.3457\nseed 400\ntiny 1.5e-05\n");
    WriteText(path, "a 1\nb 2 c x d 4\na 3\n");
    const Timings read = ReadTimings(path);
    // Reading takes pairs of a name and a number and stops at the first pair that does not parse.
    // Here that is c x, so d is lost and the later a 3 never replaces a 1.
    EXPECT_EQ(read, (Timings{{"a", 1}, {"b", 2}}));
    WriteText(path, "a 1 a 3");
    // When a name comes twice in the part that was read, the last value wins.
    EXPECT_EQ(ReadTimings(path).at("a"), 3);
    EXPECT_TRUE(ReadTimings(root_ / "missing").empty());
}

TEST_F(BuildFolders, CompileEstimateOnlyFromMeasuredTimes) {
    const Paths paths = Where();
    for (const char* name : {"funcs_0000.c", "funcs_0001.c", "zr_table.c", "zr_mem.h"}) {
        WriteText(fs::path(paths.gen) / name, "x");
    }
    fs::create_directories(paths.obj);
    // Only the C sources in the gen folder count: 30 + 6 + 4 = 40. The lift time and the header
    // add nothing.
    const Timings all = {{"funcs_0000", 30}, {"funcs_0001", 6}, {"zr_table", 4}, {"lift", 100}};
    struct Case {
        const char* what;
        Timings timings;
        int jobs;
        double expected;
    };
    const Case cases[] = {
        {"a first build: no times", {}, 2, -1},
        {"shared by the jobs", all, 1, 40},
        {"never below the longest source", all, 4, 30},
        {"a source without a time", {{"funcs_0000", 30}, {"zr_table", 4}}, 1, -1},
    };
    // One job needs the full 40. Four jobs would share it at 10 each, but one source alone takes
    // 30, so 30 is the answer. A single source without a time makes the whole estimate unknown,
    // which is -1.
    for (const Case& c : cases) {
        EXPECT_EQ(CompileEstimate(paths, c.timings, c.jobs), c.expected) << c.what;
    }
    // Objects of an earlier build: which sources go stale is not known.
    WriteText(fs::path(paths.obj) / "zr_table.o", "");
    EXPECT_EQ(CompileEstimate(paths, all, 1), -1);
    // Nothing lifted yet.
    fs::remove_all(paths.gen);
    fs::remove_all(paths.obj);
    EXPECT_EQ(CompileEstimate(paths, all, 1), -1);
}

// Without a setting both cores and memory limit the count: 8 cores get 4 jobs with 16384 MiB but 2
// with 1024. A memory size of 0 sets no limit.
TEST(BuildJobs, CountFromSettingCoresAndMemory) {
    constexpr uint64_t kMiB = 1024 * 1024;
    EXPECT_EQ(JobCount(std::nullopt, 2, 16384 * kMiB), 1);
    EXPECT_EQ(JobCount(std::nullopt, 8, 16384 * kMiB), 4);
    EXPECT_EQ(JobCount(std::nullopt, 8, 1024 * kMiB), 2);
    EXPECT_EQ(JobCount(std::nullopt, 16, 800 * kMiB), 1);
    EXPECT_EQ(JobCount(std::nullopt, 7, 0), 4);
    // A setting below 1 or one that is not a number gives one job.
    EXPECT_EQ(JobCount(std::string("0"), 8, 0), 1);
    EXPECT_EQ(JobCount(std::string("-3"), 8, 0), 1);
    EXPECT_EQ(JobCount(std::string("many"), 8, 0), 1);
    // A valid setting overrides both limits, while an empty one in the next line counts as no
    // setting.
    EXPECT_EQ(JobCount(std::string("12"), 2, 100 * kMiB), 12);
    EXPECT_EQ(JobCount(std::string(""), 8, 16384 * kMiB), 4);
}

TEST(BuildCommand, StatusLinesAndTimes) {
    EXPECT_EQ(ClockText(125.4), "2:05");
    // Rounding comes before the split into minutes and seconds, so 59.6 gives 1:00 and not 0:60.
    EXPECT_EQ(ClockText(59.6), "1:00");
    Status status;
    status.stage = Stage::Compile;
    status.elapsed = 65;
    status.done = 3;
    status.total = 14;
    status.jobs = 2;
    status.remaining = 40;
    EXPECT_EQ(StatusLine(status, false), "[compile] 1:05  3/14 files, 2 jobs  about 0:40 left");
    status.stage = Stage::Seed;
    // A negative remaining time means unknown, and the line then leaves out the part about the
    // time left.
    status.remaining = -1;
    EXPECT_EQ(StatusLine(status, false), "[seed] 1:05  3/14 shaders");
    status.stage = Stage::Done;
    status.remaining = 0;
    // The counts are still 3 and 14 here, but the line of a finished build does not show them.
    EXPECT_EQ(StatusLine(status, true), "[done] 1:05");
}

} // namespace
} // namespace build_test
