// The command ring between one thread that submits GPU work and the GPU
// thread: a fixed ring of Capacity slots with one producer and one
// consumer. Elements are published by atomic counters; the mutexes only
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
        {
            std::unique_lock lock{m_producer.mutex};
            m_producer.cv.wait(lock, [&] {
                return write_index - m_consumer.read_index.load(std::memory_order_acquire) <
                       Capacity;
            });
        }
        m_data[write_index % Capacity] = T(std::forward<Args>(args)...);
        m_write_index.fetch_add(1, std::memory_order_release);

        std::scoped_lock lock{m_consumer.mutex};
        m_consumer.cv.notify_one();
    }

    // Waits for an element; false when a stop was requested while the ring
    // stayed empty.
    bool Pop(T& out, std::stop_token stop_token) {
        const u64 read_index = m_consumer.read_index.load(std::memory_order_relaxed);
        {
            std::unique_lock lock{m_consumer.mutex};
            m_consumer.cv.wait(lock, stop_token, [&] {
                return m_write_index.load(std::memory_order_acquire) != read_index;
            });
            if (m_write_index.load(std::memory_order_acquire) == read_index) {
                return false;
            }
        }
        out = std::move(m_data[read_index % Capacity]);
        m_consumer.read_index.fetch_add(1, std::memory_order_release);

        std::scoped_lock lock{m_producer.mutex};
        m_producer.cv.notify_one();
        return true;
    }

private:
    struct ProducerWait {
        std::condition_variable_any cv;
        std::mutex mutex;
    };
    struct alignas(detail::DestructiveInterferenceSize) ConsumerHalf {
        std::atomic<u64> read_index{0};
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
