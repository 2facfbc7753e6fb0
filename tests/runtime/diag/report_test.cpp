// The thread report's arithmetic on records with chosen times: how a call
// that spans reports is spread over them without being counted twice, and
// which threads get a row.
#include <gtest/gtest.h>
#include <string>

#include "diag_fixture.h"
#include "diag/thread_report.h"

namespace {

using namespace diag_test;

constexpr uint64_t kMs = 1'000'000;
constexpr uint64_t kS = 1'000'000'000;
constexpr uint64_t kT = 100 * kS; // the first report's start
constexpr uint32_t kSleep = 0x0B;
constexpr uint32_t kWait = 0x18;
constexpr uint32_t kSend = 0x21;

class Report : public ::testing::Test {
protected:
    void SetUp() override {
        SKIP_WITHOUT_WINDOW();
        Prepare();
        thread_.id = 7;
        thread_.tls = 0x7000000000; // unnamed
        record_.thread = &thread_;
        record_.created = kT - 10 * kS;
    }
    static uint64_t Word(uint64_t start, uint32_t id) { return start << 7 | id; }

    rt::KThread thread_{"t"};
    rt::ThreadSvcStats record_;
};

TEST_F(Report, ALongSleepIsSpreadOverTheReportsAndNeverCountedTwice) {
    // SleepThread from T+0.2 s to T+3.2 s, reports each whole second.
    const uint64_t start = kT + 200 * kMs;
    uint64_t credited[4];
    for (int report = 0; report < 4; ++report) {
        const uint64_t t0 = kT + static_cast<uint64_t>(report) * kS;
        const uint64_t t1 = t0 + kS;
        if (t1 > start + 3 * kS) {
            record_.svc_ns[kSleep] += 3 * kS; // the call ended at T+3.2 s
            record_.current = 0;
        } else {
            record_.current = Word(start, kSleep);
        }
        uint64_t d[rt::kSvcIds];
        rt::TakeSecondDeltas(record_, t0, t1, d);
        credited[report] = d[kSleep];
    }
    EXPECT_EQ(credited[0], 800 * kMs);
    EXPECT_EQ(credited[1], 1000 * kMs);
    EXPECT_EQ(credited[2], 1000 * kMs);
    EXPECT_EQ(credited[3], 200 * kMs);
    EXPECT_LE(credited[0] + credited[1] + credited[2] + credited[3], 3050 * kMs);
}

TEST_F(Report, ACallThatEndsAndANewOneInOneReport) {
    record_.current = Word(kT + 500 * kMs, kWait);
    uint64_t d[rt::kSvcIds];
    rt::TakeSecondDeltas(record_, kT, kT + kS, d);
    EXPECT_EQ(d[kWait], 500 * kMs);
    // The wait ended after 700 ms in all; a sleep began at T+1.6 s.
    record_.svc_ns[kWait] += 700 * kMs;
    record_.current = Word(kT + 1600 * kMs, kSleep);
    rt::TakeSecondDeltas(record_, kT + kS, kT + 2 * kS, d);
    EXPECT_EQ(d[kWait], 200 * kMs);
    EXPECT_EQ(d[kSleep], 400 * kMs);
}

TEST_F(Report, RowsOfBusyAndWorkingThreadsOnly) {
    const struct {
        const char* what;
        uint64_t wait_ns, send_ns, lock_ns, created;
        const char* row; // null: no row
    } cases[] = {
        {"waited the whole second", 1000 * kMs, 0, 0, 0, nullptr},
        {"30 ms of work in a call", 970 * kMs, 30 * kMs, 0, 0,
         "? (id 7) busy 0 ms; in WaitSynchronization 970 ms, SendSyncRequest 30 ms"},
        {"made 0.3 s before the report, busy since", 0, 0, 0, kT + 700 * kMs, "? (id 7) busy 300 ms"},
        {"a kernel lock wait", 500 * kMs, 0, 2 * kMs, 0,
         "? (id 7) busy 500 ms; in WaitSynchronization 500 ms; kernel lock wait 2 ms"},
        {"busy under 20 ms", 985 * kMs, 0, 0, 0, nullptr},
    };
    for (const auto& c : cases) {
        rt::ThreadSvcStats record;
        record.thread = &thread_;
        record.created = c.created != 0 ? c.created : kT - kS;
        record.svc_ns[kWait] = c.wait_ns;
        record.svc_ns[kSend] = c.send_ns;
        record.lock_wait_ns = c.lock_ns;
        const std::optional<rt::ReportRow> row = rt::TakeReportRow(record, kT, kT + kS);
        if (c.row == nullptr) {
            EXPECT_FALSE(row.has_value()) << c.what << ": " << row->text;
        } else {
            ASSERT_TRUE(row.has_value()) << c.what;
            EXPECT_EQ(row->text, c.row) << c.what;
        }
    }
}

} // namespace
