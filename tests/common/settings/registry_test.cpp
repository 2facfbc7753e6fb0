// The registry against its table: every setting's key, group, type,
// default, range, flags and pairing, in declaration order, compared with
// settings_table.txt (made by extract_settings_table.py).
#include <algorithm>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "common/settings.h"

namespace Settings {
namespace {

// Renders each registered setting as one tab-separated line and compares it with the table line at
// the same position, then checks counts, category lists, chosen defaults and the return to global
// values. DumpLine gets the type-dependent columns by trying one value type after another until a
// dynamic_cast fits, and SettingsById merges the category lists into one id order. The tests share
// the process-wide values object, so a test that switches a setting to its custom value has to
// switch it back before it ends.
template <typename T>
constexpr const char* kTypeName = nullptr;
// A type named in DescribeType's list needs an entry made with this macro, because DescribeAs
// builds a std::string from kTypeName and the unspecialized value is a null pointer.
#define TYPE_NAME(T, name)                                                                         \
    template <>                                                                                    \
    constexpr const char* kTypeName<T> = name;
TYPE_NAME(bool, "bool")
TYPE_NAME(u8, "u8")
TYPE_NAME(u16, "u16")
TYPE_NAME(u32, "u32")
TYPE_NAME(s32, "s32")
TYPE_NAME(s64, "s64")
TYPE_NAME(f32, "float")
TYPE_NAME(std::string, "string")
#define ENUM_NAME(T) TYPE_NAME(T, #T)
ENUM_NAME(AudioMode)
ENUM_NAME(Language)
ENUM_NAME(Region)
ENUM_NAME(TimeZone)
ENUM_NAME(AnisotropyMode)
ENUM_NAME(AstcDecodeMode)
ENUM_NAME(AstcDecompression)
ENUM_NAME(FramePacingMode)
ENUM_NAME(VSyncMode)
ENUM_NAME(VramUsageMode)
ENUM_NAME(RendererBackend)
ENUM_NAME(GpuAccuracy)
ENUM_NAME(DmaAccuracy)
ENUM_NAME(GpuFenceBehavior)
ENUM_NAME(CpuBackend)
ENUM_NAME(CpuAccuracy)
ENUM_NAME(CpuClock)
ENUM_NAME(MemoryLayout)
ENUM_NAME(FullscreenMode)
ENUM_NAME(NvdecEmulation)
ENUM_NAME(ResolutionSetup)
ENUM_NAME(ScalingFilter)
ENUM_NAME(AntiAliasing)
ENUM_NAME(AspectRatio)
ENUM_NAME(ConsoleMode)
ENUM_NAME(AppletMode)
ENUM_NAME(GpuOverclock)
ENUM_NAME(GpuUnswizzleSize)
ENUM_NAME(GpuUnswizzle)
ENUM_NAME(GpuUnswizzleChunk)
ENUM_NAME(ExtendedDynamicState)
ENUM_NAME(GpuLogLevel)
ENUM_NAME(SpeedMode)
ENUM_NAME(AudioEngine)

template <typename T>
std::string DefaultText(const T& value) {
    // The order of the branches matters little, but each has its own text form: enumerations give
    // their canonical name, and strings get quotes so that an empty default is still visible as a
    // pair of quotes.
    if constexpr (std::is_enum_v<T>) {
        return std::string{CanonicalizeEnum(value)};
    } else if constexpr (std::is_same_v<T, std::string>) {
        return '"' + value + '"';
    } else if constexpr (std::is_same_v<T, f32>) {
        // Shortest form, so 0.5 gives "0.5", where a setting's own ToString gives "0.500000".
        return fmt::format("{}", value);
    } else {
        return detail::ValueToText(value);
    }
}

template <typename T>
std::string BoundText(const std::string& number_text) {
    // The bounds of an enumeration arrive as numbers in text, so they are parsed and named: for
    // CpuAccuracy "3" becomes "Paranoid". std::stoul throws if the text doesn't start with a
    // number.
    if constexpr (std::is_enum_v<T>) {
        return std::string{CanonicalizeEnum(static_cast<T>(std::stoul(number_text)))};
    } else {
        return number_text;
    }
}

// Type, default and range of a setting whose value type is T, or nothing
// when the setting has another type.
template <typename T>
bool DescribeAs(const BasicSetting& setting, std::vector<std::string>& columns) {
    // Setting<T, false> and Setting<T, true> are unrelated classes to dynamic_cast, so both are
    // tried. At most one pointer is set for a given setting.
    const Setting<T, false>* plain = dynamic_cast<const Setting<T, false>*>(&setting);
    const Setting<T, true>* ranged = dynamic_cast<const Setting<T, true>*>(&setting);
    if (plain == nullptr && ranged == nullptr) {
        // Leaves before anything is pushed, so a type that doesn't fit adds no columns.
        return false;
    }
    columns.push_back(kTypeName<T>);
    columns.push_back(DefaultText(plain ? plain->GetDefault() : ranged->GetDefault()));
    // A setting without a range still adds an empty column, which keeps the later columns in
    // place.
    columns.push_back(ranged ? BoundText<T>(setting.MinVal()) + ".." +
                                   BoundText<T>(setting.MaxVal())
                             : "");
    return true;
}

template <typename... T>
void DescribeType(const BasicSetting& setting, std::vector<std::string>& columns) {
    // The fold over || stops at the first type that fits, so the three columns are added once.
    const bool found = (DescribeAs<T>(setting, columns) || ...);
    // A fatal assertion needs a function returning void, which is why this isn't part of DumpLine.
    // It leaves just this function: DumpLine carries on with three columns too few, and the line
    // comparison fails as well.
    ASSERT_TRUE(found) << setting.GetLabel();
}

std::string DumpLine(const BasicSetting& setting) {
    // The column order is the table's order, so a column added or moved here has to change in the
    // table too. These four are followed by type, default and range, then the flags,
    // specialization and pair.
    std::vector<std::string> columns{std::to_string(setting.id),
                                     std::to_string(static_cast<u32>(setting.GetCategory())),
                                     TranslateCategory(setting.GetCategory()), setting.GetLabel()};
    DescribeType<bool, u8, u16, u32, s32, s64, f32, std::string, AudioMode, Language, Region,
                 TimeZone, AnisotropyMode, AstcDecodeMode, AstcDecompression, FramePacingMode,
                 VSyncMode, VramUsageMode, RendererBackend, GpuAccuracy, DmaAccuracy,
                 GpuFenceBehavior, CpuBackend, CpuAccuracy, CpuClock, MemoryLayout,
                 FullscreenMode, NvdecEmulation, ResolutionSetup, ScalingFilter, AntiAliasing,
                 AspectRatio, ConsoleMode, AppletMode, GpuOverclock, GpuUnswizzleSize,
                 GpuUnswizzle, GpuUnswizzleChunk, ExtendedDynamicState, GpuLogLevel, SpeedMode,
                 AudioEngine>(setting, columns);
    // A setting that can't be switched gives empty text here, while the two flags below give "0"
    // when unset.
    columns.push_back(setting.Switchable() ? "yes" : "");
    columns.push_back(setting.Save() ? "1" : "0");
    columns.push_back(setting.RuntimeModifiable() ? "1" : "0");
    columns.push_back(std::to_string(setting.Specialization()));
    // The pair is written as a label, or as empty text when there is none.
    columns.push_back(setting.PairedSetting() ? setting.PairedSetting()->GetLabel() : "");
    return fmt::format("{}", fmt::join(columns, "\t"));
}

std::vector<const BasicSetting*> SettingsById() {
    std::vector<const BasicSetting*> settings;
    // The lists are grouped by category, so joining them doesn't give declaration order; the sort
    // by id below restores it.
    for (const auto& [category, list] : values.linkage.by_category) {
        settings.insert(settings.end(), list.begin(), list.end());
    }
    std::sort(settings.begin(), settings.end(),
              [](const auto* a, const auto* b) { return a->id < b->id; });
    return settings;
}

std::vector<std::string> TableLines() {
    // If the table can't be opened the loop reads nothing, and the size check in
    // MatchesTheSettingsTable reports it.
    std::ifstream table{SETTINGS_TABLE};
    std::vector<std::string> lines;
    for (std::string line; std::getline(table, line);) {
        // Lines starting with # are left out, but a blank line is kept and would count as a
        // setting.
        if (!line.starts_with('#')) {
            lines.push_back(line);
        }
    }
    return lines;
}

TEST(Registry, MatchesTheSettingsTable) {
    const auto expected = TableLines();
    // A fatal check, as is the one on settings: together they make expected[i] valid throughout
    // the loop. Adding or removing a setting means changing 213 here and in LinkageCounts.
    ASSERT_EQ(expected.size(), 213u);
    const auto settings = SettingsById();
    ASSERT_EQ(settings.size(), expected.size());
    for (std::size_t i = 0; i < settings.size(); ++i) {
        EXPECT_EQ(settings[i]->id, i) << "ids run from 0 without gaps";
        EXPECT_EQ(DumpLine(*settings[i]), expected[i]);
    }
}

TEST(Registry, LinkageCounts) {
    const Linkage& linkage = values.linkage;
    EXPECT_EQ(linkage.count, 213u);
    // by_key holds one entry per label, so a size equal to count shows that no label is used
    // twice.
    EXPECT_EQ(linkage.by_key.size(), 213u);
    // A switchable setting registers one restore function and a plain one none, so 100 of the 213
    // settings are switchable.
    EXPECT_EQ(linkage.restore_functions.size(), 100u);
    std::set<u32> categories;
    for (const auto& [category, list] : linkage.by_category) {
        categories.insert(static_cast<u32>(category));
        // Within a category the list keeps registration order, seen as rising ids.
        EXPECT_TRUE(std::is_sorted(list.begin(), list.end(),
                                   [](const auto* a, const auto* b) { return a->id < b->id; }));
    }
    // The 20 categories that hold at least one setting; the first setting placed in another one
    // has to add its number here.
    const std::set<u32> used{1, 2, 3, 4, 5, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 19, 20, 21, 23, 34};
    EXPECT_EQ(categories, used);
}

std::vector<std::string> Labels(Category category) {
    std::vector<std::string> labels;
    // at() throws for a category without settings instead of adding an empty list to the shared
    // registry.
    for (const auto* setting : values.linkage.by_category.at(category)) {
        labels.push_back(setting->GetLabel());
    }
    return labels;
}

TEST(Registry, CategoryLists) {
    EXPECT_EQ(Labels(Category::Cpu),
              (std::vector<std::string>{"cpu_backend", "cpu_accuracy", "fast_cpu_time",
                                        "use_custom_cpu_ticks", "cpu_ticks"}));
    EXPECT_EQ(Labels(Category::SystemAudio), std::vector<std::string>{"sound_index"});
    // The long lists are checked at their ends, where a setting appended to the category would
    // show up.
    const auto renderer = Labels(Category::Renderer);
    EXPECT_EQ(renderer.back(), "optimize_spirv_output");
    EXPECT_EQ(renderer[renderer.size() - 2], "bg_blue");
    EXPECT_EQ(Labels(Category::RendererAdvanced).back(), "enable_gpu_buffer_readback");
}

TEST(Registry, NewRegistryReadsDefaults) {
    // Compares each setting with its own default, which a wrong default would pass; the literal
    // values below cover that for a few settings.
    for (const auto& [key, setting] : values.linkage.by_key) {
        EXPECT_TRUE(setting->UsingGlobal()) << key;
        EXPECT_EQ(setting->ToString(), setting->DefaultToString()) << key;
    }
    EXPECT_EQ(values.volume.GetValue(), 100);
    EXPECT_EQ(values.cpu_ticks.GetValue(), 16000u);
    EXPECT_EQ(values.language_index.GetValue(), Language::EnglishAmerican);
    EXPECT_EQ(values.device_name.GetValue(), "zunt");
    EXPECT_EQ(values.log_filter.GetValue(), "*:Info");
    EXPECT_EQ(values.current_gpu_accuracy, GpuAccuracy::High);
    const auto& info = values.resolution_info;
    EXPECT_EQ(info.up_scale, 1u);
    EXPECT_EQ(info.down_shift, 0u);
    EXPECT_EQ(info.up_factor, 1.0f);
    EXPECT_EQ(info.down_factor, 1.0f);
    EXPECT_FALSE(info.active);
    EXPECT_FALSE(info.downscale);
    EXPECT_TRUE(values.touch_from_button_maps.empty());
    EXPECT_TRUE(values.ext_content_dirs.empty());
    EXPECT_TRUE(values.disabled_add_ons.empty());
    for (const auto& player : values.player_inputs.global) {
        EXPECT_TRUE(std::all_of(player.buttons.begin(), player.buttons.end(),
                                [](const auto& text) { return text.empty(); }));
    }
}

// Network defaults must not lead anywhere real: documentation addresses
// (192.0.2.0/24) and a host under the reserved .invalid domain.
TEST(Registry, NetworkDefaultsAreInert) {
    for (const auto* address : {&values.corvane_server_ip, &values.corvane_nat_ip}) {
        EXPECT_TRUE(address->GetValue().starts_with("192.0.2.")) << address->GetLabel();
    }
    EXPECT_TRUE(values.web_api_url.GetValue().ends_with(".invalid"));
    EXPECT_TRUE(values.udp_input_servers.GetValue().starts_with("127.0.0.1:"));
}

TEST(Registry, RestoreGlobalStateKeepsCustomValues) {
    // SetValue writes to the value in force, so switching to custom first keeps the global volume
    // at 100.
    values.volume.SetGlobal(false);
    values.volume.SetValue(150);
    // Switched without a new value, to show that restoring reaches settings whose custom value was
    // left alone.
    values.use_vsync.SetGlobal(false);
    // The argument tells whether the system is powered on; with true, the call leaves both
    // settings on their custom values.
    RestoreGlobalState(true);
    EXPECT_FALSE(values.volume.UsingGlobal()) << "nothing changes while powered on";
    RestoreGlobalState(false);
    EXPECT_TRUE(values.volume.UsingGlobal());
    EXPECT_TRUE(values.use_vsync.UsingGlobal());
    EXPECT_EQ(values.volume.GetValue(), 100);
    values.volume.SetGlobal(false);
    EXPECT_EQ(values.volume.GetValue(), 150) << "the custom value comes back";
    // Puts volume back on its global value for the tests that share the registry; the custom 150
    // stays stored.
    RestoreGlobalState(false);
}

} // namespace
} // namespace Settings
