// The time services: calendars against date(1), the clock shared memory,
// the current time, the location name and the zone rule.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <gtest/gtest.h>

#include "../common/service_calls.h"
#include "kernel/kernel.h"
#include "service_bench.h"

namespace {

using rt::IpcContext;
using namespace services_test;

// Returns the command's standard output without its trailing newlines. The exit status is not
// looked at, and a pipe that cannot be opened gives an empty string, which then shows up as a
// mismatch in the caller.
std::string Shell(const std::string& command) {
    std::string output;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return output;
    char buffer[256];
    while (std::fgets(buffer, sizeof buffer, pipe)) output += buffer;
    pclose(pipe);
    while (!output.empty() && output.back() == '\n') output.pop_back();
    return output;
}

// The record in date's '+%Y-%m-%d %H:%M:%S %Z %z %w %j' form.
std::string DateText(const IpcContext& record) {
    const int32_t offset = OutAt<int32_t>(record, 28);
    // The sign is printed on its own, so hours and minutes are taken from the magnitude. An offset
    // of -34200 gives 34200 / 3600 = 9 and 34200 / 60 % 60 = 30, printed as -0930.
    const int32_t magnitude = std::abs(offset);
    char zone[8] = {};
    // Copies seven bytes into a zeroed array of eight, which leaves a terminator even if the field
    // is full.
    std::memcpy(zone, record.out.data() + 16, 7);
    char text[128];
    // The month is stored counting from 1 and printed as it is. The day of the year is stored from
    // 0, while date's %j starts at 001, hence the + 1.
    std::snprintf(text, sizeof text, "%04d-%02u-%02u %02u:%02u:%02u %s %c%02d%02d %u %03u", OutAt<int16_t>(record, 0),
                  record.out[2], record.out[3], record.out[4], record.out[5], record.out[6], zone,
                  offset < 0 ? '-' : '+', magnitude / 3600, magnitude / 60 % 60, OutAt<uint32_t>(record, 8),
                  OutAt<uint32_t>(record, 12) + 1);
    return text;
}

TEST(Time, CalendarsMatchDate) {
    struct Case {
        const char* zone;
        int64_t t;
        uint32_t dst;
    };
    // The zones cover a zero offset, half-hour offsets on both sides of UTC, a time before 1970
    // and one in summer time: 1720000000 is 11:46:40 on 3 July 2024 in Berlin, the one case with
    // the flag set.
    const Case cases[] = {{"UTC", 0, 0},
                          {"Asia/Kolkata", 0, 0},
                          {"Pacific/Marquesas", 0, 0},
                          {"Europe/Berlin", 1720000000, 1},
                          {"America/St_Johns", -86400, 0}};
    auto zones = Open(*rt::MakeService("time:u"), 3);
    for (const Case& c : cases) {
        // Sets the zone for this process, where the service runs; tzset makes the C library pick
        // it up. The date command gets its own TZ in the command line.
        setenv("TZ", c.zone, 1);
        tzset();
        const std::string expected = Shell(std::string("TZ=") + c.zone + " date -d @" + std::to_string(c.t) +
                                         " '+%Y-%m-%d %H:%M:%S %Z %z %w %j'");
        // Both conversion commands have to give the same record for the same time.
        for (const uint32_t command : {100u, 101u}) {
            const IpcContext record = CallOk(*zones, command, Bytes<int64_t>(c.t));
            ASSERT_EQ(record.out.size(), 32u);
            EXPECT_EQ(DateText(record), expected) << c.zone;
            EXPECT_EQ(OutAt<uint32_t>(record, 24), c.dst) << c.zone;
        }
    }
    // Checks of the text form beyond what it shows: the offset in seconds.
    setenv("TZ", "Asia/Kolkata", 1);
    tzset();
    // Five and a half hours are 5 * 3600 + 1800 = 19800 seconds.
    EXPECT_EQ(OutAt<int32_t>(CallOk(*zones, 100, Bytes<int64_t>(0)), 28), 19800);
    setenv("TZ", "UTC", 1);
    tzset();
    // The epoch was a Thursday, so the weekday is 4, and the stored day 0 prints as 001.
    const IpcContext empty = CallOk(*zones, 100); // no time: 0
    EXPECT_EQ(DateText(empty), "1970-01-01 00:00:00 UTC +0000 4 001");
}

// Times the host cannot break down still give a record, without a stop.
TEST(Time, TimesFarOutOfRangeGiveARecord) {
    setenv("TZ", "America/St_Johns", 1);
    tzset();
    auto zones = Open(*rt::MakeService("time:u"), 3);
    // 2^60 seconds are about 37 billion years, more than the int year of struct tm can hold, so
    // the host's conversion fails for these values. Only the record's size is checked, not its
    // contents.
    for (const int64_t t : {INT64_MIN, INT64_MAX, int64_t{1} << 60, -(int64_t{1} << 60)}) {
        EXPECT_EQ(CallOk(*zones, 100, Bytes(t)).out.size(), 32u) << t;
    }
}

TEST(Time, OnlyTenConversionsAreLogged) {
    setenv("TZ", "UTC", 1);
    tzset();
    auto zones = Open(*rt::MakeService("time:a"), 3);
    size_t logged = 0;
    std::string last;
    // One conversion more than the limit, so the last one must be silent whatever ran before.
    for (int i = 0; i < 11; ++i) {
        testing::internal::CaptureStderr();
        CallOk(*zones, 101, Bytes<int64_t>(i));
        last = testing::internal::GetCapturedStderr();
        logged += last.find("[rt] time: ") != std::string::npos;
    }
    // An upper bound and not an exact count, so it still holds when conversions in earlier tests
    // of the same process have used up part of the allowance.
    EXPECT_LE(logged, 10u);
    EXPECT_EQ(last.find("[rt] time: "), std::string::npos) << last;
}

TEST(Time, ClocksFollowTheHost) {
    auto service = rt::MakeService("time:s");
    EXPECT_EQ(service->name, "time:s");
    const std::pair<uint32_t, const char*> clocks[] = {
        {0, "time:ISystemClock(user)"}, {1, "time:ISystemClock(network)"}, {4, "time:ISystemClock(local)"}};
    for (const auto& [command, name] : clocks) {
        auto clock = Open(*service, command);
        EXPECT_EQ(clock->name, name);
        const int64_t now = std::stoll(Shell("date +%s"));
        // One second of tolerance, because the clock may tick between the shell command and the
        // service call.
        EXPECT_LE(std::llabs(OutAt<int64_t>(CallOk(*clock, 0), 0) - now), 1);
    }
    EXPECT_EQ(Open(*service, 2)->name, "time:ISteadyClock");
    auto steady = Open(*service, 2);
    // The steady clock can be opened, but reading it through command 0 ends the process with code
    // 70.
    EXPECT_EXIT(CallOk(*steady, 0), ::testing::ExitedWithCode(70), "unimplemented command 0 on time:ISteadyClock");
}

TEST(Time, ClockSharedMemory) {
    auto service = rt::MakeService("time:u");
    testing::internal::CaptureStderr();
    // This must be the first request for the shared memory in the process, since the address is
    // logged once. The second request goes through another service name and stays silent.
    const IpcContext first = CallOk(*service, 20);
    const std::string first_log = testing::internal::GetCapturedStderr();
    testing::internal::CaptureStderr();
    const IpcContext second = CallOk(*rt::MakeService("time:a"), 20);
    const std::string second_log = testing::internal::GetCapturedStderr();
    EXPECT_NE(first_log.find("time: system clocks at "), std::string::npos) << first_log;
    EXPECT_EQ(second_log.find("[rt] time: "), std::string::npos) << second_log;
    ASSERT_EQ(first.out_copy_handles.size(), 1u);
    ASSERT_EQ(second.out_copy_handles.size(), 1u);
    EXPECT_NE(first.out_copy_handles[0], second.out_copy_handles[0]);
    const auto memory = std::dynamic_pointer_cast<rt::KSharedMemory>(rt::g_handles.Get(first.out_copy_handles[0]));
    ASSERT_NE(memory, nullptr);
    // Two different handles lead to one and the same memory object, so both services share a
    // single page.
    EXPECT_EQ(memory, rt::g_handles.Get(second.out_copy_handles[0]));
    EXPECT_EQ(memory->name, "time");
    const std::vector<uint8_t>& page = memory->backing;
    ASSERT_EQ(page.size(), 4096u);

    // Fourteen characters plus the bytes 1 and 0 make the 16-byte id. The zero is appended as a
    // char because inside a literal it would end the string.
    const std::string id = std::string("quellbarrow-rt") + '\x01' + '\0';
    for (const size_t at : {0x10, 0x28, 0x50, 0x70, 0x98, 0xB8}) {
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(&page[at]), 16), id) << at;
    }
    // Each block holds eight bytes and then two 32-byte copies of one context. For 0x38 the copies
    // start at 0x40 and 0x60, for 0x80 at 0x88 and 0xA8; all four must be equal.
    for (const size_t context : {0x38, 0x80}) {
        EXPECT_TRUE(std::equal(&page[context + 8], &page[context + 40], &page[context + 40])) << "both copies";
        EXPECT_TRUE(std::equal(&page[context + 8], &page[context + 40], &page[0x40]));
    }
    int64_t offset = 0;
    std::memcpy(&offset, &page[0x40], 8);
    timespec steady{};
    clock_gettime(CLOCK_MONOTONIC, &steady);
    // The context's first field is what has to be added to the monotonic clock to get wall time,
    // again within one second.
    EXPECT_LE(std::llabs(offset + steady.tv_sec - std::stoll(Shell("date +%s"))), 1);
    // The second block ends at 0x80 + 8 + 64 = 0xC8, and the rest of the page stays zero.
    EXPECT_TRUE(std::all_of(page.begin() + 0xC8, page.end(), [](uint8_t b) { return b == 0; }));
}

