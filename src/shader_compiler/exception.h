// The shader compiler's failures. Every layer throws one of these; callers
// catch Shader::Exception (or std::exception) around a whole translation and
// report what(). The message texts are part of the interface.
#pragma once

#include <exception>
#include <string>
#include <utility>

#include <fmt/format.h>

namespace Shader {

class Exception : public std::exception {
public:
    explicit Exception(std::string message) noexcept : err_message{std::move(message)} {}

    const char* what() const noexcept override {
        return err_message.c_str();
    }

protected:
    // Formats at run time, so a text without arguments still has "{{" and
    // "}}" turned into single braces.
    template <typename... Args>
    static std::string FormatMessage(const char* format, const Args&... args) {
        return fmt::vformat(format, fmt::make_format_args(args...));
    }

private:
    std::string err_message;
};

class LogicError : public Exception {
public:
    template <typename... Args>
    explicit LogicError(const char* format, const Args&... args)
        : Exception{FormatMessage(format, args...)} {}
};

class InvalidArgument : public Exception {
public:
    template <typename... Args>
    explicit InvalidArgument(const char* format, const Args&... args)
        : Exception{FormatMessage(format, args...)} {}
};

class NotImplementedException : public Exception {
public:
    template <typename... Args>
    explicit NotImplementedException(const char* format, const Args&... args)
        : Exception{FormatMessage(format, args...) + " is not implemented"} {}

    // For the few reports whose text already says what is missing: the
    // message is kept as given.
    [[nodiscard]] static NotImplementedException Verbatim(std::string message) {
        return NotImplementedException{VerbatimTag{}, std::move(message)};
    }

private:
    struct VerbatimTag {};
    NotImplementedException(VerbatimTag, std::string message) : Exception{std::move(message)} {}
};

// A bindless texture handle whose constant-buffer address the texture pass
// could not find. Callers with another way to build the program (the NVN
// compute path's own front end) catch this type and retry; everyone else
// treats it like any unsupported shader.
class BindlessTrackingError : public NotImplementedException {
public:
    BindlessTrackingError() : NotImplementedException{"Failed to track bindless texture constant buffer"} {}
};

} // namespace Shader
