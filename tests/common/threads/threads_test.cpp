/*
 * Checks what the thread helpers do to the calling thread by asking Linux itself, through /proc,
 * chrt and taskset, and checks the event and the worker pool through counters, promises and
 * timeouts. The naming, priority and pinning tests work on a throwaway thread. Most pool tests
 * queue jobs that report to a shared Counters, which tells a job that ran from one destroyed
 * without running. Promises hold a job at a known point where a test depends on which job is
 * running.
 */
#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <future>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <sys/syscall.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "common/thread.h"
#include "common/thread_worker.h"
#include "log_capture.h"

namespace {

using namespace std::chrono_literals;

std::string ThreadComm() {
    // This path resolves to whichever thread opens it, so the function has to be called on the
    // thread whose name is wanted. Inside a pool job it gives the worker's name.
    std::ifstream comm{"/proc/thread-self/comm"};
    std::string name;
    std::getline(comm, name);
    return name;
}

pid_t ThreadId() {
    // The kernel's id of this one thread, which chrt and taskset accept. The process id would make
    // them report on the main thread instead.
    return static_cast<pid_t>(syscall(SYS_gettid));
}

// Everything a command prints.
std::string Output(const std::string& command) {
    FILE* const pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) {
        return {};
    }
    std::string output;
    char line[256];
    // fgets hands over at most 255 characters at a time, so a longer line arrives in pieces and is
    // joined again here.
    while (std::fgets(line, sizeof(line), pipe) != nullptr) {
        output += line;
    }
    pclose(pipe);
    return output;
}

// Runs `body` on a fresh thread, so that naming or pinning does not stay
// on the test's own thread.
template <typename Body>
void OnNewThread(Body&& body) {
    std::thread thread{std::forward<Body>(body)};
    thread.join();
}

TEST(Thread, NamesAreCutToFifteenCharacters) {
    OnNewThread([] {
        // Linux keeps 16 bytes for a thread name including the terminator, so these 20 characters
        // have to be cut to 15 to be accepted.
        Common::SetCurrentThreadName("VeryLongThreadName20");
        EXPECT_EQ(ThreadComm(), "VeryLongThreadN");
        Common::SetCurrentThreadName("GPU");
        EXPECT_EQ(ThreadComm(), "GPU");
        // The boundary case: a name of exactly 15 characters still fits and loses nothing.
        Common::SetCurrentThreadName("Exactly15Chars_");
        EXPECT_EQ(ThreadComm(), "Exactly15Chars_");
    });
}

TEST(Thread, EveryPriorityLeavesTheNormalPolicyAtZero) {
    OnNewThread([] {
        for (u32 value = 0; value <= 4; ++value) {
            Common::SetCurrentThreadPriority(static_cast<Common::ThreadPriority>(value));
            const std::string report = Output("chrt -p " + std::to_string(ThreadId()));
            EXPECT_NE(report.find("policy: SCHED_OTHER\n"), std::string::npos) << report;
            // SCHED_OTHER allows only the static priority 0, so a helper that switched to a
            // real-time policy would show up in either line.
            EXPECT_NE(report.find("priority: 0\n"), std::string::npos) << report;
        }
    });
}

TEST(Thread, PinningRestrictsTheThreadToOneCpu) {
    // The highest CPU pinned with success below is number 5, which exists only from six CPUs on.
    if (std::thread::hardware_concurrency() < 6) {
        GTEST_SKIP() << "needs six CPUs";
    }
    OnNewThread([] {
        LogCapture::Take();
        Common::PinCurrentThreadToPerformanceCore(1);
        // taskset prints a hexadecimal mask with one bit per CPU: CPU 1 gives 1 << 1 = 2, and CPU
        // 5 further down gives 1 << 5 = 0x20.
        EXPECT_NE(Output("taskset -p " + std::to_string(ThreadId())).find("mask: 2\n"),
                  std::string::npos);
        EXPECT_TRUE(LogCapture::Take().empty());

        // Core 5 breaks the asserted limit of 4, yet the assertion only logs: one line is expected
        // and the pinning still takes effect.
        Common::PinCurrentThreadToPerformanceCore(5);
        const auto lines = LogCapture::Take();
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_NE(lines[0].find("assert core_id < 4"), std::string::npos) << lines[0];
        EXPECT_NE(Output("taskset -p " + std::to_string(ThreadId())).find("mask: 20\n"),
                  std::string::npos);
        // No such CPU: nothing changes.
        Common::PinCurrentThreadToPerformanceCore(4096);
        EXPECT_NE(Output("taskset -p " + std::to_string(ThreadId())).find("mask: 20\n"),
                  std::string::npos);
    });
}

TEST(Event, WaitForConsumesTheSignalThenTimesOut) {
    Common::Event event;
    // A wait of zero does not block; it only reports whether a signal is pending.
    EXPECT_FALSE(event.WaitFor(0ns));
    event.Set();
    EXPECT_TRUE(event.WaitFor(0ns));
    const auto start = std::chrono::steady_clock::now();
    // The successful wait above used up the signal, so this one has to last its full 50 ms. The
    // steady clock keeps the measurement independent of changes to the system time.
    EXPECT_FALSE(event.WaitFor(50ms));
    EXPECT_GE(std::chrono::steady_clock::now() - start, 50ms);

    std::thread setter{[&] {
        std::this_thread::sleep_for(20ms);
        event.Set();
    }};
    // Ten seconds is only a ceiling for a slow machine; the wait normally ends after about 20 ms,
    // when the setter fires.
    EXPECT_TRUE(event.WaitFor(10s));
    setter.join();
}

