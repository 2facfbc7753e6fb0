// Time-zone names: the table the time-zone setting selects from, and the
// host's zone found from its current offset from UTC.
#pragma once

#include <array>
#include <ctime>
#include <string>

#include "common/common_types.h"

namespace Common::TimeZone {

// 46 names, in the order of the values of Settings::TimeZone.
[[nodiscard]] const std::array<const char*, 46>& GetTimeZoneStrings();

[[nodiscard]] std::string GetDefaultTimeZone();

// The host's offset from UTC now, in seconds, east positive.
[[nodiscard]] s64 GetCurrentOffsetSeconds();

// The host's zone now as a name: a named zone for offsets that are not
// whole hours, else "Etc/GMT" with the hours (the zone database's sign,
// east negative).
[[nodiscard]] std::string FindSystemTimeZone();

// The same at a given moment, for checks at other times of the year.
[[nodiscard]] s64 GetOffsetSecondsAt(std::time_t moment);
[[nodiscard]] std::string FindSystemTimeZoneAt(std::time_t moment);

} // namespace Common::TimeZone
