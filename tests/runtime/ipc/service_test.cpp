// The service framework: command tables, stubs, the factory registry, the
// slow-request line and the trace rule of handled requests.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

#include "../sanitizer.h"
#include "rt.h"
#include "service_bench.h"
#include "test_service.h"

namespace rt {
namespace {

// Counts matches anywhere in the log, not just at line starts. The search resumes one character
// past the last match, so a text that appears 150 times gives 150.
size_t CountLines(const std::string& log, const std::string& prefix) {
    size_t count = 0;
    for (size_t at = log.find(prefix); at != std::string::npos; at = log.find(prefix, at + 1)) ++count;
    return count;
}

// Sets the trace switches for one test.
class Tracing {
public:
    // The old switches are copied in the initializer list, before the body overwrites them. The
    // destructor puts them back even when a failed ASSERT leaves the test early, so later tests
    // don't inherit the tracing.
    Tracing(bool on, bool all) : svc_(g_trace_svc), all_(g_trace_all) {
        g_trace_svc = on;
        g_trace_all = all;
    }
    ~Tracing() {
        g_trace_svc = svc_;
        g_trace_all = all_;
    }

private:
    bool svc_, all_;
};

TEST(Service, StubAnswersSuccessWithZeroBytes) {
    test::TestService service;
    IpcContext context = bench::MakeContext(1);
    service.Handle(context);
    EXPECT_EQ(context.result, 0u);
    EXPECT_EQ(context.out, std::vector<uint8_t>(8, 0));
    EXPECT_TRUE(service.commands.at(1).stub);
}

TEST(Service, RegisteringAgainReplacesTheCommand) {
    test::TestService service;
    // The constructor already made command 1 a stub that answers eight zero bytes. The four bytes
    // 2, 0, 0, 0 (a little-endian 2) therefore show that the new handler ran in its place.
    service.Register(1, "Second", [](IpcContext& c) { c.Push<uint32_t>(2); });
    IpcContext context = bench::MakeContext(1);
    service.Handle(context);
    EXPECT_EQ(service.commands.at(1).name, "Second");
    EXPECT_FALSE(service.commands.at(1).stub);
    EXPECT_EQ(context.out, (std::vector<uint8_t>{2, 0, 0, 0}));
}

TEST(Service, FactoriesMakeANewObjectPerCall) {
    RegisterServiceFactory("test:f", [] { return std::make_shared<test::TestService>("test:f"); });
    const auto first = MakeService("test:f");
    const auto second = MakeService("test:f");
    ASSERT_NE(first, nullptr);
    // Both pointers are held at once, so the second object can't have reused the first one's
    // address.
    EXPECT_NE(first, second);
    EXPECT_EQ(first->name, "test:f");
    EXPECT_EQ(MakeService("test:none"), nullptr);
    // The new factory gives its object another name, which tells which of the two factories ran.
    RegisterServiceFactory("test:f", [] { return std::make_shared<test::TestService>("test:g"); });
    EXPECT_EQ(MakeService("test:f")->name, "test:g");
}

TEST(Service, SlowRequestsAreLogged) {
    test::TestService service;
    IpcContext context = bench::MakeContext(6);
    testing::internal::CaptureStderr();
    service.Handle(context);
    const std::string log = testing::internal::GetCapturedStderr();
    // The handler sleeps 60 ms; a loaded machine may add to that.
    const std::string prefix = "[rt] ipc: slow request test:s.Sleep(6): ";
    const size_t at = log.find(prefix);
    ASSERT_NE(at, std::string::npos) << log;
    char* rest = nullptr;
    // strtod leaves rest at the first character after the number, inside log's own buffer, so log
    // has to outlive it. rfind from position 0 then works as a starts-with check on what follows
    // the milliseconds.
    const double ms = std::strtod(log.c_str() + at + prefix.size(), &rest);
    EXPECT_GE(ms, 60.0) << log;
    EXPECT_EQ(std::string(rest).rfind(" ms (t=", 0), 0u) << log;
}

TEST(Service, FailuresAreTracedEveryTimeSuccessesAHundredTimes) {
    struct Case {
        bool all;
        uint32_t command;
        const char* line;
        size_t expected;
    } cases[] = {
        {false, 2, "[rt] ipc  trace:a.Fail(2) -> 0x2a8c02", 150},
        {false, 1, "[rt] ipc  trace:b.Nothing(1) [stub] -> 0x0", 100},
        {true, 1, "[rt] ipc  trace:c.Nothing(1) [stub] -> 0x0", 150},
    };
    // Each case has its own service name, so the lines counted for one case can't come from
    // another.
    const char* names[] = {"trace:a", "trace:b", "trace:c"};
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        Tracing tracing(true, c.all);
        test::TestService service(names[i]);
        testing::internal::CaptureStderr();
        // 150 calls go past the limit of 100: plain successes stop there, while failures, and
        // successes with the all switch on, reach 150.
        for (int call = 0; call < 150; ++call) {
            IpcContext context = bench::MakeContext(c.command);
            service.Handle(context);
        }
        const std::string log = testing::internal::GetCapturedStderr();
        EXPECT_EQ(CountLines(log, c.line), c.expected) << c.line;
    }
}

TEST(Service, NothingIsTracedWithoutTheSwitch) {
    Tracing tracing(false, false);
    test::TestService service("trace:off");
    testing::internal::CaptureStderr();
    // Command 2 fails, and failures are traced on every call once tracing is on, so only the
    // switch can explain the silence.
    IpcContext context = bench::MakeContext(2);
    service.Handle(context);
    EXPECT_EQ(testing::internal::GetCapturedStderr().find("ipc  trace:off"), std::string::npos);
}

TEST(ServiceDeathTest, AnUnknownCommandStops) {
    test::TestService service;
    IpcContext context = bench::MakeContext(99, {1, 2, 3});
    // The buffer counts differ by kind, so the 0/2/0/0/1 in the message also proves their order;
    // the three payload bytes come from MakeContext.
    context.a.resize(2);
    context.c.resize(1);
    EXPECT_EXIT(service.Handle(context), ::testing::ExitedWithCode(70),
                "\\[rt\\] FATAL: unimplemented command 99 on test:s \\(3 payload bytes, 0/2/0/0/1 x/a/b/w/c buffers\\)");
}

} // namespace
} // namespace rt
