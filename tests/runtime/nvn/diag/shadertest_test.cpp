// The shader test's one-line summary of durations.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "nvn/diag/shadertest.h"

namespace shadertest_test {

TEST(ShaderTestSpread, SummarisesSortedValues) {
    std::vector<double> one_to_twenty;
    for (int i = 20; i >= 1; --i) one_to_twenty.push_back(i); // unsorted on purpose
    // For an even count the expected median is the upper of the two middle values, not their mean:
    // 11 for 1 to 20, 1500 for 500 and 1500. The total is in seconds, so 210 ms reads 0.2 and 2.5
    // ms reads 0.0.
    const struct {
        std::vector<double> times;
        std::string expected;
    } cases[] = {
        {{}, "none"},
        {{2.5}, "1: mean 2.50 ms, median 2.50, p95 2.50, max 2.50, total 0.0 s"},
        {one_to_twenty, "20: mean 10.50 ms, median 11.00, p95 20.00, max 20.00, total 0.2 s"},
        {{1500.0, 500.0}, "2: mean 1000.00 ms, median 1500.00, p95 1500.00, max 1500.00, total 2.0 s"},
    };
    for (const auto& c : cases) EXPECT_EQ(rt::nvn::Spread(c.times), c.expected);
}

} // namespace shadertest_test
