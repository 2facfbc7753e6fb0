// Host binding of the buffers the updates resolved: uploads of CPU-written
// bytes, GPU-write marks, usage stamps, and the runtime's binds and
// descriptor entries (per stage: uniform, storage, then texel buffers, each
// in ascending index order). Small uniform buffers the GPU has not written
// are streamed through staging memory instead. Part of the template's body
// (see buffer_cache.h).
#pragma once

#include <algorithm>
#include <bit>
#include <cstring>

#include "video_core/buffer_cache/buffer_cache_base.h"
#include "video_core/buffer_cache/buffer_cache_bindings.h"
#include "video_core/dirty_flags.h"
#include "video_core/engines/draw_manager.h"
#include "video_core/engines/maxwell_3d.h"

namespace VideoCommon {

// Relies on the ids that UpdateGraphicsBuffers resolved, so it has to follow that call for the
// same draw.
template <typename P>
void BufferCache<P>::BindHostGeometryBuffers(bool is_indexed) {
    const Tegra::Engines::Maxwell3D* const maxwell3d = Engine3D();
    if (maxwell3d == nullptr) {
        return;
    }
    if (is_indexed) {
        BindHostIndexBuffer();
    } else {
        const auto& draw_state = maxwell3d->draw_manager->GetDrawState();
        // A quad draw without indices still needs an index buffer on the host, so the runtime is
        // given the vertex range to provide one. Other topologies without indices need none.
        if (draw_state.topology == Runtime::TOPOLOGY_QUADS || draw_state.topology == Runtime::TOPOLOGY_QUAD_STRIP) {
            runtime.BindQuadIndexBuffer(draw_state.topology, draw_state.vertex_buffer.first,
                                        draw_state.vertex_buffer.count);
        }
    }
    BindHostVertexBuffers();
    BindHostTransformFeedbackBuffers();
    if (indirect_params != nullptr) {
        BindHostDrawIndirectBuffers();
    }
}

// Reads the engine without a null test; BindHostGeometryBuffers has made that test before calling.
template <typename P>
void BufferCache<P>::BindHostIndexBuffer() {
    const Tegra::Engines::Maxwell3D* const maxwell3d = Engine3D();
    const Binding& binding = channel_state->index_binding;
    const BufferId id = ResolvedId(binding);
    Buffer& buffer = buffer_slots[id];
    TouchBuffer(buffer, id);
    const auto& draw_state = maxwell3d->draw_manager->GetDrawState();
    const u32 offset = BindingOffset(buffer, id, binding.address);
    const u32 size = binding.size;
    // Guest index buffers are brought up to date from guest memory. The stream buffer has no guest
    // range behind it, so its content comes from the inline indices through staging memory,
    // written from offset 0 for each draw that uses it.
    if (draw_state.inline_indices.empty()) {
        SynchronizeBuffer(buffer, binding.address, size);
    } else if (size != 0) {
        auto staging = runtime.UploadStagingBuffer(size);
        const size_t copied = std::min<size_t>(size, draw_state.inline_indices.size());
        std::memcpy(staging.mapped_span.data(), draw_state.inline_indices.data(), copied);
        const std::array copies{BufferCopy{.src_offset = staging.offset, .dst_offset = 0, .size = size}};
        runtime.CopyBuffer(buffer.Handle(), staging.buffer, copies, true, false);
    }
    buffer.MarkUsage(offset, size);
    const auto& index = draw_state.index_buffer;
    runtime.BindIndexBuffer(draw_state.topology, index.format, index.first, index.count, buffer.Handle(), offset,
                            size);
}

// Synchronizes each used slot but binds only the dirty ones, grouped into runs of neighbouring
// indices. Dirty slots 0, 1, 2 and 5 make two calls, one for 0 to 2 and one for 5.
template <typename P>
void BufferCache<P>::BindHostVertexBuffers() {
    if (vertex_slot_mask == 0) {
        return;
    }
    const Tegra::Engines::Maxwell3D* const maxwell3d = Engine3D();
    Tegra::Control::DirtyFlags& flags = channel_state->dirty.flags;
    HostBindings<Buffer> bindings;
    const auto flush = [&] {
        if (bindings.buffers.empty()) {
            return;
        }
        // The upper bound is exclusive: a run of slots 0 to 2 has min_index 0 and max_index 3.
        bindings.max_index = bindings.min_index + static_cast<u32>(bindings.buffers.size());
        runtime.BindVertexBuffers(bindings);
        bindings = {};
    };
    std::optional<u32> last_appended;
    for (u32 mask = vertex_slot_mask; mask != 0; mask &= mask - 1) {
        const u32 index = static_cast<u32>(std::countr_zero(mask));
        const Binding& slot = vertex_slots[index];
        const BufferId id = ResolvedId(slot);
        Buffer& buffer = buffer_slots[id];
        TouchBuffer(buffer, id);
        SynchronizeBuffer(buffer, slot.address, slot.size);
        // A clean slot keeps its host binding, though its data has been synchronized above. It
        // still ends the current run, as a run can't skip an index.
        if (!flags[Dirty::VertexBuffer0 + index]) {
            flush();
            last_appended.reset();
            continue;
        }
        // Lowered here and not in UpdateVertexBuffer, so a change stays pending until the slot has
        // really been put into a bind.
        flags.reset(Dirty::VertexBuffer0 + index);
        const u32 stride = maxwell3d == nullptr
                               ? 0
                               : maxwell3d->regs.Get(BindingRegisters::VERTEX_STREAM + 4 * index) &
                                     BindingRegisters::VERTEX_STREAM_STRIDE_MASK;
        const u32 offset = BindingOffset(buffer, id, slot.address);
        buffer.MarkUsage(offset, slot.size);
        if (bindings.buffers.empty()) {
            // An empty list starts a run at this index. Otherwise a gap to the last appended slot
            // sends the collected run first and starts a new one here.
            bindings.min_index = index;
        } else if (!last_appended || index != *last_appended + 1) {
            flush();
            bindings.min_index = index;
        }
        bindings.buffers.push_back(&buffer);
        bindings.offsets.push_back(offset);
        bindings.sizes.push_back(slot.size);
        bindings.strides.push_back(stride);
        last_appended = index;
    }
    flush();
}

// Hands all buffers to the runtime in one call, where the position in the list is the buffer's
// index. Unused ones are therefore filled with the null buffer instead of left out.
template <typename P>
void BufferCache<P>::BindHostTransformFeedbackBuffers() {
    using namespace BindingRegisters;
    const Tegra::Engines::Maxwell3D* const maxwell3d = Engine3D();
    if (maxwell3d == nullptr || maxwell3d->regs.Get(XFB_ENABLE) == 0) {
        return;
    }
    HostBindings<Buffer> bindings;
    for (u32 index = 0; index < NUM_TRANSFORM_FEEDBACK_BUFFERS; ++index) {
        const u32 varying_count = maxwell3d->regs.Get(XFB_CONTROL + 4 * index + 1);
        const u32 stride = maxwell3d->regs.Get(XFB_CONTROL + 4 * index + 2);
        const Binding& binding = channel_state->feedback_bindings[index];
        const BufferId id = ResolvedId(binding);
        // Neither varyings nor a stride means that nothing is captured into this buffer, so it
        // counts as unused even if an address is bound.
        if ((varying_count == 0 && stride == 0) || id == NULL_BUFFER_ID || binding.size == 0) {
            bindings.buffers.push_back(&buffer_slots[NULL_BUFFER_ID]);
            bindings.offsets.push_back(0);
            bindings.sizes.push_back(0);
            continue;
        }
        Buffer& buffer = buffer_slots[id];
        TouchBuffer(buffer, id);
        SynchronizeBuffer(buffer, binding.address, binding.size);
        // Follows the synchronization, so bytes the CPU wrote are uploaded before the range is
        // marked as GPU-written.
        MarkWrittenBuffer(id, binding.address, binding.size);
        const u32 offset = buffer.Offset(binding.address);
        buffer.MarkUsage(offset, binding.size);
        bindings.buffers.push_back(&buffer);
        bindings.offsets.push_back(offset);
        bindings.sizes.push_back(binding.size);
    }
    bindings.min_index = 0;
    bindings.max_index = NUM_TRANSFORM_FEEDBACK_BUFFERS;
    runtime.BindTransformFeedbackBuffers(bindings);
}

// Only brings the parameter buffers up to date and binds nothing; the draw fetches them through
// GetDrawIndirectBuffer and GetDrawIndirectCount.
template <typename P>
void BufferCache<P>::BindHostDrawIndirectBuffers() {
    const auto synchronize = [this](const Binding& binding) {
        const BufferId id = ResolvedId(binding);
        Buffer& buffer = buffer_slots[id];
        TouchBuffer(buffer, id);
        SynchronizeBuffer(buffer, binding.address, binding.size);
    };
    if (indirect_params->has_count) {
        synchronize(channel_state->indirect_count_binding);
    }
    synchronize(channel_state->indirect_args_binding);
}

// The runtime's bind calls used here take no slot number, so their order is what assigns the
// entries. Reordering these calls or skipping an enabled slot would shift the ones that follow.
template <typename P>
void BufferCache<P>::BindHostStageBuffers(size_t stage) {
    BindHostGraphicsUniformBuffers(stage);
    BindHostGraphicsStorageBuffers(stage);
    BindHostGraphicsTextureBuffers(stage);
}

template <typename P>
void BufferCache<P>::BindHostGraphicsUniformBuffers(size_t stage) {
    for (u32 mask = channel_state->uniform_enabled_masks[stage]; mask != 0; mask &= mask - 1) {
        const u32 index = static_cast<u32>(std::countr_zero(mask));
        if (index >= NUM_GRAPHICS_UNIFORM_BUFFERS) {
            break;
        }
        // Asks for a bind in any case, so each enabled slot adds its entry even when its buffer
        // has not changed.
        BindHostGraphicsUniformBuffer(stage, index, 0, true);
    }
}

// Takes one of two paths: bind the cached buffer, or copy the bytes into memory mapped by the
// runtime. Either way the size is the smaller of what the guest bound and what the size table
// lists, so 0x10000 bound bytes with a table entry of 0x120 bind 0x120.
template <typename P>
void BufferCache<P>::BindHostGraphicsUniformBuffer(size_t stage, u32 index, u32 binding_index, bool needs_bind) {
    const Binding& binding = channel_state->uniform_bindings[stage][index];
    const u32 table_size = channel_state->uniform_size_table != nullptr
                               ? (*channel_state->uniform_size_table)[stage][index]
                               : binding.size;
    const u32 size = std::min(binding.size, table_size);
    // Each call counts as a shot, but a hit is counted only on the cached path, when
    // SynchronizeBuffer returns true.
    ++channel_state->uniform_shot_history[0];
    const BufferId id = ResolvedId(binding);
    Buffer& buffer = buffer_slots[id];
    TouchBuffer(buffer, id);
    const u32 offset = BindingOffset(buffer, id, binding.address);
    const u32 alignment = runtime.GetUniformBufferAlignment();
    bool use_cached;
    if (id == NULL_BUFFER_ID) {
        use_cached = true;
    } else if (alignment > 1 && offset % alignment != 0) {
        use_cached = false;
    } else if (size > channel_state->uniform_skip_size) {
        use_cached = true;
    } else if (size == 0) {
        use_cached = false;
    } else {
        // The GPU's own writes are only in the cached buffer.
        use_cached = tracker.AnyGpuWritten(binding.address, size);
    }
    if (!use_cached) {
        // Records that this binding now holds streamed data, along with its size; the cached path
        // below clears the bit when it binds.
        channel_state->stream_bound_uniform_masks[stage] |= 1u << binding_index;
        channel_state->stream_uniform_sizes[stage][binding_index] = size;
        BindStreamedUniformBuffer(binding.address, size);
        return;
    }
    if (SynchronizeBuffer(buffer, binding.address, size)) {
        ++channel_state->uniform_hit_history[0];
    }
    // The bind may be left out only if the caller does not need it and no streamed range is
    // reported for this binding; otherwise the host would go on reading the streamed copy.
    if (!HasFastUniformBufferBound(stage, binding_index) && !needs_bind) {
        return;
    }
    buffer.MarkUsage(offset, size);
    runtime.BindUniformBuffer(buffer, offset, size);
    channel_state->stream_bound_uniform_masks[stage] &= ~(1u << binding_index);
}

// The runtime binds the memory first and returns it for filling. The bytes are read from guest
// memory at this moment, so later CPU writes do not reach this draw. An empty span means there is
// nothing to fill.
template <typename P>
void BufferCache<P>::BindStreamedUniformBuffer(u64 address, u32 size) {
    const std::span<u8> bytes = runtime.BindMappedUniformBuffer(size);
    if (!bytes.empty()) {
        device_memory.ReadBlockUnsafe(address, bytes.data(), bytes.size());
    }
}

// Shared by graphics and compute. The size already contains the bytes in front of the real start
// and any page rounding from StorageBufferBinding, so it is used unchanged.
template <typename P>
void BufferCache<P>::BindHostStorageBuffer(const Binding& binding, bool is_written) {
    const BufferId id = ResolvedId(binding);
    Buffer& buffer = buffer_slots[id];
    TouchBuffer(buffer, id);
    SynchronizeBuffer(buffer, binding.address, binding.size);
    const u32 offset = BindingOffset(buffer, id, binding.address);
    buffer.MarkUsage(offset, binding.size);
    if (is_written) {
        MarkWrittenBuffer(id, binding.address, binding.size);
    }
    runtime.BindStorageBuffer(buffer, offset, binding.size, is_written);
}

template <typename P>
void BufferCache<P>::BindHostTextureBuffer(const TextureBufferBinding& binding, bool is_written) {
    const BufferId id = ResolvedId(binding);
    Buffer& buffer = buffer_slots[id];
    SynchronizeBuffer(buffer, binding.address, binding.size);
    // Comes after the synchronization for the same reason as with storage buffers: pending CPU
    // bytes go up before the GPU claims the range.
    if (is_written) {
        MarkWrittenBuffer(id, binding.address, binding.size);
    }
    const u32 offset = BindingOffset(buffer, id, binding.address);
    buffer.MarkUsage(offset, binding.size);
    runtime.BindTextureBuffer(buffer, offset, binding.size, binding.format);
}

template <typename P>
void BufferCache<P>::BindHostGraphicsStorageBuffers(size_t stage) {
    const u32 written = channel_state->storage_written_masks[stage];
    for (u32 mask = channel_state->storage_enabled_masks[stage]; mask != 0; mask &= mask - 1) {
        const u32 index = static_cast<u32>(std::countr_zero(mask));
        // Each slot's written bit is picked by its own index, so a stage can mix read-only and
        // written buffers.
        BindHostStorageBuffer(channel_state->storage_bindings[stage][index], ((written >> index) & 1) != 0);
    }
}

template <typename P>
void BufferCache<P>::BindHostGraphicsTextureBuffers(size_t stage) {
    const u32 written = channel_state->texture_written_masks[stage];
    for (u32 mask = channel_state->texture_enabled_masks[stage]; mask != 0; mask &= mask - 1) {
        const u32 index = static_cast<u32>(std::countr_zero(mask));
        BindHostTextureBuffer(channel_state->texture_bindings[stage][index], ((written >> index) & 1) != 0);
    }
}

template <typename P>
void BufferCache<P>::BindHostComputeBuffers() {
    BindHostComputeUniformBuffers();
    BindHostComputeStorageBuffers();
    BindHostComputeTextureBuffers();
    // Tested after all three groups, so that a single barrier covers the copies that raised the
    // flag up to this point. The flag is lowered so the next dispatch does not repeat it.
    if (copies_need_barrier) {
        runtime.PostCopyBarrier();
        copies_need_barrier = false;
    }
}

// A simpler choice than for graphics: data is streamed only when the offset breaks the host's
// alignment, with no size threshold and no hit history.
template <typename P>
void BufferCache<P>::BindHostComputeUniformBuffers() {
    const u32 alignment = runtime.GetUniformBufferAlignment();
    for (u32 mask = channel_state->compute_uniform_enabled_mask; mask != 0; mask &= mask - 1) {
        const u32 index = static_cast<u32>(std::countr_zero(mask));
        if (index >= NUM_COMPUTE_UNIFORM_BUFFERS) {
            break;
        }
        const Binding& binding = channel_state->compute_uniform_bindings[index];
        const BufferId id = ResolvedId(binding);
        Buffer& buffer = buffer_slots[id];
        TouchBuffer(buffer, id);
        const u32 table_size = channel_state->compute_uniform_size_table != nullptr
                                   ? (*channel_state->compute_uniform_size_table)[index]
                                   : binding.size;
        const u32 size = std::min(binding.size, table_size);
        const u32 offset = BindingOffset(buffer, id, binding.address);
        // The null buffer is left out of the test, as it has no guest data to copy; it is bound
        // directly below.
        if (id != NULL_BUFFER_ID && alignment > 1 && offset % alignment != 0) {
            BindStreamedUniformBuffer(binding.address, size);
            continue;
        }
        SynchronizeBuffer(buffer, binding.address, size);
        buffer.MarkUsage(offset, size);
        runtime.BindUniformBuffer(buffer, offset, size);
    }
}

template <typename P>
void BufferCache<P>::BindHostComputeStorageBuffers() {
    const u32 written = channel_state->compute_storage_written_mask;
    for (u32 mask = channel_state->compute_storage_enabled_mask; mask != 0; mask &= mask - 1) {
        const u32 index = static_cast<u32>(std::countr_zero(mask));
        BindHostStorageBuffer(channel_state->compute_storage_bindings[index], ((written >> index) & 1) != 0);
    }
}

template <typename P>
void BufferCache<P>::BindHostComputeTextureBuffers() {
    const u32 written = channel_state->compute_texture_written_mask;
    for (u32 mask = channel_state->compute_texture_enabled_mask; mask != 0; mask &= mask - 1) {
        const u32 index = static_cast<u32>(std::countr_zero(mask));
        BindHostTextureBuffer(channel_state->compute_texture_bindings[index], ((written >> index) & 1) != 0);
    }
}

// Returns the shared scratch memory, which grows on demand and does not shrink. Growing replaces
// the vector, so spans from earlier calls become invalid, and even without growth the next user
// overwrites their bytes.
template <typename P>
std::span<u8> BufferCache<P>::ImmediateBuffer(size_t size) {
    if (size > immediate_scratch.size()) {
        immediate_scratch = std::vector<u8>(size);
    }
    return std::span<u8>(immediate_scratch.data(), size);
}

// Avoids a copy when guest memory can supply the range as one span, and otherwise gathers it in
// the scratch buffer. Since the result may point to either, use it before the next ImmediateBuffer
// call and do not store it.
template <typename P>
std::span<const u8> BufferCache<P>::ImmediateBufferWithData(u64 device_addr, size_t size) {
    if (const u8* const base = device_memory.GetSpan(device_addr, size); base != nullptr) {
        return std::span<const u8>(base, size);
    }
    const std::span<u8> bytes = ImmediateBuffer(size);
    device_memory.ReadBlockUnsafe(device_addr, bytes.data(), size);
    return bytes;
}

} // namespace VideoCommon
