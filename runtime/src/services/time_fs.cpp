// The time services "time:u", "time:a" and "time:s": system clocks on the
// host's wall clock, the steady clock on its monotonic clock, calendar
// conversion in the host's local zone and the clock shared memory.
#include <array>
#include <atomic>
#include <cstring>
#include <ctime>
#include <mutex>

#include "kernel/kernel.h"
#include "rt.h"
#include "ipc/service.h"

namespace rt {
namespace {

constexpr int64_t kNsPerSecond = 1000000000;
constexpr uint64_t kClockMemorySize = 4096;
constexpr uint64_t kRuleSize = 0x4000;
constexpr size_t kLoggedConversions = 10;

// "quellbarrow-rt", 0x01, 0x00: the one clock source of every context.
std::array<uint8_t, 16> ClockSourceId() {
    std::array<uint8_t, 16> id{};
    std::memcpy(id.data(), "quellbarrow-rt", 14);
    id[14] = 0x01;
    return id;
}

int64_t Seconds(clockid_t clock) {
    timespec now{};
    clock_gettime(clock, &now);
    const int64_t ns = static_cast<int64_t>(now.tv_sec) * kNsPerSecond + now.tv_nsec;
    return ns / kNsPerSecond;
}

int64_t WallSeconds() { return Seconds(CLOCK_REALTIME); }

#pragma pack(push, 1)
// Adding offset to a steady clock reading gives Unix time: wall 1700000000 at steady 500 stores
// offset 1699999500. Packed, because its bytes are copied straight into the shared memory.
struct SystemClockContext {
    int64_t offset;
    int64_t steady_time_point;
    std::array<uint8_t, 16> source_id;
};
#pragma pack(pop)
static_assert(sizeof(SystemClockContext) == 32);

std::shared_ptr<KSharedMemory> MakeClockMemory() {
    auto memory = std::make_shared<KSharedMemory>();
    memory->backing.assign(kClockMemorySize, 0);
    memory->name = "time";
    const int64_t steady = Seconds(CLOCK_MONOTONIC);
    const int64_t wall = WallSeconds();
    const SystemClockContext context{wall - steady, steady, ClockSourceId()};
    // Both records hold the context twice, at 0x040 and 0x060, then at 0x088 and 0x0a8, so either
    // copy reads the same. The 8 bytes before each pair stay zero.
    for (const uint64_t at : {0x038u, 0x080u}) {
        std::memcpy(memory->backing.data() + at + 8, &context, sizeof context);
        std::memcpy(memory->backing.data() + at + 40, &context, sizeof context);
    }
    const auto id = ClockSourceId();
    // The same id as inside the contexts, so that their source matches the one given for the
    // steady clock.
    std::memcpy(memory->backing.data() + 0x010, id.data(), id.size());
    std::memcpy(memory->backing.data() + 0x028, id.data(), id.size());
    Log("time: system clocks at %lld (Unix time), from the host", static_cast<long long>(wall));
    return memory;
}

void GetSharedMemoryNativeHandle(IpcContext& context) {
    // Built on the first request and shared by all later ones. Nothing here rewrites it: a reader
    // gets the current time by adding the stored offset to a steady clock reading.
    static const std::shared_ptr<KSharedMemory> shmem = MakeClockMemory();
    context.out_copy_handles.push_back(g_handles.Add(shmem));
}

// Days from 1970-01-01 to the proleptic Gregorian date, before 1970 too.
int64_t DaysFromCivil(int64_t year, int64_t month, int64_t day) {
    // Years are counted from March, so January and February belong to the year before and a leap
    // day falls at the very end.
    year -= month <= 2;
    // Division truncates toward zero, so negative years are shifted first to round down: year -1
    // gives era -1, not 0.
    const int64_t era = (year >= 0 ? year : year - 399) / 400;
    const int64_t year_of_era = year - era * 400;
    // With March as month 0, (153 * m + 2) / 5 is the number of days before month m: 31 for April,
    // 61 for May.
    const int64_t day_of_year = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const int64_t day_of_era = year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
    // 400 years have 146097 days, and 719468 is the distance from 0000-03-01 to 1970-01-01. For
    // 1970-01-01 itself, era 4 gives 584388 and day_of_era is 135080, which add up to 719468, so
    // the result is 0.
    return era * 146097 + day_of_era - 719468;
}

#pragma pack(push, 1)
// Sent to the guest byte for byte, so order and packing matter. month and day count from 1, while
// day_of_week (Sunday is 0) and day_of_year count from 0.
struct CalendarRecord {
    int16_t year;
    uint8_t month, day, hour, minute, second, reserved;
    uint32_t day_of_week;
    uint32_t day_of_year;
    char zone[8];
    uint32_t dst;
    int32_t utc_offset;
};
#pragma pack(pop)
static_assert(sizeof(CalendarRecord) == 32);

std::atomic<uint64_t> logged{0};

// The calendar of Unix time t in the host's local zone.
void ToCalendar(IpcContext& context) {
    const time_t t = static_cast<time_t>(context.Pop<int64_t>());
    tm local{};
    localtime_r(&t, &local);
    char zone[16] = {};
    strftime(zone, sizeof zone, "%Z", &local);
    const int64_t year = local.tm_year + 1900LL;
    // Reading the local fields as if they were UTC and subtracting t leaves the zone's offset,
    // daylight saving included. For t = 0 in a zone one hour ahead, the fields say 01:00:00, so
    // the offset is 3600.
    const int64_t as_utc = DaysFromCivil(year, local.tm_mon + 1, local.tm_mday) * 86400 + local.tm_hour * 3600LL +
                           local.tm_min * 60LL + local.tm_sec;
    // Unsigned: a time far outside the calendar's range must not overflow.
    const auto offset =
        static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(as_utc) - static_cast<uint64_t>(t)));
    CalendarRecord record{};
    record.year = static_cast<int16_t>(year);
    record.month = static_cast<uint8_t>(local.tm_mon + 1);
    record.day = static_cast<uint8_t>(local.tm_mday);
    record.hour = static_cast<uint8_t>(local.tm_hour);
    record.minute = static_cast<uint8_t>(local.tm_min);
    record.second = static_cast<uint8_t>(local.tm_sec);
    record.day_of_week = static_cast<uint32_t>(local.tm_wday);
    record.day_of_year = static_cast<uint32_t>(local.tm_yday);
    // At most 7 characters are copied, so the field keeps a terminating zero even for a longer
    // zone name.
    std::memcpy(record.zone, zone, std::min<size_t>(std::strlen(zone), 7));
    // tm_isdst is negative when the state is unknown; that is reported as 0 too.
    record.dst = local.tm_isdst > 0 ? 1 : 0;
    record.utc_offset = offset;
    // fetch_add returns the count before this call, so the values 0 to 9 log and later conversions
    // stay quiet.
    if (logged.fetch_add(1) < kLoggedConversions) {
        Log("time: %lld (Unix time) is %04lld-%02d-%02d %02d:%02d:%02d %s (UTC%+d s)", static_cast<long long>(t),
            static_cast<long long>(year), local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec, zone,
            offset);
    }
    context.PushBytes(&record, sizeof record);
}