// A job that counts whether it ran and that it was destroyed.
struct Counters {
    // Atomic because workers count while the test's thread reads.
    std::atomic<int> ran{0};
    std::atomic<int> destroyed{0};
};

class CountedJob {
public:
    CountedJob(Counters& counters_, std::function<void()> body_ = {})
        : counters{&counters_}, body{std::move(body_)} {}
    // The source gives up its counters pointer, so a job that is moved through a queue counts one
    // destruction, at its last holder. Declaring this constructor also removes copying, so the
    // pool has to accept move-only jobs.
    CountedJob(CountedJob&& other) noexcept
        : counters{std::exchange(other.counters, nullptr)}, body{std::move(other.body)} {}
    ~CountedJob() {
        if (counters != nullptr) {
            ++counters->destroyed;
        }
    }
    void operator()() {
        if (body) {
            body();
        }
        // Counted after the body, so a job that is still blocked in it does not yet show as run.
        ++counters->ran;
    }

private:
    Counters* counters;
    std::function<void()> body;
};

TEST(ThreadWorker, RunsEveryJobBeforeTheWaitReturnsOnNamedWorkers) {
    std::mutex names_mutex;
    std::set<std::string> names;
    Counters counters;
    {
        Common::ThreadWorker pool{4, "ImageTranscode"};
        pool.WaitForRequests(); // no job yet: returns at once
        for (int i = 0; i < 100; ++i) {
            pool.QueueWork(CountedJob{counters, [&] {
                                          std::this_thread::sleep_for(100us);
                                          std::scoped_lock lock{names_mutex};
                                          names.insert(ThreadComm());
                                      }});
        }
        pool.WaitForRequests();
        EXPECT_EQ(counters.ran.load(), 100);
    }
    // Checked once the pool is gone: the wait inside the scope is only relied on for jobs having
    // run, not for their objects having been destroyed.
    EXPECT_EQ(counters.destroyed.load(), 100);
    EXPECT_EQ(names, std::set<std::string>{"ImageTranscode"});
}

TEST(ThreadWorker, OneWorkerRunsJobsInSubmissionOrder) {
    std::vector<int> order;
    Common::ThreadWorker pool{1, "Ordered"};
    for (int i = 0; i < 500; ++i) {
        // No lock guards the vector: with one worker the jobs never overlap, and the wait below
        // comes before the test reads it.
        pool.QueueWork([&order, i] { order.push_back(i); });
    }
    pool.WaitForRequests();
    ASSERT_EQ(order.size(), 500u);
    for (int i = 0; i < 500; ++i) {
        ASSERT_EQ(order[static_cast<size_t>(i)], i);
    }
}

TEST(ThreadWorker, StoppingFinishesTheCurrentJobAndRunsNoQueuedOne) {
    Counters counters;
    std::promise<void> started;
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    Common::ThreadWorker pool{1, "Stopping"};
    pool.QueueWork(CountedJob{counters, [&] {
                                  started.set_value();
                                  released.wait();
                              }});
    for (int i = 0; i < 10; ++i) {
        pool.QueueWork(CountedJob{counters});
    }
    // Without this the stop could arrive while the first job is still queued, and it would be
    // dropped with the others.
    started.get_future().wait();

    std::stop_source stop;
    // Waits on a second thread, because the call is expected to block until the job is released,
    // and only this thread can release it.
    auto waiting = std::async(std::launch::async, [&] { pool.WaitForRequests(stop.get_token()); });
    stop.request_stop();
    EXPECT_EQ(waiting.wait_for(50ms), std::future_status::timeout) << "returned mid-job";
    release.set_value();
    waiting.get();
    EXPECT_EQ(counters.ran.load(), 1);
    // The ten queued jobs were destroyed unrun when the worker left.
    EXPECT_EQ(counters.destroyed.load(), 11);
}

TEST(ThreadWorker, JobsQueuedAfterTheWorkersStoppedLeaveNoWaiterHanging) {
    Common::ThreadWorker pool{2, "Stopped"};
    std::stop_source stop;
    stop.request_stop();
    // The token is already stopped and no job is queued, so this call just shuts the workers down.
    pool.WaitForRequests(stop.get_token());

    std::promise<int> result;
    std::future<int> future = result.get_future();
    Counters counters;
    // The lambda owns the promise. If the job is destroyed unrun, the promise goes with it, which
    // makes the future ready with a broken-promise error.
    pool.QueueWork([promise = std::move(result)]() mutable { promise.set_value(1); });
    pool.QueueWork(CountedJob{counters});
    ASSERT_EQ(future.wait_for(5s), std::future_status::ready) << "waiter left hanging";
    EXPECT_THROW(future.get(), std::future_error);
    EXPECT_EQ(counters.ran.load(), 0);
    EXPECT_EQ(counters.destroyed.load(), 1);
    pool.WaitForRequests();
}

TEST(ThreadWorker, DestroyingAPoolDestroysItsQueuedJobsAfterTheRunningOneEnds) {
    Counters counters;
    std::promise<void> started;
    {
        Common::ThreadWorker pool{1, "Destroyed"};
        pool.QueueWork(CountedJob{counters, [&] {
                                      started.set_value();
                                      std::this_thread::sleep_for(50ms);
                                  }});
        for (int i = 0; i < 5; ++i) {
            pool.QueueWork(CountedJob{counters});
        }
        // Leaving the scope must find one job running and five queued, hence ran 1 and destroyed 1
        // + 5 = 6.
        started.get_future().wait();
    }
    EXPECT_EQ(counters.ran.load(), 1);
    EXPECT_EQ(counters.destroyed.load(), 6);
}

} // namespace
