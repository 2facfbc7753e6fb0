// The console-variable hook: the wanted list from the options, and the
// nnMain override setting variables through the fake engine's console
// manager (r.BloomQuality, an integer from 0 to 4; r.Text, not an integer).
#include <cstdio>
#include <cstdlib>
#include <gtest/gtest.h>
#include <string>

#include "hle/hle.h"
#include "hle/hooks.h"
#include "hook_game.h"
#include "ui/game_hooks.h"
#include "ui/ui.h"

namespace {

using rt::cvars::Wanted;
using ui_test::Guest;

// The variables cleared before each set of options. One that a test sets but this list lacks would
// leak into the next case.
constexpr const char* kEffectOptions[] = {"RT_BLOOM",   "RT_FILM_GRAIN", "RT_VIGNETTE", "RT_AUTO_EXPOSURE",
                                          "RT_CHROMATIC_ABERRATION", "RT_LENS_FLARE", "RT_AA", "RT_ANISOTROPY",
                                          "RT_CVARS"};

void ClearOptions() {
    // Names a settings file that no test here creates, so the options come from the environment
    // alone.
    setenv("RT_SETTINGS", (::testing::TempDir() + "ui_cvars_no_settings.ini").c_str(), 1);
    for (const char* name : kEffectOptions) unsetenv(name);
}

// Holds plain pointers, so the texts must outlive the call that uses them. Literals do, and a
// temporary string's c_str() does until the end of the full expression.
struct Env {
    const char* name;
    const char* value;
};

// Clears first, so the result depends on the given options alone. They stay set after the return,
// which RunMain relies on when it installs the hook.
Wanted WantedWith(std::initializer_list<Env> options) {
    ClearOptions();
    for (const Env& option : options) setenv(option.name, option.value, 1);
    return rt::cvars::WantedByOptions();
}

TEST(Cvars, TheOptionsAskForTheirConsoleVariables) {
    struct Case {
        // Case must stay an aggregate: brace initialization then keeps the list's array alive as
        // long as the case. With a constructor taking the list, the array would be gone before the
        // loop reads it.
        std::initializer_list<Env> options;
        Wanted wanted;
    };
    // Film grain and vignette share r.Tonemapper.Quality: vignette off gives 1 with or without
    // grain, grain off alone gives 3. RT_AA tells "none", which asks for 0, from "off", which asks
    // for nothing. RT_CVARS wins over an effect option for the same variable. In its last case
    // spaces go even inside a value ("x y" becomes "xy"), the later a replaces the earlier one, an
    // empty value is kept and an item without a name is dropped.
    const Case cases[] = {
        {{}, {}},
        {{{"RT_BLOOM", "veryhigh"}, {"RT_AA", "fxaa"}, {"RT_ANISOTROPY", "1"}, {"RT_FILM_GRAIN", "on"}}, {}},
        {{{"RT_FILM_GRAIN", "off"}, {"RT_VIGNETTE", "off"}},
         {{"r.Tonemapper.GrainQuantization", "0"}, {"r.Tonemapper.Quality", "1"}}},
        {{{"RT_FILM_GRAIN", "off"}}, {{"r.Tonemapper.GrainQuantization", "0"}, {"r.Tonemapper.Quality", "3"}}},
        {{{"RT_VIGNETTE", "off"}}, {{"r.Tonemapper.Quality", "1"}}},
        {{{"RT_BLOOM", "medium"}, {"RT_AUTO_EXPOSURE", "off"}, {"RT_CHROMATIC_ABERRATION", "off"},
          {"RT_LENS_FLARE", "off"}, {"RT_AA", "smaa"}, {"RT_ANISOTROPY", "16"}},
         {{"r.BloomQuality", "3"}, {"r.EyeAdaptationQuality", "0"}, {"r.SceneColorFringeQuality", "0"},
          {"r.LensFlareQuality", "0"}, {"r.PostProcessAAQuality", "0"}, {"r.MaxAnisotropy", "16"}}},
        {{{"RT_AA", "none"}}, {{"r.PostProcessAAQuality", "0"}}},
        {{{"RT_AA", "off"}}, {}},
        {{{"RT_BLOOM", "off"}, {"RT_CVARS", "r.BloomQuality = 2;;foo"}}, {{"r.BloomQuality", "2"}}},
        {{{"RT_CVARS", " a = 1 ; b=;=c;a=x y"}}, {{"a", "xy"}, {"b", ""}}},
    };
    for (const Case& c : cases) {
        std::string options;
        for (const Env& option : c.options) options += std::string(option.name) + "=" + option.value + " ";
        ::testing::internal::CaptureStderr();
        // The messages about ignored items are captured and discarded here; the run after the loop
        // checks their text.
        EXPECT_EQ(WantedWith(c.options), c.wanted) << options;
        ::testing::internal::GetCapturedStderr();
    }
    ::testing::internal::CaptureStderr();
    // The empty item between the two semicolons is skipped silently; only "foo", which has no
    // equals sign, and "=c", which has no name, are reported.
    WantedWith({{"RT_BLOOM", "off"}, {"RT_CVARS", "r.BloomQuality = 2;;foo;=c"}});
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "[rt] cvars: RT_CVARS item \"foo\" is not name=value: ignored\n"
              "[rt] cvars: RT_CVARS item \"=c\" is not name=value: ignored\n");
    ClearOptions();
}

