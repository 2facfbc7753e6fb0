// The profiler's samples and report over records with chosen positions and
// calls, grouped by the fixture game's function table.
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "diag_fixture.h"
#include "diag/profiler.h"

namespace {

using namespace diag_test;

// The records point at the threads and positions beside them, and all_ points at the records.
// GoogleTest makes a new object for each test, so changed names and positions do not carry over.
class Profile : public ::testing::Test {
protected:
    void SetUp() override {
        SKIP_WITHOUT_WINDOW();
        Prepare();
        for (int i = 0; i < 3; ++i) {
            threads_[i].id = 80 + static_cast<uint64_t>(i);
            records_[i].thread = &threads_[i];
            records_[i].trace_pc = &positions_[i];
        }
        NameThread(threads_[0], 3, std::string("worker\0", 7));
        NameThread(threads_[1], 4, std::string("renderer\0", 9));
        threads_[2].tls = 0x7000000000; // not named yet
    }

    // One sample with record 0 at a position (or in a call).
    void At(rt::Profiler& profiler, uint64_t position, uint32_t call = 0) {
        positions_[0] = position;
        // A nonzero word puts the thread in a call: the number in the low 7 bits, the start time
        // (here 5) above them, so call 0x18 gives 5 * 128 + 24 = 664. Zero means guest code.
        records_[0].current = call == 0 ? 0 : (uint64_t{5} << 7 | call);
        profiler.Sample(all_);
    }

    rt::KThread threads_[3] = {rt::KThread("a"), rt::KThread("b"), rt::KThread("c")};
    rt::ThreadSvcStats records_[3];
    uint64_t positions_[3] = {0x1010, 0x1010, 0x1010};
    std::vector<rt::ThreadSvcStats*> all_{&records_[0], &records_[1], &records_[2]};
};

TEST_F(Profile, ReportsSharesFunctionsAndSitesOfTheChosenThreads) {
    rt::Profiler profiler({"work"});
    for (int i = 0; i < 3; ++i) At(profiler, 0x1010);
    At(profiler, 0x1020);
    At(profiler, 0x2008);
    At(profiler, 0, 0x18);
    At(profiler, 0, 0x18);
    At(profiler, 0, 0x21);
    const std::string long_name(44, 'N');
    // Five of the 8 samples are in guest code (62.5 %), two in 0x18 and one in 0x21. A function's
    // share is of all samples, SumWords having 4 of 8, but a site's share is of its function's
    // samples: 3 of 4 at +0x10. Position 0 during the calls adds no function.
    EXPECT_EQ(profiler.TakeReport(),
              (std::vector<std::string>{
                  "profile: worker, 8 samples: guest code 62.5 %, working SVCs 12.5 %, waiting 25.0 % "
                  "(WaitSynchronization 25.0 %, SendSyncRequest 12.5 %); 2 functions",
                  "profile:    50.0 %  0x8001000 (SumWords+0x0); sites +0x10 75 %, +0x20 25 %",
                  "profile:    12.5 %  0x8002000 (" + long_name + "+0x0); sites +0x8 100 %",
              }));
    // A period of waiting only: still reported, with no functions.
    At(profiler, 0, 0x1C);
    // One sample, not nine: taking a report starts the count again.
    EXPECT_EQ(profiler.TakeReport(),
              (std::vector<std::string>{"profile: worker, 1 samples: guest code 0.0 %, working SVCs 0.0 %, "
                                        "waiting 100.0 % (WaitProcessWideKeyAtomic 100.0 %); 0 functions"}));
    EXPECT_TRUE(profiler.TakeReport().empty());
}

TEST_F(Profile, AWordMatchingTwoNamesSamplesBothAndAnUnnamedThreadWaits) {
    rt::Profiler profiler({"er"});
    profiler.Sample(all_);
    const std::vector<std::string> report = profiler.TakeReport();
    // Each matching thread gives a heading and one function line, so the second heading is at
    // index 2. The unnamed thread gives none.
    ASSERT_EQ(report.size(), 4u);
    EXPECT_EQ(report[0].rfind("profile: worker, 1 samples", 0), 0u) << report[0];
    EXPECT_EQ(report[2].rfind("profile: renderer, 1 samples", 0), 0u) << report[2];
    // The third thread is sampled once the guest OS has named it.
    NameThread(threads_[2], 5, std::string("uploader\0", 9));
    profiler.Sample(all_);
    // Three threads now match, with two lines each; the profiler must look again at a thread that
    // had no name before.
    EXPECT_EQ(profiler.TakeReport().size(), 6u);
}

TEST_F(Profile, AWordMatchingNoThreadReportsNothing) {
    rt::Profiler profiler({"audio"});
    for (int i = 0; i < 10; ++i) profiler.Sample(all_);
    EXPECT_TRUE(profiler.TakeReport().empty());
}

} // namespace
