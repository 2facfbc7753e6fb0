// Microseconds per record of lists of 1000 Barrier, UpdateBuffer (8 bytes)
// and ClearBuffer (16 bytes) records through the queue's SubmitPart
// (translation, submission under the queue lock, and retirement with the
// write-backs), against recording the same Vulkan commands directly into
// one command buffer (vkCmdPipelineBarrier, vkCmdUpdateBuffer,
// vkCmdFillBuffer), submitting it and waiting for its fence, in one run on
// lavapipe. Figures in docs/nvn.md.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

#include "../bench.h"
#include "nvn/object.h"
#include "nvn/commands/queue.h"
#include "nvn/commands/rings.h"
#include "nvn/vk_core.h"

namespace {

using rt::nvn::Op;

// Sizes the record lists, the target memory, the loops of direct commands and the divisor in
// PerRecord alike, so both sides of the comparison always handle the same number of records.
constexpr uint32_t kRecords = 1000;
constexpr uint64_t kSlot = 16; // bytes each record writes

// Made at the first call and then shared by all the benchmarks of the process: the static's lambda
// runs once, which keeps the layer's set-up from being repeated for each benchmark. The value is
// the queue's guest address, not a host pointer.
uint64_t Queue() {
    static const uint64_t queue = [] {
        nvn_test::InstallLayer();
        const uint64_t device_builder = nvn_test::Alloc(64);
        const uint64_t device = nvn_test::Alloc(256);
        nvn_test::Call("nvnDeviceBuilderSetDefaults", {device_builder});
        nvn_test::Call("nvnDeviceInitialize", {device, device_builder});
        const uint64_t builder = nvn_test::Alloc(64);
        const uint64_t made = nvn_test::Alloc(0x2000);
        nvn_test::Call("nvnQueueBuilderSetDevice", {builder, device});
        nvn_test::Call("nvnQueueBuilderSetDefaults", {builder});
        nvn_test::Call("nvnQueueInitialize", {made, builder});
        return made;
    }();
    return queue;
}

// One block of 16 * 1000 = 16000 bytes for all lists. Record i starts at 16 * i, so the last one
// starts at 15984 and no two records overlap.
uint64_t Target() {
    static const uint64_t target = nvn_test::Alloc(kSlot * kRecords, 0x1000);
    return target;
}

// Copies the object's bytes as they lie in memory, padding included, so T has to be a plain struct
// whose layout is the record's payload layout.
template <typename T>
rt::nvn::Rec MakeRec(Op op, const T& payload) {
    rt::nvn::Rec rec{op, std::vector<uint8_t>(sizeof payload)};
    std::memcpy(rec.payload.data(), &payload, sizeof payload);
    return rec;
}

// Whatever is neither Barrier nor UpdateBuffer gets the ClearBuffer payload. A further op in the
// benchmarks needs a branch of its own here and one in DirectVulkan, which falls through to the
// fill in the same way.
std::vector<rt::nvn::Rec> List(Op op) {
    std::vector<rt::nvn::Rec> records;
    for (uint32_t i = 0; i < kRecords; ++i) {
        const uint64_t at = Target() + kSlot * i;
        if (op == Op::Barrier) {
            records.push_back({op, {}});
        } else if (op == Op::UpdateBuffer) {
            struct Update {
                uint64_t address;
                uint32_t data[2];
            };
            records.push_back(MakeRec(op, Update{at, {i, i + 1}}));
        } else {
            struct Clear {
                uint64_t address, size;
                uint32_t value, pad;
            };
            records.push_back(MakeRec(op, Clear{at, kSlot, i, 0}));
        }
    }
    return records;
}

// Microseconds per record: the run's time over records / 1e6.
void PerRecord(benchmark::State& state) {
    // The rate is (iterations * 1000 / 1e6) per second, and kInvert turns it over. Example: 10
    // iterations in 5 ms give 0.01 / 0.005 = 2, inverted 0.5, which is 5000 microseconds over
    // 10000 records.
    state.counters["us_per_record"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * kRecords * 1e-6,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void ThroughSubmitPart(benchmark::State& state, Op op) {
    rt::nvn::Queue* queue = rt::nvn::As<rt::nvn::Queue>(Queue(), rt::nvn::Type::queue);
    // Built once before the timed loop, so making the payloads is not part of the figure.
    const std::vector<rt::nvn::Rec> records = List(op);
    rt::nvn::QueueWaits waits;
    for (auto _ : state) {
        uint64_t number = 0;
        {
            // The lock covers both the submission and the read of the submitted number, so the
            // number belongs to this very part. It is let go before the wait for retirement.
            std::lock_guard lock(queue->mutex);
            const uint64_t now = rt::nvn::NowNs();
            rt::nvn::SubmitPart(*queue, records, 0, records.size(), waits, now, now);
            number = queue->submitted;
        }
        // Waiting inside the loop keeps one part in flight at a time and puts its retirement into
        // the measured time.
        rt::nvn::WaitRetired(queue, number, rt::nvn::kNoTimeLimit);
    }
    PerRecord(state);
}

// The same Vulkan commands recorded, submitted and waited for directly.
void DirectVulkan(benchmark::State& state, Op op) {
    // Called for its effect: the layer and its Vulkan device have to exist before Vk() is used
    // below, also when a filter runs this benchmark alone.
    Queue();
    const auto& dld = rt::nvn::Vk().device->GetDispatchLoader();
    const Vulkan::vk::Device& device = rt::nvn::Vk().device->GetLogical();
    // The single command buffer is recorded anew in each iteration. The reset flag of the pool is
    // what lets vkBeginCommandBuffer reset it implicitly.
    const Vulkan::vk::CommandPool pool = device.CreateCommandPool(
        {VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO, nullptr, VK_COMMAND_POOL_CREATE_RESET_COMMAND_BUFFER_BIT,
         rt::nvn::Vk().device->GetGraphicsFamily()});
    auto buffers = pool.Allocate(1);
    const VkCommandBuffer cmd = (*buffers)[0];
    // Barriers as the layer records them (the synchronization2 form when
    // the device has it).
    const Vulkan::vk::CommandBuffer wrapped(cmd, dld);
    // Made unsignalled, as vkQueueSubmit requires of the fence it is given.
    const Vulkan::vk::Fence fence = device.CreateFence({VK_STRUCTURE_TYPE_FENCE_CREATE_INFO, nullptr, 0});
    const VkFence fence_handle = *fence;
    rt::nvn::UploadRing ring;
    ring.usage = Vulkan::MemoryUsage::Download;
    const rt::nvn::UploadRing::Slice slice = ring.Allocate(kSlot * kRecords, 16, 0);
    // With all commands as both stages, this makes every earlier write visible to all later reads
    // and writes.
    const VkMemoryBarrier barrier{VK_STRUCTURE_TYPE_MEMORY_BARRIER, nullptr, VK_ACCESS_MEMORY_WRITE_BIT,
                                  VK_ACCESS_MEMORY_READ_BIT | VK_ACCESS_MEMORY_WRITE_BIT};
    const VkQueue queue = *rt::nvn::Vk().device->GetGraphicsQueue();
    // Looked up once ahead of the loop, so the lookup costs no measured time.
    const auto update = reinterpret_cast<PFN_vkCmdUpdateBuffer>(
        rt::nvn::Vk().dld.vkGetDeviceProcAddr(*device, "vkCmdUpdateBuffer"));
    for (auto _ : state) {
        const VkCommandBufferBeginInfo begin{VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO, nullptr,
                                             VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT, nullptr};
        dld.vkBeginCommandBuffer(cmd, &begin);
        for (uint32_t i = 0; i < kRecords; ++i) {
            const uint64_t offset = slice.offset + kSlot * i;
            if (op == Op::Barrier) {
                wrapped.PipelineBarrier(VK_PIPELINE_STAGE_ALL_COMMANDS_BIT, VK_PIPELINE_STAGE_ALL_COMMANDS_BIT, 0,
                                        barrier, {}, {});
            } else if (op == Op::UpdateBuffer) {
                // The same two words that List puts into record i, so both paths write equal data.
                const uint32_t data[2] = {i, i + 1};
                update(cmd, slice.buffer, offset, sizeof data, data);
            } else {
                dld.vkCmdFillBuffer(cmd, slice.buffer, offset, kSlot, i);
            }
        }
        dld.vkEndCommandBuffer(cmd);
        VkSubmitInfo submit{};
        submit.sType = VK_STRUCTURE_TYPE_SUBMIT_INFO;
        submit.commandBufferCount = 1;
        submit.pCommandBuffers = &cmd;
        {
            // Vulkan wants access to a VkQueue synchronised by the caller. The layer's own lock is
            // taken for it, and the wait for the fence happens after it is released.
            std::lock_guard lock(rt::nvn::QueueLock());
            dld.vkQueueSubmit(queue, 1, &submit, fence_handle);
        }
        dld.vkWaitForFences(*device, 1, &fence_handle, VK_TRUE, UINT64_MAX);
        // Has to follow the wait, since a fence in use may not be reset, and come before the next
        // submission, which needs it unsignalled.
        dld.vkResetFences(*device, 1, &fence_handle);
    }
    PerRecord(state);
}

// Real time, because the thread sleeps while the device works: its CPU time would leave those
// waits out.
BENCHMARK_CAPTURE(ThroughSubmitPart, Barrier, Op::Barrier)->UseRealTime();
BENCHMARK_CAPTURE(DirectVulkan, Barrier, Op::Barrier)->UseRealTime();
BENCHMARK_CAPTURE(ThroughSubmitPart, UpdateBuffer, Op::UpdateBuffer)->UseRealTime();
BENCHMARK_CAPTURE(DirectVulkan, UpdateBuffer, Op::UpdateBuffer)->UseRealTime();
BENCHMARK_CAPTURE(ThroughSubmitPart, ClearBuffer, Op::ClearBuffer)->UseRealTime();
BENCHMARK_CAPTURE(DirectVulkan, ClearBuffer, Op::ClearBuffer)->UseRealTime();

} // namespace

int main(int argc, char** argv) {
    // Set ahead of the first call to Queue(), which sets up the layer. The last argument replaces
    // a value inherited from the shell.
    setenv("RT_NVN_CUT_MS", "0", 1); // one part per list
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
