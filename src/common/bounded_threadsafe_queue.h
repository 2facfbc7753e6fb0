// A fixed ring of Capacity slots with one producer and one consumer: the
// command ring between a thread that submits GPU work and the GPU thread,
// and the buffer queue of an audio sink stream. Elements are published by atomic counters; the mutexes only
// guard sleeping on a full or empty ring.
#pragma once

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <stop_token>
#include <utility>

#include "common/common_types.h"

namespace Common {

namespace detail {
// Apart from the producer's fields so the two threads do not share a line
// pair (adjacent-line prefetching works on 128 bytes).
constexpr size_t DestructiveInterferenceSize = 128;
} // namespace detail

template <typename T, size_t Capacity = 4096>
class SPSCQueue {
    static_assert((Capacity & (Capacity - 1)) == 0, "Capacity must be a power of two");

public:
    // How Pop waits; the GPU thread waits with its stop token.
    enum class PopMode {
        Try,
        Wait,
        WaitWithStopToken,
    };

    // Blocks while the ring is full.
    template <typename... Args>
    void Push(Args&&... args) {
        const u64 write_index = m_write_index.load(std::memory_order_relaxed);
        // Only this thread fills the ring, so room seen once stays room.
        if (IsFull(write_index)) {
            std::unique_lock lock{m_producer.mutex};
            m_producer.cv.wait(lock, [&] {
                m_producer.waiting.store(true);
                return !IsFull(write_index);
            });
            m_producer.waiting.store(false, std::memory_order_relaxed);
        }
        m_data[write_index % Capacity] = T(std::forward<Args>(args)...);
        m_write_index.fetch_add(1);
        WakeIfWaiting(m_consumer);
    }

    // Waits for an element; false when a stop was requested while the ring
    // stayed empty.
    bool Pop(T& out, std::stop_token stop_token) {
        const u64 read_index = m_consumer.read_index.load(std::memory_order_relaxed);
        // Only this thread empties the ring, so an element seen once stays.
        if (IsEmpty(read_index)) {
            std::unique_lock lock{m_consumer.mutex};
            m_consumer.cv.wait(lock, stop_token, [&] {
                m_consumer.waiting.store(true);
                return !IsEmpty(read_index);
            });
            m_consumer.waiting.store(false, std::memory_order_relaxed);
            if (IsEmpty(read_index)) {
                return false;
            }
        }
        out = std::move(m_data[read_index % Capacity]);
        m_consumer.read_index.fetch_add(1);
        WakeIfWaiting(m_producer);
        return true;
    }

    // Takes the oldest element without waiting; false when the ring is empty.
    bool TryPop(T& out) {
        const u64 read_index = m_consumer.read_index.load(std::memory_order_relaxed);
        if (IsEmpty(read_index)) {
            return false;
        }
        out = std::move(m_data[read_index % Capacity]);
        m_consumer.read_index.fetch_add(1);
        WakeIfWaiting(m_producer);
        return true;
    }

    // Drops every unread element, waking a waiting producer for each. Runs on
    // the consumer's side (it is a consumer).
    void Clear() {
        T dropped;
        while (TryPop(dropped)) {
        }
    }

    bool Empty() const { return IsEmpty(m_consumer.read_index.load()); }

private:
    bool IsFull(u64 write_index) const {
        return write_index - m_consumer.read_index.load() >= Capacity;
    }
    bool IsEmpty(u64 read_index) const {
        return m_write_index.load() == read_index;
    }

    // Before each sleep a side sets `waiting` and then tests its condition;
    // the other side publishes its count and then takes the flag (all
    // sequentially consistent), so either the sleeper sees the new count or
    // the publisher sees the flag and notifies under the sleeper's mutex.
    // One notification per sleep keeps the common case free of locks.
    template <typename Side>
    static void WakeIfWaiting(Side& side) {
        if (side.waiting.exchange(false)) {
            std::scoped_lock lock{side.mutex};
            side.cv.notify_one();
        }
    }

    struct ProducerWait {
        std::atomic<bool> waiting{false};
        std::condition_variable_any cv;
        std::mutex mutex;
    };
    struct alignas(detail::DestructiveInterferenceSize) ConsumerHalf {
        std::atomic<u64> read_index{0};
        std::atomic<bool> waiting{false};
        std::condition_variable_any cv;
        std::mutex mutex;
    };

    std::array<T, Capacity> m_data{};

    std::atomic<u64> m_write_index{0};
    ProducerWait m_producer;

    ConsumerHalf m_consumer;
    static_assert(alignof(ConsumerHalf) == detail::DestructiveInterferenceSize,
                  "the consumer's half starts on its own 128-byte boundary");
};

} // namespace Common
