// Speed of the cache containers against plain references: SlotVector
// against std::vector, RangeSet against a flag per address, SPSCQueue
// against a std::deque behind a mutex and condition variable.
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <random>
#include <stop_token>
#include <thread>
#include <vector>

#include <malloc.h>

#include <benchmark/benchmark.h>

#include "common/bounded_threadsafe_queue.h"
#include "common/range_sets.h"
#include "common/slot_vector.h"

namespace {

// 32 bytes, so copying an element has a cost but needs no allocation of its own.
struct Element {
    u64 payload[4];
};

// Both the number of live elements and the operations per iteration, so the rates of the
// benchmarks in a pair compare directly.
constexpr int kElements = 4096;

void SlotVectorInsert(benchmark::State& state) {
    for (auto _ : state) {
        // Built inside the timed loop, so growth from empty and destruction are part of the
        // figure.
        Common::SlotVector<Element> slots;
        for (int i = 0; i < kElements; ++i) {
            benchmark::DoNotOptimize(slots.Insert(Element{{u64(i)}}));
        }
    }
    state.SetItemsProcessed(state.iterations() * kElements);
}
BENCHMARK(SlotVectorInsert);

void VectorPushBack(benchmark::State& state) {
    for (auto _ : state) {
        std::vector<Element> elements;
        for (int i = 0; i < kElements; ++i) {
            elements.push_back(Element{{u64(i)}});
            benchmark::DoNotOptimize(elements.back());
        }
    }
    state.SetItemsProcessed(state.iterations() * kElements);
}
BENCHMARK(VectorPushBack);

// The fixed seed gives both benchmarks of a pair the same picks. An index may occur more than
// once, and bound must not be zero.
std::vector<u32> RandomIndices(u32 bound) {
    std::mt19937 rng{1};
    std::vector<u32> indices(kElements);
    for (u32& index : indices) {
        index = rng() % bound;
    }
    return indices;
}

void SlotVectorLookup(benchmark::State& state) {
    Common::SlotVector<Element> slots;
    std::vector<Common::SlotId> ids;
    for (int i = 0; i < kElements; ++i) {
        ids.push_back(slots.Insert(Element{{u64(i)}}));
    }
    const auto picks = RandomIndices(kElements);
    for (auto _ : state) {
        // Summing and then keeping the sum stops the compiler from dropping the loads.
        u64 sum = 0;
        for (const u32 pick : picks) {
            sum += slots[ids[pick]].payload[0];
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * kElements);
}
BENCHMARK(SlotVectorLookup);

void VectorLookup(benchmark::State& state) {
    std::vector<Element> elements;
    // The vector needs no ids, but going through the same extra table as the slot version leaves
    // the container as the difference between the two.
    std::vector<u32> ids;
    for (int i = 0; i < kElements; ++i) {
        ids.push_back(static_cast<u32>(elements.size()));
        elements.push_back(Element{{u64(i)}});
    }
    const auto picks = RandomIndices(kElements);
    for (auto _ : state) {
        u64 sum = 0;
        for (const u32 pick : picks) {
            sum += elements[ids[pick]].payload[0];
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * kElements);
}
BENCHMARK(VectorLookup);

// Erase a random element and insert a new one, keeping kElements live.
void SlotVectorEraseInsert(benchmark::State& state) {
    Common::SlotVector<Element> slots;
    std::vector<Common::SlotId> ids;
    for (int i = 0; i < kElements; ++i) {
        ids.push_back(slots.Insert(Element{{u64(i)}}));
    }
    const auto picks = RandomIndices(kElements);
    for (auto _ : state) {
        for (const u32 pick : picks) {
            slots.Erase(ids[pick]);
            // The new id replaces the erased one, so a pick that comes up again, in this pass or
            // the next, erases a live element and not a slot already given back.
            ids[pick] = slots.Insert(Element{{pick}});
        }
    }
    state.SetItemsProcessed(state.iterations() * kElements);
}
BENCHMARK(SlotVectorEraseInsert);

// The plain reference keeps ids stable the simplest way: erase by swapping
// with the last element, then push a new one (ids move, which the cache's
// slot ids must not).
void VectorEraseInsert(benchmark::State& state) {
    std::vector<Element> elements(kElements);
    const auto picks = RandomIndices(kElements);
    for (auto _ : state) {
        for (const u32 pick : picks) {
            // The size drops by one and comes straight back, so the vector never reallocates here.
            // When pick is the last index, the element is assigned to itself and then replaced.
            elements[pick] = elements.back();
            elements.pop_back();
            elements.push_back(Element{{pick}});
        }
        benchmark::DoNotOptimize(elements.data());
    }
    state.SetItemsProcessed(state.iterations() * kElements);
}
BENCHMARK(VectorEraseInsert);

// Random adds and subtracts of up to `range(0)` bytes on a 1 MiB space.
constexpr u64 kSpace = 1 << 20;

struct RangeOp {
    u64 base;
    u64 size;
    bool add;
};

// The same seed gives the set and the flag array an identical list of operations for a given size.
std::vector<RangeOp> RandomRangeOps(u64 max_size) {
    std::mt19937_64 rng{2};
    std::vector<RangeOp> ops(4096);
    for (RangeOp& op : ops) {
        op.size = 1 + rng() % max_size;
        // Keeps base + size below kSpace, which the flag array relies on for its bounds. Sizes
        // have to stay under kSpace or the modulus would reach zero; the largest used here is
        // 65536 of 1048576.
        op.base = rng() % (kSpace - op.size);
        op.add = rng() % 2 == 0;
    }
    return ops;
}

void RangeSetAddSubtract(benchmark::State& state) {
    const auto ops = RandomRangeOps(static_cast<u64>(state.range(0)));
    // Lives across iterations, so later passes start from the ranges the previous pass left behind
    // and not from an empty set.
    Common::RangeSet<u64> set;
    for (auto _ : state) {
        for (const RangeOp& op : ops) {
            if (op.add) {
                set.Add(op.base, op.size);
            } else {
                set.Subtract(op.base, op.size);
            }
        }
    }
    state.SetItemsProcessed(state.iterations() * static_cast<s64>(ops.size()));
}
BENCHMARK(RangeSetAddSubtract)->Arg(64)->Arg(4096)->Arg(65536);

void CountArrayAddSubtract(benchmark::State& state) {
    const auto ops = RandomRangeOps(static_cast<u64>(state.range(0)));
    // One byte per address, overwritten and not counted, so adding a range twice and subtracting
    // it once leaves it clear, as in a set. The work grows with the length of the range, which is
    // why three sizes are run.
    std::vector<u8> flags(kSpace);
    for (auto _ : state) {
        for (const RangeOp& op : ops) {
            std::fill_n(flags.begin() + static_cast<std::ptrdiff_t>(op.base), op.size,
                        op.add ? 1 : 0);
        }
        benchmark::DoNotOptimize(flags.data());
    }
    state.SetItemsProcessed(state.iterations() * static_cast<s64>(ops.size()));
}
BENCHMARK(CountArrayAddSubtract)->Arg(64)->Arg(4096)->Arg(65536);

constexpr u64 kQueueItems = 1 << 20;

// One thread pushes 2^20 values while the benchmark thread pops as many, so the queue is empty
// again when an iteration ends. The producer is joined at the end of the loop body, which keeps to
// one producer at a time and puts the thread's start and join into the measured time.
void SPSCQueueThroughput(benchmark::State& state) {
    auto queue = std::make_unique<Common::SPSCQueue<u64, 4096>>();
    for (auto _ : state) {
        std::jthread producer{[&] {
            for (u64 i = 0; i < kQueueItems; ++i) {
                queue->Push(i);
            }
        }};
        // Pop requires a token. No stop is requested, so the token never ends a wait.
        std::stop_source stop;
        u64 sum = 0;
        for (u64 i = 0; i < kQueueItems; ++i) {
            u64 value = 0;
            queue->Pop(value, stop.get_token());
            sum += value;
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * static_cast<s64>(kQueueItems));
}
// Half the work runs on the producer thread, so the rate is taken from wall time and not from the
// CPU time of the benchmark thread.
BENCHMARK(SPSCQueueThroughput)->UseRealTime()->Unit(benchmark::kMillisecond);

void MutexDequeThroughput(benchmark::State& state) {
    std::mutex mutex;
    std::condition_variable not_empty;
    std::condition_variable not_full;
    std::deque<u64> queue;
    for (auto _ : state) {
        std::jthread producer{[&] {
            for (u64 i = 0; i < kQueueItems; ++i) {
                std::unique_lock lock{mutex};
                // The same bound of 4096 as the ring, so both producers have to wait at the same
                // fill level. The predicate is checked under the lock, which covers spurious
                // wakeups and a notification sent before the wait began.
                not_full.wait(lock, [&] { return queue.size() < 4096; });
                queue.push_back(i);
                not_empty.notify_one();
            }
        }};
        u64 sum = 0;
        for (u64 i = 0; i < kQueueItems; ++i) {
            std::unique_lock lock{mutex};
            not_empty.wait(lock, [&] { return !queue.empty(); });
            sum += queue.front();
            queue.pop_front();
            // One waiter at most exists on this condition, the producer, so notify_one is enough.
            not_full.notify_one();
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * static_cast<s64>(kQueueItems));
}
BENCHMARK(MutexDequeThroughput)->UseRealTime()->Unit(benchmark::kMillisecond);

} // namespace

// Large blocks stay in the heap between iterations, so that the figures show
// the containers rather than the system's cost of fresh pages.
int main(int argc, char** argv) {
    // Set before the library starts, so the allocations of all benchmarks run under the same
    // settings.
    mallopt(M_MMAP_THRESHOLD, 256 << 20);
    mallopt(M_TRIM_THRESHOLD, 512 << 20);
    benchmark::Initialize(&argc, argv);
    // An unknown argument ends the program before anything is measured.
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
