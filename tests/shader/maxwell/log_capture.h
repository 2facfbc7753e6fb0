// Test-only capture of the common logger: binaries linked with the wrap
// option of CMakeLists.txt record every line the library logs here.
#pragma once

#include <string>
#include <vector>

#include "common/logging/types.h"

namespace Shader::Maxwell::Test {

struct CapturedLine {
    Common::Log::Class log_class;
    Common::Log::Level level;
    std::string function;
    std::string message;
};

// Lines since the last ClearCapturedLog, oldest first.
const std::vector<CapturedLine>& CapturedLog();
void ClearCapturedLog();

} // namespace Shader::Maxwell::Test
