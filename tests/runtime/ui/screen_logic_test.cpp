// The start screen's decisions that need no window: when it is shown, the
// option rows, the time texts, the picture fits, the mods rows, the mods
// folder's address and the picture loader (against ImageMagick's decoding).
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <unistd.h>
#include <vector>

#include "options.h"
#include "ui/screen_logic.h"

namespace {

namespace fs = std::filesystem;
using Names = std::vector<std::string>;

// Calls the start screen's helpers with fixed inputs and compares what they return, so no window
// or renderer is needed. Most tests loop over a table of cases and print the failing input. The
// option rows come from the real option table, looked up by name, or from options made up on the
// spot. The mods tests pass the rows built by ModRows on to ToggledSelection, so one listing
// answers for the notes, the ticks and the text to be stored. The launcher test changes
// environment variables, and the picture test uses files and child processes.
const rt::options::Option& OptionNamed(const std::string& name) {
    for (const auto& option : rt::options::All()) {
        if (option.name == name) {
            return option;
        }
    }
    // There is no row to return a reference to, so a renamed or removed option fails the test that
    // asks for it with the name in the message.
    throw std::runtime_error("no option " + name);
}

// Each row gives the whole input, both variables included, so the rows do not depend on their
// order. "--play" must be a whole argument after the program name, at any position. For
// RT_NO_LAUNCHER, "0" and empty text count as unset, but "00" turns the screen off; an empty
// RT_INPUT also counts as unset.
TEST(StartScreen, WantedUnlessPlayOrLauncherOffOrScriptedInput) {
    struct Case {
        Names args;
        const char* no_launcher; // null: unset
        const char* input;
        bool window, nvn, wanted;
    };
    const Case cases[] = {
        {{"ovit"}, nullptr, nullptr, true, true, true},
        {{"ovit", "--play"}, nullptr, nullptr, true, true, false},
        {{"ovit", "game.nso", "--play"}, nullptr, nullptr, true, true, false},
        {{"ovit", "--playx"}, nullptr, nullptr, true, true, true},
        {{"--play"}, nullptr, nullptr, true, true, true}, // the program's own name does not count
        {{"ovit"}, "1", nullptr, true, true, false},
        {{"ovit"}, "0", nullptr, true, true, true},
        {{"ovit"}, "", nullptr, true, true, true},
        {{"ovit"}, "00", nullptr, true, true, false},
        {{"ovit"}, nullptr, "script.txt", true, true, false},
        {{"ovit"}, nullptr, "", true, true, true},
        {{"ovit"}, nullptr, nullptr, false, true, false},
        {{"ovit"}, nullptr, nullptr, true, false, false},
    };
    for (const Case& c : cases) {
        // The pointers refer to the strings inside c.args, which outlive the call. No null pointer
        // closes the array, so the callee has to go by the count it is given.
        std::vector<char*> argv;
        for (const std::string& arg : c.args) {
            argv.push_back(const_cast<char*>(arg.c_str()));
        }
        // Null and empty text are different cases: null removes the variable, while "" sets it to
        // an empty value. The last argument makes setenv replace what the previous row left.
        c.no_launcher ? setenv("RT_NO_LAUNCHER", c.no_launcher, 1) : unsetenv("RT_NO_LAUNCHER");
        c.input ? setenv("RT_INPUT", c.input, 1) : unsetenv("RT_INPUT");
        EXPECT_EQ(rt::ui::WantedWith(static_cast<int>(argv.size()), argv.data(), c.window, c.nvn), c.wanted)
            << c.args.back() << " RT_NO_LAUNCHER=" << (c.no_launcher ? c.no_launcher : "(unset)")
            << " RT_INPUT=" << (c.input ? c.input : "(unset)") << " window " << c.window << " nvn " << c.nvn;
    }
    // The environment belongs to the whole process, so the last row's values would otherwise reach
    // tests that run later in it.
    unsetenv("RT_NO_LAUNCHER");
    unsetenv("RT_INPUT");
}

// Empty pieces go wherever they stand: in front, between two separators or at the end. Labels need
// another rule, since "A|B|" has to keep its empty third label to stay in step with three values.
TEST(SettingsRows, SplitDropsEmptyPieces) {
    EXPECT_EQ(rt::ui::Split("a||b|", '|'), (Names{"a", "b"}));
    EXPECT_EQ(rt::ui::Split("", '|'), Names{});
    EXPECT_EQ(rt::ui::Split("|x", '|'), Names{"x"});
}

// Preview looks a stored text up by value and gives the label; a text without one comes back
// unchanged, even when it is no value of the option. Offered leaves out accepted values that have
// no label, which is why "4k" previews but is missing from the list.
TEST(SettingsRows, ChoiceLabelsPreviewAndOfferedEntries) {
    const rt::ui::Choice res = rt::ui::ChoiceOf(OptionNamed("RT_RES"));
    EXPECT_EQ(rt::ui::Preview(res, "720p"), "720p"); // the default's label
    EXPECT_EQ(rt::ui::Preview(res, "4k"), "4k");     // accepted, no label
    EXPECT_EQ(rt::ui::Preview(res, "2160p"), "2160p (4K)");
    EXPECT_EQ(rt::ui::Preview(res, "auto"), "Auto");
    EXPECT_EQ(rt::ui::Preview(res, "bogus"), "bogus");
    const auto offered = rt::ui::Offered(res);
    Names labels;
    for (const auto& [value, label] : offered) {
        labels.push_back(label);
        // Label and value differ for this entry, so this shows that choosing it stores the plain
        // value and not the text on screen.
        if (label == "2160p (4K)") {
            EXPECT_EQ(value, "2160p");
        }
    }
    EXPECT_EQ(labels, (Names{"Auto", "360p", "540p", "720p", "1080p", "1440p", "2160p (4K)"}));

    const rt::ui::Choice aa = rt::ui::ChoiceOf(OptionNamed("RT_AA"));
    EXPECT_EQ(rt::ui::Preview(aa, "none"), "Off");
    // "Off" is the label of the value "none". The lookup does not go by label, so "off" is
    // returned as typed, in its own case.
    EXPECT_EQ(rt::ui::Preview(aa, "off"), "off");
    EXPECT_EQ(rt::ui::Offered(aa).size(), 3u);

    // A|B keeps two labels, A|B| three (the last empty); no labels text: the values.
    rt::options::Option two{"X", "x", "a|b", "A|B", "a"}, three{"X", "x", "a|b|c", "A|B|", "a"}, bare{"X", "x", "a|b", "", "a"};
    EXPECT_EQ(rt::ui::ChoiceOf(two).labels, (Names{"A", "B"}));
    EXPECT_EQ(rt::ui::ChoiceOf(three).labels, (Names{"A", "B", ""}));
    EXPECT_EQ(rt::ui::ChoiceOf(bare).labels, (Names{"a", "b"}));
}

// Widths run from 320 to 16384 and heights from 180 to 16384, both ends included; the rows with
// 319, 179 and 16385 sit just outside. An accepted size is stored in plain form, so "+01920x1080"
// becomes "1920x1080". Numbers too long for an int, or even for 64 bits, must be refused and not
// wrap round into the range.
TEST(SettingsRows, SizeTextsAreReadWithRangeChecks) {
    struct Case {
        const char* text;
        const char* stored; // null: refused
    };
    const Case cases[] = {
        {"1920x1080", "1920x1080"},
        {"+01920x1080", "1920x1080"},
        {"320x180", "320x180"},
        {"16384x16384", "16384x16384"},
        {" 1280x 720", "1280x720"}, // blanks before a number, as "%d" reads them
        {"1920x1080p", nullptr},
        {"1920 x 1080", nullptr},
        {"1920x1080 ", nullptr},
        {"319x720", nullptr},
        {"1280x179", nullptr},
        {"16385x720", nullptr},
        {"1280x16385", nullptr},
        {"99999999999x720", nullptr},
        {"720x99999999999999999999999", nullptr},
        {"-1280x720", nullptr},
        {"1280x", nullptr},
        {"x720", nullptr},
        {"1280X720", nullptr},
        {"+x720", nullptr},
    };
    for (const Case& c : cases) {
        const auto size = rt::ui::NormalSize(c.text);
        // The assertion leaves the test before an empty optional would be dereferenced on the next
        // line.
        if (c.stored) {
            ASSERT_TRUE(size.has_value()) << c.text;
            EXPECT_EQ(*size, c.stored) << c.text;
        } else {
            EXPECT_FALSE(size.has_value()) << c.text << " gave " << size.value_or("");
        }
    }
    EXPECT_EQ(rt::ui::SizeError("1920 x 1080"), "\"1920 x 1080\" is not a size like 1920x1080: not saved");
}

// The value is rounded before it is split into minutes and seconds: 59.5 becomes 60 and prints as
// "1:00", where rounding the seconds alone would give "0:60". Minutes keep counting past 59, so
// 3600 gives "60:00". Negative and NaN input gives "0:00"; converting NaN to an integer is
// undefined, so it has to be caught first.
TEST(BuildPage, TimesRoundToWholeSecondsWithoutWrappingHours) {
    const std::pair<double, const char*> cases[] = {
        {59.5, "1:00"}, {3599.4, "59:59"}, {3600, "60:00"}, {64.6, "1:05"}, {0, "0:00"},
        {0.49, "0:00"}, {42, "0:42"}, {-3, "0:00"}, {std::nan(""), "0:00"},
    };
    for (const auto& [seconds, text] : cases) {
        EXPECT_EQ(rt::ui::MinSec(seconds), text) << seconds;
    }
}

TEST(Background, TextureRangesCoverTheViewportCroppingBothSides) {
    // Scaled to the viewport's width, the square is 1280 high and 720 of that shows: 720 / 1280 =
    // 0.5625. The remaining 0.4375 is cut equally from top and bottom, which gives 0.21875 and
    // 0.78125.
    const rt::ui::TexRange square = rt::ui::CoverRange(1280, 720, 1000, 1000);
    EXPECT_FLOAT_EQ(square.u0, 0.0f);
    EXPECT_FLOAT_EQ(square.u1, 1.0f);
    EXPECT_FLOAT_EQ(square.v0, 0.21875f);
    EXPECT_FLOAT_EQ(square.v1, 0.78125f);
    // Here the height decides: at 720 high the picture is 2880 wide, of which 1280 / 2880 = 0.4444
    // shows, leaving 0.2778 to cut on each side.
    const rt::ui::TexRange wide = rt::ui::CoverRange(1280, 720, 4000, 1000);
    EXPECT_NEAR(wide.u0, 0.2778f, 1e-4);
    EXPECT_NEAR(wide.u1, 0.7222f, 1e-4);
    EXPECT_FLOAT_EQ(wide.v0, 0.0f);
    EXPECT_FLOAT_EQ(wide.v1, 1.0f);
    // Both sizes are 16:9, so nothing is cut; the tolerance allows for rounding in the ratio.
    const rt::ui::TexRange same = rt::ui::CoverRange(1280, 720, 1920, 1080);
    EXPECT_NEAR(same.u0, 0.0f, 1e-6);
    EXPECT_NEAR(same.u1, 1.0f, 1e-6);
}

// The crop is in whole picture pixels, rounded down. For 2000x1000 under a 1280x720 window the
// width is 1000 * 1280 / 720 = 1777 and x is (2000 - 1777) / 2 = 111. A 1x1 picture under 320x180
// would get a height of 0, so a side is kept at 1 or more.
TEST(SeedScreen, BackgroundCropKeepsTheWindowsProportions) {
    struct Case {
        int W, H, w, h;
        rt::ui::Rect crop;
    };
    const Case cases[] = {
        {1280, 720, 2000, 1000, {111, 0, 1777, 1000}},
        {1280, 720, 1000, 1000, {0, 219, 1000, 562}},
        {1280, 720, 1920, 1080, {0, 0, 1920, 1080}},
        {320, 180, 1, 1, {0, 0, 1, 1}},
        {16384, 180, 100000, 100000, {0, 49451, 100000, 1098}},
    };
    for (const Case& c : cases) {
        const rt::ui::Rect r = rt::ui::SeedCrop(c.W, c.H, c.w, c.h);
        EXPECT_EQ(std::tie(r.x, r.y, r.w, r.h), std::tie(c.crop.x, c.crop.y, c.crop.w, c.crop.h))
            << c.W << "x" << c.H << " over " << c.w << "x" << c.h << ": " << r.x << "," << r.y << "," << r.w << ","
            << r.h;
    }
}

// a: game files; b: code patch, in the folder only; c: plain; built: built in
// with game files; e: built in, no files.
rt::ui::ModFacts Facts() {
    // The first function answers whether a mod has a code patch, the second whether it has game
    // files. Neither names e, whose "code patch" note therefore comes from its place in the
    // built-in list.
    return {[](const std::string& n) { return n == "b" || n == "built"; },
            [](const std::string& n) { return n == "a" || n == "built"; }};
}

// The rows are the union of both lists, with "built" appearing once and the frame-rate mod left
// out although both lists have it. Names sort by byte value: "Z" (0x5A) comes before "a" (0x61),
// and the UTF-8 name starting with 0xC3 comes last.
TEST(ModsPage, RowsListEachModOnceInByteOrderWithItsNote) {
    const Names built = {"e", "built", "[60FPS v1.0.1]"};
    const Names folders = {"a", "b", "built", "c", "[60FPS v1.0.1]", "\xc3\xa9t\xc3\xa9", "Z"};
    const auto rows = rt::ui::ModRows(built, folders, "b,c,e", true, Facts());
    Names names;
    for (const auto& row : rows) {
        names.push_back(row.name);
    }
    EXPECT_EQ(names, (Names{"Z", "a", "b", "built", "c", "e", "\xc3\xa9t\xc3\xa9"}));
    auto row = [&](const std::string& n) {
        for (const auto& r : rows) {
            if (r.name == n) {
                return r;
            }
        }
        // A missing name gives a blank row. Its empty note would match what is expected of c, so
        // it is the comparison of names above that shows each row is there.
        return rt::ui::ModRow{};
    };
    EXPECT_EQ(row("a").note, "game files");
    EXPECT_TRUE(row("a").can_toggle);
    EXPECT_FALSE(row("a").checked);
    EXPECT_EQ(row("b").note, "(code patch: build the game again to use it)");
    EXPECT_FALSE(row("b").can_toggle);
    // b is in the stored text, yet its box is shown unticked because the patch is not part of this
    // build.
    EXPECT_FALSE(row("b").checked);
    EXPECT_EQ(row("built").note, "code patch, game files");
    EXPECT_EQ(row("e").note, "code patch");
    EXPECT_TRUE(row("e").checked);
    EXPECT_EQ(row("c").note, "");
    EXPECT_TRUE(row("c").checked);
    // The code-patch mod stored in RT_MODS stays there when another box is toggled.
    EXPECT_EQ(rt::ui::ToggledSelection(rows, "a", true), "a,b,c,e");
    EXPECT_EQ(rt::ui::ToggledSelection(rows, "c", false), "b,e");

    // The fourth argument picks the note for a code patch that is not built in: true suggests
    // building again, false says that another build is needed.
    const auto plain = rt::ui::ModRows({}, {"b"}, "", false, Facts());
    EXPECT_EQ(plain.at(0).note, "(patches the game's code: needs a build with it built in)");
}

TEST(ModsPage, StoredAllNoneAndNothing) {
    const Names folders = {"a", "b", "c"};
    const rt::ui::ModFacts none{[](const std::string&) { return false; }, [](const std::string&) { return false; }};
    const auto all = rt::ui::ModRows({}, folders, "all", true, none);
    for (const auto& row : all) {
        EXPECT_TRUE(row.checked) << row.name;
    }
    // "all" is a word and not a list, so the first toggle has to write out the ticked names: a, b
    // and c without b gives "a,c".
    EXPECT_EQ(rt::ui::ToggledSelection(all, "b", false), "a,c");
    for (const char* stored : {"none", ""}) {
        const auto rows = rt::ui::ModRows({}, folders, stored, true, none);
        for (const auto& row : rows) {
            EXPECT_FALSE(row.checked) << row.name;
        }
        EXPECT_EQ(rt::ui::ToggledSelection(rows, "c", true), "c");
        EXPECT_EQ(rt::ui::ToggledSelection(rows, "c", false), ""); // stored empty: the default applies
    }
    // Names no longer listed are dropped on the next toggle; the frame-rate mod is never listed.
    const auto stale = rt::ui::ModRows({}, {"a", "[60FPS v1.0.1]"}, "gone,a", true, none);
    ASSERT_EQ(stale.size(), 1u);
    EXPECT_EQ(rt::ui::ToggledSelection(stale, "a", true), "a");
    EXPECT_TRUE(rt::ui::ModRows({}, {}, "", true, none).empty());
}

// Encoding works byte by byte with capital hex digits, so an accented letter of two UTF-8 bytes
// becomes two escapes. Slashes stay as separators. The percent sign itself becomes "%25", as it
// would otherwise be read as the start of an escape.
TEST(ModsPage, FolderAddressIsPercentEncodedAndAbsolute) {
    EXPECT_EQ(rt::ui::FolderUrl("/home/p/mods/m#x"), "file:///home/p/mods/m%23x");
    EXPECT_EQ(rt::ui::FolderUrl("/a b/%/?q"), "file:///a%20b/%25/%3Fq");
    EXPECT_EQ(rt::ui::FolderUrl("/d\xc3\xa9j\xc3\xa0"), "file:///d%C3%A9j%C3%A0");
    // A file address has to name a full path, so a relative one is resolved against the working
    // directory.
    EXPECT_EQ(rt::ui::FolderUrl("rel/m"), "file://" + (fs::current_path() / "rel/m").string());
}

// Returns what the command prints on standard output. A nonzero exit replaces the output with
// "(failed)", so a half-finished result cannot match an expectation; if the pipe cannot be opened
// the result is empty.
std::string RunText(const std::string& command) {
    std::string out;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) {
        return out;
    }
    char buffer[4096];
    for (size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) {
        // Appending by count keeps zero bytes, which raw pixel data may contain.
        out.append(buffer, n);
    }
    return pclose(pipe) == 0 ? out : std::string("(failed)");
}

