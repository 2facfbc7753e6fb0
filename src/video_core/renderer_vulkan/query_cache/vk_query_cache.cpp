// The Vulkan query cache runtime: its streamers, barriers, the copy of final
// values into guest-visible buffers and host conditional rendering.
#include <algorithm>
#include <cstring>
#include <mutex>
#include <optional>
#include <vector>

#include "common/assert.h"
#include "common/settings.h"
#include "video_core/buffer_cache/buffer_cache.h"
#include "video_core/renderer_vulkan/buffer_cache/vk_buffer_cache.h"
#include "video_core/renderer_vulkan/vk_compute_pass.h"
#include "video_core/renderer_vulkan/query_cache/vk_query_cache.h"
#include "video_core/renderer_vulkan/query_cache/vk_query_streamers.h"
#include "video_core/renderer_vulkan/vk_scheduler.h"
#include "video_core/renderer_vulkan/vk_staging_buffer_pool.h"
#include "video_core/vulkan_common/vulkan_device.h"
#include "video_core/vulkan_common/vulkan_memory_allocator.h"

namespace Vulkan {

using VideoCommon::QueryType;

// State behind the runtime: the streamers, the conditional rendering predicate and the scratch
// lists of SyncValues. Conditional rendering has two flags. Armed means hcr_begin_info describes a
// usable predicate; running means a begin command has been recorded without its end. Running
// implies armed, and the methods below keep it so.
struct QueryCacheRuntime::QueryCacheRuntimeImpl {
    QueryCacheRuntimeImpl(QueryCacheRuntime& runtime, ZirerOvod::RasterizerInterface* rasterizer_,
                          Tegra::MaxwellDeviceMemoryManager& device_memory_, BufferCacheType& buffer_cache_,
                          const Device& device_, MemoryAllocator& memory_allocator_, Scheduler& scheduler_,
                          StagingBufferPool& staging_pool_, UpdateDescriptorQueue& compute_pass_descriptor_queue,
                          DescriptorPool& descriptor_pool)
        : rasterizer{rasterizer_}, device_memory{device_memory_}, buffer_cache{buffer_cache_}, device{device_},
          memory_allocator{memory_allocator_}, scheduler{scheduler_}, staging_pool{staging_pool_},
          guest_streamer(0, runtime),
          samples_streamer(static_cast<u64>(QueryType::ZPassPixelCount64), runtime, rasterizer, device, scheduler,
                           memory_allocator, compute_pass_descriptor_queue, descriptor_pool),
          tfb_streamer(static_cast<u64>(QueryType::StreamingByteCount), runtime, device, scheduler,
                       memory_allocator, staging_pool),
          primitives_streamer(static_cast<u64>(QueryType::StreamingPrimitivesSucceeded), runtime, tfb_streamer,
                              device_memory),
          minus_streamer(static_cast<u64>(QueryType::StreamingPrimitivesNeededMinusSucceeded), runtime, 0) {
        // primitives_streamer holds a reference to tfb_streamer and is also registered as its
        // dependent, so tfb_streamer must stay declared before it: members are constructed in
        // declaration order.
        primitives_streamer.MakeDependent(&tfb_streamer);
        hcr_begin_info = {
            .sType = VK_STRUCTURE_TYPE_CONDITIONAL_RENDERING_BEGIN_INFO_EXT,
            .pNext = nullptr,
            .buffer = VK_NULL_HANDLE,
            .offset = 0,
            .flags = 0,
        };
        // resolve_pass exists exactly when the device has the extension. The public compare
        // methods test the same extension before they reach the code that uses the pass.
        const bool has_conditional_rendering = device.Extensions().conditional_rendering;
        if (has_conditional_rendering) {
            resolve_pass.emplace(device, scheduler, descriptor_pool, compute_pass_descriptor_queue);
        }
        // Holds the single 32-bit word that Vulkan reads as a predicate. The buffer is created
        // even without the extension, but the conditional rendering usage bit is added only with
        // it, since the bit is not valid otherwise.
        resolve_result_buffer = memory_allocator.CreateBuffer(
            VkBufferCreateInfo{
                .sType = VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO,
                .pNext = nullptr,
                .flags = 0,
                .size = sizeof(u32),
                .usage = VK_BUFFER_USAGE_TRANSFER_DST_BIT | VK_BUFFER_USAGE_STORAGE_BUFFER_BIT |
                         (has_conditional_rendering ? VkBufferUsageFlags{VK_BUFFER_USAGE_CONDITIONAL_RENDERING_BIT_EXT} : 0u),
                .sharingMode = VK_SHARING_MODE_EXCLUSIVE,
                .queueFamilyIndexCount = 0,
                .pQueueFamilyIndices = nullptr,
            },
            MemoryUsage::DeviceLocal);
    }

