// The rasterizer's draws, indirect draws, texture draws and compute
// dispatches.
#pragma once

#include <algorithm>
#include <string>

#include <fmt/format.h>

#include "common/settings.h"
#include "shader_compiler/shader_info.h"
#include "video_core/buffer_cache/buffer_cache_base.h"
#include "video_core/engines/draw_manager.h"
#include "video_core/gpu_logging/gpu_logging.h"
#include "video_core/renderer_vulkan/rasterizer/vk_rasterizer_core.h"
#include "video_core/renderer_vulkan/vk_stall_probe.h"
#include "video_core/texture_cache/types.h"

namespace Vulkan {

namespace RasterizerDetail {

// Turns guest draws and compute launches into recorded Vulkan commands. Direct and indirect draws
// share DrawWithPipeline, which finds and configures the pipeline, updates the dynamic state and
// then calls back to record the command, with the buffer and texture caches locked throughout.
// Texture draws go through the blit helper instead, and dispatches configure a compute pipeline of
// their own. Commands run later on the scheduler's worker, so the lambdas capture plain values and
// handles. Indirect arguments are checked against the size of their buffer before anything is
// recorded.
inline void LogVulkanCall(const std::string& name, const std::string& parameters) {
    GPU::Logging::GPULogger::GetInstance().LogVulkanCall(name, parameters, 0);
}

// A length or coordinate at the resolution scale: 0 stays 0, anything else
// is at least 1.
inline s32 ScaleCoordinate(s32 value, u32 up_scale, u32 down_shift) {
    // Kept apart from the minimum below, which would turn a region edge at 0 into 1.
    if (value == 0) {
        return 0;
    }
    // Multiplies before shifting to keep precision: 3 with a scale of 3 and a shift of 1 gives 9
    // >> 1 = 4. A value of 1 with a scale of 1 and a shift of 1 would shift to 0, so it is raised
    // to 1 and the region keeps some size.
    return std::max((value * static_cast<s32>(up_scale)) >> down_shift, 1);
}

inline VideoCommon::Region2D MakeRegion(float x0, float y0, float x1, float y1, bool scale) {
    const u32 up_scale = Settings::values.resolution_info.up_scale;
    const u32 down_shift = Settings::values.resolution_info.down_shift;
    const auto convert = [&](float value) {
        const s32 truncated = static_cast<s32>(value);
        return scale ? ScaleCoordinate(truncated, up_scale, down_shift) : truncated;
    };
    return VideoCommon::Region2D{
        .start{convert(x0), convert(y0)},
        .end{convert(x1), convert(y1)},
    };
}


// The sizes of the records the indirect commands read.
constexpr u32 DRAW_RECORD_SIZE = sizeof(VkDrawIndirectCommand);
// Five 32-bit words, 20 bytes, against 16 for the non-indexed record; the two cannot be swapped in
// the bounds checks.
constexpr u32 DRAW_INDEXED_RECORD_SIZE = sizeof(VkDrawIndexedIndirectCommand);
// Three group counts, 12 bytes.
constexpr u32 DISPATCH_RECORD_SIZE = sizeof(VkDispatchIndirectCommand);
// The size both of a draw count and of a transform feedback byte counter in memory.
constexpr u32 COUNTER_SIZE = sizeof(u32);

// How many of the `wanted` indirect records of `record_size` bytes, `stride`
// apart from `offset`, a buffer of `buffer_size` bytes holds, at most
// `device_max`. 0 when it holds none, when the offset is not 4-aligned, or
// when more than one record (or a count read from memory, `strided`) needs a
// stride below the record size or not 4-aligned: the device would read past
// the buffer (the null buffer has no bytes) or reject the command.
inline u32 IndirectRecordsHeld(u64 buffer_size, u64 offset, u32 record_size, u64 stride,
                               u64 wanted, u32 device_max, bool strided) {
    // The size test must stand before the subtraction: with a buffer smaller than one record, the
    // unsigned difference would wrap to a huge value and let the offset pass.
    if (wanted == 0 || offset % 4 != 0 || buffer_size < record_size ||
        offset > buffer_size - record_size) {
        return 0;
    }
    // A single record without a count is read at the offset alone, so its stride does not matter
    // and may be 0.
    if ((strided || wanted > 1) && (stride % 4 != 0 || stride < record_size)) {
        return 0;
    }
    // Bytes left after the first record. With 100 bytes, offset 20, records of 20 and a stride of
    // 32, the room is 60 and 60 / 32 + 1 = 2 records fit; a third would span 84 to 104.
    const u64 room = buffer_size - record_size - offset;
    // Stride 0 reaches this line only for a single record, and the test keeps it from dividing by
    // zero.
    const u64 held = stride == 0 ? 1 : room / stride + 1;
    // The minimum cannot exceed device_max, which is a u32, so the narrowing loses nothing.
    return static_cast<u32>(std::min({wanted, held, u64{device_max}}));
}

// Whether a buffer of `buffer_size` bytes holds a 4-aligned record of
// `size` bytes at `offset`.
inline bool HoldsRecord(u64 buffer_size, u64 offset, u32 size) {
    // Asks for one record with no stride, which leaves just the alignment and size tests.
    return IndirectRecordsHeld(buffer_size, offset, size, 0, 1, 1, false) == 1;
}

} // namespace RasterizerDetail

// The shared path of direct and indirect draws. record_draw is called at most once and before this
// method returns, so it may capture the caller's locals by reference; what it hands to the
// scheduler may not.
template <typename P>
template <typename Record>
void RasterizerVulkanOf<P>::DrawWithPipeline(bool is_indexed, Record&& record_draw) {
    {
        StallProbe::Accum timed{&StallProbe::draw_flush_ns};
        // Runs before the pipeline lookup and before the cache locks are taken.
        FlushWork();
        if (gpu_memory != nullptr) {
            gpu_memory->FlushCaching();
        }
    }
    // The pipeline type depends on P, so it is taken from the lookup's result. The variable is
    // declared outside the block because the code after the timed lookup uses it.
    decltype(objects.pipeline_cache.CurrentGraphicsPipeline()) pipeline;
    {
        StallProbe::Accum timed{&StallProbe::pipeline_lookup_ns};
        pipeline = objects.pipeline_cache.CurrentGraphicsPipeline();
    }
    Tegra::Engines::Maxwell3D* const engine = Engine3D();
    // Without a pipeline or an engine the draw is dropped, but the work tick at the end still
    // happens.
    if (pipeline != nullptr && engine != nullptr) {
        // Held from configuration through recording, so the buffers and images chosen for this
        // draw stay in place until its commands are recorded. The record callbacks rely on this
        // and use the buffer cache without locking it themselves.
        std::scoped_lock lock{objects.buffer_cache.access_mutex, objects.texture_cache.mutex};
        bool configured = false;
        {
            StallProbe::Accum timed{&StallProbe::pipeline_configure_ns};
            configured = P::ConfigureGraphics(*pipeline, *engine, *gpu_memory,
                                              objects.buffer_cache, objects.texture_cache,
                                              is_indexed);
        }
        // A false result drops the draw before any state or query is touched.
        if (configured) {
            StallProbe::Accum timed{&StallProbe::draw_record_ns};
            // These two members are refreshed before UpdateDynamicStates, so that no value from
            // the previous draw is left when the state is updated.
            is_rescaling = objects.texture_cache.IsRescaling();
            current_pipeline = P::PipelineFacts(*pipeline);
            UpdateDynamicStates();
            // The query segment, transform feedback and pixel counter must be ready before
            // record_draw, because the draw itself is what they measure.
            objects.query_cache.NotifySegment(true);
            HandleTransformFeedback();
            UpdateZPassCounter();
            record_draw(*engine);
        }
    }
    // Reached by skipped draws too, so the GPU's work tick does not depend on a draw being
    // recorded.
    gpu.TickWork();
}

template <typename P>
void RasterizerVulkanOf<P>::Draw(bool is_indexed, u32 instance_count) {
    StallProbe::Accum timed{&StallProbe::draw_ns, &StallProbe::draw_count};
    DrawWithPipeline(is_indexed, [&](Tegra::Engines::Maxwell3D& engine) {
        const auto& state = engine.draw_manager->GetDrawState();
        // Gathers the guest's draw state into one small value; the engine may have moved on to
        // another draw by the time the worker runs the lambda.
        const DrawParams params = MakeDrawParams(
            state.topology, is_indexed, instance_count, state.base_instance, state.base_index,
            state.vertex_buffer.first, state.vertex_buffer.count, state.index_buffer.first,
            state.index_buffer.count);
        scheduler.Record([params](vk::CommandBuffer cmdbuf) {
            if (params.is_indexed) {
                // vkCmdDrawIndexed takes a signed vertex offset, so base_vertex is cast; a guest
                // value of 0xFFFFFFFF means -1.
                cmdbuf.Dispatch().vkCmdDrawIndexed(*cmdbuf, params.num_vertices,
                                                   params.num_instances, params.first_index,
                                                   static_cast<s32>(params.base_vertex),
                                                   params.base_instance);
            } else {
                // Without indices there is no vertex offset, and base_vertex serves as the first
                // vertex.
                cmdbuf.Draw(params.num_vertices, params.num_instances, params.base_vertex,
                            params.base_instance);
            }
        });
        LogDraw(params, is_indexed);
    });
}

template <typename P>
void RasterizerVulkanOf<P>::LogDraw(const DrawParams& params, bool is_indexed) const {
    // Tested first so that an ordinary draw does not pay for formatting the strings.
    if (!GPU::Logging::LogsVulkanCalls()) {
        return;
    }
    if (is_indexed) {
        RasterizerDetail::LogVulkanCall(
            "vkCmdDrawIndexed",
            fmt::format("vertices={}, instances={}, firstIndex={}, baseVertex={}, baseInstance={}",
                        params.num_vertices, params.num_instances, params.first_index,
                        params.base_vertex, params.base_instance));
    } else {
        RasterizerDetail::LogVulkanCall(
            "vkCmdDraw", fmt::format("vertices={}, instances={}, firstVertex={}, firstInstance={}",
                                     params.num_vertices, params.num_instances,
                                     params.base_vertex, params.base_instance));
    }
}

// Lends the buffer cache the indirect parameters for one draw and takes them back afterwards. The
// pointer must not outlast the draw, or a later direct draw would still find it.
template <typename P>
void RasterizerVulkanOf<P>::DrawIndirect() {
    Tegra::Engines::Maxwell3D* const engine = Engine3D();
    if (engine == nullptr) {
        return;
    }
    const auto& params = engine->draw_manager->GetIndirectParams();
    {
        // The lock ends with this block, because DrawWithPipeline takes the same mutex again.
        std::scoped_lock lock{objects.buffer_cache.access_mutex};
        objects.buffer_cache.SetDrawIndirect(&params);
    }
    // Captures by reference, which holds because the callback runs inside this call.
    DrawWithPipeline(params.indexed, [&](Tegra::Engines::Maxwell3D&) {
        if (params.byte_count) {
            RecordDrawByteCount(params);
        } else {
            RecordDrawIndirect(params);
        }
    });
    // Reached even when DrawWithPipeline skipped the draw, so each pointer that was set is cleared
    // again.
    std::scoped_lock lock{objects.buffer_cache.access_mutex};
    objects.buffer_cache.SetDrawIndirect(nullptr);
}

template <typename P>
template <typename IndirectParams>
void RasterizerVulkanOf<P>::RecordDrawByteCount(const IndirectParams& params) {
    // Reads the buffer bound during configuration, with the locks of DrawWithPipeline still held.
    // The same buffer slot holds the byte counter here and draw records in RecordDrawIndirect.
    const auto [buffer, offset] = objects.buffer_cache.GetDrawIndirectBuffer();
    const u64 max_stride = device.Properties().transform_feedback.maxTransformFeedbackBufferDataStride;
    // The device divides the counter by the stride, so 0 is refused, as is a stride above the
    // device limit. The counter itself needs four aligned bytes within the buffer.
    if (!RasterizerDetail::HoldsRecord(buffer.SizeBytes(), offset, RasterizerDetail::COUNTER_SIZE) ||
        params.stride == 0 || params.stride > max_stride) {
        LOG_WARNING(Render_Vulkan,
                    "Byte-count draw skipped: counter at offset {} of a {}-byte buffer, vertex "
                    "stride {} (at most {})",
                    offset, buffer.SizeBytes(), params.stride, max_stride);
        return;
    }
    const VkBuffer counter = buffer.Handle();
    const VkDeviceSize counter_offset = offset;
    // Already known to be at most the device's 32-bit limit, so the value fits.
    const u32 stride = static_cast<u32>(params.stride);
    scheduler.Record([counter, counter_offset, stride](vk::CommandBuffer cmdbuf) {
        // One instance from instance 0, with nothing subtracted from the counter. A counter of 960
        // bytes and a stride of 32 draw 30 vertices.
        cmdbuf.Dispatch().vkCmdDrawIndirectByteCountEXT(*cmdbuf, 1, 0, counter, counter_offset, 0,
                                                        stride);
    });
}

// Vulkan allows a drawCount above 1 only with the multiDrawIndirect feature. Without it, indirect
// draws are cut to one record.
template <typename P>
u32 RasterizerVulkanOf<P>::MaxIndirectDraws() const {
    if (device.Features().features.multiDrawIndirect == VK_FALSE) {
        return 1;
    }
    return device.GetLimits().maxDrawIndirectCount;
}

// Records an indirect draw, with or without a count read from GPU memory. The number of records is
// first cut to what the buffer and the device allow, and the cut number then goes into whichever
// of the four commands fits.
template <typename P>
template <typename IndirectParams>
void RasterizerVulkanOf<P>::RecordDrawIndirect(const IndirectParams& params) {
    using namespace RasterizerDetail;
    const auto [buffer, offset] = objects.buffer_cache.GetDrawIndirectBuffer();
    const bool indexed = params.indexed;
    const bool has_count = params.has_count;
    const u32 record_size = indexed ? DRAW_INDEXED_RECORD_SIZE : DRAW_RECORD_SIZE;
    // Passing has_count makes the stride matter even for a single record, since the count commands
    // check it regardless of how many draws result.
    const u32 draws = IndirectRecordsHeld(buffer.SizeBytes(), offset, record_size, params.stride,
                                          params.max_draws, MaxIndirectDraws(), has_count);
    if (draws == 0) {
        // A guest request for zero draws is valid and stays silent; only records that had to be
        // refused are reported.
        if (params.max_draws != 0) {
            LOG_WARNING(Render_Vulkan,
                        "Indirect draw skipped: {} records of {} bytes, stride {}, at offset {} "
                        "of a {}-byte buffer",
                        params.max_draws, record_size, params.stride, offset, buffer.SizeBytes());
        }
        return;
    }
    if (draws < params.max_draws) {
        LOG_WARNING(Render_Vulkan, "Indirect draw of {} records cut to the {} the buffer holds",
                    params.max_draws, draws);
    }
    // Copies the handle and offset into plain locals, so the lambdas do not depend on the cache's
    // buffer object.
    const VkBuffer indirect = buffer.Handle();
    const VkDeviceSize indirect_offset = offset;
    const u32 stride = static_cast<u32>(params.stride);
    if (has_count) {
        const auto [count_buffer, count_offset] = objects.buffer_cache.GetDrawIndirectCount();
        // The count comes from a buffer of its own, which needs its own bounds check; a count past
        // the end would give an arbitrary number of draws.
        if (!HoldsRecord(count_buffer.SizeBytes(), count_offset, COUNTER_SIZE)) {
            LOG_WARNING(Render_Vulkan,
                        "Indirect count draw skipped: count at offset {} of a {}-byte buffer",
                        count_offset, count_buffer.SizeBytes());
            return;
        }
        const VkBuffer count = count_buffer.Handle();
        const VkDeviceSize count_at = count_offset;
        // Here draws is an upper bound: the device takes the smaller of it and the count in
        // memory. A count of 10 with 4 records held draws 4. The capture takes just the plain
        // locals used inside.
        scheduler.Record([=](vk::CommandBuffer cmdbuf) {
            const auto& dld = cmdbuf.Dispatch();
            if (indexed) {
                dld.vkCmdDrawIndexedIndirectCount(*cmdbuf, indirect, indirect_offset, count,
                                                  count_at, draws, stride);
            } else {
                dld.vkCmdDrawIndirectCount(*cmdbuf, indirect, indirect_offset, count, count_at,
                                           draws, stride);
            }
        });
        return;
    }
    scheduler.Record([=](vk::CommandBuffer cmdbuf) {
        const auto& dld = cmdbuf.Dispatch();
        if (indexed) {
            dld.vkCmdDrawIndexedIndirect(*cmdbuf, indirect, indirect_offset, draws, stride);
        } else {
            dld.vkCmdDrawIndirect(*cmdbuf, indirect, indirect_offset, draws, stride);
        }
    });
    // Reached only by draws without a count, whose drawCount is known at this point.
    if (GPU::Logging::LogsVulkanCalls()) {
        LogVulkanCall(indexed ? "vkCmdDrawIndexedIndirect" : "vkCmdDrawIndirect",
                      fmt::format("drawCount={}, stride={}", draws, stride));
    }
}

// Copies a region of a texture to the render target through the blit helper, without looking up a
// guest graphics pipeline. Only the texture cache is locked, as no buffers are bound.
template <typename P>
void RasterizerVulkanOf<P>::DrawTexture() {
    FlushWork();
    Tegra::Engines::Maxwell3D* const engine = Engine3D();
    if (engine != nullptr) {
        std::scoped_lock lock{objects.texture_cache.mutex};
        auto& texture_cache = objects.texture_cache;
        // Descriptors and render targets are brought up to date before the sampler, view and
        // framebuffer are fetched below; fetched earlier, they could belong to the previous state.
        texture_cache.SynchronizeDescriptors(false);
        texture_cache.UpdateRenderTargets(false);
        is_rescaling = texture_cache.IsRescaling();
        UpdateDynamicStates();
        objects.query_cache.NotifySegment(true);
        UpdateZPassCounter();

        const auto& state = engine->draw_manager->GetDrawTextureState();
        const auto* const sampler = texture_cache.GetSampler(state.src_sampler, false);
        const auto& view = texture_cache.GetImageView(state.src_texture);
        const auto* const framebuffer = texture_cache.GetFramebuffer();
        const bool rescaling = texture_cache.IsRescaling();
        // Source and destination are judged separately, because one may be rescaled while the
        // other is not. With a scale of 2, copying 64 pixels from an unscaled texture to a
        // rescaled target reads 64 and writes 128.
        const bool scale_dst = rescaling && framebuffer->IsRescaled();
        const bool scale_src = rescaling && view.IsRescaled();
        const VideoCommon::Region2D dst_region = RasterizerDetail::MakeRegion(
            state.dst_x0, state.dst_y0, state.dst_x1, state.dst_y1, scale_dst);
        const VideoCommon::Region2D src_region = RasterizerDetail::MakeRegion(
            state.src_x0, state.src_y0, state.src_x1, state.src_y1, scale_src);
        const u32 up_scale = Settings::values.resolution_info.up_scale;
        const u32 down_shift = Settings::values.resolution_info.down_shift;
        // Must follow the same choice as src_region, so that the region and the size it is
        // measured against are in the same units.
        const auto scale_size = [&](u32 value) {
            return scale_src ? static_cast<u32>(RasterizerDetail::ScaleCoordinate(
                                   static_cast<s32>(value), up_scale, down_shift))
                             : value;
        };
        // Depth stays as it is, since resolution scaling applies to width and height.
        const VideoCommon::Extent3D src_size{
            .width = scale_size(view.size.width),
            .height = scale_size(view.size.height),
            .depth = view.size.depth,
        };
        // The helper samples a 2D image: the view's 2D handle, whatever the
        // view's own type.
        objects.blit_image.BlitColor(framebuffer, view.Handle(Shader::TextureType::Tex2D),
                                     view.ImageHandle(), sampler->Handle(), dst_region,
                                     src_region, src_size);
    }
    // As in DrawWithPipeline, this happens even when no engine was there to draw with.
    gpu.TickWork();
}

// Configures the compute pipeline, then records either an indirect dispatch, with group counts
// read from GPU memory, or a direct one with counts from the launch description. Each of its early
// returns leaves the launch unrecorded.
template <typename P>
void RasterizerVulkanOf<P>::DispatchCompute() {
    FlushWork();
    if (gpu_memory != nullptr) {
        gpu_memory->FlushCaching();
    }
    auto* const pipeline = objects.pipeline_cache.CurrentComputePipeline();
    Tegra::Engines::KeplerCompute* const engine = EngineCompute();
    if (pipeline == nullptr || engine == nullptr) {
        return;
    }
    // Names the two mutexes in the opposite order to DrawWithPipeline. That is harmless, because
    // scoped_lock avoids deadlock for any order.
    std::scoped_lock lock{objects.texture_cache.mutex, objects.buffer_cache.access_mutex};
    if (!P::ConfigureCompute(*pipeline, *engine, *gpu_memory, scheduler, objects.buffer_cache,
                             objects.texture_cache)) {
        return;
    }
    if (const std::optional<u64>& indirect = engine->GetIndirectComputeAddress(); indirect) {
        constexpr u32 ARGUMENTS_SIZE = RasterizerDetail::DISPATCH_RECORD_SIZE;
        // Asks for the 12 bytes of the three group counts; the cache gives back a buffer and the
        // offset of the address within it.
        const auto [buffer, offset] = objects.buffer_cache.ObtainBuffer(
            *indirect, ARGUMENTS_SIZE, VideoCommon::ObtainBufferSynchronize::Full,
            VideoCommon::ObtainBufferOperation::DiscardWritten);
        // The null test must come first, as the bounds check reads the buffer's size.
        if (buffer == nullptr ||
            !RasterizerDetail::HoldsRecord(buffer->SizeBytes(), offset, ARGUMENTS_SIZE)) {
            LOG_WARNING(Render_Vulkan,
                        "Indirect dispatch skipped: no buffer holds its arguments at {:#x}",
                        *indirect);
            return;
        }
        const VkBuffer handle = buffer->Handle();
        const VkDeviceSize at = offset;
        // Vulkan forbids dispatches inside a render pass, so a pass left open by earlier draws is
        // ended first.
        scheduler.RequestOutsideRenderPassOperationContext();
        scheduler.Record([pipeline, handle, at](vk::CommandBuffer cmdbuf) {
            // A build that was running at the configuration may have failed.
            if (pipeline->HasFailed()) {
                return;
            }
            cmdbuf.Dispatch().vkCmdDispatchIndirect(*cmdbuf, handle, at);
        });
        return;
    }
    const auto& launch = engine->GetLaunchDescription();
    // Keeps the low 31 bits: 0x80000010 becomes 0x10. The other two dimensions are used as read.
    const u32 x = launch.GridDimX() & 0x7FFF'FFFFU;
    const u32 y = launch.GridDimY();
    const u32 z = launch.GridDimZ();
    scheduler.RequestOutsideRenderPassOperationContext();
    scheduler.Record([pipeline, x, y, z](vk::CommandBuffer cmdbuf) {
        // Tested when the worker runs the lambda, for the same reason as in the indirect case; a
        // failed pipeline must not be dispatched.
        if (pipeline->HasFailed()) {
            return;
        }
        // Makes memory written by earlier graphics, transfer and compute work visible to this
        // shader's reads. Without it, a dispatch that reads the output of the one before could see
        // old data.
        const VkMemoryBarrier barrier{
            .sType = VK_STRUCTURE_TYPE_MEMORY_BARRIER,
            .pNext = nullptr,
            .srcAccessMask = VK_ACCESS_MEMORY_WRITE_BIT,
            .dstAccessMask = VK_ACCESS_MEMORY_READ_BIT,
        };
        cmdbuf.Dispatch().vkCmdPipelineBarrier(
            *cmdbuf,
            VK_PIPELINE_STAGE_ALL_GRAPHICS_BIT | VK_PIPELINE_STAGE_TRANSFER_BIT |
                VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT,
            VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT, 0, 1, &barrier, 0, nullptr, 0, nullptr);
        cmdbuf.Dispatch(x, y, z);
    });
    // The counts are copies taken before recording, so the log shows what the command uses.
    // Indirect dispatches have returned by now and are not logged.
    if (GPU::Logging::LogsVulkanCalls()) {
        RasterizerDetail::LogVulkanCall(
            "vkCmdDispatch",
            fmt::format("groupCountX={}, groupCountY={}, groupCountZ={}", x, y, z));
    }
}

} // namespace Vulkan
