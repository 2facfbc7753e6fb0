// The build thread (one at a time, cancel during the lift) and the
// shader-cache step with a test extraction and a test seed program.
#include "build/pipeline.h"
#include "build_fixture.h"

namespace build_test {
namespace {

using namespace rt::build;

// Polls Running() every 20 ms and sets no limit of its own, so a build that never ended would hold
// the test here.
void WaitForEnd() {
    while (Running()) {
        Pause(std::chrono::milliseconds(20));
    }
}

TEST_F(BuildFolders, OneBuildAtATimeAndCancelDuringTheLift) {
    MakeTools();
    MakeGame();
    const fs::path pid_file = root_ / "lifter.pid";
    // The shell writes its own process id and then becomes the sleep through exec. Since exec
    // keeps the id, the number in the file names the process that the cancel has to end.
    WriteText(root_ / "tools" / "kestrune", "#!/bin/sh\necho $$ > " + pid_file.native() + "\nexec sleep 30\n");
    // WriteText creates a plain file, and the lifter can only be started once it has the execute
    // permission.
    fs::permissions(root_ / "tools" / "kestrune", fs::perms::owner_all);
    ASSERT_TRUE(Start(Steps::UpToLink));
    EXPECT_FALSE(Start(Steps::All));
    // A pid in the file proves that the lifter has started, so the Cancel below falls inside the
    // lift and not before it.
    while (ReadFile(pid_file).empty()) {
        Pause(std::chrono::milliseconds(20));
    }
    EXPECT_EQ(Get().stage, Stage::Lift);
    // atoi stops at the line feed that echo wrote after the id. The /proc folder of a process
    // lasts until its parent has waited for it, so its absence later shows that the lifter was
    // both ended and reaped.
    const std::string lifter = "/proc/" + std::to_string(std::atoi(ReadFile(pid_file).c_str()));
    Cancel();
    WaitForEnd();
    const Status status = Get();
    EXPECT_EQ(status.stage, Stage::Cancelled);
    EXPECT_EQ(status.text, "Cancelled");
    EXPECT_EQ(status.error, "");
    EXPECT_EQ(status.remaining, 0);
    EXPECT_FALSE(fs::exists(lifter)) << "the lifter still runs";
    EXPECT_NE(ReadFile(root_ / "build" / "build.log").find("cancelled after"), std::string::npos);
    EXPECT_FALSE(fs::exists(root_ / "build" / "zrgame.id"));
}

// Runs the shader-cache step on a plan of the fixture.
class ShaderStep : public BuildFolders {
protected:
    // The order matters: the base sets up root_ and the environment, then the tools and the game
    // must exist before MakePlan looks for them. A failed ASSERT here keeps the test body from
    // running.
    void SetUp() override {
        BuildFolders::SetUp();
        MakeTools();
        MakeGame();
        std::string reason;
        ASSERT_TRUE(MakePlan(plan_, &reason)) << reason;
        fs::create_directories(plan_.paths.build);
        // An empty file is enough, because the tests replace the extraction and only the
        // container's name counts.
        WriteText(fs::path(plan_.paths.romfs) / "Game" / "Content" / "Paks" / "global.utoc", "");
        // Stands in for the real extraction. The lambda captures the fixture, so it must not stay
        // in the seam after the fixture is gone.
        Seam().extract = [this](const std::string&, const std::string& out, int, const std::function<void(double)>& progress,
                                const std::atomic<bool>&, rt::seed::ExtractStats* stats, std::string* error) {
            ++extractions_;
            fs::create_directories(out);
            WriteText(fs::path(out) / "1.ctrl", "");
            progress(0);
            // The status is read right after each progress call, while the step still runs, so it
            // shows what the callback published for that fraction.
            remaining_at_start_ = Get().remaining;
            progress(1);
            remaining_at_end_ = Get().remaining;
            stats->stages_written = 7;
            *error = extract_error_;
            // An empty extract_error_ means success. With text in it the result depends on
            // extract_succeeds_: false makes the text the reason of a failure, true makes it a
            // list of notes on a successful run.
            return extract_succeeds_ || extract_error_.empty();
        };
        Seam().seed_program = (root_ / "seed.sh").native();
    }
    void TearDown() override {
        // Puts the default seam back, so no later test calls a lambda that points to a destroyed
        // fixture.
        Seam() = ShaderSeam();
        BuildFolders::TearDown();
    }
    // Calls the step directly, without the build thread. The failure callback keeps the sentence
    // and returns false, and the last callback always answers false. Clearing failure_ first keeps
    // the text of an earlier run out of the next check.
    bool RunStep(Timings& timings) {
        failure_.clear();
        return Shaders(plan_, 2, timings, Clock::now(), [this](const std::string& text) {
            failure_ = text;
            return false;
        }, [] { return false; });
    }
    // Replaces the seed program with a shell script that must be executable to be started. What
    // the script echoes is what the tests later find in seed.log.
    void SeedScript(const std::string& body) {
        WriteText(root_ / "seed.sh", "#!/bin/sh\n" + body);
        fs::permissions(root_ / "seed.sh", fs::perms::owner_all);
    }

