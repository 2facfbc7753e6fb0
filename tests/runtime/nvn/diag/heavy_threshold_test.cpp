// The heavy-submission threshold from RT_PROFILE_HEAVY, decided in fresh
// processes, with its one log line.
#include <cstdio>
#include <cstdlib>
#include <gtest/gtest.h>
#include <string>

#include "../bench.h"
#include "nvn/services.h"

namespace heavy_threshold_test {

// Each case runs in its own child process, which sets the environment, calls HeavyMs twice and
// reports through its exit code and stderr. The "threadsafe" style re-executes the test binary for
// every child, so a value kept by one case cannot reach the next.
TEST(HeavyThreshold, IsReadOnceFromTheVariable) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    struct Case {
        const char* value; // null: unset
        int tenths;        // the threshold × 10, as the exit code
        const char* line;  // "" when nothing is logged
    };
    // ".5" and "0.5" are equal as numbers but expect different results: 5 tenths with a log line,
    // and 0 with none.
    const Case cases[] = {
        {"1", 120, "translation or GPU 12.0 ms or more"},
        {"0.5", 0, ""},
        {"-3", 0, ""},
        {".5", 5, "translation or GPU 0.5 ms or more"},
        {"5ms", 50, "translation or GPU 5.0 ms or more"},
        {"", 0, ""},
        {"fast", 0, ""},
        {nullptr, 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value != nullptr ? c.value : "(unset)");
        // The closing newline in the pattern pins the end of the logged text.
        const std::string pattern =
            *c.line != 0 ? std::string("logged: \\[rt\\] nvn: heavy submissions \\(") + c.line +
                               "\\) profiled into heavy_\\*\\.csv \\(RT_PROFILE_HEAVY\\); RT_TRACE_WAITS is off, so "
                               "nothing is traced: set it too\n"
                         : std::string("logged: none\n");
        // The exit code carries the threshold: 12.0 gives 120.5, cut to 120. 255 means that the
        // second call differed or more than one line was logged, so expected tenths must stay
        // below it.
        EXPECT_EXIT(
            {
                unsetenv("RT_TRACE_WAITS");
                c.value != nullptr ? setenv("RT_PROFILE_HEAVY", c.value, 1) : unsetenv("RT_PROFILE_HEAVY");
                double first = 0;
                const auto lines = nvn_test::LogOf([&] { first = rt::nvn::HeavyMs(); });
                const bool same = rt::nvn::HeavyMs() == first;
                std::fprintf(stderr, "logged: %s\n", lines.empty() ? "none" : lines[0].c_str());
                std::fflush(stderr);
                std::_Exit(same && lines.size() <= 1 ? static_cast<int>(first * 10 + 0.5) : 255);
            },
            ::testing::ExitedWithCode(c.tenths), pattern);
    }
}

} // namespace heavy_threshold_test
