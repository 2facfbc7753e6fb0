// Constant-buffer words, compute buffer 0 and texture types at translation.
// Every bound is computed in 64 bits: an offset near 2^32 must not wrap
// back inside a buffer.
#include "nvn/pipelines/cbuf_words.h"

#include <cstring>

#include "nvn/guest_io.h"
#include "nvn/objects/texture_pool.h"
#include "rt.h"

namespace rt::nvn {

namespace {

// Buffer b reads slot b - 3 of the stage's uniform buffers, so c3 is slot 0.
constexpr uint32_t kFirstUniformBuffer = 3;
constexpr uint32_t kLastUniformBuffer = kFirstUniformBuffer + kUniformBufferSlots - 1;
// Entries in each of the two tables of compute buffer 0. At 16 bytes an entry, the uniforms fill
// 0x210 up to 0x310, just where the storage ranges start, and those end at 0x410.
constexpr uint32_t kComputeUniformsInC0 = 16;
constexpr uint32_t kHandleIndexMask = 0xFFFFF;

// All four bytes must lie inside: in a buffer of 0x500 bytes the last offset that fits is 0x4FC.
bool Fits(uint32_t offset, uint64_t size) { return uint64_t{offset} + 4 <= size; }

// Copied with memcpy because the offset need not be a multiple of four.
uint32_t WordAt(const uint8_t* bytes, uint64_t size, uint32_t offset) {
    if (!Fits(offset, size)) return 0;
    uint32_t word;
    std::memcpy(&word, bytes + offset, sizeof word);
    return word;
}

// An entry is the 64-bit address, then the size cut to 32 bits. The last 4 of its 16 bytes keep
// the zeros ComputeC0 starts with.
void PutRange(std::array<uint8_t, kComputeC0Size>& c0, uint32_t at, const BufferBinding& range) {
    const auto size = static_cast<uint32_t>(range.size);
    std::memcpy(c0.data() + at, &range.address, sizeof range.address);
    std::memcpy(c0.data() + at + 8, &size, sizeof size);
}

[[noreturn]] void NotAtTranslation(uint32_t buffer) { Fatal("nvn: constant buffer c%u read at translation", buffer); }

} // namespace

uint32_t CbufWord(const RenderState& state, uint32_t stage, uint32_t buffer, uint32_t offset) {
    if (stage >= kStageCount) Fatal("nvn: shader stage %u", stage);
    if (buffer == 0 && stage == kComputeStage) {
        // Checked here as well so that a read past the end does not build the whole buffer first.
        if (!Fits(offset, kComputeC0Size)) return 0;
        const auto c0 = ComputeC0(state);
        return WordAt(c0.data(), c0.size(), offset);
    }
    if (buffer == 0) return WordAt(state.graphics_c0.data(), kGraphicsC0Size, offset);
    // c2 is kept in pipeline order, while the bindings below are indexed by the stage number
    // itself.
    if (buffer == 2) return WordAt(state.c2[PipelineOrder(stage)].data(), kC2Size, offset);
    if (buffer < kFirstUniformBuffer || buffer > kLastUniformBuffer) NotAtTranslation(buffer);
    const BufferBinding& range = state.bindings[stage].uniform_buffers[buffer - kFirstUniformBuffer];
    // The address is tested first: an unbound slot reads as 0 and guest address 0 is not loaded
    // from.
    if (range.address == 0 || !Fits(offset, range.size)) return 0;
    return Load<uint32_t>(range.address + offset);
}

std::array<uint8_t, kComputeC0Size> ComputeC0(const RenderState& state) {
    std::array<uint8_t, kComputeC0Size> c0{};
    std::memcpy(c0.data() + kComputeC0Groups, state.dispatch_groups.data(), sizeof state.dispatch_groups);
    const StageBindings& compute = state.bindings[kComputeStage];
    for (uint32_t n = 0; n < kComputeUniformsInC0; ++n) {
        PutRange(c0, kComputeC0Uniforms + 16 * n, compute.uniform_buffers[n]);
        PutRange(c0, kComputeC0Storage + 16 * n, compute.storage_buffers[n]);
    }
    return c0;
}

Shader::TextureType TextureTypeOfTarget(uint32_t target) {
    using T = Shader::TextureType;
    // Indexed by the target's number. Targets 5 and 6 repeat the types of 1 and 4.
    static constexpr T kTypes[] = {T::Tex1D,      T::Tex2D,   T::Tex3D,        T::Tex1DArray,
                                   T::Tex2DArray, T::Tex2D,   T::Tex2DArray,   T::Tex2DRect,
                                   T::TexCube,    T::TexCubeArray, T::TexBuffer};
    if (target >= std::size(kTypes)) Fatal("nvn: texture target %u", target);
    return kTypes[target];
}

Shader::TextureType TextureTypeOf(const RenderState& state, uint32_t handle, bool* found) {
    // No pool bound yet: nothing to look up.
    const std::optional<TexturePoolSlot> slot =
        state.texture_pool != 0 ? TexturePoolEntry(state.texture_pool, handle & kHandleIndexMask) : std::nullopt;
    // Set before the fallback returns, so a caller can tell an empty entry from a real
    // two-dimensional texture.
    if (found != nullptr) *found = slot.has_value();
    if (!slot) return Shader::TextureType::Tex2D;
    // The view's target wins only when a view was given and its mask says the target was set;
    // otherwise the texture's own counts.
    const bool view_target = slot->view.present != 0 && (slot->view.view.mask & kViewTarget) != 0;
    return TextureTypeOfTarget(view_target ? slot->view.view.target : slot->state.builder.target);
}

} // namespace rt::nvn