TEST(Background, PictureBytesEqualImageMagicksDecoding) {
    if (RunText("command -v convert >/dev/null && echo yes") != "yes\n") {
        GTEST_SKIP() << "ImageMagick's convert is not installed";
    }
    const fs::path dir = fs::path(::testing::TempDir()) / ("ui_picture_" + std::to_string(getpid()));
    fs::create_directories(dir);
    // A 7 x 5 picture with every byte different, with alpha and without.
    std::string raw;
    // 37 is odd, so i * 37 + 11 takes 256 different values modulo 256 before repeating, and 140
    // are needed. Swapped channels, pixels or rows therefore change the result.
    for (int i = 0; i < 7 * 5 * 4; ++i) {
        raw += static_cast<char>((i * 37 + 11) & 0xFF);
    }
    // The temporary stream is destroyed at the end of the statement, which flushes and closes the
    // file before convert reads it.
    std::ofstream(dir / "raw.rgba", std::ios::binary) << raw;
    const std::string d = dir.string();
    ASSERT_EQ(RunText("convert -size 7x5 -depth 8 rgba:" + d + "/raw.rgba " + d + "/alpha.png && convert -size 7x5 "
                      "-depth 8 rgba:" + d + "/raw.rgba -alpha off " + d + "/plain.png && echo ok"),
              "ok\n");
    for (const char* name : {"alpha.png", "plain.png"}) {
        std::string error;
        const auto picture = rt::ui::LoadPicture(d + "/" + name, &error);
        ASSERT_TRUE(picture.has_value()) << name << ": " << error;
        EXPECT_EQ(picture->width, 7);
        EXPECT_EQ(picture->height, 5);
        // The expected bytes are decoded from the same PNG and not taken from the raw data, so the
        // picture without alpha is also compared as four channels per pixel.
        const std::string expected = RunText("convert " + d + "/" + name + " -depth 8 rgba:-");
        EXPECT_EQ(std::string(picture->rgba.begin(), picture->rgba.end()), expected) << name;
    }
    // The name ends in .png but the content is text, so the loader has to fail on the content and
    // say why.
    std::ofstream(dir / "not.png") << "not a picture";
    std::string error;
    EXPECT_FALSE(rt::ui::LoadPicture(d + "/not.png", &error).has_value());
    EXPECT_FALSE(error.empty());
    EXPECT_FALSE(rt::ui::LoadPicture(d + "/missing.png", &error).has_value());
    fs::remove_all(dir);
}

} // namespace
