#include "common/time_zone.h"

#include <map>

#include <fmt/format.h>

#include "common/logging/log.h"

namespace Common::TimeZone {

namespace {

constexpr std::array<const char*, 46> kTimeZoneNames{
    "GMT",      "GMT",       "CET",      "CST6CDT", "Cuba",      "EET",       "Egypt",
    "Eire",     "EST",       "EST5EDT",  "GB",      "GB-Eire",   "GMT",       "GMT+0",
    "GMT-0",    "GMT0",      "Greenwich", "Hongkong", "HST",     "Iceland",   "Iran",
    "Israel",   "Jamaica",   "Japan",    "Kwajalein", "Libya",   "MET",       "MST",
    "MST7MDT",  "Navajo",    "NZ",       "NZ-CHAT", "Poland",    "Portugal",  "PRC",
    "PST8PDT",  "ROC",       "ROK",      "Singapore", "Turkey",  "UCT",       "Universal",
    "UTC",      "W-SU",      "WET",      "Zulu",
};

// Zones whose offset is not a whole number of hours, keyed by
// hours * 100 + minutes, times 100 more while daylight saving time is on.
// Every name is one of the zone database (the -9:30 zone is in "Pacific").
const std::map<s64, const char*>& OffHourZones() {
    static const std::map<s64, const char*> zones{
        {-23000, "Canada/Newfoundland"}, {-930, "Pacific/Marquesas"},
        {-330, "Canada/Newfoundland"},   {330, "Asia/Tehran"},
        {430, "Asia/Kabul"},             {530, "Asia/Calcutta"},
        {545, "Asia/Kathmandu"},         {630, "Indian/Cocos"},
        {845, "Australia/Eucla"},        {930, "Australia/Darwin"},
        {1030, "Australia/Lord_Howe"},   {1245, "Pacific/Chatham"},
        {43000, "Asia/Tehran"},          {103000, "Australia/Adelaide"},
        {134500, "Pacific/Chatham"},
    };
    return zones;
}

// Seconds since a fixed origin of a broken-down time; only differences of
// two such counts are meaningful. The leap days before the year: every
// fourth year since 1900, less the centuries, plus every fourth century
// (2000 is one).
s64 SecondCount(const std::tm& time) {
    const s64 years = time.tm_year;
    const s64 days =
        365 * years + (years - 1) / 4 - (years - 1) / 100 + (years + 299) / 400 + time.tm_yday;
    return ((days * 24 + time.tm_hour) * 60 + time.tm_min) * 60 + time.tm_sec;
}

// Local and UTC breakdowns of one moment. The reentrant forms keep the
// two apart: the plain ones share one buffer, which made both the same.
struct Breakdowns {
    std::tm local{};
    std::tm utc{};
};

Breakdowns BreakDown(std::time_t moment) {
    Breakdowns result;
    localtime_r(&moment, &result.local);
    gmtime_r(&moment, &result.utc);
    return result;
}

} // namespace

const std::array<const char*, 46>& GetTimeZoneStrings() {
    return kTimeZoneNames;
}

std::string GetDefaultTimeZone() {
    return "GMT";
}

s64 GetOffsetSecondsAt(std::time_t moment) {
    const Breakdowns times = BreakDown(moment);
    return SecondCount(times.local) - SecondCount(times.utc);
}

s64 GetCurrentOffsetSeconds() {
    return GetOffsetSecondsAt(std::time(nullptr));
}

std::string FindSystemTimeZoneAt(std::time_t moment) {
    const s64 offset = GetOffsetSecondsAt(moment);
    const s64 hours = offset / 3600;
    const s64 minutes = offset / 60 - hours * 60;
    if (minutes != 0) {
        s64 key = offset / 60 + hours * 40;
        if (BreakDown(moment).local.tm_isdst > 0) {
            key *= 100;
        }
        const auto& zones = OffHourZones();
        if (const auto zone = zones.find(key); zone != zones.end()) {
            return zone->second;
        }
        LOG_ERROR(Common, "Time zone {} not handled, defaulting to hour offset.", key);
    }
    const s64 magnitude = hours < 0 ? -hours : hours;
    std::string hour_text;
    if (offset > 3599) {
        hour_text = fmt::format("-{:d}", magnitude);
    } else if (offset < -3599) {
        hour_text = fmt::format("+{:d}", magnitude);
    }
    return fmt::format("Etc/GMT{:s}", hour_text);
}

std::string FindSystemTimeZone() {
    return FindSystemTimeZoneAt(std::time(nullptr));
}

} // namespace Common::TimeZone