// The manager word names a pointer that is 0 until the set-up runs (or, with
// no_manager, names nothing at all); the variables' tables point at the fake
// engine's functions.
void PrepareEngine(bool no_manager) {
    Guest<uint64_t>(FE_MANAGER_WORD) = no_manager ? 0 : FE_MANAGER_POINTER;
    // Zero means no manager exists yet. A test that wants one present must write the pointer after
    // this function, not before.
    Guest<uint64_t>(FE_MANAGER_POINTER) = 0;
    // The manager's first word points at its function table, placed 0x100 bytes further on.
    // Entries are 8 bytes, so offset 176 is entry 22.
    Guest<uint64_t>(FE_MANAGER) = FE_MANAGER + 0x100;
    Guest<uint64_t>(FE_MANAGER + 0x100 + 176) = FE_FIND_VARIABLE;
    // Both variables share one table. They start at -1, outside the 0 to 4 range, so a value that
    // was really set can be told from the initial one.
    for (const uint64_t variable : {FE_INT_VARIABLE, FE_TEXT_VARIABLE}) {
        Guest<uint64_t>(variable) = FE_VARIABLE_TABLE;
        Guest<int32_t>(variable + FE_VARIABLE_VALUE) = -1;
    }
    Guest<uint64_t>(FE_VARIABLE_TABLE + 136) = FE_SET_VARIABLE;
    Guest<uint64_t>(FE_VARIABLE_TABLE + 64) = FE_IS_INTEGER;
    Guest<uint64_t>(FE_VARIABLE_TABLE + 96) = FE_STORAGE;
}

class CvarsGame : public ui_test::HookGame {
protected:
    // Installs with the options, enters nnMain as the game's main thread
    // would; the log of both, and the game's main result in x0.
    static std::string RunMain(std::initializer_list<Env> options, uint64_t* result = nullptr) {
        // Called only to set the environment, and outside the capture: the message about an
        // ignored item then appears once in the returned log, from Install.
        WantedWith(options);
        return ui_test::LoggedBy([&] {
            rt::cvars::Install();
            // When nothing was installed there is no override to enter, and *result keeps the
            // caller's value.
            if (!rt::hle::IsOverridden(FE_NN_MAIN)) return;
            GuestContext c = Context();
            // x30 is the AArch64 link register, the address the game's main returns to; x0 holds
            // its return value afterwards.
            c.x[30] = 0x8000000;
            rt_host_jump(&c, FE_NN_MAIN);
            if (result != nullptr) *result = c.x[0];
        });
    }
};

// Lower-case and zero-padded, to compare equal with the output of Python's hex(); digits has room
// for two characters and the terminator.
std::string Hex(const uint8_t* bytes, size_t size) {
    std::string text;
    char digits[3];
    for (size_t i = 0; i < size; ++i) {
        std::snprintf(digits, sizeof digits, "%02x", bytes[i]);
        text += digits;
    }
    return text;
}

// An independent encoder for the expected guest text: "r" gives "7200" and then "0000" for the
// terminator. The text enters the command unescaped, so it must be free of quotes and shell
// characters, and the line buffer limits it to 62 characters.
std::string PythonUtf16(const char* text) {
    const std::string command = std::string("python3 -c \"print('") + text + "'.encode('utf-16-le').hex()+'0000')\"";
    FILE* pipe = popen(command.c_str(), "r");
    char line[256] = {};
    // A failed run gives an empty string, which makes the comparison fail rather than pass.
    if (pipe == nullptr || std::fgets(line, sizeof line, pipe) == nullptr) line[0] = 0;
    if (pipe != nullptr) pclose(pipe);
    std::string hex = line;
    while (!hex.empty() && hex.back() == '\n') hex.pop_back();
    return hex;
}

// RT_CVARS replaces the bloom option's value, so just 2 is set. The name's 14 characters and
// terminator take 15 * 2 = 30 bytes at the start of the scratch area; the value text lies 0x400
// bytes in, where "2" reads 32 00 and its terminator 00 00.
TEST_F(CvarsGame, BloomOffWithRtCvarsSetsTheBloomQualityOnceBeforeTheGame) {
    EXPECT_IN_CHILD({
        PrepareEngine(false);
        uint64_t result = 0;
        const std::string log = RunMain({{"RT_BLOOM", "off"}, {"RT_CVARS", "r.BloomQuality = 2;;foo"}}, &result);
        EXPECT_EQ(log, "[rt] cvars: RT_CVARS item \"foo\" is not name=value: ignored\n"
                       "[rt] hle: no slots.txt: PLT calls to nnMain whose slot is bound may bypass the override\n"
                       "[rt] cvars: set before the game started: r.BloomQuality=2\n");
        EXPECT_EQ(result, 42u);
        EXPECT_EQ(Record(FE_MAIN_CALLS), 1u);
        EXPECT_EQ(Record(FE_SETUP_CALLS), 1u); // the manager did not exist yet
        EXPECT_EQ(Guest<int32_t>(FE_INT_VARIABLE + FE_VARIABLE_VALUE), 2);
        EXPECT_EQ(Guest<uint64_t>(FE_INT_VARIABLE + FE_VARIABLE_SET_BY), 0x09000000u);
        EXPECT_EQ(Hex(&Guest<uint8_t>(0xF1180000), 30), PythonUtf16("r.BloomQuality"));
        EXPECT_EQ(Hex(&Guest<uint8_t>(0xF1180400), 4), "32000000");
    });
}

