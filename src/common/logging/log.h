// The common logger's entry points and the LOG_* macros of the cores.
// Format strings use "{}" placeholders and are checked against the
// arguments at compile time.
#pragma once

#include <fmt/format.h>

#include "common/logging/types.h"

namespace Common::Log {

// The single core of every log call; never fails towards the caller.
void FmtLogMessageImpl(Class log_class, Level log_level, const char* filename,
                       unsigned int line_num, const char* function, fmt::string_view format,
                       const fmt::format_args& args);

template <typename... Args>
void FmtLogMessage(Class log_class, Level log_level, const char* filename, unsigned int line_num,
                   const char* function, fmt::format_string<Args...> format,
                   const Args&... args) {
    FmtLogMessageImpl(log_class, log_level, filename, line_num, function, format,
                      fmt::make_format_args(args...));
}

} // namespace Common::Log

#define ZUNT_LOG(log_class, level, ...)                                                          \
    ::Common::Log::FmtLogMessage(::Common::Log::Class::log_class, ::Common::Log::Level::level,   \
                                 __FILE__, __LINE__, __func__, __VA_ARGS__)

#define LOG_TRACE(log_class, ...) ZUNT_LOG(log_class, Trace, __VA_ARGS__)
#define LOG_DEBUG(log_class, ...) ZUNT_LOG(log_class, Debug, __VA_ARGS__)
#define LOG_INFO(log_class, ...) ZUNT_LOG(log_class, Info, __VA_ARGS__)
#define LOG_WARNING(log_class, ...) ZUNT_LOG(log_class, Warning, __VA_ARGS__)
#define LOG_ERROR(log_class, ...) ZUNT_LOG(log_class, Error, __VA_ARGS__)
#define LOG_CRITICAL(log_class, ...) ZUNT_LOG(log_class, Critical, __VA_ARGS__)
