// Starting the build's tools and explaining their failures to the player.
#include <algorithm>
#include <cctype>

#include "build/pipeline.h"

namespace rt::build {

Child* Spawn(const std::vector<std::string>& args, const fs::path& log, std::string* error,
             const std::vector<std::string>& env) {
    std::string reason;
    Child* child = StartChild(args, Utf8(log), &reason, env);
    if (child != nullptr) {
        return child;
    }
    const fs::path program = args.empty() ? fs::path() : fs::path(args.front());
    *error = "Could not start " + Utf8(program.filename()) + " (" + reason + "). Check that " +
             Utf8(program.parent_path()) +
             " holds it with execute permission and is not on a noexec mount, then build again.";
    return nullptr;
}

namespace {

// The last line of the tail that is not empty, without its line end.
std::string LastLine(const std::string& tail) {
    size_t end = tail.size();
    while (end > 0 && (tail[end - 1] == '\r' || tail[end - 1] == '\n')) {
        --end;
    }
    const size_t line_feed = tail.rfind('\n', end == 0 ? 0 : end - 1);
    const size_t begin = line_feed == std::string::npos || end == 0 ? 0 : line_feed + 1;
    return tail.substr(begin, end - begin);
}

// A tool's own last word on a file it could not take, "error: <file>:
// <what is wrong>" (the lifter's form): that is the failure, whatever the
// file's name or the reason's words say.
bool NamesAFile(const std::string& line) {
    const std::string prefix = "error: ";
    return line.compare(0, prefix.size(), prefix) == 0 && line.find(": ", prefix.size()) != std::string::npos;
}

} // namespace

std::string Explain(const std::string& name, int code, const fs::path& log) {
    constexpr size_t kTail = 8192;
    std::string tail = ReadFile(log);
    if (tail.size() > kTail) {
        tail.erase(0, tail.size() - kTail);
    }
    const std::string line = LastLine(tail);
    const std::string failed = name + " failed (exit " + std::to_string(code) + "): " + line;
    if (code > 0 && NamesAFile(line)) {
        return failed;
    }
    std::string lower = tail;
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    for (const char* words : {"out of memory", "allocation failed", "bad_alloc", "cannot allocate memory"}) {
        if (lower.find(words) != std::string::npos) {
            code = -9;
        }
    }
    if (code == -9) {
        return name + " ran out of memory. Close other programs, or build with fewer jobs (RT_BUILD_JOBS=<n>).";
    }
    if (code < 0) {
        return name + " was ended by signal " + std::to_string(-code) + ".";
    }
    return failed;
}

} // namespace rt::build
