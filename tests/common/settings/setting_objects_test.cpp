// Setting objects: registration in the Linkage, bounding on write,
// global and per-game values, category names.
#include <string>

#include <gtest/gtest.h>

#include "common/settings.h"

namespace Settings {
namespace {

// Checks how setting objects bound what is written, keep a global and a custom value, register
// themselves and answer questions about their type. Each test that needs settings builds its own
// Linkage and hands it to their constructors, so ids, counts and restore functions start fresh and
// the shared registry isn't touched. SetValue and assignment are tried separately, because they
// bound enumerations differently. The last test changes a process-wide flag and has to put it
// back.
TEST(SettingObjects, RangedIntegersClampSignedAndUnsigned) {
    Linkage linkage;
    Setting<u8, true> small{linkage, 5, 1, 10, "small", Category::Core};
    Setting<s32, true> signed_value{linkage, 0, -5, 5, "signed", Category::Core};
    // std::clamp has undefined behaviour when the minimum is above the maximum, so the bounding
    // can't simply pass such bounds to it; the checks below fix the expected results.
    Setting<u32, true> inverted{linkage, 7, 9, 3, "inverted", Category::Core};
    struct Case {
        const char* what;
        // Wide enough for the numbers of any tested type; the loop casts to u8 before writing, so
        // the values must fit in a u8.
        s64 written;
        s64 stored;
    };
    const Case u8_cases[] = {{"below", 0, 1}, {"above", 11, 10}, {"inside", 7, 7}};
    for (const auto& c : u8_cases) {
        small.SetValue(static_cast<u8>(c.written));
        EXPECT_EQ(small.GetValue(), c.stored) << c.what;
        small = static_cast<u8>(c.written);
        EXPECT_EQ(small.GetValue(), c.stored) << c.what << " (assignment)";
    }
    signed_value.SetValue(-6);
    EXPECT_EQ(signed_value.GetValue(), -5);
    signed_value.SetValue(6);
    EXPECT_EQ(signed_value.GetValue(), 5);
    // Minimum above maximum: anything from the minimum up is the maximum,
    // anything below the minimum is the minimum.
    inverted.SetValue(10);
    EXPECT_EQ(inverted.GetValue(), 3u);
    inverted.SetValue(2);
    EXPECT_EQ(inverted.GetValue(), 9u);
}

TEST(SettingObjects, EnumerationsCapAtLastValueOnSetAndClampOnAssign) {
    Linkage linkage;
    // CpuAccuracy's last value is 4 (Debugging).
    Setting<CpuAccuracy, true> ranged{linkage, CpuAccuracy::Auto, "ranged", Category::Cpu};
    // The explicit maximum, Accurate, lies below Paranoid, so writing Paranoid tells the two write
    // paths apart.
    Setting<CpuAccuracy, true> narrow{linkage, CpuAccuracy::Auto, CpuAccuracy::Auto,
                                      CpuAccuracy::Accurate, "narrow", Category::Cpu};
    Setting<GpuUnswizzle> unranged{linkage, GpuUnswizzle::Medium, "unranged", Category::Cpu};
    // 7 is just a number past the last value; 0xFFFFFFFF would be -1 in a signed comparison and
    // slip under the cap.
    for (const u32 written : {7u, 0xFFFFFFFFu}) {
        ranged.SetValue(static_cast<CpuAccuracy>(written));
        EXPECT_EQ(ranged.GetValue(), CpuAccuracy::Debugging) << written;
        // SetValue caps at the last value even when the setting has no range.
        unranged.SetValue(static_cast<GpuUnswizzle>(written));
        EXPECT_EQ(unranged.GetValue(), GpuUnswizzle::High) << written;
    }
    // SetValue ignores the bounds, assignment keeps to them.
    narrow.SetValue(CpuAccuracy::Paranoid);
    EXPECT_EQ(narrow.GetValue(), CpuAccuracy::Paranoid);
    narrow = CpuAccuracy::Paranoid;
    EXPECT_EQ(narrow.GetValue(), CpuAccuracy::Accurate);
    // A not-ranged enumeration stores any assigned number.
    unranged = static_cast<GpuUnswizzle>(7);
    EXPECT_EQ(static_cast<u32>(unranged.GetValue()), 7u);
    // No enumerator has the number 7, so there is no name to give, while ToString still prints the
    // number.
    EXPECT_EQ(unranged.Canonicalize(), "unknown");
    EXPECT_EQ(unranged.ToString(), "7");
}

TEST(SettingObjects, SwitchableKeepsBothValuesAcrossSwitches) {
    Linkage linkage;
    // The global value starts at 100 and the custom one at 0. SetGlobal picks which of them plain
    // reads and writes use.
    SwitchableSetting<u16, true> limit{linkage, 100, 0, 9999, "limit", Category::Core};
    EXPECT_TRUE(limit.Switchable());
    EXPECT_TRUE(limit.UsingGlobal());
    EXPECT_EQ(limit.GetValue(), 100);

    limit.SetGlobal(false);
    EXPECT_FALSE(limit.UsingGlobal());
    EXPECT_EQ(limit.GetValue(), 0) << "custom starts at zero, not at the default";
    // Passing true reads the global value whichever one is in force.
    EXPECT_EQ(limit.GetValue(true), 100);
    limit.SetValue(12000);
    EXPECT_EQ(limit.GetValue(), 9999) << "the base's bounds hold for the custom value";
    // Assignment goes to the value in force too, so the custom value becomes 42 and the global
    // stays 100.
    limit = 42;
    EXPECT_EQ(static_cast<u16>(limit), 42);
    EXPECT_EQ(limit.ToString(), "42");
    EXPECT_EQ(limit.ToStringGlobal(), "100");

    limit.SetGlobal(true);
    EXPECT_EQ(limit.GetValue(), 100);
    // Written while global is in force, so 7 replaces 100 and the custom 42 is untouched.
    limit.SetValue(7);
    limit.SetGlobal(false);
    EXPECT_EQ(limit.GetValue(), 42) << "switching copies nothing between the two values";
    EXPECT_EQ(limit.GetValue(true), 7);

    ASSERT_EQ(linkage.restore_functions.size(), 1u);
    // The registered function switches back to global and resets nothing: the value read is the 7
    // written last, not the default 100.
    linkage.restore_functions[0]();
    EXPECT_TRUE(limit.UsingGlobal());
    EXPECT_EQ(limit.GetValue(), 7);
}

TEST(SettingObjects, PlainSettingsIgnoreSetGlobal) {
    Linkage linkage;
    Setting<SpeedMode> mode{linkage, SpeedMode::Standard, "mode", Category::Core};
    EXPECT_FALSE(mode.Switchable());
    // A plain setting has one value, so the call has no effect and UsingGlobal stays true.
    mode.SetGlobal(false);
    EXPECT_TRUE(mode.UsingGlobal());
    EXPECT_TRUE(linkage.restore_functions.empty());
}

TEST(SettingObjects, RegistrationAndRepeatedLabels) {
    // Counting starts at 5, so the three settings get ids 5, 6 and 7, and count ends at 8, the
    // next free id.
    Linkage linkage{5};
    Setting<bool> first{linkage, false, "same", Category::Audio};
    // The trailing arguments are specialization, save, runtime-modifiable and the paired setting,
    // as the checks below read them back.
    Setting<bool> other{linkage, true, "other", Category::Core, 3, false, true, &first};
    Setting<bool> second{linkage, true, "same", Category::Audio};
    EXPECT_EQ(first.id, 5u);
    EXPECT_EQ(other.id, 6u);
    EXPECT_EQ(second.id, 7u);
    EXPECT_EQ(linkage.count, 8u);
    ASSERT_EQ(linkage.by_key.size(), 2u);
    // For a repeated label by_key keeps the first setting, while the category list holds both. A
    // lookup by label therefore never finds the second.
    EXPECT_EQ(linkage.by_key.at("same"), &first);
    const auto& audio = linkage.by_category.at(Category::Audio);
    ASSERT_EQ(audio.size(), 2u);
    EXPECT_EQ(audio[0], &first);
    EXPECT_EQ(audio[1], &second);
    EXPECT_EQ(other.PairedSetting(), &first);
    EXPECT_EQ(other.Specialization(), 3u);
    EXPECT_FALSE(other.Save());
    EXPECT_TRUE(other.RuntimeModifiable());
    EXPECT_EQ(other.GetCategory(), Category::Core);
}

TEST(SettingObjects, TypeAnswers) {
    Linkage linkage;
    Setting<bool> flag{linkage, false, "flag", Category::Core};
    Setting<u8> byte{linkage, 0, "byte", Category::Core};
    Setting<f32> number{linkage, 0.5f, "number", Category::Core};
    Setting<std::string> text{linkage, "x", "text", Category::Core};
    SwitchableSetting<AudioEngine> engine{linkage, AudioEngine::Auto, "engine", Category::Audio};
    struct Case {
        // A reference, so the settings above must outlive the table.
        const BasicSetting& setting;
        std::string_view type_id;
        bool is_enum, integral, floating;
        // 0xFFFFFFFF is the answer for a setting that isn't an enumeration.
        u32 index;
    };
    // bool counts as integral but has its own type id, while u8, f32 and the enumeration share
    // "other".
    const Case cases[] = {
        {flag, "bool", false, true, false, 0xFFFFFFFF},
        {byte, "other", false, true, false, 0xFFFFFFFF},
        {number, "other", false, false, true, 0xFFFFFFFF},
        {text, "string", false, false, false, 0xFFFFFFFF},
        {engine, "other", true, false, false, 100},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.setting.GetLabel());
        EXPECT_EQ(c.setting.TypeId(), c.type_id);
        EXPECT_EQ(c.setting.IsEnum(), c.is_enum);
        EXPECT_EQ(c.setting.IsIntegral(), c.integral);
        EXPECT_EQ(c.setting.IsFloatingPoint(), c.floating);
        EXPECT_EQ(c.setting.EnumIndex(), c.index);
    }
}

TEST(SettingObjects, CategoryNames) {
    struct Case {
        u32 category;
        const char* name;
    };
    // Numbers without a name of their own, such as 35 and 0xFFFFFFFF, give the same text as 19,
    // and 24 and 26 share "UI". The name therefore can't be turned back into a category.
    const Case cases[] = {{0, "Android"},        {4, "Cpu"},         {13, "System"},
                          {14, "Data Storage"},  {19, "Miscellaneous"}, {22, "DisabledAddOns"},
                          {24, "UI"},            {26, "UI"},          {27, "UILayout"},
                          {34, "LibraryApplet"}, {35, "Miscellaneous"}, {0xFFFFFFFF, "Miscellaneous"}};
    for (const auto& c : cases) {
        // Compares the characters; EXPECT_EQ on two C strings would compare pointers.
        EXPECT_STREQ(TranslateCategory(static_cast<Category>(c.category)), c.name) << c.category;
    }
}

TEST(SettingObjects, ConfiguringGlobalFlag) {
    EXPECT_TRUE(IsConfiguringGlobal());
    SetConfiguringGlobal(false);
    EXPECT_FALSE(IsConfiguringGlobal());
    // Restores the value that the first check expects, so the test also passes when repeated in
    // one process.
    SetConfiguringGlobal(true);
}

} // namespace
} // namespace Settings
