#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "entry.h"

namespace {

// argv built from texts, with the program name first.
struct Args {
    explicit Args(std::vector<std::string> texts) : texts_(std::move(texts)) {
        texts_.insert(texts_.begin(), "ovit");
        for (auto& text : texts_) {
            pointers_.push_back(text.data());
        }
        pointers_.push_back(nullptr);
    }
    int argc() const { return static_cast<int>(texts_.size()); }
    char** argv() { return pointers_.data(); }

private:
    std::vector<std::string> texts_;
    std::vector<char*> pointers_;
};

const char* kVariable = "RT_ENTRY_TEST_PATH";

} // namespace

TEST(TakePathOption, MatchesJoinedAndSeparatePaths) {
    struct Case {
        std::vector<std::string> args;
        bool taken;
        int index_after;
        const char* value; // the variable afterwards, null: unset
    };
    const Case cases[] = {
        {{"--game=/tmp/g"}, true, 1, "/tmp/g"},
        {{"--game", "/tmp/g", "x"}, true, 2, "/tmp/g"},
        {{"--game="}, true, 1, ""},
        {{"--game=a=b"}, true, 1, "a=b"},
        {{"--gamex"}, false, 1, nullptr},
        {{"--gam"}, false, 1, nullptr},
        {{"x"}, false, 1, nullptr},
    };
    for (const Case& c : cases) {
        unsetenv(kVariable);
        Args args(c.args);
        int index = 1;
        EXPECT_EQ(rt::TakePathOption(args.argc(), args.argv(), index, "--game", kVariable), c.taken) << c.args[0];
        EXPECT_EQ(index, c.index_after) << c.args[0];
        const char* value = std::getenv(kVariable);
        if (c.value == nullptr) {
            EXPECT_EQ(value, nullptr) << c.args[0];
        } else {
            ASSERT_NE(value, nullptr) << c.args[0];
            EXPECT_STREQ(value, c.value);
        }
    }
}

TEST(TakePathOption, MissingPathIsFatal) {
    Args args({"--game"});
    int index = 1;
    EXPECT_EXIT(rt::TakePathOption(args.argc(), args.argv(), index, "--game", kVariable),
                testing::ExitedWithCode(70), "FATAL: --game needs a path");
}

TEST(CommandLine, FlagsAndPositionalArguments) {
    Args args({"--prepare", "image.bin", "--play", "--game", "/g", "symbols.txt", "--after-seed", "third"});
    const rt::CommandLine line = rt::ReadCommandLine(args.argc(), args.argv());
    EXPECT_TRUE(line.build);
    EXPECT_TRUE(line.prepare);
    EXPECT_FALSE(line.seed);
    EXPECT_TRUE(line.after_seed);
    EXPECT_EQ(line.positional, (std::vector<std::string>{"image.bin", "symbols.txt", "third"}));
    EXPECT_STREQ(std::getenv("RT_GAME_DIR"), "/g");
}

TEST(CommandLine, UnknownOptionsAndHelp) {
    struct Case {
        std::vector<std::string> args;
        const char* unknown; // the argument named, "" for none
        bool help;
    };
    const Case cases[] = {
        {{}, "", false},
        {{"--build", "--prepare", "--seed", "--after-seed", "--play", "image.bin", "symbols.txt"}, "", false},
        {{"--game=/g", "--game", "/h", "--extract-shaders", "a"}, "", false},
        {{"--bogus"}, "--bogus", false},
        {{"image.bin", "--play", "--Build"}, "--Build", false},
        {{"--gamex=/g"}, "--gamex=/g", false},
        {{"--"}, "--", false},
        // The path after a separate --game is a path, even one that looks
        // like an option; a single dash is a positional argument.
        {{"--game", "--bogus", "-x"}, "", false},
        {{"--help"}, "", true},
        {{"image.bin", "-h"}, "", true},
        {{"--help", "--bogus"}, "--bogus", true},
        {{"-help"}, "", false},
    };
    for (const Case& c : cases) {
        Args args(c.args);
        const std::string what = c.args.empty() ? "(none)" : c.args.back();
        EXPECT_EQ(rt::UnknownOption(args.argc(), args.argv()), c.unknown) << what;
        EXPECT_EQ(rt::WantsHelp(args.argc(), args.argv()), c.help) << what;
    }
}

TEST(CommandLine, UsageNamesTheProgramWithoutItsFolder) {
    struct Case {
        std::vector<std::string> argv;
        const char* name;
    };
    const Case cases[] = {
        {{"/usr/local/bin/ovit"}, "ovit"}, {{"ovit"}, "ovit"}, {{"./play"}, "play"}, {{""}, "ovit"}, {{}, "ovit"}};
    for (const Case& c : cases) {
        std::vector<char*> argv;
        std::vector<std::string> texts = c.argv;
        for (std::string& text : texts) argv.push_back(text.data());
        argv.push_back(nullptr);
        EXPECT_EQ(rt::ProgramName(static_cast<int>(texts.size()), argv.data()), c.name);
    }
    const std::string usage = rt::UsageText("ovit");
    EXPECT_EQ(usage.rfind("usage: ovit [--play]", 0), 0u) << usage;
    for (const char* option : {"--build", "--prepare", "--game=DIR", "--seed", "--extract-shaders", "--play",
                               "--after-seed", "--help", "exit code: 0"}) {
        EXPECT_NE(usage.find(option), std::string::npos) << option;
    }
}