// The user, network and local clocks are all this class and differ only in name, so they return
// the same host time.
class SystemClock : public Service {
public:
    explicit SystemClock(std::string clock_name) : Service(std::move(clock_name)) {
        Register(0, "GetCurrentTime", [](IpcContext& c) { c.Push<int64_t>(WallSeconds()); });
    }
};

// Registers no commands of its own; it gives GetStandardSteadyClock an object to return.
class SteadyClock : public Service {
public:
    SteadyClock() : Service("time:ISteadyClock") {}
};

class TimeZoneService : public Service {
public:
    TimeZoneService() : Service("time:ITimeZoneService") {
        Register(0, "GetDeviceLocationName", [](IpcContext& c) {
            std::array<char, 36> location{};
            std::memcpy(location.data(), "UTC", 3);
            c.PushBytes(location.data(), location.size());
        });
        // The rule is a zeroed block with a single 1 at offset 4. ToCalendar never reads a rule,
        // so its contents do not affect conversions done here.
        Register(4, "LoadTimeZoneRule", [](IpcContext& c) {
            std::vector<uint8_t> rule(kRuleSize, 0);
            const uint32_t type_count = 1;
            std::memcpy(rule.data() + 4, &type_count, sizeof type_count);
            c.WriteOut(0, rule.data(), rule.size());
        });
        // Both commands share one handler, which takes just the time from the request and uses the
        // host's zone.
        Register(100, "ToCalendarTime", ToCalendar);
        Register(101, "ToCalendarTimeWithMyRule", ToCalendar);
    }
};

// One implementation serves all three ports. Each clock or zone request creates a new object,
// which holds no state beyond its Service base.
class TimeService : public Service {
public:
    explicit TimeService(std::string port) : Service(std::move(port)) {
        Register(0, "GetStandardUserSystemClock", [](IpcContext& c) {
            c.out_objects.push_back(std::make_shared<SystemClock>("time:ISystemClock(user)"));
        });
        Register(1, "GetStandardNetworkSystemClock", [](IpcContext& c) {
            c.out_objects.push_back(std::make_shared<SystemClock>("time:ISystemClock(network)"));
        });
        Register(2, "GetStandardSteadyClock",
                 [](IpcContext& c) { c.out_objects.push_back(std::make_shared<SteadyClock>()); });
        Register(3, "GetTimeZoneService",
                 [](IpcContext& c) { c.out_objects.push_back(std::make_shared<TimeZoneService>()); });
        Register(4, "GetStandardLocalSystemClock", [](IpcContext& c) {
            c.out_objects.push_back(std::make_shared<SystemClock>("time:ISystemClock(local)"));
        });
        Register(20, "GetSharedMemoryNativeHandle", GetSharedMemoryNativeHandle);
    }
};

// Runs during static initialization, which puts the factories in place without a call from
// elsewhere. Each lambda owns a copy of its port name, since it outlives the loop.
const bool registered = [] {
    for (const char* port : {"time:u", "time:a", "time:s"}) {
        RegisterServiceFactory(port, [name = std::string(port)] { return std::make_shared<TimeService>(name); });
    }
    return true;
}();

} // namespace
} // namespace rt