    // Borrowed from the creator of the runtime and not owned here, so these objects must outlive
    // it.
    ZirerOvod::RasterizerInterface* rasterizer;
    Tegra::MaxwellDeviceMemoryManager& device_memory;
    BufferCacheType& buffer_cache;
    const Device& device;
    MemoryAllocator& memory_allocator;
    Scheduler& scheduler;
    StagingBufferPool& staging_pool;

    VideoCommon::GuestStreamer<QueryCacheParams> guest_streamer;
    SamplesStreamer samples_streamer;
    TFBCounterStreamer tfb_streamer;
    PrimitivesSucceededStreamer primitives_streamer;
    VideoCommon::StubStreamer<QueryCacheParams> minus_streamer;

    std::optional<ConditionalRenderingResolvePass> resolve_pass;
    vk::Buffer resolve_result_buffer;
    // The predicate that the next resume will begin with. Changing it has no effect on a begin
    // command already recorded, which took its own copy.
    VkConditionalRenderingBeginInfoEXT hcr_begin_info{};
    VkBuffer hcr_value_buffer = VK_NULL_HANDLE;
    u64 hcr_value_offset = 0;
    bool hcr_armed = false;
    bool hcr_running = false;
    Tegra::Engines::Maxwell3D* maxwell3d = nullptr;

