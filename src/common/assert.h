// Checks of the cores: a failed check logs one Critical line in class
// "Debug" naming its source path, then calls a hook. Soft checks go on
// (unless debug asserts are on); unreachable paths abort.
#pragma once

#include "common/logging/log.h"

// Soft check failed: exits with status 1 when debug asserts are on,
// otherwise returns.
void AssertFailSoftImpl();
// Unreachable path: flushes the log and aborts.
[[noreturn]] void AssertFatalImpl();

#define ASSERT(_a_)                                                                              \
    ([&]() {                                                                                     \
        if (!(_a_)) [[unlikely]] {                                                               \
            LOG_CRITICAL(Debug, __FILE__ ": assert {}", #_a_);                                   \
            AssertFailSoftImpl();                                                                \
        }                                                                                        \
    }())

#define ASSERT_MSG(_a_, ...)                                                                     \
    ([&]() {                                                                                     \
        if (!(_a_)) [[unlikely]] {                                                               \
            LOG_CRITICAL(Debug, __FILE__ ": assert " __VA_ARGS__);                               \
            AssertFailSoftImpl();                                                                \
        }                                                                                        \
    }())

// Unreachable paths are plain expressions ending in the noreturn hook, so
// the compiler knows control does not go on past them.
#define UNREACHABLE()                                                                            \
    (LOG_CRITICAL(Debug, __FILE__ ": unreachable "), AssertFatalImpl())

#define UNREACHABLE_MSG(...)                                                                     \
    (LOG_CRITICAL(Debug, __FILE__ ": unreachable " __VA_ARGS__), AssertFatalImpl())

#define DEBUG_ASSERT(_a_) ASSERT(_a_)
#define DEBUG_ASSERT_MSG(_a_, ...) ASSERT_MSG(_a_, __VA_ARGS__)

#define UNIMPLEMENTED() ASSERT(false && "Unimplemented!")
#define UNIMPLEMENTED_MSG(...) ASSERT_MSG(false, __VA_ARGS__)
#define UNIMPLEMENTED_IF(cond) ASSERT((!(cond)) && "Unimplemented!")
#define UNIMPLEMENTED_IF_MSG(cond, ...) ASSERT_MSG(!(cond), __VA_ARGS__)

// Evaluates the expression always and checks its value.
#define ASSERT_OR_EXECUTE(_a_, _b_)                                                              \
    do {                                                                                         \
        ASSERT(_a_);                                                                             \
        if (!(_a_)) [[unlikely]] {                                                               \
            _b_                                                                                  \
        }                                                                                        \
    } while (0)