    Plan plan_;
    int extractions_ = 0;
    std::string extract_error_, failure_;
    bool extract_succeeds_ = false; // with extract_error_ naming the folders not searched
    double remaining_at_start_ = 0, remaining_at_end_ = 0;
};

TEST_F(ShaderStep, EstimateCountsTheStepOnlyWhenItHasWork) {
    EXPECT_EQ(ShaderStepEstimate(plan_, {}), 415);
    // Measured times replace the built-in ones: 2 for the extraction plus 3 for the seed run gives
    // 5.
    EXPECT_EQ(ShaderStepEstimate(plan_, {{"extract", 2}, {"seed", 3}}), 5);
    fs::remove(fs::path(plan_.paths.romfs) / "Game" / "Content" / "Paks" / "global.utoc");
    EXPECT_EQ(ShaderStepEstimate(plan_, {}), 0) << "a game without containers";
}

TEST_F(ShaderStep, ExtractsSeedsAndRecordsItsTimes) {
    SeedScript("echo \"$RT_NVN_SEED_ONLY $RT_HEADLESS $RT_NVN_SEED\"\necho 'nvn seed: 3 of 4 stages'\n"
               "echo 'nvn seed: done, 4 pipelines'\n");
    Timings timings;
    ASSERT_TRUE(RunStep(timings)) << failure_;
    // With no measured times the whole step counts 415. Once the extraction reports 1, its share
    // of 15 is gone and the 400 of the seed run are left.
    EXPECT_EQ(remaining_at_start_, 415);
    EXPECT_EQ(remaining_at_end_, 400);
    const std::string log = ReadFile(fs::path(plan_.paths.build) / "seed.log");
    // The script's first line echoes its environment, so this shows that the seed program was
    // pointed at the seed folder inside the build folder.
    EXPECT_EQ(log.substr(0, log.find('\n')), "1 1 " + (fs::path(plan_.paths.build) / "seed").native());
    EXPECT_FALSE(fs::exists(fs::path(plan_.paths.build) / "seed")) << "removed after a seed run";
    EXPECT_EQ(timings.count("extract"), 1u);
    EXPECT_EQ(timings.count("seed"), 1u);
    EXPECT_EQ(ReadTimings(fs::path(plan_.paths.build) / "timings.txt").size(), 2u);
}

// The folders a successful extraction could not search are noted, one a
// line, and the step goes on.
TEST_F(ShaderStep, FoldersNotSearchedAreNoted) {
    SeedScript("echo 'nvn seed: done, 4 pipelines'\n");
    extract_succeeds_ = true;
    extract_error_ = "/r/a: Permission denied\n/r/b: File name too long";
    Timings timings;
    testing::internal::CaptureStderr();
    // The result is kept and asserted only after the capture has ended, because an ASSERT that
    // failed here would leave the test with stderr still captured.
    const bool done = RunStep(timings);
    const std::string log = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(done) << failure_;
    EXPECT_NE(log.find("build: shaders: skipped: /r/a: Permission denied\n"), std::string::npos) << log;
    EXPECT_NE(log.find("build: shaders: skipped: /r/b: File name too long\n"), std::string::npos) << log;
    EXPECT_NE(log.find("build: shaders: 7 stages"), std::string::npos) << log;
}

TEST_F(ShaderStep, FailuresKeepTheSeedFolder) {
    extract_error_ = "no .utoc or .pak in /x";
    Timings timings;
    EXPECT_FALSE(RunStep(timings));
    EXPECT_EQ(failure_, "Extracting the game's shaders failed: no .utoc or .pak in /x");
    // With the error cleared the extraction succeeds, so the second run gets as far as the seed
    // program and fails there.
    extract_error_.clear();
    SeedScript("echo 'nvn seed: 1 of 4 stages'\necho 'out of memory'\nexit 1\n");
    EXPECT_FALSE(RunStep(timings));
    const fs::path log = fs::path(plan_.paths.build) / "seed.log";
    EXPECT_EQ(failure_, "Building the shader cache ran out of memory. Close other programs, or build with fewer "
                        "jobs (RT_BUILD_JOBS=<n>). (log: " + log.native() + ")");
    // The extracted file is still there after the seed run failed, unlike after a successful run,
    // which removes the folder.
    EXPECT_TRUE(fs::exists(fs::path(plan_.paths.build) / "seed" / "1.ctrl"));
    EXPECT_EQ(timings.count("seed"), 0u);
}

// Any .utoc or .pak at any depth of the romfs folder starts the extraction;
// without one the step notes it in one line and succeeds with no seed run.
TEST_F(ShaderStep, AGameWithoutContainersNeedsNoShaderCache) {
    const fs::path romfs(plan_.paths.romfs);
    struct Case {
        const char* file; // under romfs, beside nothing else
        bool extracts;
    };
    // The extension decides: a.ucas does not count, and a file named just utoc has no extension at
    // all.
    const Case cases[] = {{"a.pak", true}, {"Game/Content/Paks/pakchunk0.utoc", true}, {"Content/a.ucas", false},
                          {"Content/utoc", false}, {"Content/readme.txt", false}};
    SeedScript("echo 'nvn seed: done, 0 pipelines'\n");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        fs::remove_all(romfs);
        WriteText(romfs / c.file, "");
        const fs::path build_log = fs::path(plan_.paths.build) / "build.log";
        // Truncating for each case leaves only this run's lines in the log, which lets the check
        // below compare the whole file with the one note.
        g_log.open(build_log, std::ios::trunc);
        extractions_ = 0;
        Timings timings;
        EXPECT_TRUE(RunStep(timings)) << failure_;
        // Closing flushes the stream, so the file is complete before it is read.
        g_log.close();
        EXPECT_EQ(extractions_, c.extracts ? 1 : 0);
        EXPECT_EQ(fs::exists(fs::path(plan_.paths.build) / "seed.log"), c.extracts);
        const std::string note =
            "shaders: no .utoc or .pak containers in " + romfs.native() + ": no shader cache to prepare\n";
        if (c.extracts) {
            EXPECT_EQ(ReadFile(build_log).find(note), std::string::npos);
        } else {
            EXPECT_EQ(ReadFile(build_log), note);
        }
        // Removed so that the next case cannot mistake this run's log for its own.
        fs::remove(fs::path(plan_.paths.build) / "seed.log");
    }
    // No romfs folder: nothing to extract. A romfs that cannot be walked
    // (here a file) goes to the extraction, which says what is wrong.
    fs::remove_all(romfs);
    extractions_ = 0;
    Timings timings;
    EXPECT_TRUE(RunStep(timings)) << failure_;
    EXPECT_EQ(extractions_, 0);
    WriteText(romfs, "not a folder");
    EXPECT_TRUE(RunStep(timings)) << failure_;
    EXPECT_EQ(extractions_, 1);
}

TEST_F(ShaderStep, ProgressFromTheSeedLog) {
    // The sleep keeps the program running after its progress line, so the step can read the line
    // and estimate from it before the end.
    SeedScript("echo 'nvn seed: 250 of 1000 stages'\nsleep 1.6\n");
    Timings timings = {{"seed", 400}};
    ASSERT_TRUE(RunStep(timings)) << failure_;
    const Status status = Get();
    EXPECT_EQ(status.done, 250);
    EXPECT_EQ(status.total, 1000);
    // 750 stages left at the rate of 250 in about one second.
    EXPECT_GT(status.remaining, 2.0);
    // Even at the full 1.6 seconds for 250 stages, the other 750 need about 4.8. The recorded seed
    // time of 400 would break this limit, so the estimate must come from the measured rate.
    EXPECT_LT(status.remaining, 10.0);
}

// A stage change starts the counts at 0, so the shader step never shows
// the compile stage's file counts as shaders; the same stage keeps them.
TEST(BuildStatus, StageChangesResetTheCounts) {
    const struct {
        Stage from, to;
        int done_after;
    } cases[] = {
        {Stage::Compile, Stage::Seed, 0},
        {Stage::Compile, Stage::Shaders, 0},
        {Stage::Shaders, Stage::Seed, 0},
        {Stage::Seed, Stage::Seed, 5},
    };
    for (const auto& c : cases) {
        {
            // The guard's block ends before Set and Get are called, so this thread does not hold
            // g_mu through them.
            std::lock_guard lock(g_mu);
            g_status.stage = c.from;
            g_status.done = 5;
            g_status.total = 5;
        }
        Set(c.to, "next");
        const Status status = Get();
        EXPECT_EQ(status.stage, c.to);
        EXPECT_EQ(status.done, c.done_after) << StageName(c.from) << " to " << StageName(c.to);
        EXPECT_EQ(status.total, c.done_after) << StageName(c.from) << " to " << StageName(c.to);
        // Compares two truths: the line lacks 5/5 exactly when the counts were reset. Only the
        // step from Seed to Seed keeps 5 and must show it.
        EXPECT_EQ(StatusLine(status, false).find("5/5") == std::string::npos, c.done_after == 0)
            << StatusLine(status, false);
    }
}

} // namespace
} // namespace build_test
