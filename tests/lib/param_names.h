// Names of the cases of parameterized GoogleTest suites. A case's name is
// part of its CTest name, so it must read well and be the same in every
// build: made from the case's description, never from the bytes of its
// value.
#pragma once

#include <cctype>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

namespace TestNames {

// `text` as a test name: letters and digits kept, every other run of
// characters one underscore.
inline std::string FromText(std::string_view text) {
    std::string name;
    for (const char ch : text) {
        if (std::isalnum(static_cast<unsigned char>(ch))) {
            name += ch;
        } else if (!name.empty() && name.back() != '_') {
            name += '_';
        }
    }
    while (!name.empty() && name.back() == '_') {
        name.pop_back();
    }
    return name.empty() ? "unnamed" : name;
}

// Name generator for cases that carry their description in `what`.
struct ByWhat {
    template <typename Case>
    std::string operator()(const ::testing::TestParamInfo<Case>& info) const {
        return FromText(info.param.what);
    }
};

} // namespace TestNames
