// Render records applied at submission: state records change the queue's
// render state, clears of bound targets become clear passes. The game can
// change its command memory before it submits, so counts and indices are
// checked again here before they index a table.
#include <cstring>

#include "nvn/objects/images.h"
#include "nvn/objects/render.h"
#include "nvn/commands/translator.h"
#include "rt.h"

namespace rt::nvn {

namespace {

constexpr uint32_t kMaxColourTargets = 8;

// Copies instead of casting the pointer, because a payload offset need not be aligned for T. It
// does not know the payload's length, so NeedBytes has to cover the offset first.
template <typename T>
T At(const uint8_t* payload, uint64_t offset) {
    T value{};
    std::memcpy(&value, payload + offset, sizeof value);
    return value;
}

void NeedBytes(uint64_t size, uint64_t needed) {
    if (size < needed) Fatal("nvn: a render record is too short");
}

void ApplyTargets(RenderState& s, const uint8_t* payload, uint64_t size) {
    NeedBytes(size, 8);
    const auto count = At<uint32_t>(payload, 0);
    if (count > kMaxColourTargets) Fatal("nvn: SetRenderTargets with %d targets", static_cast<int32_t>(count));
    // The size can be checked in full only once the count is known and limited. The added 1 is the
    // depth target, which is in the payload even when none is bound.
    NeedBytes(size, 8 + sizeof(RenderTarget) * (uint64_t{count} + 1));
    s.colour_target_count = count;
    s.depth_target_bound = At<uint32_t>(payload, 4) != 0;
    s.depth_target = At<RenderTarget>(payload, 8);
    // Emptied first so that an earlier, larger set leaves nothing behind: after four targets and
    // then one, slots 1 to 3 are empty.
    s.colour_targets = {};
    for (uint32_t i = 0; i < count; ++i) s.colour_targets[i] = At<RenderTarget>(payload, 8 + sizeof(RenderTarget) * (i + 1));
}

// Ops 11 to 13: element i goes to slot first + i.
template <typename T>
void ApplyRange(Op op, std::array<T, kViewports>& slots, std::array<bool, kViewports>* set, const uint8_t* payload,
                uint64_t size) {
    NeedBytes(size, 8);
    const auto first = At<int32_t>(payload, 0);
    const auto count = At<int32_t>(payload, 4);
    if (first < 0 || count < 0 || int64_t{first} + count > kViewports) {
        Fatal("nvn: %s(first %d, count %d)", OpName(op), first, count);
    }
    NeedBytes(size, 8 + sizeof(T) * static_cast<uint64_t>(count));
    // Only the named slots change and the rest keep their values: first 2 with count 3 writes
    // slots 2, 3 and 4. Scissors also mark each slot as set, while viewports and depth ranges pass
    // null.
    for (int32_t i = 0; i < count; ++i) {
        slots[static_cast<size_t>(first + i)] = At<T>(payload, 8 + sizeof(T) * static_cast<uint64_t>(i));
        if (set != nullptr) (*set)[static_cast<size_t>(first + i)] = true;
    }
}

void ClearColour(Translator& t, const uint8_t* payload, uint64_t size) {
    NeedBytes(size, 24);
    const auto index = At<int32_t>(payload, 0);
    const RenderState& s = t.state;
    // A slot below the count can still be empty, because the game may pass a null texture for it,
    // so Bound is tested as well.
    if (index < 0 || static_cast<uint32_t>(index) >= s.colour_target_count ||
        !s.colour_targets[static_cast<size_t>(index)].Bound()) {
        Fatal("nvn: ClearColor of colour target %d, which is not bound", index);
    }
    const auto mask = At<uint32_t>(payload, 20);
    // Only the low four bits are looked at: 0x1f passes, while 0x7 leaves out a channel and is
    // fatal.
    if ((mask & 0xf) != 0xf) Fatal("nvn: ClearColor with channel mask 0x%x is not implemented yet", mask);
    VkClearValue value{};
    // The clear colour is a union of float, signed and unsigned values, so copying the raw 16
    // bytes keeps whichever kind the game gave.
    std::memcpy(&value.color, payload + 4, 16);
    ClearTarget(t, s.colour_targets[static_cast<size_t>(index)], false, VK_IMAGE_ASPECT_COLOR_BIT, value);
}

void ClearDepthStencil(Translator& t, const uint8_t* payload, uint64_t size) {
    NeedBytes(size, 16);
    const RenderState& s = t.state;
    if (!s.depth_target_bound || !s.depth_target.Bound()) Fatal("nvn: ClearDepthStencil without a depth target");
    // Held even when no aspect is cleared: ImageFor may have recorded a
    // layout barrier on it, which the submission must not outlive.
    const std::shared_ptr<TextureImage> image = ImageFor(StateOf(s.depth_target), t.cmd);
    t.Hold(image);
    const auto mask = At<int32_t>(payload, 12);
    uint32_t aspects = 0;
    // An aspect the image does not have is skipped silently: a depth-only image with write 1 and
    // mask 0xff gets only its depth cleared.
    if (At<uint32_t>(payload, 4) != 0 && (image->aspect & VK_IMAGE_ASPECT_DEPTH_BIT) != 0) {
        aspects |= VK_IMAGE_ASPECT_DEPTH_BIT;
    }
    if (mask != 0 && (image->aspect & VK_IMAGE_ASPECT_STENCIL_BIT) != 0) {
        // A mask of 0 skips the stencil; otherwise all of the low eight bits must be set. A mask
        // of -1 passes, 0x0f is fatal.
        if ((mask & 0xff) != 0xff) {
            Fatal("nvn: ClearDepthStencil with stencil mask 0x%x is not implemented yet", static_cast<uint32_t>(mask));
        }
        aspects |= VK_IMAGE_ASPECT_STENCIL_BIT;
    }
    if (aspects == 0) return;
    VkClearValue value{};
    value.depthStencil.depth = At<float>(payload, 0);
    // Only the low eight bits are kept, so a stencil value of -1 clears to 255.
    value.depthStencil.stencil = static_cast<uint32_t>(At<int32_t>(payload, 8)) & 0xff;
    ClearTarget(t, s.depth_target, true, aspects, value);
}

} // namespace

// Returns false for an op that is not a render record, leaving the state unchanged. Records must
// come in the order they were recorded, because a clear acts on the targets that the latest
// SetRenderTargets left in the state.
bool TranslateRenderRecord(Translator& t, Op op, const uint8_t* payload, uint64_t size) {
    RenderState& s = t.state;
    switch (op) {
    case Op::SetRenderTargets:
        ApplyTargets(s, payload, size);
        return true;
    case Op::SetViewports:
        ApplyRange(op, s.viewports, nullptr, payload, size);
        return true;
    case Op::SetDepthRanges:
        ApplyRange(op, s.depth_ranges, nullptr, payload, size);
        return true;
    case Op::SetScissors:
        ApplyRange(op, s.scissors, &s.scissor_set, payload, size);
        return true;
    case Op::BindMultisampleState:
        NeedBytes(size, 24);
        std::memcpy(s.multisample.data(), payload, 24);
        s.multisample_bound = true;
        return true;
    case Op::ClearColor:
        ClearColour(t, payload, size);
        return true;
    case Op::ClearDepthStencil:
        ClearDepthStencil(t, payload, size);
        return true;
    case Op::ScratchMemory:
        return true;
    case Op::SetDepthBounds:
        NeedBytes(size, 12);
        s.depth_bounds_enabled = At<uint32_t>(payload, 0) != 0;
        s.depth_bounds = {At<float>(payload, 4), At<float>(payload, 8)};
        return true;
    default:
        return false;
    }
}

} // namespace rt::nvn
