// Text forms of settings: values, defaults and bounds as text, canonical
// names, and reading values back from text.
#include <cstdio>
#include <string>

#include <gtest/gtest.h>

#include "common/settings.h"

namespace Settings {
namespace {

// Loads each text into a fresh setting and checks the text of the value
// it stores.
template <typename T, bool ranged = false, typename... Bounds>
void ExpectLoads(const T& default_value, std::initializer_list<std::pair<const char*, T>> cases,
                 Bounds... bounds) {
    for (const auto& [text, stored] : cases) {
        // A new registry and setting for each text, so what an earlier text stored can't be taken
        // for the default.
        Linkage linkage;
        // The bounds expand between default and label: none for a plain setting, minimum and
        // maximum for a ranged one.
        Setting<T, ranged> setting{linkage, default_value, bounds..., "s", Category::Core};
        setting.LoadString(text);
        // Both sides go through the setting's own text form, so a mismatch in an enumeration
        // prints as numbers.
        EXPECT_EQ(setting.ToString(), setting.ToString(stored)) << "text \"" << text << '"';
    }
}

TEST(TextConversion, LoadBool) {
    // With true as the default, empty text, which gives the default, differs from unknown text,
    // which gives false. Only the exact lowercase word is read as true.
    ExpectLoads<bool>(true, {{"true", true},
                             {"True", false},
                             {"1", false},
                             {"yes", false},
                             {" true", false},
                             {"", true}});
}

TEST(TextConversion, LoadSignedIntegers) {
    // Leading blanks are skipped and reading stops at the first character that isn't a digit.
    // 4294967297 is 2^32 + 1 and keeps its low 32 bits, 1, whereas the 20-digit number is too
    // large to read at all and gives the default.
    ExpectLoads<s32>(7, {{"  -12abc", -12},
                         {"abc", 7},
                         {"99999999999999999999", 7},
                         {"4294967297", 1},
                         {"-", 7},
                         {"", 7}});
    // The second number is one above the largest s64, so it gives the default 3 and doesn't wrap.
    ExpectLoads<s64>(3, {{"-9223372036854775808", INT64_MIN}, {"9223372036854775808", 3}});
}

TEST(TextConversion, LoadUnsignedNarrowsBeforeBounding) {
    // 300 - 256 = 44, and -1 wraps to 255.
    ExpectLoads<u8>(9, {{"300", 44}, {"-1", 255}, {"+5", 5}});
    // Bounding first would turn 300 into 100; narrowing first gives 44, which is within 0 to 100.
    // -1 becomes 255 and is then cut to 100. The bounds are spelled as u8 because an int passed on
    // inside the braces would be a narrowing error.
    ExpectLoads<u8, true>(9, {{"300", 44}, {"-1", 100}}, u8{0}, u8{100});
    ExpectLoads<u16>(9, {{"65537", 1}});
}

TEST(TextConversion, LoadEnumerationReadsNumbersOnly) {
    // MemoryLayout's last value is 4.
    ExpectLoads<MemoryLayout, true>(MemoryLayout::Memory_6Gb,
                                    {{"7", MemoryLayout::Memory_12Gb},
                                     {"-1", MemoryLayout::Memory_12Gb},
                                     {"2", MemoryLayout::Memory_8Gb},
                                     {"Memory_8Gb", MemoryLayout::Memory_6Gb}});
}

TEST(TextConversion, LoadFloat) {
    // 1e39 is beyond the largest f32, about 3.4e38, so the default stays.
    ExpectLoads<f32>(0.5f, {{"1.5", 1.5f}, {"1e39", 0.5f}, {"2.5x", 2.5f}, {"x", 0.5f}});
    Linkage linkage;
    Setting<f32> number{linkage, 0.5f, "n", Category::Core};
    number.LoadString("-0.25");
    EXPECT_EQ(number.ToString(), "-0.250000");
}

TEST(TextConversion, LoadTextKeepsBlanks) {
    // Blanks are part of the text, but an empty text still means the default, so loading can't
    // store an empty string here.
    ExpectLoads<std::string>("d", {{" a b ", " a b "}, {"", "d"}});
}

TEST(TextConversion, BoundsAsText) {
    Linkage linkage;
    struct Case {
        const BasicSetting& setting;
        const char* min;
        const char* max;
    };
    Setting<bool> flag{linkage, false, "flag", Category::Core};
    Setting<u8> byte{linkage, 0, "byte", Category::Core};
    Setting<u16> half{linkage, 0, "half", Category::Core};
    Setting<u32> word{linkage, 0, "word", Category::Core};
    Setting<s32> signed_word{linkage, 0, "signed_word", Category::Core};
    Setting<s64> wide{linkage, 0, "wide", Category::Core};
    Setting<std::string> text{linkage, "x", "text", Category::Core};
    Setting<u32, true> ranged{linkage, 80, 77, 65535, "ranged", Category::Core};
    Setting<CpuClock> unranged_enum{linkage, CpuClock::Fast, "clock", Category::Core};
    Setting<CpuAccuracy, true> ranged_enum{linkage, CpuAccuracy::Auto, "accuracy", Category::Core};
    // An enumeration without a range gives 0 for both bounds, while a ranged one without explicit
    // bounds runs from 0 to its last value. Strings have no bounds and give empty text.
    const Case cases[] = {
        {flag, "false", "true"},
        {byte, "0", "255"},
        {half, "0", "65535"},
        {word, "0", "4294967295"},
        {signed_word, "-2147483648", "2147483647"},
        {wide, "-9223372036854775808", "9223372036854775807"},
        {text, "", ""},
        {ranged, "77", "65535"},
        {unranged_enum, "0", "0"},
        {ranged_enum, "0", "4"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.setting.MinVal(), c.min) << c.setting.GetLabel();
        EXPECT_EQ(c.setting.MaxVal(), c.max) << c.setting.GetLabel();
    }
}

// The largest finite float in fixed notation, as coreutils prints it.
TEST(TextConversion, FloatBoundsAgreeWithCoreutilsPrintf) {
    // The full path runs the program and not the shell's builtin printf. The number is the largest
    // finite float written out in full.
    FILE* pipe = popen("/usr/bin/printf '%f\\n' 340282346638528859811704183484516925440", "r");
    ASSERT_NE(pipe, nullptr);
    char buffer[128]{};
    const bool read = std::fgets(buffer, sizeof(buffer), pipe) != nullptr;
    // Closed before the assertion, which would otherwise leave the pipe open when reading fails.
    pclose(pipe);
    ASSERT_TRUE(read);
    std::string printed{buffer};
    // Drops the newline that fgets keeps.
    printed.pop_back();
    Linkage linkage;
    Setting<f32> number{linkage, 0.5f, "n", Category::Core};
    EXPECT_EQ(number.MaxVal(), printed);
    // The lower bound prints as zero, not as the negative of the largest float.
    EXPECT_EQ(number.MinVal(), "0.000000");
    EXPECT_EQ(number.ToString(), "0.500000");
}

TEST(TextConversion, SwitchableTextFollowsTheSlotInForce) {
    Linkage linkage;
    SwitchableSetting<s32, true> slider{linkage, 25, 0, 200, "slider", Category::Renderer};
    slider.SetGlobal(false);
    // Custom is in force, so the 80 goes there and the global value keeps 25.
    slider.LoadString("80");
    EXPECT_EQ(slider.ToString(), "80");
    EXPECT_EQ(slider.ToStringGlobal(), "25");
    slider.LoadString("");
    EXPECT_EQ(slider.GetValue(), 25) << "empty text writes the default into the custom slot";
    EXPECT_EQ(slider.GetValue(true), 25);
    EXPECT_EQ(slider.DefaultToString(), "25");
}

TEST(TextConversion, EnumerationsPrintNumbersAndCanonicalNames) {
    Linkage linkage;
    SwitchableSetting<CpuAccuracy, true> accuracy{linkage, CpuAccuracy::Paranoid, "a",
                                                  Category::Cpu};
    // ToString gives the number, the form LoadString can read back; the canonical name is for
    // display and comparison.
    EXPECT_EQ(accuracy.ToString(), "3");
    EXPECT_EQ(accuracy.Canonicalize(), "Paranoid");
    Setting<u8> number{linkage, 200, "n", Category::Core};
    // For a value that isn't an enumeration, the canonical form is its plain text.
    EXPECT_EQ(number.Canonicalize(), "200");
}

} // namespace
} // namespace Settings
