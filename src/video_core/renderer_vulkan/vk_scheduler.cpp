/*
 * Replays closures recorded on the calling side into Vulkan command buffers on one worker thread.
 * Recorded commands gather in the current chunk; DispatchWork moves it to the work queue, the
 * worker runs it and returns it to the reserve, from which later chunks are taken. A submission is
 * itself a recorded command, so it runs after everything recorded before it. The render pass and
 * pipeline state kept here describes what was recorded, not what the worker has reached.
 * queue_mutex guards the work queue, reserve_mutex the reserve, execution_mutex a running chunk
 * and submit_mutex the queue submission.
 */
#include <chrono>

#include <fmt/format.h>

#include "common/logging/log.h"
#include "common/settings.h"
#include "common/thread.h"
#include "video_core/gpu_logging/gpu_logging.h"
#include "video_core/renderer_vulkan/texture_cache/vk_texture_cache.h"
#include "video_core/renderer_vulkan/pipelines/vk_graphics_pipeline.h"
#include "video_core/renderer_vulkan/vk_resource_pool.h"
#include "video_core/renderer_vulkan/vk_scheduler.h"
#include "video_core/renderer_vulkan/vk_stall_probe.h"
#include "video_core/renderer_vulkan/vk_state_tracker.h"
#include "video_core/vulkan_common/vulkan_device.h"

