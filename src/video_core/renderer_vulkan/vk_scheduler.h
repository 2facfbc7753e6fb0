// The one path of the Vulkan renderer's command recording. Callers hand
// small closures to Record; they are stored in place in 32 KiB chunks on
// the recording thread and replayed by the "VulkanWorker" thread into the
// current pair of command buffers (main and upload), which the worker ends
// and submits against the master semaphore's ticks.
#pragma once

#include <algorithm>
#include <array>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <new>
#include <stop_token>
#include <thread>
#include <type_traits>
#include <utility>

#include "common/common_types.h"
#include "video_core/renderer_vulkan/vk_master_semaphore.h"
#include "video_core/query_cache/types.h"
#include "video_core/vulkan_common/vulkan_resources.h"

namespace Vulkan {

class CommandPool;
class Device;
class Framebuffer;
class GraphicsPipeline;
class StateTracker;

// Where a paced frame stream stands: its rate, the start of the current
// schedule and how many frames were paced since.
struct FramePacerState {
    double target_rate = 0.0; // frames per second
    u64 period_ns = 0;
    std::chrono::steady_clock::time_point epoch{};
    u64 catch_up_limit = 0; // late frames within this many restart nothing
    u64 counter = 0;
};

class Scheduler {
public:
    explicit Scheduler(const Device& device, StateTracker& state_tracker);
    ~Scheduler();

    Scheduler(const Scheduler&) = delete;
    Scheduler& operator=(const Scheduler&) = delete;

    // Sends the recorded batch to the worker for submission; returns its tick.
    u64 Flush(VkSemaphore signal_semaphore = nullptr, VkSemaphore wait_semaphore = nullptr);
    // Submits and waits until the GPU has completed it. False (after an
    // Error line) when it never will.
    bool Finish(VkSemaphore signal_semaphore = nullptr, VkSemaphore wait_semaphore = nullptr);
    u64 SubmitExecution(VkSemaphore signal_semaphore, VkSemaphore wait_semaphore);

    // Returns once the worker has executed everything handed to it so far.
    void WaitWorker();
    // Hands the current chunk to the worker when it holds commands.
    void DispatchWork();

    void RequestRenderpass(const Framebuffer* framebuffer);
    // A render pass given by its handles, with no images to make visible
    // after it.
    void RequestRenderpass(VkRenderPass renderpass, VkFramebuffer framebuffer, VkExtent2D render_area);
    void RequestOutsideRenderPassOperationContext();
    void EndPendingOperations();
    void EndRenderPass();

    // Whether the bound pipeline changed.
    bool UpdateGraphicsPipeline(GraphicsPipeline* pipeline);
    // Whether the rescaling state changed.
    bool UpdateRescaling(bool is_rescaling);
    void InvalidateState();
    void AllocateNewContext() {}

    // Run on the worker right before each submission.
    void SetOnSubmitCallback(std::function<void()> callback) {
        on_submit = std::move(callback);
    }
    // The rasterizer's query cache, once it exists.
    void SetQueryCache(VideoCommon::QueryCounterControls* query_cache_) { query_cache = query_cache_; }

    // Records a closure taking (main) or (main, upload) command buffers.
    template <typename T>
    void Record(T&& command) {
        using Closure = std::decay_t<T>;
        if constexpr (std::is_invocable_v<Closure&, vk::CommandBuffer, vk::CommandBuffer>) {
            RecordClosure(Closure(std::forward<T>(command)));
        } else {
            RecordClosure([command = Closure(std::forward<T>(command))](
                              vk::CommandBuffer cmdbuf, vk::CommandBuffer) mutable {
                command(cmdbuf);
            });
        }
    }

    bool IsRenderPassActive() const noexcept { return state.renderpass != nullptr; }

    MasterSemaphore& GetMasterSemaphore() const noexcept { return *master_semaphore; }
    u64 CurrentTick() const noexcept { return master_semaphore->CurrentTick(); }
    bool IsFree(u64 tick) const noexcept { return master_semaphore->IsFree(tick); }

    // Held by every submission to the graphics queue; queue presents take it
    // too, so that no two threads use the queue at once.
    std::mutex& SubmitMutex() noexcept { return submit_mutex; }

    // The frame pacing of every swapchain presenting through this scheduler.
    FramePacerState& FramePacer() noexcept { return frame_pacer; }

    // Chunks made so far (each one allocation of 32 KiB).
    std::size_t NumChunksAllocated() const noexcept { return chunks_allocated; }

    static constexpr std::size_t CHUNK_SIZE = 0x8000;

private:
    // Begins the render pass unless it is the current one; false then.
    bool BeginRenderPass(VkRenderPass renderpass, VkFramebuffer framebuffer, VkExtent2D render_area,
                         u32 num_images);

    class Command {
    public:
        virtual ~Command() = default;
        virtual void Execute(vk::CommandBuffer cmdbuf, vk::CommandBuffer upload_cmdbuf) = 0;

