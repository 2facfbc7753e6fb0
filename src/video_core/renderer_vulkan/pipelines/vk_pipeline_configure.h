// The per-draw and per-dispatch configuration of graphics and compute
// pipelines: guest texture, sampler, texel-buffer and image handles read out
// of the bound constant buffers, buffers bound through the buffer cache,
// views and samplers resolved through the texture cache, and the
// descriptors written into the descriptor queue before the pipeline records
// its bind.
//
// The caches and the guest state are template parameters so that the same
// code runs against the renderer's caches and the engines
// (`GraphicsGuest`/`ComputeGuest` in vk_pipeline_guest.h) or against
// stand-ins. A guest reads through:
//   graphics: u32 Register(u32 word), GuestConstBuffer ConstBuffer(stage, index),
//             u32 Read(u64 gpu_addr)
//   compute:  const LaunchParams& Launch(), u32 Read(u64 gpu_addr)
#pragma once

#include <array>
#include <cstddef>
#include <span>

#include <boost/container/small_vector.hpp>

#include "common/assert.h"
#include "common/common_types.h"
#include "common/logging/log.h"
#include "shader_compiler/shader_info.h"
#include "video_core/renderer_vulkan/pipelines/vk_compute_pipeline.h"
#include "video_core/renderer_vulkan/pipelines/vk_graphics_pipeline.h"
#include "video_core/renderer_vulkan/pipelines/vk_pipeline_descriptors.h"
#include "video_core/renderer_vulkan/pipelines/vk_rescaling_push_constant.h"
#include "video_core/renderer_vulkan/vk_scheduler.h"
#include "video_core/renderer_vulkan/vk_update_descriptor.h"
#include "video_core/surface.h"
#include "video_core/texture_cache/types.h"

namespace VideoCommon {
// A forward declaration is enough to name the type in the trait below; it must be complete
// wherever the configure templates are instantiated, since they create requests and read their
// fields.
struct ImageViewInOut;
}

