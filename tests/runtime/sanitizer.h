// Whether this build runs under ThreadSanitizer, whose x86-64 layout keeps
// the guest window's host range (0x400000000000) for itself: tests that
// reserve the window skip there. AddressSanitizer leaves that range to the
// program and runs them.
#pragma once

#if defined(__SANITIZE_THREAD__)
#define RT_TEST_UNDER_TSAN 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define RT_TEST_UNDER_TSAN 1
#endif
#endif
#ifndef RT_TEST_UNDER_TSAN
#define RT_TEST_UNDER_TSAN 0
#endif

#define SKIP_WITHOUT_WINDOW()                                                                                      \
    do {                                                                                                           \
        if (RT_TEST_UNDER_TSAN) GTEST_SKIP() << "ThreadSanitizer owns the guest window's host range";             \
    } while (0)
