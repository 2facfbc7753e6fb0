// Recording allocates only whole command chunks: every operator new made
// on the recording thread while 10,000 closures of 200 bytes are recorded
// is counted, with its size.
#include <atomic>
#include <cstdlib>
#include <new>

#include "renderer_fixture.h"
#include "video_core/renderer_vulkan/vk_scheduler.h"
#include "video_core/renderer_vulkan/vk_state_tracker.h"

namespace {

// Set per thread, so allocations the worker makes while it replays closures stay out of the count.
thread_local bool t_counting = false;
std::atomic<std::size_t> g_allocations{0};
// Starts at the largest value, so the first counted size always replaces it.
std::atomic<std::size_t> g_smallest{SIZE_MAX};

void* Allocate(std::size_t size) {
    if (t_counting) {
        ++g_allocations;
        std::size_t smallest = g_smallest.load();
        // A failed exchange reloads smallest, so the loop ends once size is stored or another
        // thread has stored one no larger.
        while (size < smallest && !g_smallest.compare_exchange_weak(smallest, size)) {
        }
    }
    // malloc(0) may return null, which would look like exhausted memory, so a zero size asks for
    // one byte.
    if (void* pointer = std::malloc(size == 0 ? 1 : size)) {
        return pointer;
    }
    throw std::bad_alloc();
}

} // namespace

// Replaces the operator for the whole program; since the memory comes from malloc, each delete
// form below must call free.
void* operator new(std::size_t size) {
    return Allocate(size);
}
void* operator new[](std::size_t size) {
    return Allocate(size);
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    try {
        return Allocate(size);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    return operator new(size, std::nothrow);
}
void operator delete(void* pointer, const std::nothrow_t&) noexcept {
    std::free(pointer);
}
void operator delete[](void* pointer, const std::nothrow_t&) noexcept {
    std::free(pointer);
}
void operator delete(void* pointer) noexcept {
    std::free(pointer);
}
void operator delete[](void* pointer) noexcept {
    std::free(pointer);
}
void operator delete(void* pointer, std::size_t) noexcept {
    std::free(pointer);
}
void operator delete[](void* pointer, std::size_t) noexcept {
    std::free(pointer);
}

namespace {

using namespace Vulkan;

using SchedulerRecording = VkBench::RendererTest;

TEST_F(SchedulerRecording, TenThousandClosuresAllocateWholeChunksOnly) {
    MakeDevice();
    StateTracker state_tracker;
    Scheduler scheduler(*device, state_tracker);
    scheduler.WaitWorker();
    const std::size_t chunks_before = scheduler.NumChunksAllocated();

    constexpr int kClosures = 10'000;
    std::vector<int> order;
    order.reserve(kClosures);
    g_allocations = 0;
    t_counting = true;
    for (int i = 0; i < kClosures; ++i) {
        std::array<u8, 200> payload{};
        payload[0] = static_cast<u8>(i);
        // The check compares low bytes: for i = 300 both sides are 44. A mismatch leaves order
        // short, which the size assertion catches.
        scheduler.Record([payload, i, &order](vk::CommandBuffer) {
            if (payload[0] == static_cast<u8>(i)) {
                order.push_back(i);
            }
        });
    }
    t_counting = false;
    const std::size_t new_chunks = scheduler.NumChunksAllocated() - chunks_before;
    // The closures write order on the worker, so it is read only after this returns.
    EXPECT_TRUE(scheduler.Finish());

    ASSERT_EQ(order.size(), static_cast<std::size_t>(kClosures));
    for (int i = 0; i < kClosures; ++i) {
        ASSERT_EQ(order[static_cast<std::size_t>(i)], i);
    }
    // A closure with its header takes over 200 bytes: at most 160 a chunk.
    EXPECT_GE(new_chunks, 1u);
    // Integer division gives 71, so up to 72 chunks pass; at 160 closures a chunk, 63 would be
    // needed.
    EXPECT_LE(new_chunks, kClosures / 140 + 1);
    // One extra allocation of any size on the recording thread breaks this equality.
    EXPECT_EQ(g_allocations.load(), new_chunks);
    if (new_chunks > 0) {
        EXPECT_GE(g_smallest.load(), Scheduler::CHUNK_SIZE);
    }
}

} // namespace