// The fake engine keeps 4 when asked for 7, and the summary shows the value kept, not the one
// asked for. The text variable is set but shown as "?", while the missing one is left out of the
// summary. The set-up must not run, since the manager exists.
TEST_F(CvarsGame, UnknownAndNonIntegerVariablesAndValuesTheGameKeeps) {
    EXPECT_IN_CHILD({
        PrepareEngine(false);
        Guest<uint64_t>(FE_MANAGER_POINTER) = FE_MANAGER; // exists already
        const std::string log = RunMain({{"RT_CVARS", "r.BloomQuality=7;r.Missing=1;r.Text=abc"}});
        EXPECT_EQ(log, "[rt] hle: no slots.txt: PLT calls to nnMain whose slot is bound may bypass the override\n"
                       "[rt] cvars: r.BloomQuality=7 asked, the game kept 4\n"
                       "[rt] cvars: r.Missing not found: not set\n"
                       "[rt] cvars: set before the game started: r.BloomQuality=4 r.Text=?\n");
        EXPECT_EQ(Record(FE_SETUP_CALLS), 0u);
    });
}

TEST_F(CvarsGame, WithoutAManagerEveryVariableIsNotFoundAndTheGameStarts) {
    EXPECT_IN_CHILD({
        PrepareEngine(true);
        uint64_t result = 0;
        const std::string log = RunMain({{"RT_LENS_FLARE", "off"}}, &result);
        EXPECT_NE(log.find("[rt] cvars: r.LensFlareQuality not found: not set\n"
                           "[rt] cvars: set before the game started:\n"), std::string::npos) << log;
        EXPECT_EQ(Record(FE_SETUP_CALLS), 1u);
        EXPECT_EQ(result, 42u);
    });
}

// The area holds 262144 two-byte characters. The value text starts 512 characters in, leaving
// 262144 - 512 = 261632, so a value of that length misses by its terminator. The last two checks
// show that the rejected texts did not overwrite the end of the first name.
TEST_F(CvarsGame, TextsMustEndInsideTheScratchArea) {
    // 262143 characters and the terminator end exactly at the area's end.
    EXPECT_IN_CHILD({
        PrepareEngine(false);
        const std::string fits(262143, 'a');
        const std::string too_long(262144, 'b');
        const std::string log = RunMain({{"RT_CVARS", (fits + "=1;" + too_long + "=1;r.BloomQuality=" +
                                                       std::string(261632, '1')).c_str()}});
        EXPECT_NE(log.find("[rt] cvars: " + fits.substr(0, 100)), std::string::npos);
        EXPECT_NE(log.find("[rt] cvars: " + std::string(64, 'b') +
                           " is too long for the host scratch area (262144 + 1 characters): not set\n"),
                  std::string::npos);
        EXPECT_NE(log.find("[rt] cvars: r.BloomQuality is too long for the host scratch area (14 + 261632 "
                           "characters): not set\n"), std::string::npos);
        EXPECT_EQ(Guest<uint16_t>(0xF1180000 + 2 * 262143), 0u);
        EXPECT_EQ(Guest<uint16_t>(0xF1180000 + 2 * 262142), 'a');
    });
}

// The run without options comes first because both runs share a child, and the final check needs
// nnMain still without an override. The second run asks for bloom, so the code check is reached,
// and one flipped bit turns the hook off.
TEST_F(CvarsGame, DefaultOptionsOverrideNothingAndADifferingRowLogsItsLine) {
    EXPECT_IN_CHILD({
        EXPECT_EQ(RunMain({}), "");
        EXPECT_FALSE(rt::hle::IsOverridden(FE_NN_MAIN));
        std::vector<rt::code_check::Row> table = ui_test::PassingTable();
        for (rt::code_check::Row& row : table) row.code[0] ^= row.address == 0x9A99774 ? 1 : 0;
        rt::code_check::UseTable(table);
        EXPECT_EQ(RunMain({{"RT_BLOOM", "low"}}),
                  "[rt] cvars: off (the game's code at 0x9a99774 is not 1.0.1's): the effect options do nothing\n");
        EXPECT_FALSE(rt::hle::IsOverridden(FE_NN_MAIN));
    });
}

} // namespace
