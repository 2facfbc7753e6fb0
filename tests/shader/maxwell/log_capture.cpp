/*
 * Formats each log call that the linker redirects to the __wrap_ symbol and appends it to one
 * static vector, which tests read through CapturedLog and empty through ClearCapturedLog.
 */
#include <fmt/format.h>

#include "log_capture.h"

namespace Shader::Maxwell::Test {
namespace {
std::vector<CapturedLine>& Lines() {
    static std::vector<CapturedLine> lines;
    return lines;
}
} // namespace

const std::vector<CapturedLine>& CapturedLog() {
    return Lines();
}

void ClearCapturedLog() {
    Lines().clear();
}

} // namespace Shader::Maxwell::Test

namespace Common::Log {
// Calls from the library land here instead of the real logger.
void CaptureLogMessage(Class log_class, Level log_level, const char* filename,
                       unsigned int line_num, const char* function, fmt::string_view format,
                       const fmt::format_args& args)
    __asm__("__wrap__ZN6Common3Log17FmtLogMessageImplENS0_5ClassENS0_5LevelEPKcjS4_N3fmt2v917"
            "basic_string_viewIcEERKNS6_17basic_format_argsINS6_20basic_format_contextINS6_"
            "8appenderEcEEEE");
void CaptureLogMessage(Class log_class, Level log_level, const char*, unsigned int,
                       const char* function, fmt::string_view format,
                       const fmt::format_args& args) {
    // The text is formatted right away because fmt's argument list only refers to the caller's
    // values, which may be gone once this call returns.
    Shader::Maxwell::Test::Lines().push_back(
        {log_class, log_level, function, fmt::vformat(format, args)});
}
} // namespace Common::Log