TEST(Modes, ExtractionOnlyAsTheFirstOfThreeArguments) {
    struct Case {
        std::vector<std::string> args;
        bool extraction;
    };
    const Case cases[] = {
        {{"--extract-shaders", "a", "b"}, true},
        {{"--extract-shaders", "a"}, false},
        {{"x", "--extract-shaders", "a"}, false},
        {{"--extract-shaders", "a", "b", "c"}, false},
    };
    for (const Case& c : cases) {
        Args args(c.args);
        EXPECT_EQ(rt::IsExtraction(args.argc(), args.argv()), c.extraction) << args.argc();
    }
    Args seed({"x", "--after-seed"});
    EXPECT_TRUE(rt::SeedRun(seed.argc(), seed.argv()));
    Args play({"--play"});
    EXPECT_FALSE(rt::SeedRun(play.argc(), play.argv()));
}

TEST(ExtractionProgress, PrintsOncePerTenth) {
    struct Case {
        std::vector<double> fractions;
        const char* printed;
    };
    const Case cases[] = {
        {{0.05, 0.12, 0.13, 0.25}, "12%\n25%\n"},
        {{0.0, 0.099, 0.1, 1.0}, "10%\n100%\n"},
        {{0.5, 0.2}, "50%\n20%\n"},
    };
    for (const Case& c : cases) {
        const auto progress = rt::ExtractionProgress();
        testing::internal::CaptureStdout();
        for (double f : c.fractions) {
            progress(f);
        }
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.printed);
    }
}

namespace {

// A game folder with romfs and exefs/main.npdm under a temporary HOME.
class GameEnvTest : public testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/rt-game-env-XXXXXX";
        root_ = mkdtemp(pattern);
        game_ = root_ + "/game";
        std::filesystem::create_directories(game_ + "/romfs");
        std::filesystem::create_directories(game_ + "/exefs");
        std::ofstream(game_ + "/exefs/main.npdm") << "npdm";
        for (const char* name : {"RT_ROMFS", "RT_NPDM", "RT_PIPELINE_CACHE", "RT_SAVE_DIR", "RT_GAME_DIR",
                                 "RT_BUILD_DIR", "RT_HEADLESS", "RT_SETTINGS", "XDG_CONFIG_HOME"}) {
            unsetenv(name);
        }
        setenv("HOME", root_.c_str(), 1);
        setenv("RT_GAME_DIR", game_.c_str(), 1);
    }
    void TearDown() override { std::filesystem::remove_all(root_); }

    static std::string Env(const char* name) {
        const char* value = std::getenv(name);
        return value != nullptr ? value : "(unset)";
    }

    std::string root_;
    std::string game_;
};

} // namespace

TEST_F(GameEnvTest, PointsAtTheGameFilesAndDefaultFolders) {
    EXPECT_FALSE(rt::GameFilesPresent());
    rt::GameEnv(true, true);
    EXPECT_EQ(Env("RT_ROMFS"), game_ + "/romfs");
    EXPECT_EQ(Env("RT_NPDM"), game_ + "/exefs/main.npdm");
    EXPECT_EQ(Env("RT_PIPELINE_CACHE"), root_ + "/.config/quellbarrow-dudori/cache");
    EXPECT_EQ(Env("RT_SAVE_DIR"), root_ + "/.config/quellbarrow-dudori/save");
    EXPECT_TRUE(rt::GameFilesPresent());
}

TEST_F(GameEnvTest, LeavesWhatIsNotWantedOrAlreadySet) {
    setenv("RT_SAVE_DIR", "/saves", 1);
    setenv("RT_PIPELINE_CACHE", "", 1);
    rt::GameEnv(false, false);
    EXPECT_EQ(Env("RT_ROMFS"), "(unset)");
    EXPECT_EQ(Env("RT_NPDM"), "(unset)");
    EXPECT_EQ(Env("RT_SAVE_DIR"), "/saves");
    EXPECT_EQ(Env("RT_PIPELINE_CACHE"), root_ + "/.config/quellbarrow-dudori/cache");
    EXPECT_FALSE(rt::GameFilesPresent());
}

TEST_F(GameEnvTest, MissingGameFilesAreNotPointedAt) {
    std::filesystem::remove_all(game_);
    rt::GameEnv(true, true);
    EXPECT_EQ(Env("RT_ROMFS"), "(unset)");
    EXPECT_EQ(Env("RT_NPDM"), "(unset)");
}
