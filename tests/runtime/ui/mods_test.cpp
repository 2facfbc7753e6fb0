// The mods folder and the choice of mods: a temporary RT_MODS_DIR with a
// romfs mod (a), an exefs mod (b, with a link back to its parent below
// exefs), a mod whose patch is named in capitals (c), a mod with cheats (d)
// and a folder named like the built-in frame-rate mod, with cheats.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <unistd.h>
#include <vector>

#include "ui/ui.h"

namespace {

namespace fs = std::filesystem;
using Names = std::vector<std::string>;

// The name begins with a bracket, which in byte order comes before the lower-case names of the
// other folders.
constexpr const char* kFps = rt::mods::kFrameRateMod;

class Mods : public ::testing::Test {
protected:
    // Builds the folder once for the suite. The process id in its name keeps test processes
    // running at the same time apart.
    static void SetUpTestSuite() {
        root_ = new fs::path(fs::path(::testing::TempDir()) / ("ui_mods_" + std::to_string(getpid())));
        fs::remove_all(*root_);
        const fs::path& r = *root_;
        fs::create_directories(r / "a" / "romfs" / "Content");
        fs::create_directories(r / "b" / "exefs" / "deep");
        std::ofstream(r / "b" / "exefs" / "deep" / "x.ips") << "PATCH";
        // The target is relative to the link's own directory, so it leads to b. A walk that
        // followed it would come round to exefs again and again.
        fs::create_directory_symlink("..", r / "b" / "exefs" / "loop");
        fs::create_directories(r / "c" / "exefs");
        std::ofstream(r / "c" / "exefs" / "X.IPS") << "PATCH";
        // The name contains .ips but does not end in it, so it must not count as a patch.
        std::ofstream(r / "c" / "exefs" / "x.ips.txt") << "not a patch";
        fs::create_directories(r / "d" / "cheats");
        fs::create_directories(r / kFps / "cheats");
        std::ofstream(r / "notes.txt") << "a file is no mod";
        // Like the plain file above, this must not show up as a mod, although it leads to a
        // directory.
        fs::create_directory_symlink("a", r / "linked");
        setenv("RT_MODS_DIR", r.c_str(), 1);
        // Names a file that is not created here, so that saved settings do not enter into the
        // choice.
        setenv("RT_SETTINGS", (r / "no-settings.ini").c_str(), 1);
    }

    // Environment variables outlast a test, so both choices are cleared before each one.
    // RT_MODS_DIR is not reset here, and a test that changes it has to put it back itself.
    void SetUp() override {
        unsetenv("RT_MODS");
        unsetenv("RT_FPS");
    }

    // A null pointer unsets the variable, which is not the same as setting it to an empty text.
    // This calls the decision directly, so each call is judged afresh, unlike Enabled, which keeps
    // its first answer.
    static Names Decide(const char* mods, const char* fps, const Names& built) {
        mods != nullptr ? setenv("RT_MODS", mods, 1) : unsetenv("RT_MODS");
        fps != nullptr ? setenv("RT_FPS", fps, 1) : unsetenv("RT_FPS");
        return rt::mods::Decide(built);
    }

    static void TearDownTestSuite() { fs::remove_all(*root_); }

