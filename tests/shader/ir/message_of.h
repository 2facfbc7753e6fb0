// The text of the exception a call throws, for tests of the compiler's
// error messages; a call that throws nothing fails the test.
#pragma once

#include <string>

#include <gtest/gtest.h>

namespace ShaderTest {

template <typename Exception, typename Function>
std::string MessageOf(Function&& function) {
    try {
        function();
    } catch (const Exception& e) {
        return e.what();
    }
    ADD_FAILURE() << "nothing thrown";
    return {};
}

} // namespace ShaderTest
