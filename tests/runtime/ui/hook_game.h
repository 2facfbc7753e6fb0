// The hook tests' fixture game (hook_fixture.h) as a gtest fixture, and
// helpers for tests whose hooks may be installed only once per process.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <gtest/gtest.h>
#include <string>
#include <unistd.h>

#include "../sanitizer.h"
#include "hook_fixture.h"

namespace ui_test {

class HookGame : public ::testing::Test {
protected:
    void SetUp() override {
        SKIP_WITHOUT_WINDOW();
        static const bool installed = [] {
            InstallFixtureGame(::testing::TempDir() + "ui_hooks_symbols.txt");
            return true;
        }();
        ASSERT_TRUE(installed);
    }

    static GuestContext Context() {
        GuestContext context{};
        context.pending_svc = ~0ull;
        context.host_mem = &rt::g_host_mem;
        context.x[31] = rt::kMainStackBase + rt::kMainStackSize - 0x100;
        return context;
    }

    static uint64_t Record(uint64_t slot) { return Guest<uint64_t>(FE_RECORD + slot); }
};

// What the function writes to standard error, for a death test's child
// (where gtest's own capture is taken).
template <typename F>
std::string LoggedBy(F&& function) {
    std::fflush(stderr);
    const int saved = dup(2);
    FILE* file = std::tmpfile();
    dup2(fileno(file), 2);
    function();
    std::fflush(stderr);
    dup2(saved, 2);
    close(saved);
    std::string text;
    std::rewind(file);
    for (int c; (c = std::fgetc(file)) != EOF;) text += static_cast<char>(c);
    std::fclose(file);
    return text;
}

// Runs the body in a child process (a death test's fork) and passes when it
// exits with 0: for hooks whose Install may run only once per process.
#define EXPECT_IN_CHILD(...)                                                                             \
    EXPECT_EXIT(([&] { __VA_ARGS__; }(), std::exit(::testing::Test::HasFailure() ? 1 : 0)),                \
                ::testing::ExitedWithCode(0), "")

} // namespace ui_test
