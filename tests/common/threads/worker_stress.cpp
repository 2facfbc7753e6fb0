// 8 producer threads queue 10,000 jobs each into a pool of 4 workers while
// the main thread waits; run under the thread sanitizer.
#include <atomic>
#include <cstdio>
#include <thread>
#include <vector>

#include "common/thread_worker.h"

int main() {
    constexpr int kProducers = 8;
    constexpr int kJobsEach = 10000;
    std::atomic<long> sum{0};
    long plain_total = 0; // written only by jobs of the one-worker pool
    {
        Common::ThreadWorker pool{4, "Stress"};
        Common::ThreadWorker serial{1, "StressSerial"};
        std::vector<std::thread> producers;
        for (int p = 0; p < kProducers; ++p) {
            producers.emplace_back([&, p] {
                for (int i = 0; i < kJobsEach; ++i) {
                    pool.QueueWork([&sum, i] { sum += i; });
                    // True for i = 0, 10, ... 9990, so each producer gives the serial pool 1,000
                    // jobs.
                    if (i % 10 == 0) {
                        serial.QueueWork([&plain_total, p] { plain_total += p; });
                    }
                }
            });
        }
        // These waits overlap with producers that may still be queueing, so nothing can be
        // concluded about the sums yet.
        for (int round = 0; round < 20; ++round) {
            pool.WaitForRequests();
        }
        for (std::thread& producer : producers) {
            producer.join();
        }
        // Only after the joins can no further job arrive, which makes these two waits cover all
        // the work.
        pool.WaitForRequests();
        serial.WaitForRequests();
    }
    // Each producer adds 0 + 1 + ... + 9999 = 49,995,000, and eight of them make 399,960,000.
    const long expected = static_cast<long>(kProducers) * (kJobsEach - 1) * kJobsEach / 2;
    // Each producer adds its number p 1,000 times: 1,000 * (0 + 1 + ... + 7) = 28,000.
    const long expected_plain = (kJobsEach / 10) * (kProducers - 1) * kProducers / 2;
    std::printf("sum %ld (expected %ld), serial %ld (expected %ld)\n", sum.load(), expected,
                plain_total, expected_plain);
    return sum.load() == expected && plain_total == expected_plain ? 0 : 1;
}
