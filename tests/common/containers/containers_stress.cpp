// Stress runs of the containers for tools that watch a whole process: the
// thread sanitizer (the command ring and range locks across threads) and
// valgrind (slot vectors creating and destroying owning elements).
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "common/bounded_threadsafe_queue.h"
#include "common/range_mutex.h"
#include "common/slot_vector.h"

namespace {

// `count` values through the ring of 4096; the consumer checks the order
// and both sides sum what they saw.
int RunQueue(u64 count) {
    auto queue = std::make_unique<Common::SPSCQueue<u64, 4096>>();
    u64 sent_sum = 0;
    std::jthread producer{[&] {
        for (u64 i = 0; i < count; ++i) {
            const u64 value = i * 0x9E3779B97F4A7C15ull;
            sent_sum += value;
            queue->Push(value);
        }
    }};
    std::stop_source stop;
    u64 received_sum = 0;
    for (u64 i = 0; i < count; ++i) {
        u64 value = 0;
        if (!queue->Pop(value, stop.get_token()) || value != i * 0x9E3779B97F4A7C15ull) {
            std::fprintf(stderr, "element %llu out of order\n", static_cast<unsigned long long>(i));
            return 1;
        }
        received_sum += value;
    }
    producer.join();
    if (sent_sum != received_sum) {
        std::fprintf(stderr, "checksum mismatch\n");
        return 1;
    }
    std::printf("queue: %llu elements in order, checksum %016llx\n",
                static_cast<unsigned long long>(count),
                static_cast<unsigned long long>(received_sum));
    return 0;
}

// Threads lock overlapping and disjoint ranges and write the bytes they
// hold without atomics: a lock that let two overlapping holders in would be
// a data race the sanitizer reports.
int RunRangeLocks() {
    Common::RangeMutex mutex;
    std::vector<u8> memory(0x1000);
    std::vector<std::jthread> threads;
    for (int t = 0; t < 6; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 5000; ++i) {
                const u64 base = static_cast<u64>((t * 131 + i * 37) % 0xF00);
                const u64 size = 1 + static_cast<u64>((i * 7 + t) % 0xFF);
                Common::ScopedRangeLock lock{mutex, base, size};
                for (u64 a = base; a < base + size; ++a) {
                    memory[a] = static_cast<u8>(memory[a] + 1);
                }
            }
        });
    }
    threads.clear();
    std::printf("range locks: done\n");
    return 0;
}

int RunSlotVector() {
    Common::SlotVector<std::string> slots;
    std::vector<Common::SlotId> ids;
    for (int round = 0; round < 50; ++round) {
        for (int i = 0; i < 200; ++i) {
            ids.push_back(slots.Insert(std::string(40 + i % 50, 'x')));
        }
        for (size_t i = 0; i < ids.size(); i += 2) {
            slots.Erase(ids[i]);
        }
        std::vector<Common::SlotId> kept;
        for (size_t i = 1; i < ids.size(); i += 2) {
            kept.push_back(ids[i]);
        }
        ids = std::move(kept);
    }
    size_t live = 0;
    for (const auto [id, element] : slots) {
        live += element->empty() ? 0 : 1;
    }
    std::printf("slot vector: %zu live elements\n", live);
    return live == ids.size() ? 0 : 1;
}

} // namespace

int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "queue") {
        return RunQueue(argc > 2 ? std::strtoull(argv[2], nullptr, 10) : 10'000'000);
    }
    if (mode == "range-locks") {
        return RunRangeLocks();
    }
    if (mode == "slot-vector") {
        return RunSlotVector();
    }
    std::fprintf(stderr, "usage: %s queue [count]|range-locks|slot-vector\n", argv[0]);
    return 2;
}
