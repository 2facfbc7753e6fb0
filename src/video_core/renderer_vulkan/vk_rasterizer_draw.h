// The rasterizer's draws, indirect draws, texture draws and compute
// dispatches.
#pragma once

#include <string>

#include <fmt/format.h>

#include "common/settings.h"
#include "shader_compiler/shader_info.h"
#include "video_core/buffer_cache/buffer_cache_base.h"
#include "video_core/engines/draw_manager.h"
#include "video_core/gpu_logging/gpu_logging.h"
#include "video_core/renderer_vulkan/vk_rasterizer_core.h"
#include "video_core/renderer_vulkan/vk_stall_probe.h"
#include "video_core/texture_cache/types.h"

namespace Vulkan {

namespace RasterizerDetail {

inline void LogVulkanCall(const std::string& name, const std::string& parameters) {
    GPU::Logging::GPULogger::GetInstance().LogVulkanCall(name, parameters, 0);
}

// A length or coordinate at the resolution scale: 0 stays 0, anything else
// is at least 1.
inline s32 ScaleCoordinate(s32 value, u32 up_scale, u32 down_shift) {
    if (value == 0) {
        return 0;
    }
    // The product is formed before the shift, so up_scale 3 with down_shift 1 turns 5 into 15 >> 1
    // = 7. A 1 at up_scale 1 and down_shift 1 would shift down to 0; the lower bound brings it
    // back to 1, so a one-texel length does not vanish.
    return std::max((value * static_cast<s32>(up_scale)) >> down_shift, 1);
}

// Truncates each coordinate toward zero first and scales the integer afterwards: with up_scale 3
// and down_shift 1, 10.9 becomes 10 and then 30 >> 1 = 15. Without `scale` it stays 10.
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

} // namespace RasterizerDetail

// The common frame of direct and indirect draws. The caller's record_draw runs last, with both
// cache locks held, and only when a pipeline exists and its configuration succeeded. A draw
// dropped on the way still flushes the pending work at the start and ticks the GPU at the end.
template <typename P>
template <typename Record>
void RasterizerVulkanOf<P>::DrawWithPipeline(bool is_indexed, Record&& record_draw) {
    {
        StallProbe::Accum timed{&StallProbe::draw_flush_ns};
        FlushWork();
        if (gpu_memory != nullptr) {
            gpu_memory->FlushCaching();
        }
    }
    // Declared outside the timed block so that it outlives the timer. The type is taken from the
    // call because the pipeline cache's type may depend on P.
    decltype(objects.pipeline_cache.CurrentGraphicsPipeline()) pipeline;
    {
        StallProbe::Accum timed{&StallProbe::pipeline_lookup_ns};
        pipeline = objects.pipeline_cache.CurrentGraphicsPipeline();
    }
    Tegra::Engines::Maxwell3D* const engine = Engine3D();
    if (pipeline != nullptr && engine != nullptr) {
        // Taken together, so std::scoped_lock's deadlock avoidance covers the pair whatever order
        // other code names them in. Both stay held until recording is done, because the state
        // updates and record_draw still read what the configuration left in the caches.
        std::scoped_lock lock{objects.buffer_cache.access_mutex, objects.texture_cache.mutex};
        bool configured = false;
        {
            StallProbe::Accum timed{&StallProbe::pipeline_configure_ns};
            configured = P::ConfigureGraphics(*pipeline, *engine, *gpu_memory,
                                              objects.buffer_cache, objects.texture_cache,
                                              is_indexed);
        }
        if (configured) {
            StallProbe::Accum timed{&StallProbe::draw_record_ns};
            // These two members are set after the configuration and before the updates below, so
            // the updates find the values of this draw and not those of the previous one.
            is_rescaling = objects.texture_cache.IsRescaling();
            current_pipeline = P::PipelineFacts(*pipeline);
            UpdateDynamicStates();
            objects.query_cache.NotifySegment(true);
            HandleTransformFeedback();
            UpdateZPassCounter();
            // The state commands come before the draw itself: Vulkan applies to a draw only the
            // state recorded ahead of it.
            record_draw(*engine);
        }
    }
    gpu.TickWork();
}

// Takes the vertex or index range from the draw manager's state, folds it into one DrawParams and
// lets DrawWithPipeline decide whether it is recorded. The outer timer spans the whole call, so
// its time includes the phases timed separately inside DrawWithPipeline.
template <typename P>
void RasterizerVulkanOf<P>::Draw(bool is_indexed, u32 instance_count) {
    StallProbe::Accum timed{&StallProbe::draw_ns, &StallProbe::draw_count};
    DrawWithPipeline(is_indexed, [&](Tegra::Engines::Maxwell3D& engine) {
        const auto& state = engine.draw_manager->GetDrawState();
        const DrawParams params = MakeDrawParams(
            state.topology, is_indexed, instance_count, state.base_instance, state.base_index,
            state.vertex_buffer.first, state.vertex_buffer.count, state.index_buffer.first,
            state.index_buffer.count);
        // The parameters are captured by value: the command may run after this function has
        // returned, when the local copy is gone and the engine's draw state may describe another
        // draw.
        scheduler.Record([params](vk::CommandBuffer cmdbuf) {
            if (params.is_indexed) {
                // base_vertex serves both forms. Here it is the signed offset Vulkan adds to each
                // index, so 0xFFFFFFFF is passed as -1; in the plain draw below it is the first
                // vertex.
                cmdbuf.Dispatch().vkCmdDrawIndexed(*cmdbuf, params.num_vertices,
                                                   params.num_instances, params.first_index,
                                                   static_cast<s32>(params.base_vertex),
                                                   params.base_instance);
            } else {
                cmdbuf.Draw(params.num_vertices, params.num_instances, params.base_vertex,
                            params.base_instance);
            }
        });
        LogDraw(params, is_indexed);
    });
}

template <typename P>
void RasterizerVulkanOf<P>::LogDraw(const DrawParams& params, bool is_indexed) const {
    // Leaves before fmt::format, so no string is built for a draw while call logging is off.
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

// Lends the indirect parameters to the buffer cache, draws through DrawWithPipeline and takes them
// back. The cache is given a pointer to the draw manager's own parameters, not to a local copy.
// Without a 3D engine nothing is flushed or ticked.
template <typename P>
void RasterizerVulkanOf<P>::DrawIndirect() {
    Tegra::Engines::Maxwell3D* const engine = Engine3D();
    if (engine == nullptr) {
        return;
    }
    const auto& params = engine->draw_manager->GetIndirectParams();
    {
        // The lock ends with this block, before DrawWithPipeline locks the same mutex for itself.
        std::scoped_lock lock{objects.buffer_cache.access_mutex};
        objects.buffer_cache.SetDrawIndirect(&params);
    }
    DrawWithPipeline(params.indexed, [&](Tegra::Engines::Maxwell3D&) {
        // Asked for inside the callback, after the configuration has succeeded and while
        // access_mutex is held. The handle and offset go into plain locals, so the recorded
        // commands carry values and no reference to the cache's buffer object.
        const auto [buffer, offset] = objects.buffer_cache.GetDrawIndirectBuffer();
        const VkBuffer indirect = buffer.Handle();
        const VkDeviceSize indirect_offset = offset;
        const u32 stride = static_cast<u32>(params.stride);
        const u32 max_draws = static_cast<u32>(params.max_draws);
        // Tested first, so it wins over has_count. The buffer then holds a byte count instead of
        // draw commands, and stride is the size of one vertex: a stored count of 96 with stride 12
        // draws 8 vertices. It is one instance, starting at instance 0.
        if (params.byte_count) {
            scheduler.Record([indirect, indirect_offset, stride](vk::CommandBuffer cmdbuf) {
                cmdbuf.Dispatch().vkCmdDrawIndirectByteCountEXT(*cmdbuf, 1, 0, indirect,
                                                                indirect_offset, 0, stride);
            });
            return;
        }
        // The number of draws comes from a second buffer that the GPU reads, with max_draws as the
        // upper limit: a stored count of 5 with max_draws 3 gives 3 draws. Here stride is the
        // distance between two draw commands.
        if (params.has_count) {
            const auto [count_buffer, count_offset] = objects.buffer_cache.GetDrawIndirectCount();
            const VkBuffer count = count_buffer.Handle();
            const VkDeviceSize count_at = count_offset;
            const bool indexed = params.indexed;
            scheduler.Record([=](vk::CommandBuffer cmdbuf) {
                const auto& dld = cmdbuf.Dispatch();
                if (indexed) {
                    dld.vkCmdDrawIndexedIndirectCount(*cmdbuf, indirect, indirect_offset, count,
                                                      count_at, max_draws, stride);
                } else {
                    dld.vkCmdDrawIndirectCount(*cmdbuf, indirect, indirect_offset, count,
                                               count_at, max_draws, stride);
                }
            });
            return;
        }
        // With no count buffer, max_draws is the exact number of draws. `indexed` is copied
        // because the command must not read params later, when the engine may have changed them.
        const bool indexed = params.indexed;
        scheduler.Record([=](vk::CommandBuffer cmdbuf) {
            const auto& dld = cmdbuf.Dispatch();
            if (indexed) {
                dld.vkCmdDrawIndexedIndirect(*cmdbuf, indirect, indirect_offset, max_draws,
                                             stride);
            } else {
                dld.vkCmdDrawIndirect(*cmdbuf, indirect, indirect_offset, max_draws, stride);
            }
        });
        if (GPU::Logging::LogsVulkanCalls()) {
            RasterizerDetail::LogVulkanCall(
                indexed ? "vkCmdDrawIndexedIndirect" : "vkCmdDrawIndirect",
                fmt::format("drawCount={}, stride={}", max_draws, stride));
        }
    });
    // Runs whichever way the callback returned, and also when the draw was skipped, so the cache
    // does not keep the pointer past this call.
    std::scoped_lock lock{objects.buffer_cache.access_mutex};
    objects.buffer_cache.SetDrawIndirect(nullptr);
}

// Draws a textured rectangle as a blit into the current framebuffer, without a guest pipeline.
// That is why it brings descriptors and render targets up to date itself, which must happen before
// the sampler, view and framebuffer are fetched. Only the texture cache is locked, as no buffer
// cache is used.
template <typename P>
void RasterizerVulkanOf<P>::DrawTexture() {
    FlushWork();
    Tegra::Engines::Maxwell3D* const engine = Engine3D();
    if (engine != nullptr) {
        std::scoped_lock lock{objects.texture_cache.mutex};
        auto& texture_cache = objects.texture_cache;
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
        // Each side is scaled only if its own image is: a rescaled framebuffer can be drawn from a
        // source at native size, and the other way round. Using one flag for both would misplace
        // the rectangle on the unscaled side.
        const bool scale_dst = rescaling && framebuffer->IsRescaled();
        const bool scale_src = rescaling && view.IsRescaled();
        const VideoCommon::Region2D dst_region = RasterizerDetail::MakeRegion(
            state.dst_x0, state.dst_y0, state.dst_x1, state.dst_y1, scale_dst);
        const VideoCommon::Region2D src_region = RasterizerDetail::MakeRegion(
            state.src_x0, state.src_y0, state.src_x1, state.src_y1, scale_src);
        const u32 up_scale = Settings::values.resolution_info.up_scale;
        const u32 down_shift = Settings::values.resolution_info.down_shift;
        // The source size follows the same flag and rounding as src_region, so both are in the
        // same texel units. At up_scale 2 and down_shift 0 a 64x32 view is passed as 128x64; the
        // depth is not scaled.
        const auto scale_size = [&](u32 value) {
            return scale_src ? static_cast<u32>(RasterizerDetail::ScaleCoordinate(
                                   static_cast<s32>(value), up_scale, down_shift))
                             : value;
        };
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
    gpu.TickWork();
}

// Flushes pending work, configures the current compute pipeline and records either an indirect or
// a direct dispatch. A missing pipeline or engine, or a failed configuration, ends the call with
// nothing recorded for the dispatch.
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
    std::scoped_lock lock{objects.texture_cache.mutex, objects.buffer_cache.access_mutex};
    if (!P::ConfigureCompute(*pipeline, *engine, *gpu_memory, scheduler, objects.buffer_cache,
                             objects.texture_cache)) {
        return;
    }
    if (const std::optional<u64>& indirect = engine->GetIndirectComputeAddress(); indirect) {
        // The size of the three group counts x, y and z that vkCmdDispatchIndirect reads: 3 * 4 =
        // 12 bytes.
        constexpr u32 ARGUMENTS_SIZE = 3 * sizeof(u32);
        const auto [buffer, offset] = objects.buffer_cache.ObtainBuffer(
            *indirect, ARGUMENTS_SIZE, VideoCommon::ObtainBufferSynchronize::Full,
            VideoCommon::ObtainBufferOperation::DiscardWritten);
        const VkBuffer handle = buffer->Handle();
        const VkDeviceSize at = offset;
        // Vulkan allows dispatches only outside a render pass, so this request must come before
        // the dispatch is recorded.
        scheduler.RequestOutsideRenderPassOperationContext();
        // Only the pointer is captured, so the pipeline has to stay alive until the command has
        // run.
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
    const u32 x = launch.GridDimX() & 0x7FFF'FFFFU;
    const u32 y = launch.GridDimY();
    const u32 z = launch.GridDimZ();
    scheduler.RequestOutsideRenderPassOperationContext();
    scheduler.Record([pipeline, x, y, z](vk::CommandBuffer cmdbuf) {
        if (pipeline->HasFailed()) {
            return;
        }
        // Makes earlier writes by graphics, transfer and compute work visible to this dispatch,
        // and holds the dispatch back until those stages are done. It is recorded in the same
        // command as the dispatch, so a failed pipeline leaves out both.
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
    if (GPU::Logging::LogsVulkanCalls()) {
        RasterizerDetail::LogVulkanCall(
            "vkCmdDispatch",
            fmt::format("groupCountX={}, groupCountY={}, groupCountZ={}", x, y, z));
    }
}

} // namespace Vulkan
