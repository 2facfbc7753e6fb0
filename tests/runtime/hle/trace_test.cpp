// Guest call tracing on the installed fixture game. Overrides last for the
// process, so every case installs its trace items in a child process and
// the parent reads the child's log lines.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "hle/hle.h"
#include "hle/hle_internal.h"
#include "hle/hooks.h"
#include "installed_game.h"
#include "memory/memory.h"

namespace {

using hle_test::InstalledGame;

// These two addresses recur in the expected log text, where 0x8000040 reads as Foo+0x40 and
// 0x8001040 as SumWords+0x40. Moving a function means changing those strings too.
constexpr uint64_t kFoo = 0x8000000;      // x0 = x0 + x1
constexpr uint64_t kSumWords = 0x8001000; // x0 = sum of x1 words at x0
constexpr uint64_t kData = 0x8002000;

struct ChildRun {
    // Stays -1 when the pipe can't be made or the child is ended by a signal. A child that exits
    // normally gives 0 to 255, so -1 can't be mistaken for an exit status.
    int exit_code = -1;
    std::vector<std::string> lines; // standard error, line by line
};

// Runs body in a child process after installing the trace lists there.
ChildRun InChild(const std::optional<std::string>& passthrough, const std::optional<std::string>& trace,
                 const std::function<void()>& body) {
    // A gtest expectation that fails inside body is recorded only in the child's copy of the test
    // state. Body therefore has to report through its exit status or its standard error, which are
    // all the parent sees.
    int pipe_fds[2];
    if (pipe(pipe_fds) != 0) return {};
    // Text still buffered at the fork would be copied into the child and then written into the
    // pipe as if the child had logged it.
    std::fflush(stderr);
    const pid_t child = fork();
    if (child == 0) {
        close(pipe_fds[0]);
        dup2(pipe_fds[1], STDERR_FILENO);
        // A bad item ends the process in here with status 70, so body runs only when both lists
        // were accepted.
        rt::hle::InstallTracing(passthrough, trace);
        body();
        std::fflush(stderr);
        // Leaves without running the exit handlers and static destructors inherited from the test
        // process. It flushes no stdio buffers either, hence the fflush before it.
        _exit(0);
    }
    // The read loop ends only once every write end is closed. With the parent's own copy open,
    // read would block forever after the child exits.
    close(pipe_fds[1]);
    std::string text;
    char buffer[4096];
    // Drains the pipe before waitpid. Waiting first could deadlock, because a child that fills the
    // pipe blocks in its write until someone reads.
    for (ssize_t n; (n = read(pipe_fds[0], buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<size_t>(n));
    close(pipe_fds[0]);
    int status = 0;
    waitpid(child, &status, 0);
    ChildRun run;
    run.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) run.lines.push_back(line);
    return run;
}

// The lines that contain every one of the parts, in order.
std::vector<std::string> Matching(const std::vector<std::string>& lines, std::initializer_list<std::string> parts) {
    std::vector<std::string> found;
    for (const std::string& line : lines) {
        size_t at = 0;
        bool all = true;
        for (const std::string& part : parts) {
            // The search resumes after the previous part, so parts must appear in the given order
            // and can't overlap. Text before, between and after them is ignored, so tests that
            // care about a line's end check it with ends_with.
            at = line.find(part, at);
            if (at == std::string::npos) {
                all = false;
                break;
            }
            at += part.size();
        }
        if (all) found.push_back(line);
    }
    return found;
}

// A trace line's time: "t=" and seconds with four decimals.
bool HasTraceTime(const std::string& line) {
    // In "t=0.1234 Foo", "t=" is at 0, the dot at 3 and the space at 8, which is dot + 5. At least
    // one character must stand between "t=" and the dot, and the size check comes before the
    // indexing. Without "t=", both searches give npos and the result is false.
    const size_t at = line.find("t=");
    const size_t dot = line.find('.', at);
    return at != std::string::npos && dot != std::string::npos && dot > at + 2 && line.size() > dot + 5 &&
           line[dot + 5] == ' ';
}

std::string Joined(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) text += line + "\n";
    return text;
}

class CallTrace : public InstalledGame {
protected:
    // A guest call of Foo (x0 + x1) through the jump hook, as the game
    // makes it.
    static uint64_t Foo(uint64_t a, uint64_t b) {
        // A fresh context for each call, so registers left by one call don't show up in the next.
        GuestContext c = Context();
        return rt::hle::CallGuest(&c, kFoo, {a, b});
    }
    // The context is taken by value: a test can preset other registers, and what the call changes
    // stays in this copy. The default is evaluated anew at every call.
    static uint64_t SumWords(uint64_t address, uint64_t count, GuestContext c = Context()) {
        return rt::hle::CallGuest(&c, kSumWords, {address, count});
    }
};

TEST_F(CallTrace, LineLimitEndsWithNoMoreLogged) {
    const ChildRun run = InChild(std::nullopt, "Foo@3", [] {
        for (uint64_t i = 0; i < 5; ++i) {
            // Calls 4 and 5 are past the limit of 3 but must still return the right sum. Status 3
            // differs from the 0 of a full run and the 70 of a refused item.
            if (Foo(i, 10) != i + 10) _exit(3); // the lifted function still runs
        }
    });
    ASSERT_EQ(run.exit_code, 0) << Joined(run.lines);
    EXPECT_EQ(Matching(run.lines, {"[rt] hle trace: Foo at 0x8000000 (Foo+0x0): every call (RT_HLE_TRACE)"}).size(), 1u)
        << Joined(run.lines);
    const std::vector<std::string> calls = Matching(run.lines, {"hle trace: t=", " Foo #"});
    ASSERT_EQ(calls.size(), 3u) << Joined(run.lines);
    EXPECT_TRUE(calls[0].starts_with("[rt] hle trace: t=") && HasTraceTime(calls[0])) << calls[0];
    EXPECT_EQ(Matching({calls[0]}, {" Foo #1 thread ", " (0x0, 0xa, 0x0, 0x0; 0, 0) -> 0xa, 0, from 0xf1000000 "
                                                       "(host:return to host)"})
                  .size(),
              1u)
        << calls[0];
    // Shows that the first line carries no closing note, which the match above would let through.
    EXPECT_TRUE(calls[0].ends_with("(host:return to host)")) << calls[0];
    EXPECT_NE(calls[1].find("Foo #2 "), std::string::npos);
    EXPECT_TRUE(calls[2].ends_with(" (no more logged)")) << calls[2];
}

TEST_F(CallTrace, PassthroughLogsTwentyCalls) {
    const ChildRun run = InChild("Foo", std::nullopt, [] {
        // Five calls more than the 20 that are logged. Counting from 1 makes the call number equal
        // x0, so call 20 shows 0x14 + 0x1 = 0x15.
        for (uint64_t i = 1; i <= 25; ++i) Foo(i, 1);
    });
    ASSERT_EQ(run.exit_code, 0) << Joined(run.lines);
    EXPECT_EQ(Matching(run.lines, {"[rt] hle: Foo at 0x8000000 (Foo+0x0) passes through (RT_HLE_PASSTHROUGH)"}).size(), 1u);
    // The "#" keeps out the install line, which reads "Foo at".
    const std::vector<std::string> calls = Matching(run.lines, {"[rt] hle: Foo #"});
    ASSERT_EQ(calls.size(), 20u) << Joined(run.lines);
    EXPECT_EQ(calls[0], "[rt] hle: Foo #1 (0x1, 0x1, 0x0, 0x0) -> 0x2, called from 0xf1000000 (host:return to host)");
    EXPECT_TRUE(calls[19].ends_with("#20 (0x14, 0x1, 0x0, 0x0) -> 0x15, called from 0xf1000000 (host:return to "
                                    "host) (no more logged)"))
        << calls[19];
}

TEST_F(CallTrace, CountedFunctionsAreReportedByEveryCallLines) {
    const ChildRun run = InChild(std::nullopt, "Foo!count,SumWords", [] {
        // The one word SumWords adds up, so its lines show 0x4 as the result.
        Guest(kData) = 4;
        Foo(1, 2);
        Foo(1, 2);
        SumWords(kData, 1);
        SumWords(kData, 1);
        for (int i = 0; i < 3; ++i) Foo(1, 2);
        SumWords(kData, 1);
    });
    ASSERT_EQ(run.exit_code, 0) << Joined(run.lines);
    EXPECT_EQ(Matching(run.lines, {"hle trace: Foo at 0x8000000 (Foo+0x0): calls counted (RT_HLE_TRACE)"}).size(), 1u);
    const std::vector<std::string> sums = Matching(run.lines, {"hle trace: t=", " SumWords #"});
    ASSERT_EQ(sums.size(), 3u) << Joined(run.lines);
    // Each SumWords line reports the Foo calls since the previous such line: two before the first,
    // none before the second, three before the third. A running total would read 2, 2, 5.
    EXPECT_TRUE(sums[0].ends_with("; counts Foo=2")) << sums[0];
    EXPECT_TRUE(sums[1].ends_with("; counts Foo=0")) << sums[1];
    EXPECT_TRUE(sums[2].ends_with("; counts Foo=3")) << sums[2];
    EXPECT_NE(sums[0].find("(0x8002000, 0x1, 0x0, 0x0; 0, 0) -> 0x4, 0, from"), std::string::npos) << sums[0];
    EXPECT_TRUE(Matching(run.lines, {"t=", " Foo #"}).empty()) << "counted calls log no lines of their own";
}

TEST_F(CallTrace, MarkersCombineInAnyOrder) {
    struct Case {
        std::string item;
        // Compared as the start of the mode text, so whatever follows it on the install line
        // doesn't matter.
        std::string install; // the mode the install line names
    };
    // With both "!bt" and "!count", chains are what is counted. "SumWords@" has no number after
    // the "@" and gives a limit of 0, yet still installs as "every call".
    for (const Case& c : {Case{"SumWords!x2!count@5", "calls counted"}, Case{"SumWords@5!count!x2", "calls counted"},
                          Case{"SumWords!bt!count", "call chains counted"}, Case{"SumWords@", "every call"}}) {
        const ChildRun run = InChild(std::nullopt, c.item, [] { SumWords(kData, 0); });
        ASSERT_EQ(run.exit_code, 0) << c.item << "\n" << Joined(run.lines);
        EXPECT_EQ(Matching(run.lines, {"hle trace: SumWords at 0x8001000 (SumWords+0x0): " + c.install}).size(), 1u)
            << c.item << "\n"
            << Joined(run.lines);
    }
    // A limit of 0 logs no call; "!x2" shows the word x2 points to.
    const ChildRun quiet = InChild(std::nullopt, "SumWords@", [] { SumWords(kData, 0); });
    EXPECT_TRUE(Matching(quiet.lines, {"SumWords #"}).empty()) << Joined(quiet.lines);
    const ChildRun x2 = InChild(std::nullopt, "SumWords!x2", [] {
        Guest(kData + 8) = 0x1234;
        GuestContext c = Context();
        c.x[2] = kData + 8;
        SumWords(kData, 0, c);
    });
    // CallGuest sets only x0 and x1, so x2 keeps the caller's value.
    EXPECT_EQ(Matching(x2.lines, {"SumWords #1 ", "-> 0x0, 0, *x2 0x1234, from "}).size(), 1u) << Joined(x2.lines);
}

TEST_F(CallTrace, ChainsAreNumberedOnceAndReportedByEveryCallLines) {
    const ChildRun run = InChild(std::nullopt, "Foo!bt,SumWords", [] {
        // Two frame records on the stack: Foo's caller returns to 0x8000040,
        // its caller to 0x8001040; the outer record ends the walk.
        GuestContext c = Context();
        // x31 is the stack pointer and x29 the frame pointer. A record is two words, the next
        // frame's address and a return address. The first record points to the second at frame +
        // 0x10, whose next address of 0 ends the walk.
        const uint64_t frame = c.x[31] + 0x20;
        const uint64_t records[4] = {frame + 0x10, 0x8000040, 0, 0x8001040};
        rt::g_mem.Write(frame, records, sizeof records);
        c.x[29] = frame;
        for (int i = 0; i < 2; ++i) rt::hle::CallGuest(&c, kFoo, {1, 2});
        SumWords(kData, 0);
        SumWords(kData, 0);
    });
    ASSERT_EQ(run.exit_code, 0) << Joined(run.lines);
    const std::vector<std::string> chains = Matching(run.lines, {"Foo chain #"});
    // Both Foo calls come through the same chain, so it is written out once, and later lines refer
    // to it by its number.
    ASSERT_EQ(chains.size(), 1u) << Joined(run.lines);
    EXPECT_TRUE(chains[0].ends_with("Foo chain #0: 0xf1000000 (host:return to host) <- 0x8000040 (Foo+0x40) <- "
                                    "0x8001040 (SumWords+0x40)"))
        << chains[0];
    const std::vector<std::string> sums = Matching(run.lines, {"SumWords #"});
    ASSERT_EQ(sums.size(), 2u);
    EXPECT_TRUE(sums[0].ends_with("; chain#0=2")) << sums[0];
    // No Foo call came between the two SumWords calls, so this line has no chain part at all,
    // whereas "!count" would print a zero.
    EXPECT_TRUE(sums[1].ends_with("host:return to host)")) << sums[1];
}

TEST_F(CallTrace, SiteLogsEachTargetOnceAsNew) {
    const ChildRun run = InChild(std::nullopt, "site:8000040@4", [] {
        GuestContext c = Context();
        for (const uint64_t target : {kFoo, kSumWords, kFoo, kFoo, kFoo}) {
            // The return address in x30 identifies the site, so it is set again before each jump.
            // With x1 at 0, Foo adds nothing and SumWords reads no words, whatever x0 holds.
            c.x[30] = 0x8000040;
            c.x[1] = 0;
            rt_host_jump(&c, target);
        }
        c.x[30] = 0x8000044; // another return address: not this site
        rt_host_jump(&c, kFoo);
    });
    ASSERT_EQ(run.exit_code, 0) << Joined(run.lines);
    EXPECT_EQ(Matching(run.lines, {"hle trace: the indirect call returning to 0x8000040 (Foo+0x40): its targets"}).size(),
              1u);
    const std::vector<std::string> sites = Matching(run.lines, {"hle trace: t=", " site "});
    // Five jumps return to this site, and the limit of 4 drops the last.
    ASSERT_EQ(sites.size(), 4u) << Joined(run.lines); // the limit
    EXPECT_NE(sites[0].find("site 0x8000040 (Foo+0x40) -> 0x8000000 (Foo+0x0) (new) ("), std::string::npos) << sites[0];
    EXPECT_NE(sites[1].find("-> 0x8001000 (SumWords+0x0) (new) ("), std::string::npos) << sites[1];
    EXPECT_NE(sites[2].find("-> 0x8000000 (Foo+0x0) ("), std::string::npos) << sites[2];
    // Foo was already seen in the first jump, so its second appearance isn't marked new.
    EXPECT_EQ(sites[2].find("(new)"), std::string::npos) << sites[2];
}

TEST_F(CallTrace, BadItemsStopTheStartWithTheirCause) {
    struct Case {
        std::optional<std::string> passthrough;
        std::optional<std::string> trace;
        // The whole log line, since it is compared for equality below rather than searched for.
        std::string fatal;
    };
    const Case cases[] = {
        {std::nullopt, "Nope", "[rt] FATAL: hle: cannot override Nope: 0 symbols.txt entries have that name"},
        {"Nope", std::nullopt, "[rt] FATAL: hle: cannot override Nope: 0 symbols.txt entries have that name"},
        {std::nullopt, "Foo,Foo@2", "[rt] FATAL: hle: Foo is overridden twice"},
        {std::nullopt, "site:zz", "[rt] FATAL: hle trace: site:zz: \"site:\" must be followed by a hexadecimal guest "
                                  "address"},
    };
    for (const Case& c : cases) {
        // The empty body lets an accepted item end with status 0, which fails the check for 70.
        const ChildRun run = InChild(c.passthrough, c.trace, [] {});
        EXPECT_EQ(run.exit_code, 70) << Joined(run.lines);
        EXPECT_EQ(std::count(run.lines.begin(), run.lines.end(), c.fatal), 1) << Joined(run.lines);
    }
}

} // namespace
