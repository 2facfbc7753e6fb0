// One log record as the sinks see it.
#pragma once

#include <string>

#include "common/common_types.h"
#include "common/logging/types.h"

namespace Common::Log {

struct Entry {
    std::string text;
    s64 time_us = 0; // since the logger started
    Class log_class = Class::Log;
    Level level = Level::Trace;
    const char* source_file = nullptr; // trimmed; null formats as an empty line
    const char* function = nullptr;
    u32 source_line = 0;
};

} // namespace Common::Log