namespace Vulkan {

// One constant-buffer binding of a stage as the guest left it.
struct GuestConstBuffer {
    // Guest GPU address of the buffer's start; a descriptor's byte offset is added to it.
    u64 address = 0;
    u32 size = 0;
    // Asserted before a handle is read through this binding.
    bool enabled = false;
};

// The request type of a texture cache's view lookups: {index, blacklist, id}.
template <typename TextureCache>
struct TextureCacheRequest {
    using type = VideoCommon::ImageViewInOut;
};

namespace PipelineConfigure {

// Word index for the guest's Register call. A value of exactly 1 there makes the handle decoder
// run with via_header_index set.
inline constexpr u32 SAMPLER_BINDING_REGISTER = 0x48D;
inline constexpr u32 TRANSFORM_FEEDBACK_ENABLE_REGISTER = 0x1D1;
// For this word and the next, only the upper 16 bits are used, as the render area's extent.
inline constexpr u32 SURFACE_CLIP_HORIZONTAL_REGISTER = 0x3FD;
inline constexpr u32 SURFACE_CLIP_VERTICAL_REGISTER = 0x3FE;
// Requests or sampler ids a list holds before it needs heap memory.
inline constexpr std::size_t INLINE_VIEWS = 64;

template <typename Request>
using ViewList = boost::container::small_vector<Request, INLINE_VIEWS>;
template <typename SamplerId>
using SamplerList = boost::container::small_vector<SamplerId, INLINE_VIEWS>;

// The handle word of element `index` of a descriptor: the primary word,
// combined with the secondary one when the descriptor has it. `read` maps
// (constant-buffer index, byte offset) to the word there.
template <typename Descriptor, typename ReadWord>
u32 ReadHandleWord(const Descriptor& desc, u32 index, ReadWord&& read) {
    // The shift turns an element index into a byte offset: index 3 with size_shift 2 reads 12
    // bytes past the descriptor's offset. Both words of a split handle use this same element
    // offset.
    const u32 element_offset = index << desc.size_shift;
    const u32 word = read(desc.cbuf_index, desc.cbuf_offset + element_offset);
    // Descriptor types that lack the has_second_word member compile to the single-word path, so
    // one template serves every kind of descriptor.
    if constexpr (requires { desc.has_second_word; }) {
        if (desc.has_second_word) {
            const u32 second =
                read(desc.second_cbuf_index, desc.second_cbuf_offset + element_offset);
            // Each half is moved to its place before they are joined. With shifts 0 and 20, a word
            // of 0x12 and a second of 0x5 give 0x500012. A descriptor without a second word
            // returns its word unshifted.
            return (word << desc.cbuf_shift) | (second << desc.second_cbuf_shift);
        }
    }
    return word;
}

// The sampler variants of the texture cache's sampler.
template <typename Sampler>
SamplerVariants VariantsOf(const Sampler& sampler) {
    // The values are positional, so their order must follow the members of SamplerVariants; a swap
    // would still compile, since they are all samplers.
    return {sampler.Handle(), sampler.HandleWithDefaultAnisotropy(),
            sampler.HandleWithForcePoint(), sampler.HandleWithoutCompare()};
}

// What ChooseSampler needs to know about a view to pick among the variants. These values are
// positional too, and all come from yes-or-no queries.
template <typename ImageView>
SampledViewTraits TraitsOf(const ImageView& view) {
    return {view.SupportsAnisotropy(), ZirerOvod::Surface::IsPixelFormatInteger(view.format),
            view.SupportsDepthCompareOperations()};
}

// The view's Vulkan view of `type`, or the null view's when it has none.
template <typename TextureCache, typename ImageView>
VkImageView SampledView(TextureCache& texture_cache, const ImageView& view,
                        Shader::TextureType type) {
    const VkImageView handle = view.Handle(type);
    if (handle != VK_NULL_HANDLE) {
        return handle;
    }
    // View id 0 is the null view. It is asked for the same type, so the descriptor still gets a
    // view of the dimensionality the shader declares.
    return texture_cache.GetImageView(VideoCommon::ImageViewId{0}).Handle(type);
}

template <typename TextureCache, typename ImageView>
bool IsViewRescaled(TextureCache& texture_cache, const ImageView& view) {
    return texture_cache.IsRescaling(view);
}

// Appends one sampled-image entry per element of every texture descriptor
// and its rescaling bit; `next_view` and `next_sampler` hand out the
// resolved ids in gathering order.
template <typename TextureCache, typename NextView, typename NextSampler>
void AddTextures(TextureCache& texture_cache, UpdateDescriptorQueue& queue,
                 const Shader::Info& info, RescalingPushConstant& rescaling, NextView&& next_view,
                 NextSampler&& next_sampler) {
    for (const Shader::TextureDescriptor& desc : info.texture_descriptors) {
        // One flag covers the whole descriptor: if one of four elements is rescaled, the
        // descriptor counts as rescaled.
        bool is_rescaled = false;
        for (u32 index = 0; index < desc.count; ++index) {
            // View and sampler are drawn together once per element, in the order GatherHandles
            // appended them. Skipping either call for an element would pair every later texture
            // with the wrong sampler.
            const auto& view = texture_cache.GetImageView(next_view());
            const auto& sampler = texture_cache.GetSampler(next_sampler());
            // The choice is made per view, so one guest sampler can yield different Vulkan
            // samplers for two textures.
            const VkSampler handle = ChooseSampler(VariantsOf(sampler), TraitsOf(view), desc.is_depth);
            queue.AddSampledImage(SampledView(texture_cache, view, desc.type), handle);
            is_rescaled |= IsViewRescaled(texture_cache, view);
        }
        // Pushed even for a descriptor with no elements, which keeps the bits in step with the
        // descriptor list.
        rescaling.PushTexture(is_rescaled);
    }
}

// Storage images: written ones mark their image modified.
template <typename TextureCache, typename NextView>
void AddImages(TextureCache& texture_cache, UpdateDescriptorQueue& queue, const Shader::Info& info,
               RescalingPushConstant& rescaling, NextView&& next_view) {
    for (const Shader::ImageDescriptor& desc : info.image_descriptors) {
        bool is_rescaled = false;
        for (u32 index = 0; index < desc.count; ++index) {
            auto& view = texture_cache.GetImageView(next_view());
            // Follows the shader's declaration rather than an observed write, so a
            // declared-written image is marked on every draw or dispatch that binds it.
            if (desc.is_written) {
                texture_cache.MarkModification(view.image_id);
            }
            queue.AddImage(view.StorageView(desc.type, desc.format));
            is_rescaled |= IsViewRescaled(texture_cache, view);
        }
        // One bit per image descriptor, again combined over its elements, and pushed separately
        // from the texture bits.
        rescaling.PushImage(is_rescaled);
    }
}

// Totals array elements, not descriptors: counts of 1, 4 and 2 give 7, and an empty list gives 0.
// Used to move a request cursor past a group that a pass does not handle.
template <typename Descriptors>
u32 Elements(const Descriptors& descriptors) {
    u32 count = 0;
    for (const auto& desc : descriptors) {
        count += desc.count;
    }
    return count;
}

// Gathers the view requests (texture buffers, image buffers, textures,
// images, in that order) and the sampler ids of one stage or the compute
// program. `read_handle(desc, index)` gives an element's decoded handle.
template <bool TEXTURE_BUFFERS, bool IMAGE_BUFFERS, bool IMAGES, typename TextureCache,
          typename Views, typename Samplers, typename ReadHandle>
void GatherHandles(TextureCache& texture_cache, const Shader::Info& info, bool is_compute,
                   Views& views, Samplers& samplers, ReadHandle&& read_handle) {
    // Sets only the inputs of a request. The id is read by the later passes and is valid only
    // after FillImageViews has processed the list.
    const auto add_view = [&](u32 image, bool blacklist) {
        auto& request = views.emplace_back();
        request.index = image;
        request.blacklist = blacklist;
    };
    // These flags must match the ones used when the requests are walked again. A group gathered
    // here but not stepped over later would shift every following view.
    if constexpr (TEXTURE_BUFFERS) {
        for (const auto& desc : info.texture_buffer_descriptors) {
            for (u32 index = 0; index < desc.count; ++index) {
                add_view(read_handle(desc, index).image, false);
            }
        }
    }
    if constexpr (IMAGE_BUFFERS) {
        for (const auto& desc : info.image_buffer_descriptors) {
            for (u32 index = 0; index < desc.count; ++index) {
                add_view(read_handle(desc, index).image, false);
            }
        }
    }
    // Textures have no flag and are gathered in every variant.
    for (const auto& desc : info.texture_descriptors) {
        for (u32 index = 0; index < desc.count; ++index) {
            const TextureHandle handle = read_handle(desc, index);
            add_view(handle.image, false);
            // Only textures add a sampler id, so the two lists differ in length: 2 texture
            // buffers, 3 textures and 1 image give 6 views but 3 samplers. Both callers
            // synchronize the cache's descriptors before reaching this lookup.
            samplers.push_back(texture_cache.GetSamplerId(handle.sampler, is_compute));
        }
    }
    if constexpr (IMAGES) {
        for (const auto& desc : info.image_descriptors) {
            for (u32 index = 0; index < desc.count; ++index) {
                // Images the shader writes are requested with blacklist set; every other kind of
                // request passes false.
                add_view(read_handle(desc, index).image, desc.is_written);
            }
        }
    }
}

// Binds the texel buffers of the requests from `view_cursor` on: texture
// buffers read-only, image buffers as storage texel buffers with their
// declared format. `bind(slot, view, format, is_written, is_image)`.
template <bool TEXTURE_BUFFERS, bool IMAGE_BUFFERS, typename TextureCache, typename Request,
          typename Bind>
const Request* BindTexelBuffers(TextureCache& texture_cache, const Shader::Info& info,
                                const Request* view_cursor, Bind&& bind) {
    // The slot counts elements and runs on from texture buffers into image buffers: with two
    // texture-buffer elements in slots 0 and 1, the first image buffer takes slot 2.
    std::size_t slot = 0;
    if constexpr (TEXTURE_BUFFERS) {
        for (const auto& desc : info.texture_buffer_descriptors) {
            for (u32 index = 0; index < desc.count; ++index, ++slot) {
                const auto& view = texture_cache.GetImageView((view_cursor++)->id);
                bind(slot, view, view.format, false, false);
            }
        }
    }
    if constexpr (IMAGE_BUFFERS) {
        for (const auto& desc : info.image_buffer_descriptors) {
            for (u32 index = 0; index < desc.count; ++index, ++slot) {
                const auto& view = texture_cache.GetImageView((view_cursor++)->id);
                // The format is derived from both the declared and the view's own format, whereas
                // texture buffers above take the view's format as it is.
                bind(slot, view, ImageBufferFormat(desc.format, view.format), desc.is_written,
                     true);
            }
        }
    }
    // Now at the first texture request of the same stage; the caller decides whether to step over
    // the rest or consume it.
    return view_cursor;
}

// Walks the enabled stages three times. The first pass gathers handles, which are then resolved to
// views in one batch; the second binds texel buffers, so the buffer update sees the complete set;
// the third writes descriptors and rescaling bits. All three must visit stages and groups in the
// same order, since views and samplers are matched by position alone.
template <ConfigureSpec SPEC, typename Guest, typename BufferCache, typename TextureCache>
bool ConfigureGraphicsImpl(GraphicsPipeline& pipeline, const Guest& guest,
                           BufferCache& buffer_cache, TextureCache& texture_cache,
                           bool is_indexed) {
    // A compile-time constant, so the loops for resources a variant excludes are left out of its
    // instantiation.
    constexpr ConfigureSpecTraits traits = SpecTraitsOf(SPEC);
    using Request = typename TextureCacheRequest<TextureCache>::type;
    using SamplerIdType = VideoCommon::SamplerId;
    const std::array<Shader::Info, 5>& infos = pipeline.StageInfos();

    ViewList<Request> views;
    SamplerList<SamplerIdType> samplers;
    // Past the inline capacity, the full size is reserved at once instead of growing the list step
    // by step.
    if (pipeline.NumImageElements() > INLINE_VIEWS) {
        views.reserve(pipeline.NumImageElements());
    }
    if (pipeline.NumTextures() > INLINE_VIEWS) {
        samplers.reserve(pipeline.NumTextures());
    }
    // Has to come before the sampler lookups in GatherHandles. The false selects the graphics
    // side, as it does in FillImageViews below.
    texture_cache.SynchronizeDescriptors(false);
    buffer_cache.SetUniformBuffersState(pipeline.EnabledUniformBufferMasks(),
                                        &pipeline.UniformBufferSizes());
    const bool via_header_index = guest.Register(SAMPLER_BINDING_REGISTER) == 1;

    for (std::size_t stage = 0; stage < 5; ++stage) {
        if (!traits.enabled_stages[stage]) {
            continue;
        }
        const Shader::Info& info = infos[stage];
        // Done for each enabled stage even in variants without storage buffers, so bindings from
        // an earlier draw do not carry over.
        buffer_cache.UnbindGraphicsStorageBuffers(stage);
        if constexpr (traits.has_storage_buffers) {
            std::size_t slot = 0;
            for (const Shader::StorageDescriptor& desc : info.storage_descriptors) {
                // Each storage descriptor takes exactly one slot, so arrays are not accepted here.
                ASSERT(desc.count == 1);
                buffer_cache.BindGraphicsStorageBuffer(stage, slot++, desc.cbuf_index,
                                                       desc.cbuf_offset, desc.is_written);
            }
        }
        // Captures the current stage, because the same constant-buffer index can refer to
        // different buffers in different stages.
        const auto read = [&](u32 cbuf_index, u32 offset) -> u32 {
            const GuestConstBuffer cbuf = guest.ConstBuffer(stage, cbuf_index);
            ASSERT_MSG(cbuf.enabled, "cbufs[desc.cbuf_index].enabled (stage {} buffer {})", stage,
                       cbuf_index);
            return guest.Read(cbuf.address + offset);
        };
        GatherHandles<traits.has_texture_buffers, traits.has_image_buffers, traits.has_images>(
            texture_cache, info, false, views, samplers, [&](const auto& desc, u32 index) {
                return DecodeTextureHandle(ReadHandleWord(desc, index, read), via_header_index);
            });
    }
    // The pipeline's totals were computed apart from this walk. A mismatch means the variant left
    // out a group the shaders use, or the other way round, and the cursors below would then run
    // astray.
    ASSERT(views.size() == pipeline.NumImageElements());
    ASSERT(samplers.size() == pipeline.NumTextures());
    // Fills in the ids for all stages together. The list does not grow after this, so pointers
    // into it stay valid for the remaining passes.
    texture_cache.FillImageViews(std::span<Request>(views.data(), views.size()), false,
                                 traits.has_images);

    const Request* view_cursor = views.data();
    for (std::size_t stage = 0; stage < 5; ++stage) {
        if (!traits.enabled_stages[stage]) {
            continue;
        }
        const Shader::Info& info = infos[stage];
        buffer_cache.UnbindGraphicsTextureBuffers(stage);
        view_cursor = BindTexelBuffers<traits.has_texture_buffers, traits.has_image_buffers>(
            texture_cache, info, view_cursor,
            [&](std::size_t slot, const auto& view, ZirerOvod::Surface::PixelFormat format,
                bool is_written, bool is_image) {
                buffer_cache.BindGraphicsTextureBuffer(stage, slot, view.gpu_addr,
                                                       view.BufferSize(), format, is_written,
                                                       is_image);
            });
        // Textures and images are not texel buffers, so this pass steps over them to reach the
        // next stage. With 1 texel buffer, 3 textures and 2 images, the cursor moves 1 in the bind
        // and 5 here.
        view_cursor += Elements(info.texture_descriptors);
        if constexpr (traits.has_images) {
            view_cursor += Elements(info.image_descriptors);
        }
    }
    // The request is made ahead of the buffer update and the geometry bindings that follow.
    if (guest.Register(TRANSFORM_FEEDBACK_ENABLE_REGISTER) != 0) {
        pipeline.GetScheduler().RequestOutsideRenderPassOperationContext();
    }
    // Runs once every stage has its storage and texel buffers bound, and before any host binding
    // is made from them.
    buffer_cache.UpdateGraphicsBuffers(is_indexed);
    buffer_cache.BindHostGeometryBuffers(is_indexed);

    UpdateDescriptorQueue& queue = pipeline.DescriptorQueue();
    // Space for all of the pipeline's descriptors is claimed before the first is added, so a draw
    // that does not fit is dropped whole rather than left half written.
    if (!queue.Acquire(pipeline.GetScheduler(), pipeline.NumDescriptors())) {
        LOG_ERROR(Render_Vulkan, "Draw skipped: {} descriptors do not fit a frame's queue",
                  pipeline.NumDescriptors());
        return false;
    }
    RescalingPushConstant rescaling;
    RenderAreaPushConstant render_area;
    // Both cursors start over for the third pass, which reads the same requests, now with their
    // ids.
    view_cursor = views.data();
    const SamplerIdType* sampler_cursor = samplers.data();
    for (std::size_t stage = 0; stage < 5; ++stage) {
        if (!traits.enabled_stages[stage]) {
            continue;
        }
        const Shader::Info& info = infos[stage];
        // Comes before the stage's textures and images, giving each stage a fixed sequence:
        // buffers, then textures, then images.
        buffer_cache.BindHostStageBuffers(stage);
        if constexpr (traits.has_texture_buffers) {
            // The texel buffers were bound in the second pass, so their requests are only stepped
            // over here.
            view_cursor += Elements(info.texture_buffer_descriptors);
        }
        if constexpr (traits.has_image_buffers) {
            view_cursor += Elements(info.image_buffer_descriptors);
        }
        AddTextures(
            texture_cache, queue, info, rescaling, [&] { return (view_cursor++)->id; },
            [&] { return *sampler_cursor++; });
        if constexpr (traits.has_images) {
            AddImages(texture_cache, queue, info, rescaling, [&] { return (view_cursor++)->id; });
        }
        // The words come from registers shared by all stages, so several stages using the render
        // area store the same values. A horizontal register of 0x05000000 gives 0x0500, or 1280.0.
        if (info.uses_render_area) {
            render_area.uses_render_area = true;
            render_area.words = {
                static_cast<f32>(guest.Register(SURFACE_CLIP_HORIZONTAL_REGISTER) >> 16),
                static_cast<f32>(guest.Register(SURFACE_CLIP_VERTICAL_REGISTER) >> 16), 0.0f,
                0.0f};
        }
    }
    buffer_cache.PostCopyBarrierIfUploaded();
    // The render targets must be current before the sampled views are checked against them and
    // before the framebuffer is fetched below.
    texture_cache.UpdateRenderTargets(false);
    texture_cache.CheckFeedbackLoop(std::span<const Request>(views.data(), views.size()));
    // This IsRescaling takes no view, unlike the one behind the per-texture bits. A false result
    // from ConfigureDraw is passed on as a skipped draw.
    return pipeline.ConfigureDraw(rescaling, render_area, texture_cache.GetFramebuffer(),
                                  texture_cache.IsRescaling());
}

} // namespace PipelineConfigure

// The draw's configuration through the variant the pipeline chose at
// construction. False when the draw must be skipped.
template <typename Guest, typename BufferCache, typename TextureCache>
bool ConfigureGraphics(GraphicsPipeline& pipeline, const Guest& guest, BufferCache& buffer_cache,
                       TextureCache& texture_cache, bool is_indexed) {
    using namespace PipelineConfigure;
    // Turns the runtime choice into a template argument; each case is its own instantiation with
    // its own set of stages and resource groups.
    switch (pipeline.Spec()) {
    case ConfigureSpec::SimpleVertex:
        return ConfigureGraphicsImpl<ConfigureSpec::SimpleVertex>(pipeline, guest, buffer_cache,
                                                                  texture_cache, is_indexed);
    case ConfigureSpec::SimpleVertexFragment:
        return ConfigureGraphicsImpl<ConfigureSpec::SimpleVertexFragment>(
            pipeline, guest, buffer_cache, texture_cache, is_indexed);
    case ConfigureSpec::SimpleStorage:
        return ConfigureGraphicsImpl<ConfigureSpec::SimpleStorage>(pipeline, guest, buffer_cache,
                                                                   texture_cache, is_indexed);
    case ConfigureSpec::SimpleImage:
        return ConfigureGraphicsImpl<ConfigureSpec::SimpleImage>(pipeline, guest, buffer_cache,
                                                                 texture_cache, is_indexed);
    // Leaves the switch for the call after it, so a value outside the listed ones also ends up in
    // the general variant.
    case ConfigureSpec::Default:
        break;
    }
    return ConfigureGraphicsImpl<ConfigureSpec::Default>(pipeline, guest, buffer_cache,
                                                         texture_cache, is_indexed);
}

// The dispatch's configuration from the launch description. False when
// nothing was bound (the descriptors do not fit, or the build failed): the
// dispatch must be skipped.
template <typename Guest, typename BufferCache, typename TextureCache>
bool ConfigureCompute(ComputePipeline& pipeline, const Guest& guest, BufferCache& buffer_cache,
                      TextureCache& texture_cache) {
    using namespace PipelineConfigure;
    using Request = typename TextureCacheRequest<TextureCache>::type;
    using SamplerIdType = VideoCommon::SamplerId;
    const Shader::Info& info = pipeline.Info();
    const auto& launch = guest.Launch();
    constexpr std::size_t NUM_CONST_BUFFERS = 8;

    UpdateDescriptorQueue& queue = pipeline.DescriptorQueue();
    // Claimed before the caches are touched, unlike in the graphics path, so a dispatch that does
    // not fit leaves the compute bindings as they were.
    if (!queue.Acquire(pipeline.GetScheduler(), pipeline.NumDescriptors())) {
        LOG_ERROR(Render_Vulkan, "Dispatch not bound: {} descriptors do not fit a frame's queue",
                  pipeline.NumDescriptors());
        return false;
    }
    buffer_cache.SetComputeUniformBufferState(info.cbuf_mask, &pipeline.UniformBufferSizes());
    // Clears the previous dispatch's storage buffers, as this program may declare fewer.
    buffer_cache.UnbindComputeStorageBuffers();
    std::size_t slot = 0;
    for (const Shader::StorageDescriptor& desc : info.storage_descriptors) {
        ASSERT(desc.count == 1);
        buffer_cache.BindComputeStorageBuffer(slot++, desc.cbuf_index, desc.cbuf_offset,
                                              desc.is_written);
    }
    // The true here, in GatherHandles and in FillImageViews selects the compute side, and all
    // three must agree.
    texture_cache.SynchronizeDescriptors(true);

    const u32 enable_mask = launch.ConstBufferEnableMask();
    const auto read = [&](u32 cbuf_index, u32 offset) -> u32 {
        // Checked first, because the mask shift and the address lookup below expect an index under
        // 8. The word reads as 0 and the dispatch goes on; for a split handle the other half is
        // still combined with it.
        if (cbuf_index >= NUM_CONST_BUFFERS) {
            LOG_ERROR(Render_Vulkan, "Compute handle in constant buffer {}, past the {} a launch has",
                      cbuf_index, NUM_CONST_BUFFERS);
            return 0;
        }
        // Bit n stands for buffer n: a mask of 0b101 allows buffers 0 and 2, while reading buffer
        // 1 trips the assertion.
        ASSERT_MSG(((enable_mask >> cbuf_index) & 1) != 0,
                   "((qmd.const_buffer_enable_mask >> desc.cbuf_index) & 1) != 0 (buffer {})",
                   cbuf_index);
        return guest.Read(launch.ConstBufferAddress(cbuf_index) + offset);
    };
    // The launch description supplies the flag that graphics takes from a register.
    const bool via_header_index = launch.LinkedTsc();
    ViewList<Request> views;
    SamplerList<SamplerIdType> samplers;
    // Compute has no specialized variants, so every group is enabled, both here and in
    // BindTexelBuffers.
    GatherHandles<true, true, true>(texture_cache, info, true, views, samplers,
                                    [&](const auto& desc, u32 index) {
                                        return DecodeTextureHandle(
                                            ReadHandleWord(desc, index, read), via_header_index);
                                    });
    texture_cache.FillImageViews(std::span<Request>(views.data(), views.size()), true, true);

    buffer_cache.UnbindComputeTextureBuffers();
    // With a single program there is no next stage to reach, so the returned cursor already points
    // at the first texture and needs no rewinding.
    const Request* view_cursor = BindTexelBuffers<true, true>(
        texture_cache, info, views.data(),
        [&](std::size_t index, const auto& view, ZirerOvod::Surface::PixelFormat format,
            bool is_written, bool is_image) {
            buffer_cache.BindComputeTextureBuffer(index, view.gpu_addr, view.BufferSize(), format,
                                                  is_written, is_image);
        });
    // Uploads made while binding are followed by the cache's barrier.
    buffer_cache.UpdateComputeBuffers();
    // Follows the update, so the host bindings reflect what it has just settled.
    buffer_cache.BindHostComputeBuffers();

    RescalingPushConstant rescaling;
    const SamplerIdType* sampler_cursor = samplers.data();
    // Consumes the texture requests and leaves the shared cursor at the first image, so this has
    // to run before AddImages.
    AddTextures(
        texture_cache, queue, info, rescaling, [&] { return (view_cursor++)->id; },
        [&] { return *sampler_cursor++; });
    AddImages(texture_cache, queue, info, rescaling, [&] { return (view_cursor++)->id; });
    // A failed build surfaces here as false, after the caches have already been updated for this
    // dispatch.
    return pipeline.ConfigureDispatch(rescaling);
}

} // namespace Vulkan
