// Text forms of a log entry: the file line and the coloured console line.
#pragma once

#include <string>
#include <string_view>

#include "common/logging/log_entry.h"

namespace Common::Log {

// The tail of a source path behind the marker ("src/", "src\", "../",
// "..\") that ends farthest right; the whole path when it has none.
std::string_view TrimSourcePath(std::string_view path);

// "[   1.000042] Common <Info> common/x.cpp:12:Func: text", no newline;
// empty when the entry has no source file.
std::string FormatLogMessage(const Entry& entry);

// The console form: the file line in the level's colour, with newline.
std::string FormatColoredLogMessage(const Entry& entry);

} // namespace Common::Log
