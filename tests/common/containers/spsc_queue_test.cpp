#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <stop_token>
#include <thread>

#include <gtest/gtest.h>

#include "common/bounded_threadsafe_queue.h"

namespace {

using Queue = Common::SPSCQueue<u64, 4096>;

TEST(SPSCQueue, PushIntoAFullRingWaitsForOnePop) {
    auto queue = std::make_unique<Queue>();
    for (u64 i = 0; i < 4096; ++i) {
        queue->Push(i);
    }
    std::atomic<bool> pushed{false};
    std::jthread producer{[&] {
        queue->Push(u64{4096});
        pushed = true;
    }};
    // The producer cannot finish before a pop; give it time to try.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_FALSE(pushed.load());

    std::stop_source stop;
    u64 value = 0;
    ASSERT_TRUE(queue->Pop(value, stop.get_token()));
    EXPECT_EQ(value, 0u);
    producer.join();
    EXPECT_TRUE(pushed.load());
    for (u64 i = 1; i <= 4096; ++i) {
        ASSERT_TRUE(queue->Pop(value, stop.get_token()));
        ASSERT_EQ(value, i);
    }
}

TEST(SPSCQueue, PopOnAnEmptyRingReturnsFalseOnStop) {
    Queue queue;
    std::stop_source stop;
    auto popped = std::async(std::launch::async, [&] {
        u64 value = 0;
        return queue.Pop(value, stop.get_token());
    });
    EXPECT_EQ(popped.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
    stop.request_stop();
    EXPECT_FALSE(popped.get());

    // A stopped pop leaves the caller's value as it was.
    u64 value = 99;
    EXPECT_FALSE(queue.Pop(value, stop.get_token()));
    EXPECT_EQ(value, 99u);
}

// The sink stream's queue: taking without waiting, and dropping everything
// at once, which lets a producer blocked on a full ring go on.
TEST(SPSCQueue, TryPopAndClearOnTheConsumerSide) {
    Common::SPSCQueue<u64, 4> queue;
    u64 value = 99;
    EXPECT_FALSE(queue.TryPop(value));
    EXPECT_EQ(value, 99u);
    EXPECT_TRUE(queue.Empty());
    for (u64 i = 0; i < 4; ++i) {
        queue.Push(i);
    }
    ASSERT_TRUE(queue.TryPop(value));
    EXPECT_EQ(value, 0u);
    queue.Push(u64{4});
    std::atomic<bool> pushed{false};
    std::jthread producer{[&] {
        queue.Push(u64{5});
        pushed = true;
    }};
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(pushed.load());
    queue.Clear();
    producer.join();
    EXPECT_TRUE(pushed.load());
    // Only the producer's element may remain (the clear may have taken it).
    value = 5;
    queue.TryPop(value);
    EXPECT_EQ(value, 5u);
    EXPECT_TRUE(queue.Empty());
}

TEST(SPSCQueue, StopStillDeliversQueuedElements) {
    Queue queue;
    queue.Push(u64{7});
    std::stop_source stop;
    stop.request_stop();
    u64 value = 0;
    EXPECT_TRUE(queue.Pop(value, stop.get_token()));
    EXPECT_EQ(value, 7u);
    EXPECT_FALSE(queue.Pop(value, stop.get_token()));
}

TEST(SPSCQueue, ElementsCrossThreadsInOrder) {
    constexpr u64 kCount = 1'000'000; // the thread-sanitizer stress sends 10^7
    auto queue = std::make_unique<Queue>();
    std::jthread producer{[&] {
        for (u64 i = 0; i < kCount; ++i) {
            queue->Push(i * 2654435761u);
        }
    }};
    std::stop_source stop;
    for (u64 i = 0; i < kCount; ++i) {
        u64 value = 0;
        ASSERT_TRUE(queue->Pop(value, stop.get_token()));
        ASSERT_EQ(value, i * 2654435761u);
    }
}

// Elements are moved out, so a queue can carry owning objects.
TEST(SPSCQueue, CarriesMoveOnlyElements) {
    Common::SPSCQueue<std::unique_ptr<int>, 4> queue;
    std::stop_source stop;
    queue.Push(std::make_unique<int>(5));
    std::unique_ptr<int> out;
    ASSERT_TRUE(queue.Pop(out, stop.get_token()));
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(*out, 5);
}

} // namespace
