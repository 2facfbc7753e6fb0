// How many rounds a randomised test runs. The test command runs a sample;
// ZUNT_WHOLE_SUITES=1 in the environment runs the whole count (docs/ci.md).
#pragma once

#include <cstdlib>

namespace zunt_test {

inline bool WholeSuites() {
    const char* value = std::getenv("ZUNT_WHOLE_SUITES");
    return value != nullptr && value[0] != '\0' && value[0] != '0';
}

// `whole` rounds with ZUNT_WHOLE_SUITES set, else `sample`.
inline int Rounds(int whole, int sample) { return WholeSuites() ? whole : sample; }

} // namespace zunt_test