    // Scratch lists for SyncValuesImpl. value_range[i] is the index in page_ranges of the range
    // that holds value i, while range_buffers and range_copies run parallel to page_ranges. With
    // values at 0x1008 and 0x9000, page_ranges has two entries and value_range is {0, 1}.
    std::vector<std::pair<u64, u64>> page_ranges;
    std::vector<std::pair<VkBuffer, u32>> range_buffers;
    std::vector<u64> value_range;
    std::vector<std::vector<VkBufferCopy>> range_copies;
};

// The streamers receive *this while impl is still being built, so their constructors may store the
// reference but must not call anything on the runtime that goes through impl.
QueryCacheRuntime::QueryCacheRuntime(ZirerOvod::RasterizerInterface* rasterizer,
                                     Tegra::MaxwellDeviceMemoryManager& device_memory,
                                     BufferCacheType& buffer_cache, const Device& device,
                                     MemoryAllocator& memory_allocator, Scheduler& scheduler,
                                     StagingBufferPool& staging_pool,
                                     UpdateDescriptorQueue& compute_pass_descriptor_queue,
                                     DescriptorPool& descriptor_pool)
    : impl{std::make_unique<QueryCacheRuntimeImpl>(*this, rasterizer, device_memory, buffer_cache, device,
                                                   memory_allocator, scheduler, staging_pool,
                                                   compute_pass_descriptor_queue, descriptor_pool)} {}

QueryCacheRuntime::~QueryCacheRuntime() = default;

void QueryCacheRuntime::Bind3DEngine(Tegra::Engines::Maxwell3D* maxwell3d) {
    impl->maxwell3d = maxwell3d;
    impl->tfb_streamer.Bind3DEngine(maxwell3d);
}

// Several query types can share one streamer: the three primitive counters listed together all map
// to primitives_streamer. A type without a streamer gives nullptr, which callers have to expect.
// The pointer stays owned by the runtime.
VideoCommon::StreamerInterface* QueryCacheRuntime::GetStreamerInterface(QueryType query_type) {
    switch (query_type) {
    case QueryType::Payload:
        return &impl->guest_streamer;
    case QueryType::StreamingPrimitivesNeededMinusSucceeded:
        return &impl->minus_streamer;
    case QueryType::StreamingPrimitivesSucceeded:
    case QueryType::StreamingPrimitivesNeeded:
    case QueryType::VtgPrimitivesOut:
        return &impl->primitives_streamer;
    case QueryType::ZPassPixelCount64:
        return &impl->samples_streamer;
    case QueryType::StreamingByteCount:
        return &impl->tfb_streamer;
    default:
        return nullptr;
    }
}

// Brackets transfer work on query data. The barrier before it makes earlier memory writes visible
// to transfers; the one after it makes the transfer writes visible to later graphics, compute,
// transfer and host access. Both are recorded outside a render pass, where a general memory
// barrier needs no subpass self-dependency.
void QueryCacheRuntime::Barriers(bool is_prebarrier) {
    static constexpr VkMemoryBarrier READ_BARRIER{
        .sType = VK_STRUCTURE_TYPE_MEMORY_BARRIER,
        .pNext = nullptr,
        .srcAccessMask = VK_ACCESS_MEMORY_WRITE_BIT,
        .dstAccessMask = VK_ACCESS_TRANSFER_READ_BIT | VK_ACCESS_TRANSFER_WRITE_BIT,
    };
    static constexpr VkMemoryBarrier WRITE_BARRIER{
        .sType = VK_STRUCTURE_TYPE_MEMORY_BARRIER,
        .pNext = nullptr,
        .srcAccessMask = VK_ACCESS_TRANSFER_WRITE_BIT,
        .dstAccessMask = VK_ACCESS_MEMORY_READ_BIT | VK_ACCESS_MEMORY_WRITE_BIT,
    };
    impl->scheduler.RequestOutsideRenderPassOperationContext();
    if (is_prebarrier) {
        impl->scheduler.Record([](vk::CommandBuffer cmdbuf) {
            cmdbuf.PipelineBarrier(VK_PIPELINE_STAGE_ALL_GRAPHICS_BIT | VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT |
                                       VK_PIPELINE_STAGE_TRANSFER_BIT,
                                   VK_PIPELINE_STAGE_TRANSFER_BIT, 0, READ_BARRIER, {}, {});
        });
    } else {
        impl->scheduler.Record([](vk::CommandBuffer cmdbuf) {
            cmdbuf.PipelineBarrier(VK_PIPELINE_STAGE_TRANSFER_BIT,
                                   VK_PIPELINE_STAGE_ALL_GRAPHICS_BIT | VK_PIPELINE_STAGE_HOST_BIT |
                                       VK_PIPELINE_STAGE_TRANSFER_BIT | VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT,
                                   0, WRITE_BARRIER, {}, {});
        });
    }
}

// Stops the predicate from applying to the following commands but keeps it armed, so
// ResumeHostConditionalRendering can begin again with the same info. Calling it when nothing runs
// records no command.
void QueryCacheRuntime::PauseHostConditionalRendering() {
    if (!impl->hcr_armed) {
        return;
    }
    // An end command is valid only after a matching begin, hence the test.
    if (impl->hcr_running) {
        impl->scheduler.Record([](vk::CommandBuffer cmdbuf) { cmdbuf.EndConditionalRenderingEXT(); });
    }
    impl->hcr_running = false;
}

// Does nothing when no predicate is armed or one is already running, because Vulkan does not allow
// conditional rendering to be begun twice without an end between.
void QueryCacheRuntime::ResumeHostConditionalRendering() {
    if (!impl->hcr_armed || impl->hcr_running) {
        return;
    }
    // The info is captured by value: the function may run later, after another compare has
    // rewritten hcr_begin_info.
    impl->scheduler.Record([info = impl->hcr_begin_info](vk::CommandBuffer cmdbuf) {
        cmdbuf.BeginConditionalRenderingEXT(info);
    });
    impl->hcr_running = true;
}

// Drops the predicate altogether, unlike a pause: a later resume does nothing until a compare
// method arms a new one. The pause has to come first, because it returns early once hcr_armed is
// false and the end command would then be missing.
void QueryCacheRuntime::EndHostConditionalRendering() {
    PauseHostConditionalRendering();
    impl->hcr_armed = false;
    impl->hcr_running = false;
    impl->hcr_value_buffer = VK_NULL_HANDLE;
    impl->hcr_value_offset = 0;
}

// Uses the guest value itself as predicate, for a comparison whose other side is zero. Vulkan runs
// the commands when the 32-bit word is non-zero, or when it is zero with the inverted flag. So
// with is_equal a counter of 0 lets draws through and a counter of 5 discards them; without
// is_equal it is the other way round.
void QueryCacheRuntime::HostConditionalRenderingCompareValueImpl(VideoCommon::LookupData object, bool is_equal) {
    {
        // The buffer cache is shared, so the lookup happens under its mutex. The handle and offset
        // are copied out before the lock is released.
        std::scoped_lock lock{impl->buffer_cache.access_mutex};
        const auto [buffer, offset] = impl->buffer_cache.ObtainCPUBuffer(
            object.address, 8, VideoCommon::ObtainBufferSynchronize::Full, VideoCommon::ObtainBufferOperation::None);
        impl->hcr_value_buffer = buffer->Handle();
        impl->hcr_value_offset = offset;
    }
    auto& info = impl->hcr_begin_info;
    if (impl->hcr_armed && info.buffer == impl->hcr_value_buffer && info.offset == impl->hcr_value_offset) {
        return;
    }
    // A running predicate has to be ended and begun again for the new buffer, offset and flags to
    // take effect. If none was running, the predicate is only armed and waits for the next resume.
    const bool was_running = impl->hcr_running;
    if (was_running) {
        PauseHostConditionalRendering();
    }
    info.buffer = impl->hcr_value_buffer;
    info.offset = impl->hcr_value_offset;
    info.flags = is_equal ? VK_CONDITIONAL_RENDERING_INVERTED_BIT_EXT : 0;
    impl->hcr_armed = true;
    if (was_running) {
        ResumeHostConditionalRendering();
    }
}

// Has a compute pass reduce the guest data to one word in resolve_result_buffer and uses that word
// as predicate. Unlike the direct compare it does not skip work when the address is unchanged,
// since the data there may have changed.
void QueryCacheRuntime::HostConditionalRenderingCompareBCImpl(u64 address, bool is_equal, bool single_value) {
    VkBuffer to_resolve;
    u32 to_resolve_offset;
    {
        std::scoped_lock lock{impl->buffer_cache.access_mutex};
        // The looked-up region is 8 bytes for a single value and 24 bytes for a comparison, so the
        // whole region that the resolve needs lies in one buffer.
        const auto [buffer, offset] = impl->buffer_cache.ObtainCPUBuffer(
            address, single_value ? 8 : 24, VideoCommon::ObtainBufferSynchronize::Full,
            VideoCommon::ObtainBufferOperation::None);
        to_resolve = buffer->Handle();
        to_resolve_offset = offset;
    }
    const bool was_running = impl->hcr_running;
    // The pause must precede the resolve: conditional rendering also applies to dispatches, so an
    // active predicate could discard the resolve itself, and the predicate word must not be
    // rewritten while it is in use.
    if (was_running) {
        PauseHostConditionalRendering();
    }
    if (impl->resolve_pass) {
        impl->resolve_pass->Resolve(*impl->resolve_result_buffer, to_resolve, to_resolve_offset, single_value);
    }
    auto& info = impl->hcr_begin_info;
    info.buffer = *impl->resolve_result_buffer;
    info.offset = 0;
    // The polarity is the reverse of the direct compare. There the raw value is zero on equality;
    // here the commands run for is_equal when the resolved word is non-zero.
    info.flags = is_equal ? 0 : VK_CONDITIONAL_RENDERING_INVERTED_BIT_EXT;
    impl->hcr_armed = true;
    impl->hcr_running = false;
    if (was_running) {
        ResumeHostConditionalRendering();
    }
}

// Without the extension it returns false and leaves any state untouched. Otherwise the 8 bytes at
// the object's address are resolved, and draws run while the resulting word is non-zero.
bool QueryCacheRuntime::HostConditionalRenderingCompareValue(VideoCommon::LookupData object, bool) {
    if (!impl->device.Extensions().conditional_rendering) {
        return false;
    }
    HostConditionalRenderingCompareBCImpl(object.address, true, true);
    return true;
}

namespace {

bool DriverHasUnreliableConditionalRendering(VkDriverId driver_id) {
    return driver_id == VK_DRIVER_ID_QUALCOMM_PROPRIETARY || driver_id == VK_DRIVER_ID_ARM_PROPRIETARY ||
           driver_id == VK_DRIVER_ID_MESA_TURNIP;
}

} // namespace

// Picks the cheapest way to predicate draws on two guest values. False means that the host takes
// no part in the comparison; true with conditional rendering ended means that draws go ahead
// without a host predicate. The tests run from cheap to costly, and the resolve is reached only
// when no earlier case applies.
bool QueryCacheRuntime::HostConditionalRenderingCompareValues(VideoCommon::LookupData object_1,
                                                              VideoCommon::LookupData object_2, bool qc_dirty,
                                                              bool equal_check) {
    if (!impl->device.Extensions().conditional_rendering) {
        return false;
    }
    const std::array objects{&object_1, &object_2};
    std::array<bool, 2> in_bc{};
    std::array<bool, 2> in_ac{};
    {
        std::scoped_lock lock{impl->buffer_cache.access_mutex};
        for (size_t i = 0; i < objects.size(); ++i) {
            // in_bc marks a value that the GPU wrote through the buffer cache and that has no
            // query, in_ac a value found in either place. An object with a query thus gives in_bc
            // false and in_ac true, even if its region is also GPU modified.
            const bool in_qc = objects[i]->found_query != nullptr;
            in_bc[i] = !in_qc && impl->buffer_cache.IsRegionGpuModified(objects[i]->address, 8);
            in_ac[i] = in_qc || in_bc[i];
        }
    }
    // Neither value is held by a cache, so there is nothing for the GPU to decide.
    if (!in_ac[0] && !in_ac[1]) {
        EndHostConditionalRendering();
        return false;
    }
    // With no buffer cache value involved, the query cache has to be dirty for a host predicate to
    // be worth setting up.
    if (!qc_dirty && !in_bc[0] && !in_bc[1]) {
        EndHostConditionalRendering();
        return false;
    }
    const bool is_gpu_high = Settings::IsGPULevelHigh();
    const VkDriverId driver_id = impl->device.GetDriverID();
    // The Intel Windows driver is left out only below the high GPU level, the drivers in the
    // helper at any level. Draws then run unpredicated.
    if ((!is_gpu_high && driver_id == VK_DRIVER_ID_INTEL_PROPRIETARY_WINDOWS) ||
        DriverHasUnreliableConditionalRendering(driver_id)) {
        EndHostConditionalRendering();
        return true;
    }
    // An object outside both caches that reads zero (or has no backing)
    // leaves the other one to decide alone.
    const auto is_null = [&](size_t i) {
        if (in_ac[i]) {
            return false;
        }
        const u8* const pointer = impl->device_memory.GetPointer<u8>(objects[i]->address);
        if (pointer == nullptr) {
            return true;
        }
        // A local copy of the full 8 bytes is tested, so a value with only its upper half set does
        // not count as zero.
        u64 value = 0;
        impl->device_memory.ReadBlockUnsafe(objects[i]->address, &value, sizeof(value));
        return value == 0;
    };
    // At most one object can be null here, because the case with both outside the caches has
    // already returned. If object_1 reads 0, object_2 is compared with zero: with equal_check set,
    // draws run when object_2 is 0.
    if (is_null(0)) {
        HostConditionalRenderingCompareValueImpl(object_2, equal_check);
        return true;
    }
    if (is_null(1)) {
        HostConditionalRenderingCompareValueImpl(object_1, equal_check);
        return true;
    }
    // From here on both values matter and a resolve would be needed, which is reserved for the
    // high GPU level.
    if (!is_gpu_high) {
        EndHostConditionalRendering();
        return true;
    }
    // Two values that both come from queries end here: in_bc is {false, false}, so draws run
    // unpredicated. At least one buffer cache value is needed to go on to the resolve.
    if (!in_bc[0] && !in_bc[1]) {
        EndHostConditionalRendering();
        return true;
    }
    HostConditionalRenderingCompareBCImpl(object_1.address, equal_check, false);
    return true;
}

namespace {

// The first range overlapping [base, end), or touching it at either end
// (and then widened to cover it); a new range otherwise.
size_t FindOrAddPageRange(std::vector<std::pair<u64, u64>>& page_ranges, u64 address) {
    // Clears the low 12 bits to get the 4 KiB page: address 0x2010 gives the page from 0x2000 to
    // 0x3000.
    const u64 base = address & ~u64{0xFFF};
    const u64 end = base + 0x1000;
    for (size_t i = 0; i < page_ranges.size(); ++i) {
        auto& [range_begin, range_end] = page_ranges[i];
        // Pages and ranges are both page aligned, so an overlap means that the page already lies
        // fully inside the range.
        if (base < range_end && range_begin < end) {
            return i;
        }
        // Growth at either end keeps the index. After a value at 0x1008 the range is [0x1000,
        // 0x2000); 0x2010 extends it to [0x1000, 0x3000), and 0x0F00 then to [0x0, 0x3000), all at
        // index 0.
        if (range_begin == end) {
            range_begin = base;
            return i;
        }
        if (range_end == base) {
            range_end = end;
            return i;
        }
    }
    // Ranges are not merged or removed, even if growth makes two of them meet, so indices handed
    // out earlier stay valid.
    page_ranges.emplace_back(base, end);
    return page_ranges.size() - 1;
}

} // namespace

// Shared body of both SyncValues overloads: groups the values by page range, finds one buffer per
// range, lets make_copies fill range_copies and name the source buffer, then records the copies.
// make_copies runs last because destination offsets need the final range starts and buffer
// offsets.
template <typename Values, typename MakeCopies>
static void SyncValuesImpl(QueryCacheRuntime::QueryCacheRuntimeImpl& impl, Values values, MakeCopies&& make_copies) {
    impl.page_ranges.clear();
    impl.value_range.clear();
    for (const auto& value : values) {
        impl.value_range.push_back(FindOrAddPageRange(impl.page_ranges, value.address));
    }
    std::scoped_lock lock{impl.buffer_cache.access_mutex};
    // Obtaining one buffer may delete another whose handle was gathered earlier in the same pass.
    // The whole lookup is therefore repeated until a pass ends without a deletion.
    do {
        impl.buffer_cache.ClearBuffersDeleted();
        impl.range_buffers.clear();
        for (const auto& [begin, end] : impl.page_ranges) {
            const auto [buffer, offset] = impl.buffer_cache.ObtainCPUBuffer(
                begin, static_cast<u32>(end - begin), VideoCommon::ObtainBufferSynchronize::Full,
                VideoCommon::ObtainBufferOperation::None);
            impl.range_buffers.emplace_back(buffer->Handle(), offset);
        }
    } while (impl.buffer_cache.BuffersDeleted());
    // resize leaves existing elements as they are, so old copies must be cleared first.
    for (auto& copies : impl.range_copies) {
        copies.clear();
    }
    impl.range_copies.resize(impl.page_ranges.size());
    const VkBuffer source = make_copies();
    // Vulkan does not allow buffer copies inside a render pass.
    impl.scheduler.RequestOutsideRenderPassOperationContext();
    impl.scheduler.Record([source, range_buffers = std::move(impl.range_buffers),
                           range_copies = std::move(impl.range_copies)](vk::CommandBuffer cmdbuf) {
        // Each range was created for some value, and make_copies adds a copy for each value, so no
        // region list is empty; Vulkan requires at least one region per copy.
        for (size_t i = 0; i < range_buffers.size(); ++i) {
            cmdbuf.CopyBuffer(source, range_buffers[i].first, range_copies[i]);
        }
    });
    // A moved-from vector has an unspecified state; clearing makes it empty again for the next
    // call.
    impl.range_buffers.clear();
    impl.range_copies.clear();
}

// For values that already lie in a host buffer: the copies go straight from base_src_buffer, with
// srcOffset taken from each entry. An empty span records nothing.
void QueryCacheRuntime::SyncValues(std::span<HostSyncValues> values, VkBuffer base_src_buffer) {
    if (values.empty()) {
        return;
    }
    QueryCacheRuntimeImpl& state = *impl;
    SyncValuesImpl(state, values, [&] {
        for (size_t i = 0; i < values.size(); ++i) {
            const size_t range = state.value_range[i];
            state.range_copies[range].push_back(VkBufferCopy{
                .srcOffset = values[i].offset,
                .dstOffset = state.range_buffers[range].second + values[i].address - state.page_ranges[range].first,
                .size = values[i].size,
            });
        }
        return base_src_buffer;
    });
}

void QueryCacheRuntime::SyncValues(std::span<VideoCommon::SyncValuesStruct> values, VkBuffer) {
    if (values.empty()) {
        return;
    }
    QueryCacheRuntimeImpl& state = *impl;
    u64 total_size = 0;
    for (const auto& value : values) {
        total_size += value.size;
    }
    SyncValuesImpl(state, values, [&] {
        const StagingBufferRef staging = state.staging_pool.Request(total_size, MemoryUsage::Upload);
        u64 staged = 0;
        for (size_t i = 0; i < values.size(); ++i) {
            const size_t range = state.value_range[i];
            const u64 size = std::min<u64>(values[i].size, sizeof(u64));
            state.range_copies[range].push_back(VkBufferCopy{
                .srcOffset = staging.offset + staged,
                .dstOffset = state.range_buffers[range].second + values[i].address - state.page_ranges[range].first,
                .size = size,
            });
            std::memcpy(staging.mapped_span.data() + staged, &values[i].value, size);
            staged += size;
        }
        return staging.buffer;
    });
}

VkBuffer QueryCacheRuntime::ResolveResultBuffer() const {
    return *impl->resolve_result_buffer;
}

bool QueryCacheRuntime::IsHostConditionalRenderingArmed() const {
    return impl->hcr_armed;
}

bool QueryCacheRuntime::IsHostConditionalRenderingRunning() const {
    return impl->hcr_running;
}

const VkConditionalRenderingBeginInfoEXT& QueryCacheRuntime::HostConditionalRenderingInfo() const {
    return impl->hcr_begin_info;
}

} // namespace Vulkan