        Command* GetNext() const noexcept { return next; }
        void SetNext(Command* next_) noexcept { next = next_; }

    private:
        Command* next = nullptr;
    };

    template <typename T>
    class TypedCommand final : public Command {
    public:
        explicit TypedCommand(T&& command_) : command{std::move(command_)} {}
        ~TypedCommand() override = default;

        TypedCommand(const TypedCommand&) = delete;
        TypedCommand& operator=(const TypedCommand&) = delete;

        void Execute(vk::CommandBuffer cmdbuf, vk::CommandBuffer upload_cmdbuf) override {
            command(cmdbuf, upload_cmdbuf);
        }

    private:
        T command;
    };

    class CommandChunk final {
    public:
        ~CommandChunk() { Discard(); }

        // Replays and destroys every command, in order.
        void ExecuteAll(vk::CommandBuffer cmdbuf, vk::CommandBuffer upload_cmdbuf);
        // Destroys the commands not run yet without running them.
        void Discard() noexcept;

        template <typename T>
        bool Record(T& command) {
            using FuncType = TypedCommand<T>;
            static_assert(sizeof(FuncType) < CHUNK_SIZE, "a closure must fit an empty chunk");
            static_assert(alignof(FuncType) <= alignof(std::max_align_t));
            constexpr std::size_t alignment = std::max<std::size_t>(8, alignof(FuncType));
            command_offset = (command_offset + alignment - 1) & ~(alignment - 1);
            if (command_offset > CHUNK_SIZE - sizeof(FuncType)) {
                return false;
            }
            Command* const current_last = last;
            last = new (data.data() + command_offset) FuncType(std::move(command));
            if (current_last) {
                current_last->SetNext(last);
            } else {
                first = last;
            }
            command_offset += sizeof(FuncType);
            return true;
        }

        void MarkSubmit() noexcept { submit = true; }
        bool Empty() const noexcept { return command_offset == 0; }
        bool HasSubmit() const noexcept { return submit; }
        std::size_t Offset() const noexcept { return command_offset; }

        // Link of the work queue and the reserve; no allocation per move.
        std::unique_ptr<CommandChunk> next_chunk;

    private:
        void Reset() noexcept;

        Command* first = nullptr;
        Command* last = nullptr;
        std::size_t command_offset = 0;
        bool submit = false;
        alignas(std::max_align_t) std::array<u8, CHUNK_SIZE> data{};
    };

    // Singly linked FIFO of owned chunks.
    struct ChunkQueue {
        std::unique_ptr<CommandChunk> head;
        CommandChunk* tail = nullptr;

        bool Empty() const noexcept { return head == nullptr; }
        void Push(std::unique_ptr<CommandChunk> chunk) noexcept;
        std::unique_ptr<CommandChunk> Pop() noexcept;
        void Clear() noexcept;
    };

    struct State {
        VkRenderPass renderpass = nullptr;
        VkFramebuffer framebuffer = nullptr;
        VkExtent2D render_area = {0, 0};
        GraphicsPipeline* graphics_pipeline = nullptr;
        bool is_rescaling = false;
        bool rescaling_defined = false;
        bool needs_state_enable_refresh = false;
    };

    template <typename T>
    void RecordClosure(T&& command) {
        if (chunk->Record(command)) [[likely]] {
            return;
        }
        DispatchWork();
        (void)chunk->Record(command);
    }

    void WorkerThread(std::stop_token stop_token);
    void RunChunk(CommandChunk& work);
    void SubmitCommandBuffers(vk::CommandBuffer cmdbuf, vk::CommandBuffer upload_cmdbuf,
                              VkSemaphore signal_semaphore, VkSemaphore wait_semaphore, u64 tick);
    void AllocateWorkerCommandBuffer();
    void AcquireNewChunk();
    // Ends the counting occlusion query without resetting the guest's count.
    void PauseSampleCounter();

    std::mutex submit_mutex;
    const Device& device;
    StateTracker& state_tracker;

    std::unique_ptr<MasterSemaphore> master_semaphore;
    std::unique_ptr<CommandPool> command_pool;

    VideoCommon::QueryCounterControls* query_cache = nullptr;

    vk::CommandBuffer current_cmdbuf;
    vk::CommandBuffer current_upload_cmdbuf;

    std::unique_ptr<CommandChunk> chunk;
    std::function<void()> on_submit;

    State state;

    u32 num_renderpass_images = 0;
    std::array<VkImage, 9> renderpass_images{};
    std::array<VkImageSubresourceRange, 9> renderpass_image_ranges{};

    FramePacerState frame_pacer;

    ChunkQueue work_queue;
    ChunkQueue chunk_reserve;
    std::size_t chunks_allocated = 0;
    // The last tick handed to the queue; waited for at destruction.
    u64 last_submitted_tick = 0;

    std::mutex execution_mutex;
    std::mutex reserve_mutex;
    std::mutex queue_mutex;
    std::condition_variable_any event_cv;
    std::jthread worker_thread;
};

} // namespace Vulkan
