// The settings enumerations: names, last values and indices, and how the
// registry's settings of each kind store, bound and show them.
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>
#include <vulkan/vulkan_core.h>

#include "common/settings.h"

namespace Settings {
namespace {

// The swapchain hands VSyncMode values to Vulkan as they are.
static_assert(static_cast<u32>(VSyncMode::Immediate) == VK_PRESENT_MODE_IMMEDIATE_KHR);
static_assert(static_cast<u32>(VSyncMode::Mailbox) == VK_PRESENT_MODE_MAILBOX_KHR);
static_assert(static_cast<u32>(VSyncMode::Fifo) == VK_PRESENT_MODE_FIFO_KHR);
// Vulkan numbers these four modes 0 to 3. Reordering VSyncMode, or putting a value between them,
// stops the build here instead of selecting a wrong present mode at run time.
static_assert(static_cast<u32>(VSyncMode::FifoRelaxed) == VK_PRESENT_MODE_FIFO_RELAXED_KHR);

// What one enumeration reports about itself, with the type erased, so that enumerations of
// different types fit into one table.
struct EnumFacts {
    std::string_view type;
    std::vector<std::string_view> names;
    u32 last;
    u32 index;
};

// Collects the facts of T and checks on the way that its values run 0, 1, 2 and so on in the order
// of the names. It uses EXPECT because the ASSERT macros of GoogleTest need a function returning
// void.
template <typename T>
EnumFacts Facts(std::string_view type) {
    EnumFacts facts{type, {}, static_cast<u32>(EnumMetadata<T>::GetLast()),
                    EnumMetadata<T>::kIndex};
    u32 expected_value = 0;
    for (const auto& [name, value] : EnumMetadata<T>::Canonicalizations()) {
        // Values 0, 1, 3 would fail at the third name, where 2 is expected. The type is part of
        // the message because this runs while the case table is being built, before any
        // SCOPED_TRACE is in place.
        EXPECT_EQ(static_cast<u32>(value), expected_value++) << type << " numbers without gaps";
        facts.names.push_back(name);
    }
    return facts;
}

// Passes the type twice, as template argument and as text, so the label in a failure can't drift
// from the type tested.
#define FACTS(T) Facts<T>(#T)

TEST(Enumerations, NamesLastValuesAndIndices) {
    struct Case {
        EnumFacts facts;
        std::size_t count;
        std::string_view first;
        std::string_view last_name;
        u32 index;
    };
    // Each row gives the number of names, the first and last name and the index. The rows aren't
    // sorted by index, and indices skip numbers (36, then 100), so a new row needs its own index
    // and not the next one in line.
    const Case cases[] = {
        {FACTS(CpuBackend), 2, "Jit", "Nce", 14},
        {FACTS(CpuAccuracy), 5, "Auto", "Debugging", 15},
        {FACTS(CpuClock), 3, "Off", "Fast", 16},
        {FACTS(MemoryLayout), 5, "Memory_4Gb", "Memory_12Gb", 17},
        {FACTS(AnisotropyMode), 9, "Automatic", "None", 4},
        {FACTS(AstcDecodeMode), 3, "Cpu", "CpuAsynchronous", 5},
        {FACTS(AstcDecompression), 3, "Uncompressed", "Bc3", 6},
        {FACTS(VSyncMode), 4, "Immediate", "FifoRelaxed", 8},
        {FACTS(VramUsageMode), 2, "Conservative", "Aggressive", 9},
        {FACTS(RendererBackend), 5, "OpenGL_GLSL", "OpenGL_SPIRV", 10},
        {FACTS(FullscreenMode), 2, "Borderless", "Exclusive", 19},
        {FACTS(ResolutionSetup), 13, "Res1_4X", "Res8X", 21},
        {FACTS(ScalingFilter), 15, "NearestNeighbor", "SgsrEdge", 22},
        {FACTS(AntiAliasing), 3, "None", "Smaa", 23},
        {FACTS(AspectRatio), 6, "R16_9", "Stretch", 24},
        {FACTS(GpuAccuracy), 2, "Low", "High", 11},
        {FACTS(DmaAccuracy), 3, "Default", "Safe", 12},
        {FACTS(GpuFenceBehavior), 5, "Default", "Strict", 13},
        {FACTS(FramePacingMode), 5, "Target_Auto", "Target_120", 7},
        {FACTS(NvdecEmulation), 3, "Off", "Gpu", 20},
        {FACTS(SpirvOptimizeMode), 3, "Never", "Always", 27},
        {FACTS(GpuOverclock), 3, "Normal", "High", 28},
        {FACTS(GpuUnswizzleSize), 5, "VerySmall", "VeryLarge", 29},
        {FACTS(GpuUnswizzle), 5, "VeryLow", "High", 30},
        {FACTS(GpuUnswizzleChunk), 5, "VeryLow", "High", 31},
        {FACTS(ExtendedDynamicState), 4, "Disabled", "EDS3", 33},
        {FACTS(GpuLogLevel), 5, "Off", "All", 34},
        {FACTS(AudioMode), 3, "Mono", "Surround", 0},
        {FACTS(Language), 20, "Japanese", "Thai", 1},
        {FACTS(Region), 7, "Japan", "Taiwan", 2},
        {FACTS(TimeZone), 46, "Auto", "Zulu", 3},
        {FACTS(ConfirmStop), 3, "Ask_Always", "Ask_Never", 18},
        {FACTS(ConsoleMode), 2, "Handheld", "Docked", 25},
        {FACTS(AppletMode), 2, "HLE", "LLE", 26},
        {FACTS(SpeedMode), 3, "Standard", "Slow", 36},
        {FACTS(AudioEngine), 6, "auto", "libretro", 100},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.facts.type);
        // Stops the test on a wrong count, so that front() and back() below are not reached with
        // an empty list.
        ASSERT_EQ(c.facts.names.size(), c.count);
        EXPECT_EQ(c.facts.names.front(), c.first);
        EXPECT_EQ(c.facts.names.back(), c.last_name);
        // Values start at 0 without gaps, so the last one is the count less one: 15 scaling
        // filters end at 14.
        EXPECT_EQ(c.facts.last, c.count - 1);
        EXPECT_EQ(c.facts.index, c.index);
    }
    // Spot checks inside the longer lists.
    EXPECT_EQ(CanonicalizeEnum(TimeZone::GmtPlusZero), "GmtPlusZero");
    EXPECT_EQ(CanonicalizeEnum(TimeZone::WSu), "WSu");
    EXPECT_EQ(CanonicalizeEnum(Language::PortugueseBrazilian), "PortugueseBrazilian");
    EXPECT_EQ(CanonicalizeEnum(ScalingFilter::Mmpx), "Mmpx");
    // 3 is one past Smaa, the last of three values. A value without a name yields this text
    // instead of failing.
    EXPECT_EQ(CanonicalizeEnum(static_cast<AntiAliasing>(3)), "unknown");
}

// Puts the touched registry settings back to their defaults, globally.
class RegistrySettings : public ::testing::Test {
protected:
    void TearDown() override {
        // The registry outlives each test, so a value left behind would reach the next one.
        // Settings go back to their global values first, then every registered setting is loaded
        // anew.
        RestoreGlobalState(false);
        for (const auto& [key, setting] : values.linkage.by_key) {
            setting->LoadString("");
        }
    }
};

TEST_F(RegistrySettings, CpuAndMemory) {
    auto& backend = values.cpu_backend;
    // Assignment and SetValue are bounded differently. Assignment keeps to the range of the
    // setting itself, here Jit..Jit, while SetValue accepts each value of the enumeration, so the
    // same Nce is turned down here and stored two lines on.
    backend = CpuBackend::Nce;
    EXPECT_EQ(backend.GetValue(), CpuBackend::Jit) << "assignment keeps to the bounds Jit..Jit";
    backend.SetValue(CpuBackend::Nce);
    EXPECT_EQ(backend.GetValue(), CpuBackend::Nce);
    // Loading 0 first moves the setting off Nce, so the load of 1 has to store something to pass.
    // The 5 after it is past the last value and ends at Nce again.
    backend.LoadString("0");
    backend.LoadString("1");
    EXPECT_EQ(backend.GetValue(), CpuBackend::Nce);
    backend.LoadString("5");
    EXPECT_EQ(backend.GetValue(), CpuBackend::Nce);

    auto& accuracy = values.cpu_accuracy;
    // A number past the end is pulled back to the last value, 9 to 4. A name is not accepted as
    // stored text and gives the default, even though Canonicalize shows that very name for 3.
    accuracy.LoadString("9");
    EXPECT_EQ(accuracy.GetValue(), CpuAccuracy::Debugging);
    accuracy.LoadString("Paranoid");
    EXPECT_EQ(accuracy.GetValue(), CpuAccuracy::Auto);
    accuracy.LoadString("3");
    EXPECT_EQ(accuracy.Canonicalize(), "Paranoid");
    EXPECT_EQ(accuracy.ToString(), "3");
    EXPECT_EQ(accuracy.MinVal(), "0");
    EXPECT_EQ(accuracy.MaxVal(), "4");

    auto& clock = values.fast_cpu_time;
    // This setting has no range of its own, which shows as 0 for both MinVal and MaxVal.
    // Assignment therefore keeps 7, while SetValue still limits it to the last value of the
    // enumeration.
    clock = static_cast<CpuClock>(7);
    EXPECT_EQ(clock.Canonicalize(), "unknown");
    clock.SetValue(static_cast<CpuClock>(7));
    EXPECT_EQ(clock.GetValue(), CpuClock::Fast);
    EXPECT_EQ(clock.MinVal(), "0");
    EXPECT_EQ(clock.MaxVal(), "0");

    // The raw value is compared as unsigned, so all bits set is the largest number and ends at the
    // last layout. Read as -1 it would have ended at the first.
    values.memory_layout_mode.SetValue(static_cast<MemoryLayout>(0xFFFFFFFF));
    EXPECT_EQ(values.memory_layout_mode.GetValue(), MemoryLayout::Memory_12Gb);
    EXPECT_EQ(values.memory_layout_mode.MaxVal(), "4");
}

TEST_F(RegistrySettings, GraphicsDefaultsAndBounds) {
    struct Case {
        // A reference to the base class lets settings of different enumerations share the table
        // and shows the registry's own object, not a copy.
        const BasicSetting& setting;
        const char* name;
        const char* number;
        const char* max;
    };
    const Case cases[] = {
        {values.max_anisotropy, "Automatic", "0", "8"},
        {values.accelerate_astc, "Gpu", "1", "2"},
        {values.astc_decompression, "Uncompressed", "0", "2"},
        {values.use_vsync, "Fifo", "2", "3"},
        {values.vram_usage_mode, "Conservative", "0", "1"},
        {values.backend, "Vulkan", "1", "4"},
        {values.fullscreen_mode, "Exclusive", "1", "1"},
        {values.resolution_setup, "Res1X", "3", "0"},
        {values.scaling_filter, "Bilinear", "1", "0"},
        {values.anti_aliasing, "None", "0", "0"},
        {values.aspect_ratio, "R16_9", "0", "5"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.setting.GetLabel());
        EXPECT_EQ(c.setting.Canonicalize(), c.name);
        EXPECT_EQ(c.setting.ToString(), c.number);
        EXPECT_EQ(c.setting.MinVal(), "0");
        // A maximum of 0 stands for a setting without a range. resolution_setup shows 0 although
        // its enumeration has 13 values, and max_anisotropy shows 8, the last of nine.
        EXPECT_EQ(c.setting.MaxVal(), c.max);
    }
}

TEST_F(RegistrySettings, GraphicsWrites) {
    // SetValue limits 20 to 12, Res8X. The assignment below has no range to keep to, so 20 stays
    // and has no name.
    values.resolution_setup.SetValue(static_cast<ResolutionSetup>(20));
    EXPECT_EQ(values.resolution_setup.GetValue(), ResolutionSetup::Res8X);
    values.resolution_setup = static_cast<ResolutionSetup>(20);
    EXPECT_EQ(values.resolution_setup.ToString(), "20");
    EXPECT_EQ(values.resolution_setup.Canonicalize(), "unknown");

    // Here assignment is limited as well, because this setting has the range 0..8.
    values.max_anisotropy = static_cast<AnisotropyMode>(9);
    EXPECT_EQ(values.max_anisotropy.GetValue(), AnisotropyMode::None);

    struct Load {
        const char* text;
        VSyncMode stored;
    };
    // The name "Mailbox" is no number, so the default Fifo is stored. "-1" becomes the largest
    // unsigned value and is pulled back to the last mode.
    for (const auto& [text, stored] : {Load{"Mailbox", VSyncMode::Fifo}, Load{"1", VSyncMode::Mailbox},
                                       Load{"-1", VSyncMode::FifoRelaxed}}) {
        values.use_vsync.LoadString(text);
        EXPECT_EQ(values.use_vsync.GetValue(), stored) << text;
    }
    values.scaling_filter.SetValue(static_cast<ScalingFilter>(15));
    EXPECT_EQ(values.scaling_filter.GetValue(), ScalingFilter::SgsrEdge);
}

TEST_F(RegistrySettings, GpuTuning) {
    values.frame_pacing_mode.SetValue(FramePacingMode::Target_120);
    EXPECT_EQ(values.frame_pacing_mode.Canonicalize(), "Target_120");
    EXPECT_EQ(values.dyna_state.Canonicalize(), "EDS2");
    EXPECT_EQ(values.dyna_state.ToString(), "2");

    struct Load {
        const char* text;
        GpuAccuracy stored;
    };
    // The loads of 0 in between matter: High is both the default and the last value, so without
    // them a load that did nothing would pass.
    for (const auto& [text, stored] : {Load{"0", GpuAccuracy::Low}, Load{"7", GpuAccuracy::High},
                                       Load{"0", GpuAccuracy::Low}, Load{"High", GpuAccuracy::High},
                                       Load{"0", GpuAccuracy::Low}, Load{"", GpuAccuracy::High}}) {
        values.gpu_accuracy.LoadString(text);
        EXPECT_EQ(values.gpu_accuracy.GetValue(), stored) << text;
    }
    values.gpu_log_level.LoadString("9");
    EXPECT_EQ(values.gpu_log_level.GetValue(), GpuLogLevel::All);
    // Assignment keeps 8 although the last value is 4, so code that reads such a setting can meet
    // a value without a name.
    values.gpu_unswizzle_chunk_size = static_cast<GpuUnswizzleChunk>(8);
    EXPECT_EQ(values.gpu_unswizzle_chunk_size.ToString(), "8");
    EXPECT_EQ(values.gpu_unswizzle_chunk_size.Canonicalize(), "unknown");
    EXPECT_EQ(values.fast_gpu_time.EnumIndex(), 28u);
    EXPECT_EQ(values.gpu_log_level.EnumIndex(), 34u);
}

TEST_F(RegistrySettings, SystemAudioAndInterface) {
    // 25 is past the end and -1 wraps to the largest unsigned value, so both end at 19, the last
    // of 20 languages.
    for (const char* text : {"25", "-1"}) {
        values.language_index.LoadString(text);
        EXPECT_EQ(values.language_index.GetValue(), Language::Thai) << text;
    }
    values.language_index.LoadString("");
    EXPECT_EQ(values.language_index.GetValue(), Language::EnglishAmerican);
    EXPECT_EQ(values.language_index.MaxVal(), "19");

    EXPECT_EQ(values.region_index.ToString(), "1");
    EXPECT_EQ(values.region_index.Canonicalize(), "Usa");
    EXPECT_EQ(values.time_zone_index.Canonicalize(), "Auto");
    // 46 time zones are numbered 0 to 45, so 46 is the first number out of range.
    values.time_zone_index.LoadString("46");
    EXPECT_EQ(values.time_zone_index.GetValue(), TimeZone::Zulu);

    auto& docked = values.use_docked_mode;
    EXPECT_EQ(docked.MinVal(), "0");
    EXPECT_EQ(docked.MaxVal(), "0");
    docked.SetValue(static_cast<ConsoleMode>(5));
    EXPECT_EQ(docked.GetValue(), ConsoleMode::Docked);
    docked = static_cast<ConsoleMode>(5);
    EXPECT_EQ(docked.Canonicalize(), "unknown");

    // The stored form is the number: the text "cubeb" falls back to Auto, while "1" selects the
    // engine that is shown as cubeb.
    values.output_engine.LoadString("cubeb");
    EXPECT_EQ(values.output_engine.GetValue(), AudioEngine::Auto);
    values.output_engine.LoadString("1");
    EXPECT_EQ(values.output_engine.ToString(), "1");
    EXPECT_EQ(values.output_engine.Canonicalize(), "cubeb");

    for (BasicSetting* plain : std::initializer_list<BasicSetting*>{
             &values.current_speed_mode, &values.data_erase_applet_mode,
             &values.net_connect_applet_mode, &values.shop_applet_mode,
             &values.login_share_applet_mode, &values.wifi_web_auth_applet_mode,
             &values.my_page_applet_mode}) {
        // These settings have no per-game value to switch to, so the request has no effect and
        // they go on using the global one.
        plain->SetGlobal(false);
        EXPECT_TRUE(plain->UsingGlobal()) << plain->GetLabel();
    }
}

} // namespace
} // namespace Settings
