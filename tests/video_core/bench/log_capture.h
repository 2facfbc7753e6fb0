// Records every line of the common log in test programs of the Vulkan
// layer. Linking this object replaces the logger's entry points, so the
// lines the code under test writes can be checked.
#pragma once

#include <string>
#include <vector>

#include "common/logging/types.h"

namespace VkBench {

struct LogLine {
    Common::Log::Class log_class;
    Common::Log::Level level;
    std::string function;
    std::string message;
};

std::vector<LogLine> CapturedLines();
void ClearCapturedLines();
// Lines whose message contains `text`.
std::vector<LogLine> LinesContaining(const std::string& text);
// Number of lines at `level` or above.
std::size_t CountAtLeast(Common::Log::Level level);

} // namespace VkBench
