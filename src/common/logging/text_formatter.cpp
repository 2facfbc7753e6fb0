/*
 * Builds the text of a log entry in two layers: the plain line comes first, and the console form
 * wraps that same line in an ANSI colour sequence picked by level. Path trimming stands apart from
 * both and returns a view into its argument, so the result lives only as long as the path it was
 * cut from.
 */
#include "common/logging/text_formatter.h"

#include <array>

#include <fmt/format.h>

#include "common/logging/filter.h"

namespace Common::Log {
namespace {

const char* LevelColor(Level level) {
    switch (level) {
    case Level::Trace:
        return "1;30";
    case Level::Debug:
        return "0;36";
    case Level::Info:
        return "0;37";
    case Level::Warning:
        return "1;33";
    case Level::Error:
        return "1;31";
    case Level::Critical:
        return "1;35";
    default:
        return "1;30";
    }
}

} // namespace

std::string_view TrimSourcePath(std::string_view path) {
    static constexpr std::array<std::string_view, 4> markers{"src/", "src\\", "../", "..\\"};
    std::size_t cut = 0;
    for (const std::string_view marker : markers) {
        const auto pos = path.rfind(marker);
        if (pos != std::string_view::npos) {
            // The largest end over the last hit of each marker wins: "src/common/../core/x.cpp"
            // gives 4 for "src/" and 14 for "../", leaving "core/x.cpp".
            cut = std::max(cut, pos + marker.size());
        }
    }
    return path.substr(cut);
}

std::string FormatLogMessage(const Entry& entry) {
    if (entry.source_file == nullptr) {
        return {};
    }
    return fmt::format("[{:4d}.{:06d}] {} <{}> {}:{}:{}: {}", entry.time_us / 1'000'000,
                       entry.time_us % 1'000'000, GetLogClassName(entry.log_class),
                       GetLevelName(entry.level), entry.source_file, entry.source_line,
                       entry.function != nullptr ? entry.function : "", entry.text);
}

std::string FormatColoredLogMessage(const Entry& entry) {
    // An entry without a source file still yields the colour codes and newline around empty text.
    return fmt::format("\x1b[{}m{}\x1b[0m\n", LevelColor(entry.level), FormatLogMessage(entry));
}

} // namespace Common::Log
