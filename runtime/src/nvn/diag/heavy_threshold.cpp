// The heavy-submission profiler's threshold, from RT_PROFILE_HEAVY: a
// number of milliseconds ("1" stands for 12), 0 (off) for an unset or empty
// value, one starting with "0", no number or one not above 0.
#include <cstdlib>
#include <string>

#include "diag/wait_trace.h"
#include "env.h"
#include "nvn/services.h"
#include "rt.h"

namespace rt::nvn {

namespace {

inline constexpr double kDefaultHeavyMs = 12;

double ReadHeavyMs() {
    const auto value = env::Get("RT_PROFILE_HEAVY");
    if (!value.has_value() || value->empty() || (*value)[0] == '0') return 0;
    char* end = nullptr;
    double ms = std::strtod(value->c_str(), &end);
    if (end == value->c_str() || !(ms > 0)) return 0;
    if (ms == 1) ms = kDefaultHeavyMs;
    Log("nvn: heavy submissions (translation or GPU %.1f ms or more) profiled into heavy_*.csv (RT_PROFILE_HEAVY)%s",
        ms, TraceWaitsOn() ? "" : "; RT_TRACE_WAITS is off, so nothing is traced: set it too");
    return ms;
}

} // namespace

double HeavyMs() {
    static const double ms = ReadHeavyMs();
    return ms;
}

} // namespace rt::nvn
