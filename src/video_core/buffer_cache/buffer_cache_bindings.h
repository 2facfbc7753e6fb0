// The guest side of the buffers a draw or dispatch uses: bind and unbind
// from the pipelines and the rasterizer, and the updates that read the
// engines' registers and resolve every binding to a cached buffer. Part of
// the template's body (see buffer_cache.h).
#pragma once

#include <algorithm>
#include <bit>

#include "common/logging/log.h"
#include "video_core/buffer_cache/buffer_cache_base.h"
#include "video_core/dirty_flags.h"
#include "video_core/engines/draw_manager.h"
#include "video_core/engines/kepler_compute.h"
#include "video_core/engines/maxwell_3d.h"

namespace VideoCommon {

namespace BindingRegisters {
// 3D engine register words the bindings read.
constexpr u32 VERTEX_STREAM = 0x700;       // + 4·i: control, address high, low
constexpr u32 VERTEX_STREAM_LIMIT = 0x7C0; // + 2·i: last byte, high, low
constexpr u32 XFB_ENABLE = 0x1D1;
constexpr u32 XFB_BUFFER = 0xE0;  // + 8·i: enable, address high, low, size, start offset
constexpr u32 XFB_CONTROL = 0x1C0; // + 4·i: stream, varying count, stride
constexpr u32 VERTEX_STREAM_ENABLE = 1u << 12;
// The stride and the enable bit share one control word: bits 0 to 11 hold the stride, bit 12 the
// enable. A control word of 0x1020 is thus an enabled stream with a stride of 0x20 bytes.
constexpr u32 VERTEX_STREAM_STRIDE_MASK = 0xFFF;
// Upper bound for a storage buffer whose stored size can't be used; StorageBufferBinding takes the
// smaller of this and what is mapped.
constexpr u64 STORAGE_SIZE_FALLBACK = 8ULL << 20;
// A vertex stream longer than this is not taken at its word: UpdateVertexBuffer then measures the
// mapped range instead.
constexpr u32 MAX_VERTEX_BUFFER_SIZE = 0x3FFFFFF;
} // namespace BindingRegisters

// Yields null while no channel is bound or the bound one has not finished its setup, so callers
// have to test the result before reading registers.
template <typename P>
Tegra::Engines::Maxwell3D* BufferCache<P>::Engine3D() const {
    // The acquire load keeps the payload read behind the flag: once the flag reads true, the
    // writes made before it was released are visible too. Testing the payload first would lose
    // that.
    if (channel_state == nullptr || !channel_state->channel.initialized.load(std::memory_order_acquire) ||
        !channel_state->channel.payload) {
        return nullptr;
    }
    return channel_state->channel.payload->maxwell_3d;
}

template <typename P>
Tegra::Engines::KeplerCompute* BufferCache<P>::EngineCompute() const {
    if (channel_state == nullptr || !channel_state->channel.initialized.load(std::memory_order_acquire) ||
        !channel_state->channel.payload) {
        return nullptr;
    }
    return channel_state->channel.payload->kepler_compute;
}

// Folds two failures into one empty result: no address space bound, and an address that does not
// translate. Callers that get a value can therefore rely on gpu_memory being non-null.
template <typename P>
std::optional<u64> BufferCache<P>::GpuToDevice(u64 gpu_addr) const {
    if (gpu_memory == nullptr) {
        return std::nullopt;
    }
    return gpu_memory->GpuToCpuAddress(gpu_addr);
}

template <typename P>
void BufferCache<P>::SetUniformBuffersState(const std::array<u32, NUM_GRAPHICS_STAGES>& mask,
                                            const UniformBufferSizes* sizes) {
    // A change in one stage's mask drops the streamed-uniform record of all stages, because the
    // comparison covers the whole array. Setting the same masks again keeps the record.
    if (channel_state->uniform_enabled_masks != mask) {
        channel_state->stream_bound_uniform_masks = {};
    }
    channel_state->uniform_enabled_masks = mask;
    // Just the pointer is kept, so the table has to stay alive and in place until the host binds
    // have read it. Null is allowed; the binds then use the size of the binding itself.
    channel_state->uniform_size_table = sizes;
}

template <typename P>
void BufferCache<P>::SetComputeUniformBufferState(u32 mask, const ComputeUniformBufferSizes* sizes) {
    channel_state->compute_uniform_enabled_mask = mask;
    channel_state->compute_uniform_size_table = sizes;
}

template <typename P>
void BufferCache<P>::BindGraphicsUniformBuffer(size_t stage, u32 index, u64 gpu_addr, u32 size) {
    if (stage >= NUM_GRAPHICS_STAGES || index >= NUM_GRAPHICS_UNIFORM_BUFFERS) {
        LOG_ERROR(HW_GPU, "Uniform buffer {} of stage {} is out of range", index, stage);
        return;
    }
    // An address that does not translate is stored as 0 with the size unchanged. The empty buffer
    // id marks the binding as unresolved, which is what makes UpdateUniformBuffers look up a
    // buffer for it.
    const u64 device_addr = GpuToDevice(gpu_addr).value_or(0);
    channel_state->uniform_bindings[stage][index] = Binding{.address = device_addr, .size = size, .buffer_id = {}};
}

template <typename P>
void BufferCache<P>::DisableGraphicsUniformBuffer(size_t stage, u32 index) {
    if (stage >= NUM_GRAPHICS_STAGES || index >= NUM_GRAPHICS_UNIFORM_BUFFERS) {
        LOG_ERROR(HW_GPU, "Uniform buffer {} of stage {} is out of range", index, stage);
        return;
    }
    // The slot's bit in uniform_enabled_masks is not touched here. If it is set, the updates and
    // binds still visit the slot and find the null binding there.
    channel_state->uniform_bindings[stage][index] = NULL_BINDING;
}

template <typename P>
void BufferCache<P>::UnbindGraphicsStorageBuffers(size_t stage) {
    // Gives back what CountStorageBuffer took for this stage, one per enabled slot: a mask of
    // 0b1011 returns 3. This has to run before the mask is cleared, or the count would stay too
    // high and later binds would be refused.
    if (runtime.HasStorageBufferLimit()) {
        channel_state->graphics_storage_bound_count -= std::popcount(channel_state->storage_enabled_masks[stage]);
    }
    channel_state->storage_enabled_masks[stage] = 0;
    channel_state->storage_written_masks[stage] = 0;
}

template <typename P>
void BufferCache<P>::UnbindComputeStorageBuffers() {
    // Same bookkeeping as for graphics, on the separate compute count; the mask must still hold
    // its bits when they are counted.
    if (runtime.HasStorageBufferLimit()) {
        channel_state->compute_storage_bound_count -= std::popcount(channel_state->compute_storage_enabled_mask);
    }
    channel_state->compute_storage_enabled_mask = 0;
    channel_state->compute_storage_written_mask = 0;
}

// Clearing the masks is enough to unbind. The old entries stay in texture_bindings, but the update
// and bind loops visit set bits only.
template <typename P>
void BufferCache<P>::UnbindGraphicsTextureBuffers(size_t stage) {
    channel_state->texture_enabled_masks[stage] = 0;
    channel_state->texture_written_masks[stage] = 0;
}

template <typename P>
void BufferCache<P>::UnbindComputeTextureBuffers() {
    channel_state->compute_texture_enabled_mask = 0;
    channel_state->compute_texture_written_mask = 0;
}

// Reserves a storage slot against the driver's limit. With a limit of 16 and 16 slots counted, a
// new index is refused and both masks stay as they were, while an index whose bit is already set
// is accepted without being counted again. Callers must skip the bind on false.
template <typename P>
bool BufferCache<P>::CountStorageBuffer(u32& enabled_mask, u32& written_mask, u32& bound_count, size_t ssbo_index,
                                        bool is_written, const char* kind) {
    const u32 bit = 1u << ssbo_index;
    const bool already_bound = (enabled_mask & bit) != 0;
    if (!already_bound && runtime.HasStorageBufferLimit()) {
        if (bound_count >= runtime.StorageBufferLimit()) {
            LOG_WARNING(HW_GPU, "Skipping {} storage buffer {} due to driver limit {}", kind, ssbo_index,
                        runtime.StorageBufferLimit());
            return false;
        }
        ++bound_count;
    }
    enabled_mask |= bit;
    // The bit is or-ed in, so binding the same slot again as read-only does not take back an
    // earlier written mark; that takes an unbind.
    written_mask |= (is_written ? 1u : 0u) << ssbo_index;
    return true;
}

template <typename P>
void BufferCache<P>::BindGraphicsStorageBuffer(size_t stage, size_t ssbo_index, u32 cbuf_index, u32 cbuf_offset,
                                               bool is_written) {
    if (stage >= NUM_GRAPHICS_STAGES || ssbo_index >= NUM_STORAGE_BUFFERS ||
        cbuf_index >= NUM_GRAPHICS_UNIFORM_BUFFERS) {
        LOG_ERROR(HW_GPU, "Storage buffer {} of stage {} in constant buffer {} is out of range", ssbo_index, stage,
                  cbuf_index);
        return;
    }
    if (!CountStorageBuffer(channel_state->storage_enabled_masks[stage], channel_state->storage_written_masks[stage],
                            channel_state->graphics_storage_bound_count, ssbo_index, is_written, "graphics")) {
        return;
    }
    const Tegra::Engines::Maxwell3D* const maxwell3d = Engine3D();
    if (maxwell3d == nullptr) {
        return;
    }
    // This is not the address of the storage buffer but of the descriptor that the guest keeps
    // inside a constant buffer. StorageBufferBinding reads the real address and size from there.
    const u64 ssbo_addr = maxwell3d->stage_bindings[stage][cbuf_index].address + cbuf_offset;
    channel_state->storage_bindings[stage][ssbo_index] = StorageBufferBinding(ssbo_addr, cbuf_index, is_written);
}

template <typename P>
void BufferCache<P>::BindComputeStorageBuffer(size_t ssbo_index, u32 cbuf_index, u32 cbuf_offset, bool is_written) {
    if (ssbo_index >= NUM_STORAGE_BUFFERS) {
        LOG_ERROR(HW_GPU, "Storage buffer index {} exceeds maximum storage buffer count", ssbo_index);
        return;
    }
    if (!CountStorageBuffer(channel_state->compute_storage_enabled_mask, channel_state->compute_storage_written_mask,
                            channel_state->compute_storage_bound_count, ssbo_index, is_written, "compute")) {
        return;
    }
    const Tegra::Engines::KeplerCompute* const compute = EngineCompute();
    if (compute == nullptr) {
        return;
    }
    const auto& launch = compute->GetLaunchDescription();
    // Compute constant buffers come from the launch descriptor, and a slot it does not enable has
    // no address to read a descriptor from. The range test stands first so that the shift is
    // evaluated for valid indices only.
    if (cbuf_index >= NUM_COMPUTE_UNIFORM_BUFFERS || ((launch.ConstBufferEnableMask() >> cbuf_index) & 1) == 0) {
        LOG_WARNING(HW_GPU, "Skipped binding SSBO: cbuf index {} is not enabled", cbuf_index);
        return;
    }
    const u64 ssbo_addr = launch.ConstBufferAddress(cbuf_index) + cbuf_offset;
    channel_state->compute_storage_bindings[ssbo_index] = StorageBufferBinding(ssbo_addr, cbuf_index, is_written);
}

template <typename P>
void BufferCache<P>::BindGraphicsTextureBuffer(size_t stage, size_t tbo_index, u64 gpu_addr, u32 size,
                                               ZirerOvod::Surface::PixelFormat format, bool is_written,
                                               [[maybe_unused]] bool is_image) {
    if (stage >= NUM_GRAPHICS_STAGES || tbo_index >= NUM_TEXTURE_BUFFERS) {
        LOG_ERROR(HW_GPU, "Texture buffer index {} exceeds maximum texture buffer count", tbo_index);
        return;
    }
    // Texture buffers carry no driver limit here, so the bit is set without the counting that
    // storage buffers need. The written bit accumulates until the stage is unbound.
    channel_state->texture_enabled_masks[stage] |= 1u << tbo_index;
    channel_state->texture_written_masks[stage] |= (is_written ? 1u : 0u) << tbo_index;
    channel_state->texture_bindings[stage][tbo_index] = GetTextureBufferBinding(gpu_addr, size, format);
}

template <typename P>
void BufferCache<P>::BindComputeTextureBuffer(size_t tbo_index, u64 gpu_addr, u32 size,
                                              ZirerOvod::Surface::PixelFormat format, bool is_written,
                                              [[maybe_unused]] bool is_image) {
    if (tbo_index >= NUM_TEXTURE_BUFFERS) {
        LOG_ERROR(HW_GPU, "Texture buffer index {} exceeds maximum texture buffer count", tbo_index);
        return;
    }
    channel_state->compute_texture_enabled_mask |= 1u << tbo_index;
    channel_state->compute_texture_written_mask |= (is_written ? 1u : 0u) << tbo_index;
    channel_state->compute_texture_bindings[tbo_index] = GetTextureBufferBinding(gpu_addr, size, format);
}

// Builds a texel buffer binding from an address the caller already has, with no descriptor to
// read. An unmapped address and a zero size give the same null binding with an invalid format;
// otherwise the empty id leaves the buffer lookup to the update pass.
template <typename P>
TextureBufferBinding BufferCache<P>::GetTextureBufferBinding(u64 gpu_addr, u32 size,
                                                             ZirerOvod::Surface::PixelFormat format) {
    const std::optional<u64> device_addr = GpuToDevice(gpu_addr);
    TextureBufferBinding binding;
    if (!device_addr || size == 0) {
        binding.address = 0;
        binding.size = 0;
        binding.buffer_id = NULL_BUFFER_ID;
        binding.format = ZirerOvod::Surface::PixelFormat::Invalid;
        return binding;
    }
    binding.address = *device_addr;
    binding.size = size;
    binding.buffer_id = BufferId{};
    binding.format = format;
    return binding;
}

// Reads a descriptor of two 64-bit words, address then size, and turns it into a binding whose
// start meets the host's offset alignment. With an alignment of 0x40, address 0x10050 is bound
// from 0x10040, and the 0x10 bytes in front are added to the size. A null address, an unmapped
// start or nothing mapped gives the null binding.
template <typename P>
Binding BufferCache<P>::StorageBufferBinding(u64 ssbo_addr, u32 cbuf_index, bool is_written) {
    const u64 gpu_addr = gpu_memory->template Read<u64>(ssbo_addr);
    if (gpu_addr == 0) {
        return NULL_BINDING;
    }
    const u32 layout = static_cast<u32>(gpu_memory->GetMemoryLayoutSize(gpu_addr));
    const u64 stored = gpu_memory->template Read<u64>(ssbo_addr + 8);
    // The stored size counts only when it lies between 1 and the mapped size. With 0x20000 bytes
    // mapped, a stored 0x8000 is used as is, while 0 or 0x40000 falls back to 0x20000; with 64 MiB
    // mapped the fallback stops at 8 MiB.
    const u64 size =
        stored >= 1 && stored <= layout ? stored : std::min<u64>(layout, BindingRegisters::STORAGE_SIZE_FALLBACK);
    // At least 1, so the remainder below can't divide by zero.
    const u64 alignment = std::max<u64>(runtime.GetStorageBufferAlignment(), 1);
    const u64 misalign = gpu_addr % alignment;
    const std::optional<u64> aligned = GpuToDevice(gpu_addr - misalign);
    if (!aligned || size == 0) {
        LOG_DEBUG(HW_GPU, "Failed to find storage buffer for cbuf index {}", cbuf_index);
        return NULL_BINDING;
    }
    // The unaligned address is translated on its own, as the end of the range is computed from it.
    // Should that fail although the aligned start translated, the address is derived by counting
    // on from the aligned start.
    std::optional<u64> device_addr = GpuToDevice(gpu_addr);
    if (!device_addr) {
        ASSERT_MSG(false, "Unaligned storage buffer address not found for cbuf index {}", cbuf_index);
        device_addr = *aligned + misalign;
    }
    // A written buffer covers exactly its own bytes, because the host bind marks the whole binding
    // as GPU-written. A read-only one is extended to the end of its page: with 4 KiB pages, an
    // aligned start of 0x50040, a real start of 0x50050 and a size of 0x100, the end 0x50150
    // rounds up to 0x51000 and 0xFC0 bytes are bound.
    const u64 bound = is_written ? size + misalign : AlignUp(*device_addr + size, DEVICE_PAGESIZE) - *aligned;
    // The size is clamped to the largest 32-bit value before the cast; a plain cast would wrap a
    // larger range to a small one.
    return Binding{
        .address = *aligned,
        .size = static_cast<u32>(std::min<u64>(bound, ~u32{0})),
        .buffer_id = BufferId{},
    };
}

// Returns the buffer with the offset of the count inside it. The binding is refreshed by
// UpdateDrawIndirect, and only for draws that have a count, so call this after the update of such
// a draw.
template <typename P>
std::pair<typename P::Buffer&, u32> BufferCache<P>::GetDrawIndirectCount() {
    const Binding& binding = channel_state->indirect_count_binding;
    const BufferId id = ResolvedId(binding);
    Buffer& buffer = buffer_slots[id];
    return {buffer, BindingOffset(buffer, id, binding.address)};
}

// Counterpart for the draw arguments, whose binding is refreshed for each indirect draw.
template <typename P>
std::pair<typename P::Buffer&, u32> BufferCache<P>::GetDrawIndirectBuffer() {
    const Binding& binding = channel_state->indirect_args_binding;
    const BufferId id = ResolvedId(binding);
    Buffer& buffer = buffer_slots[id];
    return {buffer, BindingOffset(buffer, id, binding.address)};
}

template <typename P>
void BufferCache<P>::UpdateGraphicsBuffers(bool is_indexed) {
    // A lookup may delete a buffer an earlier one of the pass returned.
    do {
        // Cleared before each pass, so a repeat is caused by deletions of that pass alone. Index
        // and vertex updates lower their dirty flags when they run, so a repeat resolves them
        // again only if the flags have been raised anew by then.
        channel_state->buffers_deleted = false;
        DoUpdateGraphicsBuffers(is_indexed);
    } while (channel_state->buffers_deleted);
}

template <typename P>
void BufferCache<P>::DoUpdateGraphicsBuffers(bool is_indexed) {
    if (is_indexed) {
        UpdateIndexBuffer();
    }
    UpdateVertexBuffers();
    UpdateTransformFeedbackBuffers();
    for (size_t stage = 0; stage < NUM_GRAPHICS_STAGES; ++stage) {
        UpdateUniformBuffers(stage);
        UpdateStorageBuffers(stage);
        UpdateTextureBuffers(stage);
    }
    // Null for draws whose arguments do not come from guest memory; UpdateDrawIndirect reads
    // through the pointer without a test of its own.
    if (indirect_params != nullptr) {
        UpdateDrawIndirect();
    }
}

template <typename P>
void BufferCache<P>::UpdateComputeBuffers() {
    do {
        channel_state->buffers_deleted = false;
        DoUpdateComputeBuffers();
    } while (channel_state->buffers_deleted);
}

template <typename P>
void BufferCache<P>::DoUpdateComputeBuffers() {
    UpdateComputeUniformBuffers();
    UpdateComputeStorageBuffers();
    UpdateComputeTextureBuffers();
}

// Works only when the index state is dirty and then picks one of three outcomes: the stream buffer
// for indices sent inline, a cached buffer for the range in the registers, or the null binding.
template <typename P>
void BufferCache<P>::UpdateIndexBuffer() {
    Tegra::Control::DirtyFlags& flags = channel_state->dirty.flags;
    if (!flags[Dirty::IndexBuffer]) {
        return;
    }
    flags.reset(Dirty::IndexBuffer);
    const Tegra::Engines::Maxwell3D* const maxwell3d = Engine3D();
    if (maxwell3d == nullptr) {
        channel_state->index_binding = NULL_BINDING;
        return;
    }
    const auto& draw_state = maxwell3d->draw_manager->GetDrawState();
    // Inline indices win over the index buffer registers, which are not even read in that case.
    if (!draw_state.inline_indices.empty()) {
        UpdateInlineIndexBuffer(draw_state.inline_indices);
        return;
    }
    const auto& index = draw_state.index_buffer;
    // The format is used as a shift below, 0, 1 and 2 standing for indices of 1, 2 and 4 bytes, so
    // a larger value has no meaning as a size.
    if (index.format > 2) {
        LOG_ERROR(HW_GPU, "Index format {} is not an index size; no index buffer is bound", index.format);
        channel_state->index_binding = NULL_BINDING;
        return;
    }
    // The difference is taken in 32 bits so that a range crossing a 4 GiB boundary comes out
    // right: a low start of 0xFFFFF000 and a low end of 0x1000 give 0x2000.
    const u64 span = static_cast<u32>(index.end_low - index.start_low);
    // Bytes the draw can reach from the start of the buffer: first 6, count 30 and format 1 give
    // 36 << 1 = 72. The sum is 64 bits wide so it can't overflow, and the minimum with the 32-bit
    // span makes the cast below lossless.
    const u64 used = (u64{index.first} + index.count) << index.format;
    const u32 size = static_cast<u32>(std::min(span, used));
    const std::optional<u64> device_addr = GpuToDevice(index.StartAddress());
    if (size == 0 || !device_addr) {
        channel_state->index_binding = NULL_BINDING;
        return;
    }
    channel_state->index_binding = Binding{
        .address = *device_addr,
        .size = size,
        .buffer_id = FindBuffer(*device_addr, size),
    };
}

// Chooses the buffer for inline indices and records its size; the bytes themselves are copied
// later by BindHostIndexBuffer. One buffer is reused across draws and replaced when too small,
// with capacities in steps of 64 KiB: 70000 bytes ask for 131072.
template <typename P>
void BufferCache<P>::UpdateInlineIndexBuffer(std::span<const u8> inline_indices) {
    constexpr u64 granularity = 64 * 1024;
    const u32 size = static_cast<u32>(inline_indices.size());
    const u64 capacity = AlignUp(size, granularity);
    // The outgrown buffer is retired rather than destroyed on the spot, and the id is reset at
    // once because its slot no longer exists after that.
    if (index_stream_buffer_id != NULL_BUFFER_ID && buffer_slots[index_stream_buffer_id].SizeBytes() < capacity) {
        RetireBuffer(index_stream_buffer_id);
        index_stream_buffer_id = NULL_BUFFER_ID;
    }
    if (index_stream_buffer_id == NULL_BUFFER_ID) {
        // Not registered: its device range (from 0) holds no guest data.
        index_stream_buffer_id = buffer_slots.Insert(runtime, u64{0}, capacity);
    }
    // Address 0 matches the device address the stream buffer was created with, so the indices
    // start at its first byte.
    channel_state->index_binding = Binding{.address = 0, .size = size, .buffer_id = index_stream_buffer_id};
}

// Moves the buffer into the current slot of the retire ring, which keeps the object alive after
// its id is gone. The move has to precede the erase, and the caller must drop each copy of the id
// it holds.
template <typename P>
void BufferCache<P>::RetireBuffer(BufferId id) {
    retire_ring[retire_ring_index].push_back(std::move(buffer_slots[id]));
    buffer_slots.Erase(id);
}

template <typename P>
void BufferCache<P>::UpdateVertexBuffers() {
    Tegra::Control::DirtyFlags& flags = channel_state->dirty.flags;
    if (!flags[Dirty::VertexBuffers]) {
        return;
    }
    // Only the group flag is lowered here. The flags of the single streams stay raised, since
    // BindHostVertexBuffers still needs them to know which slots to bind again.
    flags.reset(Dirty::VertexBuffers);
    for (u32 index = 0; index < NUM_VERTEX_BUFFERS; ++index) {
        UpdateVertexBuffer(index);
    }
}

template <typename P>
void BufferCache<P>::UpdateVertexBuffer(u32 index) {
    using namespace BindingRegisters;
    if (!channel_state->dirty.flags[Dirty::VertexBuffer0 + index]) {
        return;
    }
    const Tegra::Engines::Maxwell3D* const maxwell3d = Engine3D();
    if (maxwell3d == nullptr) {
        return;
    }
    const auto& regs = maxwell3d->regs;
    const u32 control = regs.Get(VERTEX_STREAM + 4 * index);
    // Two registers make up the address, the high word first; the shift binds tighter than the or.
    const u64 start = u64{regs.Get(VERTEX_STREAM + 4 * index + 1)} << 32 | regs.Get(VERTEX_STREAM + 4 * index + 2);
    const u32 limit_high = regs.Get(VERTEX_STREAM_LIMIT + 2 * index);
    const u32 limit_low = regs.Get(VERTEX_STREAM_LIMIT + 2 * index + 1);
    const u64 limit = u64{limit_high} << 32 | limit_low;
    // The limit names the last byte, hence the + 1: a low start of 0x1000 and a low limit of
    // 0x1FFF give 0x1000 bytes. A limit one below the start gives 0, which counts as unbound.
    u32 size = limit_low + 1 - regs.Get(VERTEX_STREAM + 4 * index + 2);
    const std::optional<u64> device_addr = GpuToDevice(start);
    if ((control & VERTEX_STREAM_ENABLE) == 0 || size == 0 || !device_addr) {
        channel_state->vertex_bindings[index] = NULL_BINDING;
        UpdateVertexBufferSlot(index, NULL_BINDING);
        return;
    }
    // A limit at the very end of the address space or an oversized stream says little about the
    // real data, so the size is replaced by the continuously mapped length. In a 40-bit space a
    // limit of 0xFFFFFFFFFF triggers this. gpu_memory is non-null here, because the translation
    // above succeeded.
    const u64 space_end = u64{1} << gpu_memory->AddressSpaceBits();
    if (limit >= space_end - 1 || size > MAX_VERTEX_BUFFER_SIZE) {
        size = static_cast<u32>(gpu_memory->MaxContinuousRange(start, size));
    }
    const Binding binding{.address = *device_addr, .size = size, .buffer_id = FindBuffer(*device_addr, size)};
    channel_state->vertex_bindings[index] = binding;
    UpdateVertexBufferSlot(index, binding);
}

// Has no dirty flag, so the registers are read on each pass while transform feedback is on. When
// it is off the old bindings stay in place, and BindHostTransformFeedbackBuffers tests the same
// register before using them.
template <typename P>
void BufferCache<P>::UpdateTransformFeedbackBuffers() {
    using namespace BindingRegisters;
    const Tegra::Engines::Maxwell3D* const maxwell3d = Engine3D();
    if (maxwell3d == nullptr || maxwell3d->regs.Get(XFB_ENABLE) == 0) {
        return;
    }
    const auto& regs = maxwell3d->regs;
    for (u32 index = 0; index < NUM_TRANSFORM_FEEDBACK_BUFFERS; ++index) {
        const u32 base = XFB_BUFFER + 8 * index;
        const bool enabled = regs.Get(base) != 0;
        const u64 address = u64{regs.Get(base + 1)} << 32 | regs.Get(base + 2);
        const u32 size = regs.Get(base + 3);
        const s32 start_offset = static_cast<s32>(regs.Get(base + 4));
        // The start offset is signed and is widened through 64 bits before the addition. A
        // register value of 0xFFFFFFF0 therefore moves the address back by 16 instead of forward
        // by almost 4 GiB.
        const std::optional<u64> device_addr = GpuToDevice(address + static_cast<u64>(s64{start_offset}));
        if (!enabled || size == 0 || !device_addr) {
            channel_state->feedback_bindings[index] = NULL_BINDING;
            continue;
        }
        channel_state->feedback_bindings[index] =
            Binding{.address = *device_addr, .size = size, .buffer_id = FindBuffer(*device_addr, size)};
    }
}

template <typename P>
void BufferCache<P>::UpdateUniformBuffers(size_t stage) {
    // Visits the set bits from the lowest up, clearing one per turn: 0b1010 gives index 1, then 3.
    // The other mask loops work the same way. As indices ascend, the first one out of range ends
    // the loop.
    for (u32 mask = channel_state->uniform_enabled_masks[stage]; mask != 0; mask &= mask - 1) {
        const u32 index = static_cast<u32>(std::countr_zero(mask));
        if (index >= NUM_GRAPHICS_UNIFORM_BUFFERS) {
            break;
        }
        Binding& binding = channel_state->uniform_bindings[stage][index];
        // A resolved id is kept until the slot is bound again, unlike storage and texture buffers,
        // which are looked up on each update.
        if (!binding.buffer_id) {
            binding.buffer_id = FindBuffer(binding.address, binding.size);
        }
    }
}

template <typename P>
void BufferCache<P>::UpdateStorageBuffers(size_t stage) {
    for (u32 mask = channel_state->storage_enabled_masks[stage]; mask != 0; mask &= mask - 1) {
        Binding& binding = channel_state->storage_bindings[stage][std::countr_zero(mask)];
        // Looked up even if an id is present, since the buffer that covers this range may have
        // been replaced since the last draw.
        binding.buffer_id = FindBuffer(binding.address, binding.size);
    }
}

template <typename P>
void BufferCache<P>::UpdateTextureBuffers(size_t stage) {
    for (u32 mask = channel_state->texture_enabled_masks[stage]; mask != 0; mask &= mask - 1) {
        // The reference sees just the address, size and id of the texture binding; its format is
        // left as the bind call stored it.
        Binding& binding = channel_state->texture_bindings[stage][std::countr_zero(mask)];
        binding.buffer_id = FindBuffer(binding.address, binding.size);
    }
}

// Resolves the ranges an indirect draw reads its parameters from. An address that does not
// translate gives the null binding; the count is a single 32-bit value, hence the 4 bytes.
template <typename P>
void BufferCache<P>::UpdateDrawIndirect() {
    const auto resolve = [this](u64 gpu_addr, u32 size) {
        const std::optional<u64> device_addr = GpuToDevice(gpu_addr);
        if (!device_addr) {
            return NULL_BINDING;
        }
        return Binding{.address = *device_addr, .size = size, .buffer_id = FindBuffer(*device_addr, size)};
    };
    // Without a count the previous count binding stays as it was, so readers have to test
    // has_count first.
    if (indirect_params->has_count) {
        channel_state->indirect_count_binding = resolve(indirect_params->count_address, 4);
    }
    channel_state->indirect_args_binding =
        resolve(indirect_params->commands_address, static_cast<u32>(indirect_params->commands_size));
}

// Unlike graphics, the addresses and sizes are not handed in by a bind call but taken from the
// launch descriptor at this point, so the descriptor must be current when the update runs.
template <typename P>
void BufferCache<P>::UpdateComputeUniformBuffers() {
    const Tegra::Engines::KeplerCompute* const compute = EngineCompute();
    for (u32 mask = channel_state->compute_uniform_enabled_mask; mask != 0; mask &= mask - 1) {
        const u32 index = static_cast<u32>(std::countr_zero(mask));
        if (index >= NUM_COMPUTE_UNIFORM_BUFFERS) {
            break;
        }
        Binding& binding = channel_state->compute_uniform_bindings[index];
        // Reset first, so that a slot the launch descriptor does not enable, or whose address does
        // not translate, can't keep the range of an earlier dispatch. The lookup below then runs
        // on the null binding.
        binding = NULL_BINDING;
        if (compute != nullptr) {
            const auto& launch = compute->GetLaunchDescription();
            const std::optional<u64> device_addr = ((launch.ConstBufferEnableMask() >> index) & 1) != 0
                                                       ? GpuToDevice(launch.ConstBufferAddress(index))
                                                       : std::nullopt;
            if (device_addr) {
                binding.address = *device_addr;
                binding.size = launch.ConstBufferSize(index);
            }
        }
        binding.buffer_id = FindBuffer(binding.address, binding.size);
    }
}

template <typename P>
void BufferCache<P>::UpdateComputeStorageBuffers() {
    for (u32 mask = channel_state->compute_storage_enabled_mask; mask != 0; mask &= mask - 1) {
        Binding& binding = channel_state->compute_storage_bindings[std::countr_zero(mask)];
        binding.buffer_id = FindBuffer(binding.address, binding.size);
    }
}

template <typename P>
void BufferCache<P>::UpdateComputeTextureBuffers() {
    for (u32 mask = channel_state->compute_texture_enabled_mask; mask != 0; mask &= mask - 1) {
        Binding& binding = channel_state->compute_texture_bindings[std::countr_zero(mask)];
        binding.buffer_id = FindBuffer(binding.address, binding.size);
    }
}

} // namespace VideoCommon
