// Frame statistics on fake uptimes: the rows of fps.csv, the "perf:" line,
// the percentile rule and the last second's figures.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "frontend/perf_stats.h"

namespace {

namespace fs = std::filesystem;

std::string ReadFile(const fs::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

class FrameStatsTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() / ("rt_perf_" + std::to_string(::getpid()));
        fs::create_directories(dir_);
        unsetenv("RT_PERF_LOG");
    }
    void TearDown() override {
        unsetenv("RT_PERF_LOG");
        fs::remove_all(dir_);
    }
    fs::path Csv() const { return dir_ / "fps.csv"; }

    fs::path dir_;
};

TEST_F(FrameStatsTest, SecondsBecomeRowsWithEmptySecondsFilledIn) {
    testing::internal::CaptureStderr();
    {
        rt::perf::FrameStats stats(Csv());
        for (double uptime : {0.5, 0.6, 2.1}) {
            stats.Present(uptime);
        }
        EXPECT_EQ(ReadFile(Csv()), "second,frames,mean_ms,p50_ms,p95_ms,max_ms\n"
                                   "0,1,100.00,100.00,100.00,100.00\n"
                                   "1,0,,,,\n");
        // Second 1 had no frame, so the last completed second with figures
        // was replaced by zeros when it closed.
        const rt::perf::Second last = stats.LastSecond();
        EXPECT_EQ(last.frames, 0u);
        EXPECT_EQ(stats.Frames(), 3u);
        EXPECT_DOUBLE_EQ(stats.LastFrameUptime(), 2.1);
    }
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(log, "[rt] perf: t=0 s, 1 fps, frame time p50/p95/max 100.0/100.0/100.0 ms\n");
}

TEST_F(FrameStatsTest, LogSwitchIsOffOnlyForExactlyZero) {
    struct Case {
        const char* value; // null: unset
        bool logged;
    };
    for (const Case& c : {Case{nullptr, true}, Case{"0", false}, Case{"00", true}, Case{"false", true},
                          Case{"", true}}) {
        SCOPED_TRACE(c.value ? c.value : "(unset)");
        if (c.value) {
            setenv("RT_PERF_LOG", c.value, 1);
        } else {
            unsetenv("RT_PERF_LOG");
        }
        testing::internal::CaptureStderr();
        {
            rt::perf::FrameStats stats(Csv());
            stats.Present(0.25);
            stats.Present(0.5);
            stats.Present(1.25);
        }
        const std::string log = testing::internal::GetCapturedStderr();
        EXPECT_EQ(log.find("perf: t=0 s, 1 fps") != std::string::npos, c.logged) << log;
        // The file is written either way.
        EXPECT_EQ(ReadFile(Csv()), "second,frames,mean_ms,p50_ms,p95_ms,max_ms\n"
                                   "0,1,250.00,250.00,250.00,250.00\n");
    }
}

TEST_F(FrameStatsTest, FirstPresentOnlyStartsTheFirstSecond) {
    rt::perf::FrameStats stats(Csv());
    EXPECT_EQ(stats.Frames(), 0u);
    EXPECT_EQ(stats.LastSecond().frames, 0u);
    EXPECT_EQ(stats.LastFrameUptime(), 0.0);
    stats.Present(3.9);
    stats.Present(4.0);
    // The row of second 3 holds no frame time: the first present had no
    // previous one, so the second starts at 3 and is empty.
    const rt::perf::Second last = stats.LastSecond();
    EXPECT_EQ(last.frames, 0u);
    EXPECT_EQ(ReadFile(Csv()), "second,frames,mean_ms,p50_ms,p95_ms,max_ms\n3,0,,,,\n");
}

TEST_F(FrameStatsTest, SecondFiguresUseMeanMedianPercentileAndMax) {
    testing::internal::CaptureStderr();
    rt::perf::FrameStats stats(Csv());
    // Ten frames of 10..100 ms inside second 5, closed by a present in 6.
    double uptime = 5.0;
    stats.Present(uptime);
    for (int i = 1; i <= 10; ++i) {
        uptime += i * 0.01;
        stats.Present(uptime);
    }
    stats.Present(6.2);
    testing::internal::GetCapturedStderr();
    const rt::perf::Second last = stats.LastSecond();
    EXPECT_EQ(last.frames, 10u);
    EXPECT_NEAR(last.p50_ms, 60.0, 1e-6); // sorted index 5
    EXPECT_NEAR(last.p95_ms, 100.0, 1e-6); // sorted index 9
    EXPECT_NEAR(last.max_ms, 100.0, 1e-6);
    EXPECT_NE(ReadFile(Csv()).find("\n5,10,55.00,60.00,100.00,100.00\n"), std::string::npos);
}

TEST_F(FrameStatsTest, ClockReadingsArrivingOutOfOrderCountAsSimultaneous) {
    testing::internal::CaptureStderr();
    rt::perf::FrameStats stats(Csv());
    for (double uptime : {0.5, 0.9, 0.8, 1.1}) {
        stats.Present(uptime);
    }
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(ReadFile(Csv()), "second,frames,mean_ms,p50_ms,p95_ms,max_ms\n"
                               "0,2,200.00,400.00,400.00,400.00\n");
    EXPECT_DOUBLE_EQ(stats.LastFrameUptime(), 1.1);
}

TEST(Percentile, IndexIsFloorOfCountTimesQuantile) {
    struct Case {
        int count;
        double q;
        double expected; // values are 0, 1, ..., count - 1
    };
    for (const Case& c : {Case{1, 0.5, 0}, Case{1, 0.95, 0}, Case{10, 0.5, 5}, Case{10, 0.95, 9},
                          Case{20, 0.5, 10}, Case{20, 0.95, 19}, Case{3, 1.0, 2}}) {
        std::vector<double> values;
        for (int i = c.count - 1; i >= 0; --i) {
            values.push_back(i); // descending, so the partial sort has work to do
        }
        EXPECT_EQ(rt::perf::Percentile(values, c.q), c.expected) << c.count << " values, q " << c.q;
    }
}

} // namespace
