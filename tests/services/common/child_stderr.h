// What a piece of code writes to standard error, for checks that run in a
// death test's child, where gtest already captures standard error.
#pragma once

#include <cstdio>
#include <functional>
#include <string>
#include <unistd.h>

namespace services_test {

inline std::string StderrOf(const std::function<void()>& run) {
    std::fflush(stderr);
    FILE* file = std::tmpfile();
    if (!file) return "tmpfile failed";
    const int saved = dup(2);
    dup2(fileno(file), 2);
    run();
    std::fflush(stderr);
    dup2(saved, 2);
    close(saved);
    std::string text;
    std::rewind(file);
    char buffer[512];
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, file)) > 0;) text.append(buffer, n);
    std::fclose(file);
    return text;
}

} // namespace services_test