    static fs::path* root_;
};

fs::path* Mods::root_ = nullptr;

// find's list of directories (a link is not one), in byte order.
Names FindDirectories(const fs::path& root) {
    // Without -L, find reports a link as a link, so -type d leaves it out. LC_ALL=C makes sort
    // compare bytes rather than follow the user's locale.
    const std::string command =
        "find '" + root.string() + "' -mindepth 1 -maxdepth 1 -type d -printf '%f\\n' | LC_ALL=C sort";
    FILE* pipe = popen(command.c_str(), "r");
    Names names;
    char line[4096];
    while (pipe != nullptr && std::fgets(line, sizeof line, pipe) != nullptr) {
        std::string name = line;
        // fgets keeps the line feed at the end of each name.
        name.pop_back();
        names.push_back(name);
    }
    if (pipe != nullptr) pclose(pipe);
    return names;
}

TEST_F(Mods, FoldersAreTheDirectoriesFindSeesInByteOrder) {
    const Names folders = rt::mods::Folders();
    EXPECT_EQ(folders, FindDirectories(*root_));
    // The written-out list backs up the comparison with find, which would also pass if both sides
    // were empty.
    EXPECT_EQ(folders, (Names{kFps, "a", "b", "c", "d"}));
    setenv("RT_MODS_DIR", (*root_ / "missing").c_str(), 1);
    EXPECT_TRUE(rt::mods::Folders().empty());
    setenv("RT_MODS_DIR", root_->c_str(), 1);
}

TEST_F(Mods, ExefsPatchesAndRomfsFolders) {
    struct Case {
        const char* mod;
        bool exefs;
        bool romfs;
    };
    // b's walk passes a link to its own parent and still ends; c's patch is
    // named in capitals, which does not count.
    for (const Case& c : {Case{"a", false, true}, Case{"b", true, false}, Case{"c", false, false},
                          Case{"d", false, false}, Case{"missing", false, false}}) {
        // A mod without a folder simply has neither kind of content; asking about it is no error.
        EXPECT_EQ(rt::mods::HasExefs(c.mod), c.exefs) << c.mod;
        EXPECT_EQ(rt::mods::HasRomfs(c.mod), c.romfs) << c.mod;
    }
}

// The third column is what the build contains, the last what must be enabled, in order.
TEST_F(Mods, TheChoiceFollowsRtModsAndRtFps) {
    struct Case {
        const char* mods;
        const char* fps;
        Names built;
        Names enabled;
    };
    // A list keeps its own order, drops empty and repeated names, and gets the frame-rate mod
    // appended for 60 or uncapped if it is built, even after none. The word all takes folder order
    // and leaves out b unless its patches are built. The frame-rate folder stays in even when
    // unbuilt, as it holds only cheats.
    const Case cases[] = {
        {nullptr, nullptr, {kFps}, {}},
        {"", "30", {kFps}, {}},
        {"none", nullptr, {kFps}, {}},
        {"none", "60", {kFps}, {kFps}},
        {nullptr, "uncapped", {kFps}, {kFps}},
        {nullptr, "60", {}, {}},
        {"a,,d", nullptr, {}, {"a", "d"}},
        {"d,a", "60", {kFps}, {"d", "a", kFps}},
        {"a,a", nullptr, {}, {"a"}},
        {"all", "30", {kFps}, {kFps, "a", "c", "d"}},
        {"all", nullptr, {"b"}, {kFps, "a", "b", "c", "d"}},
        {"b", nullptr, {"b"}, {"b"}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Decide(c.mods, c.fps, c.built), c.enabled)
            << "RT_MODS=" << (c.mods ? c.mods : "(unset)") << " RT_FPS=" << (c.fps ? c.fps : "(unset)");
    }
}

// The three decisions give their lines in turn: the mod switched on and its cheats notice, the
// missing patch, then the notices for all in folder order. The cheats notice is printed again for
// the later decision.
TEST_F(Mods, WhatTheChoiceLogs) {
    ::testing::internal::CaptureStderr();
    Decide(nullptr, "60", {kFps});
    Decide(nullptr, "60", {});
    Decide("all", nullptr, {kFps});
    const std::string log = ::testing::internal::GetCapturedStderr();
    const std::string fps_cheats = "[rt] mods: [60FPS v1.0.1] has cheats/: Atmosphere cheats are not supported (a "
                                   "static compile cannot rewrite the game's code while it runs); for the speed "
                                   "cheat use the Speed-up setting\n";
    EXPECT_EQ(log, "[rt] mods: [60FPS v1.0.1] on for RT_FPS=60\n" + fps_cheats +
                       std::string("[rt] mods: RT_FPS=60, but this build has no frame-rate patch ([60FPS v1.0.1], "
                               "kestrune --mod): the game stays at 30 fps\n"
                               + fps_cheats + "[rt] mods: b skipped: its exefs patches are not in this build\n"
                               "[rt] mods: d has cheats/: Atmosphere cheats are not supported (a static compile "
                               "cannot rewrite the game's code while it runs); for the speed cheat use the Speed-up "
                               "setting\n"));
}

// Each failing decision ends its process with code 70, so it runs in a child. The expected text is
// a regular expression, hence the escaped brackets and dots.
TEST_F(Mods, NamesThatMatchNothingAndUnbuiltPatchesStopTheRun) {
    const std::string folder = root_->string();
    EXPECT_EXIT(Decide("zz", nullptr, {kFps}), ::testing::ExitedWithCode(70),
                "\\[rt\\] FATAL: RT_MODS: no mod named zz \\(mods: \\[60FPS v1\\.0\\.1\\] \\(in the build\\), a, b, c, d; "
                "the folder: RT_MODS_DIR=" + folder + "\\)");
    // A blank after a comma belongs to the next name.
    EXPECT_EXIT(Decide("a, d", nullptr, {}), ::testing::ExitedWithCode(70), "no mod named  d \\(mods: \\[60FPS");
    EXPECT_EXIT(Decide("b", nullptr, {kFps}), ::testing::ExitedWithCode(70),
                "\\[rt\\] FATAL: RT_MODS: mod b has exefs patches, but this build was lifted without them: re-lift "
                "with kestrune --mod \"<mods folder>/b\"");
    // With no folder and nothing built, the message has no names to offer and says none.
    setenv("RT_MODS_DIR", (*root_ / "missing").c_str(), 1);
    EXPECT_EXIT(Decide("zz", nullptr, {}), ::testing::ExitedWithCode(70), "no mod named zz \\(mods: none;");
    setenv("RT_MODS_DIR", root_->c_str(), 1);
}

// The first check needs a process in which Enabled has not been called yet, since the layers come
// from the stored choice.
TEST_F(Mods, TheFirstChoiceHoldsAndGivesTheRomfsLayers) {
    EXPECT_TRUE(rt::mods::RomfsLayers().empty());
    setenv("RT_MODS", "d,a", 1);
    ::testing::internal::CaptureStderr();
    const Names& enabled = rt::mods::Enabled({});
    ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(enabled, (Names{"d", "a"}));
    setenv("RT_MODS", "none", 1);
    // Comparing addresses shows that the same stored list comes back, although both the variable
    // and the built list have changed.
    EXPECT_EQ(&rt::mods::Enabled({kFps}), &enabled);
    // Both d and a are enabled, but only a has a romfs folder, so there is a single layer.
    EXPECT_EQ(rt::mods::RomfsLayers(), (Names{root_->string() + "/a/romfs"}));
}

} // namespace
