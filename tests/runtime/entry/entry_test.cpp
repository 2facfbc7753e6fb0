/*
 * Checks what the program does around its start: reading the command line, naming itself in the
 * usage text, printing extraction progress and pointing environment variables at the game's files.
 * The first three run tables of cases, with argument arrays built from strings that must outlive
 * the call. The last works on the real process environment and a temporary folder, so its fixture
 * resets the variables before each test. Those tests therefore depend on setup order: variables
 * are cleared first, then HOME and the game folder are set, and only then is the runtime called.
 */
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
    // The texts must be complete before any pointer is taken: inserting the program name moves the
    // strings, and a short string's characters can move with it. For the same reason a copy of
    // this object would still point into the first one's texts.
    explicit Args(std::vector<std::string> texts) : texts_(std::move(texts)) {
        texts_.insert(texts_.begin(), "ovit");
        for (auto& text : texts_) {
            pointers_.push_back(text.data());
        }
        // As in a real argv, a null pointer follows the last argument; argc does not count it.
        pointers_.push_back(nullptr);
    }
    int argc() const { return static_cast<int>(texts_.size()); }
    char** argv() { return pointers_.data(); }

private:
    std::vector<std::string> texts_;
    std::vector<char*> pointers_;
};

} // namespace

// What an accepted command line reads; the rejected ones, with their
// reasons, are run as the program (test_entry.py).
TEST(CommandLine, AcceptedLinesAreReadAsGiven) {
    struct Case {
        std::vector<std::string> args;
        const char* mode; // "build", "prepare", "seed", "extract" or "play"
        // play tells whether --play was given, while the mode "play" is what remains when no other
        // mode is chosen. An empty command line thus has the mode "play" with play false.
        bool play, after_seed, help;
        const char* game; // null: no --game
        std::vector<std::string> positional;
    };
    const Case cases[] = {
        {{}, "play", false, false, false, nullptr, {}},
        {{"--game=/tmp/g"}, "play", false, false, false, "/tmp/g", {}},
        {{"--game", "/tmp/g", "--play"}, "play", true, false, false, "/tmp/g", {}},
        {{"--game=a=b"}, "play", false, false, false, "a=b", {}},
        // The path after a separate --game is a path, whatever it looks like.
        {{"--game", "--bogus", "--build"}, "build", false, false, false, "--bogus", {}},
        {{"image.bin", "--play", "symbols.txt", "--after-seed"}, "play", true, true, false, nullptr,
         {"image.bin", "symbols.txt"}},
        {{"--prepare", "--game", "/g"}, "prepare", false, false, false, "/g", {}},
        {{"--seed", "--game=/g"}, "seed", false, false, false, "/g", {}},
        // So are the two folders after --extract-shaders.
        {{"--extract-shaders", "--in", "-o"}, "extract", false, false, false, nullptr, {"--in", "-o"}},
        {{"image.bin", "-h"}, "play", false, false, true, nullptr, {"image.bin"}},
    };
    for (const Case& c : cases) {
        Args args(c.args);
        // A new result for each case, so that options left out are checked at their defaults and
        // nothing stays from the case before.
        rt::CommandLine line;
        std::string reason;
        const std::string what = c.args.empty() ? "(none)" : c.args.front();
        ASSERT_TRUE(rt::ParseCommandLine(args.argc(), args.argv(), &line, &reason)) << what << ": " << reason;
        // The mode flags are folded into one word to compare with the table; line.play is not
        // asked here because it is checked on its own below.
        const std::string mode = line.extract  ? "extract"
                                 : line.prepare ? "prepare"
                                 : line.build   ? "build"
                                 : line.seed    ? "seed"
                                                : "play";
        EXPECT_EQ(mode, c.mode) << what;
        EXPECT_EQ(line.play, c.play) << what;
        EXPECT_EQ(line.after_seed, c.after_seed) << what;
        EXPECT_EQ(line.help, c.help) << what;
        EXPECT_EQ(line.game.has_value(), c.game != nullptr) << what;
        // The check above does not stop the test, so both sides are tested again before an empty
        // option or a null text could be read.
        if (line.game && c.game != nullptr) {
            EXPECT_EQ(*line.game, c.game) << what;
        }
        EXPECT_EQ(line.positional, c.positional) << what;
    }
}