using TimeBench = services_test::BenchTest;

TEST_F(TimeBench, LocationAndRule) {
    setenv("TZ", "Europe/Berlin", 1);
    tzset();
    auto zones = Open(*rt::MakeService("time:u"), 3);
    // The name is reported as "UTC", padded with zeros to 36 bytes, although TZ is set to Berlin.
    std::vector<uint8_t> location(36, 0);
    std::memcpy(location.data(), "UTC", 3);
    EXPECT_EQ(CallOk(*zones, 0).out, location);

    // The buffer is filled with 0xEE first, so a byte the service fails to write cannot pass for a
    // zero.
    const uint64_t rule = bench->Put(std::vector<uint8_t>(0x4000, 0xEE));
    CallOk(*zones, 4, {}, {{rule, 0x4000}});
    std::vector<uint8_t> expected(0x4000, 0);
    // The rule is all zeros except for this one byte.
    expected[4] = 1;
    EXPECT_EQ(bench->Read(rule, 0x4000), expected);
    const uint64_t small = bench->Reserve(0x1000);
    EXPECT_EXIT(CallOk(*zones, 4, {}, {{small, 0x1000}}), ::testing::ExitedWithCode(70),
                "IPC out buffer 0 holds 0x1000 bytes, 0x4000 needed");
}

} // namespace
