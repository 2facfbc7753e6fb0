// Queries, derived values and mode switches on the registry, and the text
// of the settings dump.
#include <bit>
#include <cstdio>
#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "common/settings.h"
#include "common/settings_log.h"
#include "common/time_zone.h"

namespace Settings {
namespace {

// Each test starts and ends with every setting at its global default.
class Queries : public ::testing::Test {
protected:
    void SetUp() override {
        Reset();
    }
    void TearDown() override {
        Reset();
    }
    // Runs before and after each test because the registry and the state derived from it are
    // shared by the whole process. SetUp covers what earlier tests of other fixtures left,
    // TearDown covers the tests that follow.
    static void Reset() {
        RestoreGlobalState(false);
        for (const auto& [key, setting] : values.linkage.by_key) {
            setting->LoadString("");
        }
        // Loading the settings does not bring back the state worked out from them. The accuracy
        // snapshot, the scaling info and the program ID are therefore put back one by one; a new
        // value of this kind needs its own line here.
        values.current_gpu_accuracy = GpuAccuracy::High;
        TranslateResolutionInfo(ResolutionSetup::Res1X, values.resolution_info);
        SetCurrentProgramID(0);
    }
};

// Runs a shell command and returns its standard output. If the pipe can't be opened the result is
// empty, which callers have to check for.
std::string RunCommand(const std::string& command) {
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) {
        return {};
    }
    std::string output;
    char buffer[256];
    // A line longer than the buffer arrives in pieces, and appending joins them again.
    while (std::fgets(buffer, sizeof(buffer), pipe) != nullptr) {
        output += buffer;
    }
    pclose(pipe);
    return output;
}

// Comparing bit patterns demands the exact f32, with no tolerance. The zero padding keeps eight
// digits, as Python's hex() of four bytes does: 1.0f gives 3f800000.
std::string FloatBits(f32 value) {
    return fmt::format("{:08x}", std::bit_cast<u32>(value));
}

// Scale factors of every resolution setup, rounded to f32 by Python's
// struct module: "<up bits> <down bits>" a line, bits as big-endian hex.
std::vector<std::string> PythonFactors() {
    // The script is handed to the shell inside double quotes, so it uses single quotes for its own
    // strings. For row (3,2) it prints 3/4 and 4/3, that is 3f400000 3faaaaab.
    const std::string script =
        "import struct\n"
        "rows = [(1,2),(1,1),(3,2),(1,0),(5,2),(3,1),(2,0),(3,0),(4,0),(5,0),(6,0),(7,0),(8,0)]\n"
        "bits = lambda x: struct.pack('>f', x).hex()\n"
        "for up, shift in rows: print(bits(up / 2**shift), bits(2**shift / up))\n";
    std::istringstream lines{RunCommand("python3 -c \"" + script + "\"")};
    std::vector<std::string> factors;
    for (std::string line; std::getline(lines, line);) {
        factors.push_back(line);
    }
    return factors;
}

TEST_F(Queries, ResolutionScalingTable) {
    // What TranslateResolutionInfo must give for one setup. The scale is up_scale / 2^down_shift,
    // so 3 and 2 mean 0.75, and downscale holds where that is below 1.
    struct Row {
        u32 up_scale, down_shift;
        bool active, downscale;
    };
    // The position in the table is the value of ResolutionSetup, and the Python rows follow the
    // same order. A new setup has to go to the same place in both. Just the row for 1x is
    // inactive.
    const Row rows[] = {{1, 2, true, true},   {1, 1, true, true},   {3, 2, true, true},
                        {1, 0, false, false}, {5, 2, true, false},  {3, 1, true, false},
                        {2, 0, true, false},  {3, 0, true, false},  {4, 0, true, false},
                        {5, 0, true, false},  {6, 0, true, false},  {7, 0, true, false},
                        {8, 0, true, false}};
    const auto factors = PythonFactors();
    // Guards the indexing below. If Python could not be run there are no lines, and the test ends
    // here.
    ASSERT_EQ(factors.size(), std::size(rows));
    for (u32 setup = 0; setup < std::size(rows); ++setup) {
        SCOPED_TRACE(CanonicalizeEnum(static_cast<ResolutionSetup>(setup)));
        values.resolution_setup.SetValue(static_cast<ResolutionSetup>(setup));
        // The checks below read the derived info and not the setting, so it has to be worked out
        // again for each setup.
        UpdateRescalingInfo();
        const auto& info = values.resolution_info;
        EXPECT_EQ(info.up_scale, rows[setup].up_scale);
        EXPECT_EQ(info.down_shift, rows[setup].down_shift);
        EXPECT_EQ(FloatBits(info.up_factor) + " " + FloatBits(info.down_factor), factors[setup]);
        EXPECT_EQ(info.active, rows[setup].active);
        EXPECT_EQ(info.downscale, rows[setup].downscale);
    }
}

TEST_F(Queries, UnknownResolutionIsUnreachable) {
    ResolutionScalingInfo info;
    // 13 is one past the last setup. EXPECT_DEATH runs the call in a child process, so the test
    // program survives, and its empty pattern accepts whatever is printed.
    EXPECT_DEATH(TranslateResolutionInfo(static_cast<ResolutionSetup>(13), info), "");
}

TEST_F(Queries, Volume) {
    EXPECT_EQ(Volume(), 1.0f);
    // The setting is a percentage and Volume() a factor: 150 gives 1.5. These quotients are exact
    // in f32, so plain equality is enough.
    values.volume.SetValue(150);
    EXPECT_EQ(Volume(), 1.5f);
    values.volume.SetValue(255);
    EXPECT_EQ(Volume(), 2.0f) << "bounded at 200";
    // Mute wins over the volume but doesn't change it.
    values.audio_muted.SetValue(true);
    EXPECT_EQ(Volume(), 0.0f);
    values.audio_muted.SetValue(false);
    // The switch to the per-game value comes first, so that 50 is written there.
    values.volume.SetGlobal(false);
    values.volume.SetValue(50);
    EXPECT_EQ(Volume(), 0.5f) << "the per-game value is in force";
}

TEST_F(Queries, DebugKnobs) {
    values.debug_knobs.SetValue(0b10);
    EXPECT_TRUE(getDebugKnobAt(1));
    // Positions count modulo 16: 17 is 16 + 1, and 255 is 15 * 16 + 15, which reads the top bit
    // set by 0x8000 below.
    EXPECT_TRUE(getDebugKnobAt(17)) << "bit 17 wraps to bit 1";
    EXPECT_FALSE(getDebugKnobAt(0));
    values.debug_knobs.SetValue(0x8000);
    EXPECT_TRUE(getDebugKnobAt(15));
    EXPECT_TRUE(getDebugKnobAt(255));
}

TEST_F(Queries, SpeedModes) {
    // Off at the start, so that the limiter being on afterwards must come from SetSpeedMode.
    values.use_speed_limit.SetValue(false);
    SetSpeedMode(SpeedMode::Turbo);
    EXPECT_TRUE(values.use_speed_limit.GetValue()) << "turbo switches the limiter on";
    EXPECT_EQ(SpeedLimit(), 200);
    SetSpeedMode(SpeedMode::Slow);
    EXPECT_EQ(SpeedLimit(), 50);
    // Slow is in force and is also the last mode, so a number past the end leaves it there.
    SetSpeedMode(static_cast<SpeedMode>(9));
    EXPECT_EQ(values.current_speed_mode.GetValue(), SpeedMode::Slow);
    SetSpeedMode(SpeedMode::Standard);
    EXPECT_EQ(SpeedLimit(), 100);

    // Toggling standard mode flips the limiter and leaves the mode alone; two toggles restore the
    // first state.
    const bool limiter = values.use_speed_limit.GetValue();
    ToggleStandardMode();
    EXPECT_NE(values.use_speed_limit.GetValue(), limiter);
    ToggleStandardMode();
    EXPECT_EQ(values.use_speed_limit.GetValue(), limiter);
    EXPECT_EQ(values.current_speed_mode.GetValue(), SpeedMode::Standard);

    // Each toggle enters its own mode from any other and goes back to Standard when that mode is
    // already in force: Standard, Slow, Turbo, Standard.
    ToggleSlowMode();
    EXPECT_EQ(values.current_speed_mode.GetValue(), SpeedMode::Slow);
    ToggleTurboMode();
    EXPECT_EQ(values.current_speed_mode.GetValue(), SpeedMode::Turbo) << "from Slow to Turbo";
    ToggleTurboMode();
    EXPECT_EQ(values.current_speed_mode.GetValue(), SpeedMode::Standard);
    ToggleSlowMode();
    ToggleSlowMode();
    EXPECT_EQ(values.current_speed_mode.GetValue(), SpeedMode::Standard);

    // The limiter switched through its per-game value.
    values.use_speed_limit.SetGlobal(false);
    ToggleStandardMode();
    EXPECT_TRUE(values.use_speed_limit.GetValue());
    // Passing true asks for the global value, which must still be on after the switch of the
    // per-game one.
    EXPECT_TRUE(values.use_speed_limit.GetValue(true));

    // Assignment is used because it stores a number without a mode, where SetValue would limit it.
    values.current_speed_mode = static_cast<SpeedMode>(7);
    EXPECT_EQ(SpeedLimit(), 100) << "an unknown mode fails its check and answers 100";
}

TEST_F(Queries, GpuAccuracySnapshot) {
    EXPECT_TRUE(IsGPULevelHigh());
    values.gpu_accuracy.SetValue(GpuAccuracy::Low);
    // IsGPULevelHigh() answers from a snapshot, so a changed setting has no effect until
    // UpdateGPUAccuracy() copies it.
    EXPECT_TRUE(IsGPULevelHigh()) << "no change before the update";
    UpdateGPUAccuracy();
    EXPECT_FALSE(IsGPULevelHigh());
}

TEST_F(Queries, AccuracyAndFenceQueries) {
    struct Dma {
        DmaAccuracy value;
        bool is_default, is_safe;
    };
    for (const auto& c : {Dma{DmaAccuracy::Default, true, false},
                          Dma{DmaAccuracy::Unsafe, false, false},
                          Dma{DmaAccuracy::Safe, false, true}}) {
        values.dma_accuracy.SetValue(c.value);
        EXPECT_EQ(IsDMALevelDefault(), c.is_default);
        EXPECT_EQ(IsDMALevelSafe(), c.is_safe);
    }
    for (u32 fence = 0; fence <= 4; ++fence) {
        values.gpu_fence_behavior.SetValue(static_cast<GpuFenceBehavior>(fence));
        const std::vector<bool> answers{IsGPUFenceBehaviorDefault(), IsGPUFenceBehaviorBalanced(),
                                        IsGPUFenceBehaviorAccurate(), IsGPUFenceBehaviorStrict()};
        // Five behaviours have only four queries: for 1 all of them answer false. Comparing whole
        // vectors shows the four answers together when one is wrong.
        const std::vector<bool> expected{fence == 0, fence == 2, fence == 3, fence == 4};
        EXPECT_EQ(answers, expected) << fence;
    }
    for (u32 backend = 0; backend <= 4; ++backend) {
        values.backend.SetValue(static_cast<RendererBackend>(backend));
        // Backends 1 and 2 are the ones that are not OpenGL; 1 is Vulkan.
        EXPECT_EQ(IsOpenGL(), backend == 0 || backend == 3 || backend == 4) << backend;
    }
    EXPECT_TRUE(IsDockedMode());
    values.use_docked_mode.SetValue(ConsoleMode::Handheld);
    EXPECT_FALSE(IsDockedMode());
    // Assigned, since SetValue would limit 5 to Docked. The query thus has to compare with Docked
    // and not just test for nonzero.
    values.use_docked_mode = static_cast<ConsoleMode>(5);
    EXPECT_FALSE(IsDockedMode()) << "5 is not Docked";
}

TEST_F(Queries, FastmemAndNativeCode) {
    struct Case {
        CpuAccuracy accuracy;
        bool fastmem, host_mmu, enabled;
    };
    // Debugging follows the fastmem switch alone and Unsafe the host MMU switch alone, which is
    // why each has one row with only the other switch on. The remaining accuracies ignore both
    // switches and answer true.
    const Case cases[] = {
        {CpuAccuracy::Auto, false, false, true},       {CpuAccuracy::Accurate, false, false, true},
        {CpuAccuracy::Debugging, true, false, true},   {CpuAccuracy::Debugging, false, true, false},
        {CpuAccuracy::Unsafe, false, true, true},      {CpuAccuracy::Unsafe, true, false, false},
        {CpuAccuracy::Paranoid, false, false, true},
    };
    for (const auto& c : cases) {
        values.cpu_accuracy.SetValue(c.accuracy);
        values.cpuopt_fastmem.SetValue(c.fastmem);
        values.cpuopt_unsafe_host_mmu.SetValue(c.host_mmu);
        EXPECT_EQ(IsFastmemEnabled(), c.enabled) << CanonicalizeEnum(c.accuracy);
    }
    values.cpu_accuracy.SetValue(CpuAccuracy::Auto);
    values.cpu_backend.SetValue(CpuBackend::Nce);
    // Native code needs three things at once: the request, the Nce backend and fast memory. Each
    // case below takes away one of them while the other two hold.
    SetNceEnabled(true);
    EXPECT_TRUE(IsNceEnabled());
    SetNceEnabled(false);
    EXPECT_FALSE(IsNceEnabled());
    values.cpu_accuracy.SetValue(CpuAccuracy::Unsafe);
    values.cpuopt_unsafe_host_mmu.SetValue(false);
    // The request is made again after each change of settings, so the answer belongs to the
    // settings now in force.
    SetNceEnabled(true);
    EXPECT_FALSE(IsNceEnabled()) << "native code needs fast memory";
    values.cpu_backend.SetValue(CpuBackend::Jit);
    values.cpu_accuracy.SetValue(CpuAccuracy::Auto);
    SetNceEnabled(true);
    EXPECT_FALSE(IsNceEnabled());
}

TEST_F(Queries, ProgramIdAndTimeZones) {
    EXPECT_EQ(GetCurrentProgramID(), 0u);
    SetCurrentProgramID(0x0100000000010000);
    EXPECT_EQ(GetCurrentProgramID(), 0x0100000000010000u);
    EXPECT_EQ(GetTimeZoneString(TimeZone::Default), "GMT");
    // The zone string differs from the name of the enumerator, which is GbEire, so the one can't
    // stand in for the other.
    EXPECT_EQ(GetTimeZoneString(TimeZone::GbEire), "GB-Eire");
    EXPECT_EQ(GetTimeZoneString(TimeZone::Zulu), "Zulu");
    EXPECT_EQ(GetTimeZoneString(TimeZone::Auto), Common::TimeZone::FindSystemTimeZone());
    // Values run from 0 to 45. A number past them gives an empty string, which callers must be
    // ready for.
    EXPECT_EQ(GetTimeZoneString(static_cast<TimeZone>(46)), "") << "past the table";
}

// Splits the dump into lines. A line break at the very end adds no empty entry, so the size is the
// number of settings dumped.
std::vector<std::string> DumpLines() {
    std::istringstream text{detail::SettingsDumpText()};
    std::vector<std::string> lines;
    for (std::string line; std::getline(text, line);) {
        lines.push_back(line);
    }
    return lines;
}

TEST_F(Queries, SettingsDumpAtDefaults) {
    const auto lines = DumpLines();
    // Adding or removing a dumped setting changes this number, here and in the next test. It is an
    // ASSERT because the lines are indexed below.
    ASSERT_EQ(lines.size(), 212u) << "every setting but the web service token";
    for (const auto& line : lines) {
        // "MC Group.key: value", M and C each either set or '-'.
        const auto dot = line.find('.');
        // The search is for a colon with a space after it, so the colon in "*:Info" doesn't count.
        // Values may hold dots as well, such as 0.500000, but the first dot is the one behind the
        // group.
        const auto colon = line.find(": ");
        EXPECT_TRUE(line.size() > 3 && (line[0] == '-' || line[0] == 'M') &&
                    (line[1] == '-' || line[1] == 'C') && line[2] == ' ' &&
                    dot != std::string::npos && colon != std::string::npos && dot < colon)
            << line;
        EXPECT_EQ(line.find("zunt_token"), std::string::npos);
    }
    // Walk order: categories by number, each in registration order.
    EXPECT_EQ(lines.front(), "-- Audio.output_engine: auto");
    EXPECT_EQ(lines[6], "-- Core.use_multi_core: true");
    EXPECT_EQ(lines.back(), "-- LibraryApplet.enable_overlay: false");
    const auto has = [&](const std::string& line) {
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    };
    EXPECT_TRUE(has("-- System.sound_index: Stereo"));
    EXPECT_TRUE(has("-- Data Storage.use_virtual_sd: true"));
    EXPECT_TRUE(has("-- Miscellaneous.log_filter: *:Info"));
    EXPECT_TRUE(has("-- Controls.navigation_deadzone: 0.500000"));
}

TEST_F(Queries, SettingsDumpPutsModifiedFirstInReverse) {
    // Audio comes before Cpu in the walk, and modified settings are listed in reverse, so the
    // volume appears after the accuracy.
    values.volume.SetValue(150);
    values.cpu_accuracy.SetValue(CpuAccuracy::Paranoid);
    values.zunt_token.SetValue("secret-token");
    values.speed_limit.SetGlobal(false);
    // The two marks are independent. M is for a value that differs from the default and C for a
    // per-game value in force, so 100 gives "-C" and stays among the unmodified lines.
    values.speed_limit.SetValue(100); // per-game, equal to the default
    values.bg_red.SetGlobal(false);   // per-game 0, the default
    const auto lines = DumpLines();
    ASSERT_EQ(lines.size(), 212u);
    EXPECT_EQ(lines[0], "M- Cpu.cpu_accuracy: Paranoid");
    EXPECT_EQ(lines[1], "M- Audio.volume: 150");
    EXPECT_EQ(lines[2], "-- Audio.output_engine: auto");
    const auto has = [&](const std::string& line) {
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    };
    EXPECT_TRUE(has("-C Core.speed_limit: 100"));
    EXPECT_TRUE(has("-C Renderer.bg_red: 0"));
    for (const auto& line : lines) {
        EXPECT_EQ(line.find("secret-token"), std::string::npos) << line;
    }
    // Now the value differs from its default too, so the line becomes "MC" and moves up. It lands
    // between Cpu and Audio although it was written last: the place follows the walk, not the time
    // of the change.
    values.speed_limit.SetValue(12);
    const auto modified = DumpLines();
    EXPECT_EQ(modified[0], "M- Cpu.cpu_accuracy: Paranoid");
    EXPECT_EQ(modified[1], "MC Core.speed_limit: 12");
    EXPECT_EQ(modified[2], "M- Audio.volume: 150");
}

} // namespace
} // namespace Settings