namespace Vulkan {

namespace {

using VideoCommon::QueryType;

// Destroys a command in place when leaving scope, also by an exception.
template <typename Command>
struct DestroyInPlace {
    Command* command;
    ~DestroyInPlace() { command->~Command(); }
};

} // Anonymous namespace

// The commands were built by placement new in the chunk's byte array, so nothing but an explicit
// destructor call releases what they captured.
void Scheduler::CommandChunk::ExecuteAll(vk::CommandBuffer cmdbuf,
                                         vk::CommandBuffer upload_cmdbuf) {
    while (first != nullptr) {
        Command* const current = first;
        // Unlinked first: should it throw, Discard destroys only the rest.
        first = current->GetNext();
        // Declared before Execute, so the closure's captures are released even when it throws.
        const DestroyInPlace<Command> destroy{current};
        current->Execute(cmdbuf, upload_cmdbuf);
    }
    // Reached only when no command threw; after a throw, RunChunk calls Discard, which resets the
    // chunk instead.
    Reset();
}

// Also the body of the chunk's destructor, so it has to cope with an empty list and must not
// throw.
void Scheduler::CommandChunk::Discard() noexcept {
    while (first != nullptr) {
        Command* const current = first;
        first = current->GetNext();
        current->~Command();
    }
    Reset();
}

// Rewinds the storage without destroying anything: both callers have emptied the list first,
// otherwise the captures of the remaining commands would leak. The old bytes stay in place and are
// overwritten by later commands.
void Scheduler::CommandChunk::Reset() noexcept {
    submit = false;
    command_offset = 0;
    first = nullptr;
    last = nullptr;
}

// Ownership runs from head through the next_chunk links, and tail is only a plain pointer to the
// last one. The caller holds the mutex of the queue concerned.
void Scheduler::ChunkQueue::Push(std::unique_ptr<CommandChunk> new_chunk) noexcept {
    // Taken before the move, which leaves new_chunk null.
    CommandChunk* const raw = new_chunk.get();
    if (tail) {
        tail->next_chunk = std::move(new_chunk);
    } else {
        head = std::move(new_chunk);
    }
    tail = raw;
}

// The queue must not be empty, as front is dereferenced unchecked. Moving next_chunk out leaves
// the popped chunk with a null link, so it can be pushed to another queue without dragging the
// rest along.
std::unique_ptr<Scheduler::CommandChunk> Scheduler::ChunkQueue::Pop() noexcept {
    std::unique_ptr<CommandChunk> front = std::move(head);
    head = std::move(front->next_chunk);
    // Push looks at tail to choose between linking and setting head, so tail must not keep
    // pointing at the chunk that just left.
    if (!head) {
        tail = nullptr;
    }
    return front;
}

void Scheduler::ChunkQueue::Clear() noexcept {
    // Unlinked one by one: a long chain must not recurse in destructors.
    while (!Empty()) {
        (void)Pop();
    }
}

Scheduler::Scheduler(const Device& device_, StateTracker& state_tracker_)
    : device{device_}, state_tracker{state_tracker_},
      master_semaphore{std::make_unique<MasterSemaphore>(device)},
      command_pool{std::make_unique<CommandPool>(*master_semaphore, device)} {
    // The chunk and the command buffers must exist before the thread starts, since the worker
    // replays into them without checking.
    AcquireNewChunk();
    AllocateWorkerCommandBuffer();
    worker_thread = std::jthread([this](std::stop_token token) { WorkerThread(token); });
}

// The stop request also wakes a worker that waits for work. Chunks still queued then are not
// replayed; their commands are destroyed below.
Scheduler::~Scheduler() {
    worker_thread.request_stop();
    worker_thread.join();
    // The command buffers go with their pool: the GPU must be done with them.
    if (last_submitted_tick != 0) {
        (void)master_semaphore->Wait(last_submitted_tick);
    }
    work_queue.Clear();
    chunk_reserve.Clear();
    chunk.reset();
}

u64 Scheduler::Flush(VkSemaphore signal_semaphore, VkSemaphore wait_semaphore) {
    return SubmitExecution(signal_semaphore, wait_semaphore);
}

bool Scheduler::Finish(VkSemaphore signal_semaphore, VkSemaphore wait_semaphore) {
    // Read before submitting, because SubmitExecution calls NextTick and a later read could name
    // the following batch.
    const u64 presubmit_tick = CurrentTick();
    SubmitExecution(signal_semaphore, wait_semaphore);
    return master_semaphore->Wait(presubmit_tick);
}

// Waits in two steps: an empty queue only shows that the last chunk was taken, and the execution
// mutex then shows that it was run.
void Scheduler::WaitWorker() {
    const bool probe = StallProbe::Enabled();
    const auto start = probe ? std::chrono::steady_clock::now()
                             : std::chrono::steady_clock::time_point{};
    // Without this, commands still in the current chunk would not be covered by the wait.
    DispatchWork();
    {
        std::unique_lock lock{queue_mutex};
        event_cv.wait(lock, [this] { return work_queue.Empty(); });
    }
    // The worker holds this while it runs the chunk it took last.
    { std::scoped_lock execution_lock{execution_mutex}; }
    if (probe) {
        const auto elapsed = std::chrono::steady_clock::now() - start;
        // The measured time covers the dispatch and both waits.
        StallProbe::sched_wait_ns.fetch_add(
            static_cast<u64>(
                std::chrono::duration_cast<std::chrono::nanoseconds>(elapsed).count()),
            std::memory_order_relaxed);
    }
}

void Scheduler::DispatchWork() {
    // An empty chunk stays current, so repeated calls neither wake the worker nor use up chunks.
    if (chunk->Empty()) {
        return;
    }
    {
        std::scoped_lock lock{queue_mutex};
        // From here until AcquireNewChunk the current chunk is null, so nothing may record at the
        // same time from another thread.
        work_queue.Push(std::move(chunk));
    }
    // The worker and WaitWorker sleep on the same condition variable, and waking only one could
    // pick the waiter that has nothing to do.
    event_cv.notify_all();
    AcquireNewChunk();
}

void Scheduler::RequestRenderpass(const Framebuffer* framebuffer) {
    // On false the same pass goes on, and the images stored when it began still apply.
    if (!BeginRenderPass(framebuffer->RenderPass(), framebuffer->Handle(), framebuffer->RenderArea(),
                         framebuffer->NumImages())) {
        return;
    }
    // Stored only after BeginRenderPass, which ends the previous pass and needs that pass's images
    // for its barriers.
    num_renderpass_images = framebuffer->NumImages();
    renderpass_images = framebuffer->Images();
    renderpass_image_ranges = framebuffer->ImageRanges();
}

void Scheduler::RequestRenderpass(VkRenderPass renderpass, VkFramebuffer framebuffer, VkExtent2D render_area) {
    if (BeginRenderPass(renderpass, framebuffer, render_area, 0)) {
        num_renderpass_images = 0;
    }
}

bool Scheduler::BeginRenderPass(VkRenderPass renderpass, VkFramebuffer framebuffer_handle,
                                VkExtent2D render_area, u32 num_images) {
    // The handles and the area decide; num_images is used only for the log.
    if (renderpass == state.renderpass && framebuffer_handle == state.framebuffer &&
        render_area.width == state.render_area.width &&
        render_area.height == state.render_area.height) {
        return false;
    }
    // Recorded first, as Vulkan does not allow render passes to nest.
    EndRenderPass();
    state.renderpass = renderpass;
    state.framebuffer = framebuffer_handle;
    state.render_area = render_area;

    if (GPU::Logging::LogsVulkanCalls()) {
        GPU::Logging::GPULogger::GetInstance().LogRenderPassBegin(
            fmt::format("renderArea={}x{}, numImages={}", render_area.width, render_area.height, num_images));
    }
    // The values are captured by copy: the worker runs this later, when state may already describe
    // another pass.
    Record([renderpass, framebuffer_handle, render_area](vk::CommandBuffer cmdbuf) {
        // With no clear values, the render pass cannot have attachments that clear on load.
        const VkRenderPassBeginInfo renderpass_bi{
            .sType = VK_STRUCTURE_TYPE_RENDER_PASS_BEGIN_INFO,
            .pNext = nullptr,
            .renderPass = renderpass,
            .framebuffer = framebuffer_handle,
            .renderArea = {.offset = {0, 0}, .extent = render_area},
            .clearValueCount = 0,
            .pClearValues = nullptr,
        };
        cmdbuf.BeginRenderPass(renderpass_bi, VK_SUBPASS_CONTENTS_INLINE);
    });
    return true;
}

void Scheduler::RequestOutsideRenderPassOperationContext() {
    EndRenderPass();
}

void Scheduler::EndPendingOperations() {
    // Called separately because EndRenderPass returns early when no pass is open and would then
    // leave the counter running.
    PauseSampleCounter();
    EndRenderPass();
}

void Scheduler::PauseSampleCounter() {
    // An occlusion query cannot outlive its command buffer, so the one
    // counting ends here; the guest's running count is only paused, and
    // the next draw that counts continues it in a new query. Resetting it
    // would lose the samples counted before a submission the guest never
    // sees.
    if (query_cache) {
        query_cache->CounterEnable(QueryType::ZPassPixelCount64, false);
    }
}

// Does nothing when no pass is open, so callers need not check. Otherwise it closes the counters,
// records the end of the pass and adds barriers so that later work sees what the pass wrote.
void Scheduler::EndRenderPass() {
    if (!state.renderpass) {
        return;
    }
    // The query cache is told before the end is recorded, because a query begun inside a render
    // pass must also end inside it.
    if (query_cache) {
        query_cache->CounterClose(QueryType::StreamingByteCount);
    }
    if (GPU::Logging::LogsVulkanCalls()) {
        GPU::Logging::GPULogger::GetInstance().LogRenderPassEnd();
    }
    if (query_cache) {
        query_cache->CounterEnable(QueryType::ZPassPixelCount64, false);
        query_cache->NotifySegment(false);
    }
    // The image arrays are copied into the closure, since the next pass overwrites the members,
    // possibly before the worker gets here.
    Record([num_images = num_renderpass_images, images = renderpass_images,
            ranges = renderpass_image_ranges,
            transform_feedback = device.Extensions().transform_feedback](
               vk::CommandBuffer cmdbuf) {
        // As large as the member arrays; only the first num_images entries are filled and passed
        // on.
        std::array<VkImageMemoryBarrier, 9> barriers;
        for (u32 i = 0; i < num_images; ++i) {
            const VkImageAspectFlags aspects = ranges[i].aspectMask;
            VkAccessFlags src_access = 0;
            // Colour is tested first; a mask with depth and stencil gives the depth-stencil write,
            // and one with none of the three gets both writes.
            if (aspects & VK_IMAGE_ASPECT_COLOR_BIT) {
                src_access = VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT;
            } else if (aspects & (VK_IMAGE_ASPECT_DEPTH_BIT | VK_IMAGE_ASPECT_STENCIL_BIT)) {
                src_access = VK_ACCESS_DEPTH_STENCIL_ATTACHMENT_WRITE_BIT;
            } else {
                src_access = VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT |
                             VK_ACCESS_DEPTH_STENCIL_ATTACHMENT_WRITE_BIT;
            }
            // Old and new layout are equal, so this orders accesses and makes the writes visible
            // without a layout transition.
            barriers[i] = VkImageMemoryBarrier{
                .sType = VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER,
                .pNext = nullptr,
                .srcAccessMask = src_access,
                .dstAccessMask = VK_ACCESS_SHADER_READ_BIT | VK_ACCESS_SHADER_WRITE_BIT |
                                 VK_ACCESS_COLOR_ATTACHMENT_READ_BIT |
                                 VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT |
                                 VK_ACCESS_DEPTH_STENCIL_ATTACHMENT_READ_BIT |
                                 VK_ACCESS_DEPTH_STENCIL_ATTACHMENT_WRITE_BIT,
                .oldLayout = VK_IMAGE_LAYOUT_GENERAL,
                .newLayout = VK_IMAGE_LAYOUT_GENERAL,
                .srcQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED,
                .dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED,
                .image = images[i],
                .subresourceRange = ranges[i],
            };
        }
        cmdbuf.EndRenderPass();
        // Placed after the end of the pass, where barriers are not bound by subpass
        // self-dependencies. With zero images it is still an execution dependency between these
        // stages.
        cmdbuf.PipelineBarrier(VK_PIPELINE_STAGE_EARLY_FRAGMENT_TESTS_BIT |
                                   VK_PIPELINE_STAGE_LATE_FRAGMENT_TESTS_BIT |
                                   VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT,
                               VK_PIPELINE_STAGE_ALL_GRAPHICS_BIT |
                                   VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT,
                               0, {}, {}, vk::Span(barriers.data(), num_images));
        // Captured vertices live in buffers, which the image barriers do not cover; this makes
        // them visible to vertex fetch and transfer reads.
        if (transform_feedback) {
            const VkMemoryBarrier xfb_barrier{
                .sType = VK_STRUCTURE_TYPE_MEMORY_BARRIER,
                .pNext = nullptr,
                .srcAccessMask = VK_ACCESS_TRANSFORM_FEEDBACK_WRITE_BIT_EXT,
                .dstAccessMask =
                    VK_ACCESS_VERTEX_ATTRIBUTE_READ_BIT | VK_ACCESS_TRANSFER_READ_BIT,
            };
            cmdbuf.PipelineBarrier(VK_PIPELINE_STAGE_TRANSFORM_FEEDBACK_BIT_EXT,
                                   VK_PIPELINE_STAGE_VERTEX_INPUT_BIT |
                                       VK_PIPELINE_STAGE_TRANSFER_BIT,
                                   0, xfb_barrier, {}, {});
        }
    });
    // A null render pass is enough to make the next BeginRenderPass begin again, even with the
    // same framebuffer and area.
    state.renderpass = nullptr;
    num_renderpass_images = 0;
}

// Binding a pipeline whose state is static leaves earlier dynamic state unusable, so
// needs_state_enable_refresh remembers it. For example, binding A without extended dynamic state
// sets the flag, and then binding B with it marks StateEnable dirty and clears the flag.
bool Scheduler::UpdateGraphicsPipeline(GraphicsPipeline* pipeline) {
    if (state.graphics_pipeline == pipeline) {
        if (pipeline && pipeline->UsesExtendedDynamicState() &&
            state.needs_state_enable_refresh) {
            state_tracker.Mark(Dirty::StateEnable);
            state.needs_state_enable_refresh = false;
        }
        return false;
    }
    state.graphics_pipeline = pipeline;
    // Unbinding counts as a change but leaves a pending refresh for the next real pipeline.
    if (!pipeline) {
        return true;
    }
    if (!pipeline->UsesExtendedDynamicState()) {
        state.needs_state_enable_refresh = true;
    } else if (state.needs_state_enable_refresh) {
        state_tracker.Mark(Dirty::StateEnable);
        state.needs_state_enable_refresh = false;
    }
    return true;
}

bool Scheduler::UpdateRescaling(bool is_rescaling) {
    // The first call after InvalidateState reports a change whatever the value, because the stored
    // one no longer counts.
    if (state.rescaling_defined && is_rescaling == state.is_rescaling) {
        return false;
    }
    state.rescaling_defined = true;
    state.is_rescaling = is_rescaling;
    return true;
}

// A new command buffer inherits no state from the one before, so the next pipeline and rescaling
// updates must report a change even for equal values.
void Scheduler::InvalidateState() {
    state.graphics_pipeline = nullptr;
    state.rescaling_defined = false;
    state_tracker.InvalidateCommandBufferState();
}

u64 Scheduler::SubmitExecution(VkSemaphore signal_semaphore, VkSemaphore wait_semaphore) {
    // Queries and render passes cannot span command buffers, so both end before the submission is
    // recorded.
    PauseSampleCounter();
    EndRenderPass();
    InvalidateState();

    // Taken on the recording side, so the caller gets the tick without waiting for the worker.
    const u64 signal_value = master_semaphore->NextTick();
    Record([signal_semaphore, wait_semaphore, signal_value, this](
               vk::CommandBuffer cmdbuf, vk::CommandBuffer upload_cmdbuf) {
        SubmitCommandBuffers(cmdbuf, upload_cmdbuf, signal_semaphore, wait_semaphore,
                             signal_value);
    });
    // Marked after Record, which may have dispatched a full chunk and put the submission in a
    // fresh one; marking earlier could flag the wrong chunk.
    chunk->MarkSubmit();
    DispatchWork();
    return signal_value;
}

// Runs on the worker as the last command of a batch.
void Scheduler::SubmitCommandBuffers(vk::CommandBuffer cmdbuf, vk::CommandBuffer upload_cmdbuf,
                                     VkSemaphore signal_semaphore, VkSemaphore wait_semaphore,
                                     u64 tick) {
    static constexpr VkMemoryBarrier WRITE_BARRIER{
        .sType = VK_STRUCTURE_TYPE_MEMORY_BARRIER,
        .pNext = nullptr,
        .srcAccessMask = VK_ACCESS_TRANSFER_WRITE_BIT,
        .dstAccessMask = VK_ACCESS_MEMORY_READ_BIT | VK_ACCESS_MEMORY_WRITE_BIT,
    };
    // Makes the copies in the upload buffer visible to all commands that follow it in submission
    // order.
    upload_cmdbuf.PipelineBarrier(VK_PIPELINE_STAGE_TRANSFER_BIT,
                                  VK_PIPELINE_STAGE_ALL_COMMANDS_BIT, 0, WRITE_BARRIER, {}, {});
    upload_cmdbuf.End();
    cmdbuf.End();
    // Runs before submit_mutex is taken, so the callback does not hold up presents on the queue.
    if (on_submit) {
        on_submit();
    }
    std::scoped_lock lock{submit_mutex};
    const VkResult result =
        master_semaphore->SubmitQueue(cmdbuf, upload_cmdbuf, signal_semaphore, wait_semaphore,
                                      tick);
    switch (result) {
    case VK_SUCCESS:
        // Set only on success, so the destructor does not wait for a tick the queue refused.
        last_submitted_tick = tick;
        if (GPU::Logging::LogsVulkanCalls()) {
            GPU::Logging::GPULogger::GetInstance().LogVulkanCall("vkQueueSubmit", "", 0);
        }
        break;
    case VK_ERROR_DEVICE_LOST:
        device.ReportLoss();
        LOG_ERROR(Render_Vulkan, "vkQueueSubmit failed with VK_ERROR_DEVICE_LOST");
        master_semaphore->NotifyDeviceLost();
        break;
    default:
        LOG_ERROR(Render_Vulkan, "vkQueueSubmit failed with {}", static_cast<int>(result));
        break;
    }
}

void Scheduler::WorkerThread(std::stop_token stop_token) {
    Common::SetCurrentThreadName("VulkanWorker");
    while (!stop_token.stop_requested()) {
        std::unique_ptr<CommandChunk> work;
        {
            std::unique_lock lock{queue_mutex};
            // The predicate takes the chunk itself, under queue_mutex, and the stop token ends the
            // wait even when the queue stays empty.
            event_cv.wait(lock, stop_token, [&] {
                if (work_queue.Empty()) {
                    return false;
                }
                work = work_queue.Pop();
                // Wakes WaitWorker, whose condition may have become true with this pop.
                event_cv.notify_all();
                return true;
            });
            // A chunk taken just as the stop came in is destroyed unrun when work goes out of
            // scope.
            if (stop_token.stop_requested()) {
                return;
            }
            // Taken before the queue lock is let go, so WaitWorker cannot see
            // an empty queue while this chunk is still unexecuted.
            std::scoped_lock execution_lock{execution_mutex};
            // Released before the replay, so recording threads can queue further chunks meanwhile.
            lock.unlock();
            RunChunk(*work);
        }
        // The execution mutex is free by now, so WaitWorker may return shortly before the chunk is
        // back in the reserve.
        std::scoped_lock reserve_lock{reserve_mutex};
        chunk_reserve.Push(std::move(work));
    }
}

// An exception from a recorded command must not end the process: it is
// logged, the device is marked lost and later chunks are dropped unrun, so
// waits return and the renderer can stop.
void Scheduler::RunChunk(CommandChunk& work) {
    if (device.IsLost()) {
        work.Discard();
        return;
    }
    try {
        // Read first, because ExecuteAll resets the flag along with the chunk.
        const bool has_submit = work.HasSubmit();
        work.ExecuteAll(current_cmdbuf, current_upload_cmdbuf);
        // The submission ended both command buffers, so later chunks need a new pair. Chunks
        // without one keep adding to the current pair.
        if (has_submit) {
            AllocateWorkerCommandBuffer();
        }
    } catch (const std::exception& e) {
        LOG_CRITICAL(Render_Vulkan, "VulkanWorker cannot go on: {}", e.what());
        // Destroys the commands behind the one that threw and resets the chunk, which still goes
        // back to the reserve.
        work.Discard();
        device.MarkLost();
        master_semaphore->NotifyDeviceLost();
    }
}

// Called by the constructor before the worker exists and afterwards only on the worker, so the
// current pair needs no lock. Both buffers are begun at once, ready for any command.
void Scheduler::AllocateWorkerCommandBuffer() {
    static constexpr VkCommandBufferBeginInfo begin_info{
        .sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO,
        .pNext = nullptr,
        .flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT,
        .pInheritanceInfo = nullptr,
    };
    const auto& dld = device.GetDispatchLoader();
    current_cmdbuf = vk::CommandBuffer(command_pool->Commit(), dld);
    current_cmdbuf.Begin(begin_info);
    current_upload_cmdbuf = vk::CommandBuffer(command_pool->Commit(), dld);
    current_upload_cmdbuf.Begin(begin_info);
}

void Scheduler::AcquireNewChunk() {
    // The worker returns chunks to the reserve under the same mutex.
    std::scoped_lock lock{reserve_mutex};
    if (chunk_reserve.Empty()) {
        chunk = std::make_unique<CommandChunk>();
        ++chunks_allocated;
        return;
    }
    // Chunks in the reserve are already empty, as both ExecuteAll and Discard end in Reset.
    chunk = chunk_reserve.Pop();
}

} // namespace Vulkan
