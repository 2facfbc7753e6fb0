// The submit path's statistics: one "nvn translate:" line for each second
// of uptime that had submissions, written when a part of a later second
// arrives, naming the eight ops of the largest times; and the summary of
// the ops of a stretch of a traced submission.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "../bench.h"
#include "nvn/commands/queue.h"
#include "rt.h"

namespace translate_stats_test {

using rt::nvn::Op;
using OpTimes = std::map<Op, std::pair<uint64_t, uint32_t>>;

int64_t UptimeSecond() { return static_cast<int64_t>(rt::Uptime().second); }

// Waits for the uptime's next whole second, so that what follows runs early
// in a second of its own; returns it.
int64_t NextSecond() {
    const int64_t now = UptimeSecond();
    while (UptimeSecond() == now) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    return UptimeSecond();
}

TEST(TranslateStats, OneLinePerSecondWithTheEightSlowestOps) {
    const auto run = nvn_test::InChild([] {
        NextSecond();
        rt::nvn::TranslateSecond({}, 0, 0); // the second before: one part, not timed per record
        const int64_t gathered = NextSecond();
        rt::nvn::TranslateSecond({{Op::Draw, {3'000'000, 3}}}, 5'000'000, 3);
        // Dispatch and Barrier tie at 2 ms: the larger op first. A record
        // count of 0 divides by 1; WaitSync, the ninth, is left out.
        rt::nvn::TranslateSecond({{Op::Draw, {1'000'000, 1}},
                                  {Op::Dispatch, {2'000'000, 4}},
                                  {Op::Barrier, {2'000'000, 2}},
                                  {Op::BindProgram, {1'400'000, 7}},
                                  {Op::ClearColor, {900'000, 3}},
                                  {Op::SetViewports, {800'000, 0}},
                                  {Op::UpdateBuffer, {700'000, 7}},
                                  {Op::FenceSync, {600'000, 6}},
                                  {Op::WaitSync, {500'000, 5}}},
                                 10'000'000, 35);
        NextSecond();
        rt::nvn::TranslateSecond({}, 1, 1);
        std::fprintf(stderr, "gathered %lld\n", static_cast<long long>(gathered));
    });
    ASSERT_EQ(run.code, 0) << run.Text();
    std::string gathered;
    for (const std::string& line : run.lines) {
        if (line.starts_with("gathered ")) gathered = line.substr(9);
    }
    ASSERT_FALSE(gathered.empty()) << run.Text();
    const std::string before = std::to_string(std::stoll(gathered) - 1);
    EXPECT_TRUE(run.Has("[rt] nvn translate: t=" + before + " s: 0 ms in 1 submissions, 0 records: ")) << run.Text();
    EXPECT_TRUE(run.Has("[rt] nvn translate: t=" + gathered +
                        " s: 15 ms in 2 submissions, 38 records: Draw 4 ms (4, 1000.00 us each), Dispatch 2 ms (4, "
                        "500.00 us each), Barrier 2 ms (2, 1000.00 us each), BindProgram 1 ms (7, 200.00 us each), "
                        "ClearColor 1 ms (3, 300.00 us each), SetViewports 1 ms (0, 800.00 us each), UpdateBuffer 1 "
                        "ms (7, 100.00 us each), FenceSync 1 ms (6, 100.00 us each)"))
        << run.Text();
    EXPECT_EQ(run.CountStartingWith("[rt] nvn translate: "), 2u) << run.Text();
}

TEST(TranslateStats, OpSummariesCountTheOpsOfAStretch) {
    rt::nvn::Submission sub;
    sub.ops = {Op::Draw, Op::Draw, Op::Barrier, Op::Dispatch, Op::Dispatch, Op::Draw, Op::Barrier};
    struct Case {
        uint64_t first, last;
        const char* summary;
    };
    const Case cases[] = {
        {0, 6, "3 Draw, 2 Dispatch, 2 Barrier"}, // equal counts: the larger op first
        {2, 3, "1 Dispatch, 1 Barrier"},
        {4, 4, "1 Dispatch"},
        {5, 100, "1 Draw, 1 Barrier"}, // past the end: what is there
        {6, 7, "1 Barrier"},
        {7, 9, ""},
        {3, 2, ""}, // last before first
    };
    for (const Case& c : cases) {
        EXPECT_EQ(rt::nvn::OpSummary(sub, c.first, c.last), c.summary) << c.first << "-" << c.last;
    }
}

} // namespace translate_stats_test
