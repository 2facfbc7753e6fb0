// The host's zone name from its offset, in zones set through TZ. Each
// offset is first confirmed by date(1) in the same zone at the same moment.
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "common/time_zone.h"

namespace Common::TimeZone {
namespace {

constexpr std::time_t kJanuary = 1768435200; // 2026-01-15 00:00 UTC
constexpr std::time_t kJuly = 1784073600;    // 2026-07-15 00:00 UTC

std::string RunCommand(const std::string& command) {
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) {
        return {};
    }
    std::string output;
    char buffer[128];
    while (std::fgets(buffer, sizeof(buffer), pipe) != nullptr) {
        output += buffer;
    }
    pclose(pipe);
    return output;
}

// The offset date(1) reports, "+hhmm" read as seconds east of UTC.
s64 DateOffsetSeconds(const char* tz, std::time_t moment) {
    const std::string text =
        RunCommand(fmt::format("TZ='{}' /usr/bin/date -d @{} +%z", tz, moment));
    if (text.size() < 5) {
        ADD_FAILURE() << "date printed " << text;
        return 0;
    }
    const s64 sign = text[0] == '-' ? -1 : 1;
    return sign * (std::stoll(text.substr(1, 2)) * 3600 + std::stoll(text.substr(3, 2)) * 60);
}

class HostZone : public ::testing::Test {
protected:
    void SetUp() override {
        const char* tz = std::getenv("TZ");
        had_tz = tz != nullptr;
        saved_tz = had_tz ? tz : "";
    }
    void TearDown() override {
        if (had_tz) {
            setenv("TZ", saved_tz.c_str(), 1);
        } else {
            unsetenv("TZ");
        }
        tzset();
    }
    static void UseZone(const char* tz) {
        setenv("TZ", tz, 1);
        tzset();
    }

private:
    bool had_tz = false;
    std::string saved_tz;
};

TEST_F(HostZone, NamesFromOffsetsConfirmedByDate) {
    struct Case {
        const char* tz;
        std::time_t moment;
        s64 offset;
        const char* name;
    };
    const Case cases[] = {
        {"IST-5:30", kJuly, 19800, "Asia/Calcutta"},
        {"UTC", kJuly, 0, "Etc/GMT"},
        {"XXX-5", kJuly, 18000, "Etc/GMT-5"},
        {"XXX8", kJuly, -28800, "Etc/GMT+8"},
        {"XXX-14", kJuly, 50400, "Etc/GMT-14"},
        {"Asia/Kathmandu", kJuly, 20700, "Asia/Kathmandu"},
        {"Pacific/Marquesas", kJuly, -34200, "Pacific/Marquesas"},
        // Daylight saving time in January: +10:30, key 103000.
        {"Australia/Adelaide", kJanuary, 37800, "Australia/Adelaide"},
        // Standard time in July: +9:30.
        {"Australia/Adelaide", kJuly, 34200, "Australia/Darwin"},
        // -2:30 in summer (key -23000) and -3:30 in winter.
        {"America/St_Johns", kJuly, -9000, "Canada/Newfoundland"},
        {"America/St_Johns", kJanuary, -12600, "Canada/Newfoundland"},
        // Not in the off-hour table: the whole hours remain.
        {"XXX0:30", kJuly, -1800, "Etc/GMT"},
        {"AAA-4:45BBB,M3.1.0,M10.1.0", kJuly, 20700, "Etc/GMT-5"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tz);
        ASSERT_EQ(DateOffsetSeconds(c.tz, c.moment), c.offset) << "the case's own offset";
        UseZone(c.tz);
        EXPECT_EQ(GetOffsetSecondsAt(c.moment), c.offset);
        EXPECT_EQ(FindSystemTimeZoneAt(c.moment), c.name);
    }
}

TEST_F(HostZone, CurrentOffsetAgreesWithDate) {
    UseZone("Australia/Adelaide");
    const std::time_t now = std::time(nullptr);
    EXPECT_EQ(GetCurrentOffsetSeconds(), DateOffsetSeconds("Australia/Adelaide", now));
    EXPECT_EQ(FindSystemTimeZone(), FindSystemTimeZoneAt(now));
}

// Local and UTC dates fall in different years around New Year; the year
// that ends may be a leap year (2024, 2000) or not (2025, 2100).
TEST_F(HostZone, OffsetAcrossTheYearBoundary) {
    const struct {
        const char* tz;
        std::time_t moment;
        s64 offset;
    } cases[] = {
        {"XXX-5:30", 1767205800, 19800},  // 2025-12-31 18:30 UTC
        {"XXX11", 1767229200, -39600},    // 2026-01-01 01:00 UTC
        {"XXX-5:30", 1709234400, 19800},  // 2024-02-29 19:20 UTC, leap year
        {"XXX-5:30", 1735671600, 19800},  // 2024-12-31 19:00 UTC
        {"XXX11", 1735693200, -39600},    // 2025-01-01 01:00 UTC
        {"XXX-5:30", 978289200, 19800},   // 2000-12-31 19:00 UTC
        {"XXX11", 978310800, -39600},     // 2001-01-01 01:00 UTC
        {"XXX-5:30", 4133962800, 19800},  // 2100-12-31 19:00 UTC
    };
    for (const auto& c : cases) {
        UseZone(c.tz);
        EXPECT_EQ(GetOffsetSecondsAt(c.moment), c.offset) << c.tz << " at " << c.moment;
    }
}

TEST(TimeZoneTable, NamesInSettingOrder) {
    const auto& names = GetTimeZoneStrings();
    ASSERT_EQ(names.size(), 46u);
    EXPECT_STREQ(names[0], "GMT");
    EXPECT_STREQ(names[1], "GMT");
    EXPECT_STREQ(names[11], "GB-Eire");
    EXPECT_STREQ(names[31], "NZ-CHAT");
    EXPECT_STREQ(names[43], "W-SU");
    EXPECT_STREQ(names[45], "Zulu");
    EXPECT_EQ(GetDefaultTimeZone(), "GMT");
}

// Every name handed out is a zone the host's zone database knows.
TEST(TimeZoneTable, NamesExistInTheZoneDatabase) {
    for (const char* name : GetTimeZoneStrings()) {
        EXPECT_TRUE(std::filesystem::exists(std::string{"/usr/share/zoneinfo/"} + name)) << name;
    }
    for (const char* tz : {"Pacific/Marquesas", "Asia/Calcutta", "Pacific/Chatham",
                           "Australia/Lord_Howe", "Indian/Cocos"}) {
        setenv("TZ", tz, 1);
        tzset();
        const std::string name = FindSystemTimeZoneAt(kJuly);
        EXPECT_TRUE(std::filesystem::exists("/usr/share/zoneinfo/" + name)) << tz << " " << name;
    }
    unsetenv("TZ");
    tzset();
}

} // namespace
} // namespace Common::TimeZone