TEST(CommandLine, UsageNamesTheProgramWithoutItsFolder) {
    struct Case {
        std::vector<std::string> argv;
        const char* name;
    };
    // An empty name and an empty argv (argc 0, only the null pointer) both fall back to the
    // default name.
    const Case cases[] = {
        {{"/usr/local/bin/ovit"}, "ovit"}, {{"ovit"}, "ovit"}, {{"./play"}, "play"}, {{""}, "ovit"}, {{}, "ovit"}};
    for (const Case& c : cases) {
        std::vector<char*> argv;
        // The table is const, but argv needs writable characters, so the pointers go into a copy
        // that lives until the call is done.
        std::vector<std::string> texts = c.argv;
        for (std::string& text : texts) argv.push_back(text.data());
        argv.push_back(nullptr);
        EXPECT_EQ(rt::ProgramName(static_cast<int>(texts.size()), argv.data()), c.name);
    }
    const std::string usage = rt::UsageText("ovit");
    // Searching backwards from position 0 can match only at the very start, so this asks whether
    // the text begins with the words.
    EXPECT_EQ(usage.rfind("usage: ovit [--play]", 0), 0u) << usage;
    for (const char* option : {"--build", "--prepare", "--game=DIR", "--seed", "--extract-shaders", "--play",
                               "--after-seed", "--help", "exit code: 0"}) {
        EXPECT_NE(usage.find(option), std::string::npos) << option;
    }
}

TEST(ExtractionProgress, PrintsOncePerTenth) {
    struct Case {
        std::vector<double> fractions;
        const char* printed;
    };
    // A line is printed when the tenth differs from the last one, starting at 0: 0.05 is silent,
    // 0.12 enters tenth 1 and prints 12%, 0.13 stays in it, 0.25 enters tenth 2. A step back from
    // 0.5 to 0.2 is a change too.
    const Case cases[] = {
        {{0.05, 0.12, 0.13, 0.25}, "12%\n25%\n"},
        {{0.0, 0.099, 0.1, 1.0}, "10%\n100%\n"},
        {{0.5, 0.2}, "50%\n20%\n"},
    };
    for (const Case& c : cases) {
        // Each case needs its own callback, because it remembers the last tenth. With tenth 2 kept
        // from the first case, the 0.0 that opens the second would print.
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
        // mkdtemp writes the chosen name over the X's, so the pattern must be a writable array.
        char pattern[] = "/tmp/rt-game-env-XXXXXX";
        root_ = mkdtemp(pattern);
        game_ = root_ + "/game";
        std::filesystem::create_directories(game_ + "/romfs");
        std::filesystem::create_directories(game_ + "/exefs");
        // The temporary stream closes at the end of the statement, so the file is complete before
        // the test runs.
        std::ofstream(game_ + "/exefs/main.npdm") << "npdm";
        // Values from the caller's shell or from an earlier test would otherwise decide the
        // results; setenv changes last for the whole process.
        for (const char* name : {"RT_ROMFS", "RT_NPDM", "RT_PIPELINE_CACHE", "RT_SAVE_DIR", "RT_GAME_DIR",
                                 "RT_BUILD_DIR", "RT_HEADLESS", "RT_SETTINGS", "XDG_CONFIG_HOME"}) {
            unsetenv(name);
        }
        // The default cache and save folders are derived from HOME, so this keeps them inside the
        // temporary folder that TearDown removes.
        setenv("HOME", root_.c_str(), 1);
        setenv("RT_GAME_DIR", game_.c_str(), 1);
    }
    void TearDown() override { std::filesystem::remove_all(root_); }

    // A std::string must not be built from a null pointer; the marker also keeps an unset variable
    // apart from an empty one.
    static std::string Env(const char* name) {
        const char* value = std::getenv(name);
        return value != nullptr ? value : "(unset)";
    }

    std::string root_;
    std::string game_;
};

} // namespace

TEST_F(GameEnvTest, PointsAtTheGameFilesAndDefaultFolders) {
    // The files already exist on disk, yet they count as present only once GameEnv has set the
    // variables.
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
    // An empty value counts as not set and gets the default folder, whereas the save folder above
    // is kept as given.
    setenv("RT_PIPELINE_CACHE", "", 1);
    rt::GameEnv(false, false);
    EXPECT_EQ(Env("RT_ROMFS"), "(unset)");
    EXPECT_EQ(Env("RT_NPDM"), "(unset)");
    EXPECT_EQ(Env("RT_SAVE_DIR"), "/saves");
    EXPECT_EQ(Env("RT_PIPELINE_CACHE"), root_ + "/.config/quellbarrow-dudori/cache");
    EXPECT_FALSE(rt::GameFilesPresent());
}

TEST_F(GameEnvTest, MissingGameFilesAreNotPointedAt) {
    // RT_GAME_DIR still names the removed folder, so this shows that a path is set only when its
    // target exists.
    std::filesystem::remove_all(game_);
    rt::GameEnv(true, true);
    EXPECT_EQ(Env("RT_ROMFS"), "(unset)");
    EXPECT_EQ(Env("RT_NPDM"), "(unset)");
}
