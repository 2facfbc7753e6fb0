// Render commands: render targets, viewports, depth ranges, scissors, the
// multisample state, clears of bound targets, depth bounds and scratch
// memory are recorded with their arguments (targets as copies of the
// texture's state taken now); debug groups, markers, the tiled cache and
// zcull are accepted and ignored.
#include <cstring>
#include <vector>

#include "nvn/objects/cmdbuf.h"
#include "nvn/guest_io.h"
#include "nvn/layer.h"
#include "nvn/objects/render_state.h"
#include "nvn/objects/texture.h"
#include "rt.h"

namespace rt::nvn {

namespace {

constexpr uint32_t kMaxColourTargets = 8;
constexpr uint32_t kScratchControlSize = 16;

// ClearColour in render_records.cpp reads this by byte offset: index at 0, colour at 4, mask at
// 20. Reordering the fields would keep the size check below satisfied and still break that reader.
struct ClearColorPayload {
    int32_t index;
    uint8_t colour[16];
    uint32_t mask;
};
static_assert(sizeof(ClearColorPayload) == 24);

// Read back by offset as well: depth at 0, write at 4, stencil at 8, mask at 12. The flag is a
// full 32-bit word so that the layout has no padding.
struct ClearDepthStencilPayload {
    float depth;
    uint32_t write;
    int32_t stencil;
    int32_t mask;
};

// Twelve bytes, read at submission from offsets 0, 4 and 8.
struct DepthBoundsPayload {
    uint32_t enable;
    float minimum;
    float maximum;
};

// The target of a texture and view address; zero for no texture.
RenderTarget TargetOf(uint64_t texture, uint64_t view) {
    RenderTarget target{};
    if (texture == 0) return target;
    const TextureState state = TextureStateOf(texture);
    // The state is copied as raw bytes into the target, so a TextureState that changes size
    // without RenderTarget must stop the build here.
    static_assert(sizeof state == sizeof target.texture);
    std::memcpy(target.texture.data(), &state, sizeof state);
    const ViewArg arg = ReadView(view);
    std::memcpy(target.view.data(), &arg.view, sizeof arg.view);
    // The view's bytes are copied whether or not a view was given, so this flag is what tells the
    // two cases apart.
    target.has_view = arg.present;
    return target;
}

// The game's array holds 64-bit addresses, so element 3 is at array + 24. A null array reads as
// all zeros, which lets a caller pass no views at all; a zero texture gives an empty target.
uint64_t ElementOf(uint64_t array, uint32_t i) { return array == 0 ? 0 : Load<uint64_t>(array + 8ull * i); }

void nvnCommandBufferSetRenderTargets(GuestContext* context, uint64_t cb, int32_t count, uint64_t textures,
                                      uint64_t views, uint64_t depth_texture, uint64_t depth_view) {
    // The cast turns a negative count into a huge one (-1 becomes 4294967295), so the single
    // comparison below refuses both kinds of bad count. The message still prints the signed value.
    const auto colours = static_cast<uint32_t>(count);
    if (colours > kMaxColourTargets) Fatal("nvn: SetRenderTargets with %d targets", count);
    // The layout is the count, the depth flag, the depth target and then the colour targets. The
    // depth target takes its place even when there is none, so colour i is always at 8 +
    // sizeof(RenderTarget) * (i + 1); two colours make three targets. ApplyTargets depends on
    // this.
    std::vector<uint8_t> payload(8 + sizeof(RenderTarget) * (colours + 1));
    const uint32_t has_depth = depth_texture != 0 ? 1 : 0;
    std::memcpy(payload.data(), &colours, 4);
    std::memcpy(payload.data() + 4, &has_depth, 4);
    const RenderTarget depth = TargetOf(depth_texture, depth_view);
    std::memcpy(payload.data() + 8, &depth, sizeof depth);
    for (uint32_t i = 0; i < colours; ++i) {
        const RenderTarget target = TargetOf(ElementOf(textures, i), ElementOf(views, i));
        std::memcpy(payload.data() + 8 + sizeof(RenderTarget) * (i + 1), &target, sizeof target);
    }
    Record(context, cb, Op::SetRenderTargets, payload.data(), static_cast<uint32_t>(payload.size()));
}

// Ops 11 to 13: first, count, then count elements of the game's array.
void RecordRange(GuestContext* context, uint64_t cb, Op op, int32_t first, int32_t count, uint64_t array,
                 uint32_t element) {
    // The sum is taken in 64 bits: first 2147483647 with count 1 would overflow an int32_t. This
    // has to come before the payload is sized from `count`.
    if (first < 0 || count < 0 || int64_t{first} + count > kViewports) {
        Fatal("nvn: %s(first %d, count %d)", OpName(op), first, count);
    }
    std::vector<uint8_t> payload(8 + size_t{element} * static_cast<uint32_t>(count));
    std::memcpy(payload.data(), &first, 4);
    std::memcpy(payload.data() + 4, &count, 4);
    // A count of 0 records only the 8-byte header and does not touch the array address, which may
    // then be null.
    if (count > 0) g_mem.Read(array, payload.data() + 8, payload.size() - 8);
    Record(context, cb, op, payload.data(), static_cast<uint32_t>(payload.size()));
}

// Builds the same payload as RecordRange with first 0 and count 1, so ApplyRange reads both forms
// alike. The single setters therefore change slot 0 and leave the others as they are.
template <typename T>
void RecordOne(GuestContext* context, uint64_t cb, Op op, const T& element) {
    struct {
        int32_t first;
        int32_t count;
        T element;
    } payload{0, 1, element};
    // ApplyRange expects the element at byte 8 and nothing after it, so a type whose alignment
    // brings in padding must not compile.
    static_assert(sizeof payload == 8 + sizeof(T));
    Record(context, cb, op, &payload, sizeof payload);
}

// sizeof(Viewport) is also the stride of the game's array, so the struct has to keep the layout
// the game uses. The same goes for DepthRange and Scissor in their array forms.
void nvnCommandBufferSetViewports(GuestContext* context, uint64_t cb, int32_t first, int32_t count, uint64_t array) {
    RecordRange(context, cb, Op::SetViewports, first, count, array, sizeof(Viewport));
}
void nvnCommandBufferSetViewport(GuestContext* context, uint64_t cb, int32_t x, int32_t y, int32_t width,
                                 int32_t height) {
    // The array form carries floats, so the integers are converted to end up in the same record.
    // Values above 16777216 may be rounded.
    const Viewport viewport{static_cast<float>(x), static_cast<float>(y), static_cast<float>(width),
                            static_cast<float>(height)};
    RecordOne(context, cb, Op::SetViewports, viewport);
}
void nvnCommandBufferSetDepthRanges(GuestContext* context, uint64_t cb, int32_t first, int32_t count,
                                    uint64_t array) {
    RecordRange(context, cb, Op::SetDepthRanges, first, count, array, sizeof(DepthRange));
}
void nvnCommandBufferSetDepthRange(GuestContext* context, uint64_t cb, float near_value, float far_value) {
    RecordOne(context, cb, Op::SetDepthRanges, DepthRange{near_value, far_value});
}
void nvnCommandBufferSetScissors(GuestContext* context, uint64_t cb, int32_t first, int32_t count, uint64_t array) {
    RecordRange(context, cb, Op::SetScissors, first, count, array, sizeof(Scissor));
}
void nvnCommandBufferSetScissor(GuestContext* context, uint64_t cb, int32_t x, int32_t y, int32_t width,
                                int32_t height) {
    RecordOne(context, cb, Op::SetScissors, Scissor{x, y, width, height});
}

// Copies the 24 bytes at the time of the call, so a later change to the game's object does not
// reach this record. TranslateRenderRecord asks for the same 24 bytes.
void nvnCommandBufferBindMultisampleState(GuestContext* context, uint64_t cb, uint64_t state) {
    uint8_t bytes[24];
    g_mem.Read(state, bytes, sizeof bytes);
    Record(context, cb, Op::BindMultisampleState, bytes, sizeof bytes);
}

// The three variants differ only in how the game meant the 16 bytes.
void RecordClearColor(GuestContext* context, uint64_t cb, int32_t index, uint64_t colour, uint32_t mask) {
    // The colour is kept as raw bits and not converted. The index is not checked here, because
    // which targets are bound is known only when the records are applied in order; ClearColour
    // checks it then.
    ClearColorPayload payload{index, {}, mask};
    g_mem.Read(colour, payload.colour, sizeof payload.colour);
    Record(context, cb, Op::ClearColor, &payload, sizeof payload);
}
void nvnCommandBufferClearColor(GuestContext* context, uint64_t cb, int32_t index, uint64_t colour, uint32_t mask) {
    RecordClearColor(context, cb, index, colour, mask);
}
void nvnCommandBufferClearColori(GuestContext* context, uint64_t cb, int32_t index, uint64_t colour, uint32_t mask) {
    RecordClearColor(context, cb, index, colour, mask);
}
void nvnCommandBufferClearColorui(GuestContext* context, uint64_t cb, int32_t index, uint64_t colour, uint32_t mask) {
    RecordClearColor(context, cb, index, colour, mask);
}

void nvnCommandBufferClearDepthStencil(GuestContext* context, uint64_t cb, float depth, bool write, int32_t stencil,
                                       int32_t mask) {
    // Nothing is refused at this point: whether a depth target is bound and whether the stencil
    // mask is supported is decided in ClearDepthStencil at submission.
    const ClearDepthStencilPayload payload{depth, write ? 1u : 0u, stencil, mask};
    Record(context, cb, Op::ClearDepthStencil, &payload, sizeof payload);
}

// Only the size is recorded and the two unnamed arguments are dropped. TranslateRenderRecord
// accepts the op without changing any state.
void nvnCommandBufferSetShaderScratchMemory(GuestContext* context, uint64_t cb, uint64_t, int64_t, uint64_t size) {
    ControlRecord(context, cb, Op::ScratchMemory, &size, sizeof size, kScratchControlSize);
}

void nvnCommandBufferSetDepthBounds(GuestContext* context, uint64_t cb, bool enable, float minimum, float maximum) {
    const DepthBoundsPayload payload{enable ? 1u : 0u, minimum, maximum};
    Record(context, cb, Op::SetDepthBounds, &payload, sizeof payload);
}

// Debug groups, markers, the tiled cache and zcull need nothing on the host.
void nvnCommandBufferPushDebugGroup(GuestContext*, uint64_t, uint64_t) {}
void nvnCommandBufferPushDebugGroupStatic(GuestContext*, uint64_t, uint32_t, uint64_t) {}
void nvnCommandBufferPushDebugGroupDynamic(GuestContext*, uint64_t, uint32_t, uint64_t) {}
void nvnCommandBufferPopDebugGroup(GuestContext*, uint64_t) {}
void nvnCommandBufferPopDebugGroupId(GuestContext*, uint64_t, uint32_t) {}
void nvnCommandBufferInsertDebugMarker(GuestContext*, uint64_t, uint64_t) {}
void nvnCommandBufferInsertDebugMarkerStatic(GuestContext*, uint64_t, uint32_t, uint64_t) {}
void nvnCommandBufferInsertDebugMarkerDynamic(GuestContext*, uint64_t, uint32_t, uint64_t) {}
void nvnCommandBufferSetTiledCacheAction(GuestContext*, uint64_t, uint32_t) {}
void nvnCommandBufferSaveZCullData(GuestContext*, uint64_t, uint64_t, uint64_t) {}
void nvnCommandBufferRestoreZCullData(GuestContext*, uint64_t, uint64_t, uint64_t) {}

// The entries are registered as a side effect of initialising this constant during static
// initialisation, so nobody has to call anything. A new entry point above also needs its line
// here. In a static library the linker may leave out an object file that nothing refers to, and
// the registrations would go with it.
const bool kRegistered = [] {
    NVN_ENTRY(nvnCommandBufferSetRenderTargets);
    NVN_ENTRY(nvnCommandBufferSetViewports);
    NVN_ENTRY(nvnCommandBufferSetViewport);
    NVN_ENTRY(nvnCommandBufferSetDepthRanges);
    NVN_ENTRY(nvnCommandBufferSetDepthRange);
    NVN_ENTRY(nvnCommandBufferSetScissors);
    NVN_ENTRY(nvnCommandBufferSetScissor);
    NVN_ENTRY(nvnCommandBufferBindMultisampleState);
    NVN_ENTRY(nvnCommandBufferClearColor);
    NVN_ENTRY(nvnCommandBufferClearColori);
    NVN_ENTRY(nvnCommandBufferClearColorui);
    NVN_ENTRY(nvnCommandBufferClearDepthStencil);
    NVN_ENTRY(nvnCommandBufferSetShaderScratchMemory);
    NVN_ENTRY(nvnCommandBufferSetDepthBounds);
    NVN_ENTRY(nvnCommandBufferPushDebugGroup);
    NVN_ENTRY(nvnCommandBufferPushDebugGroupStatic);
    NVN_ENTRY(nvnCommandBufferPushDebugGroupDynamic);
    NVN_ENTRY(nvnCommandBufferPopDebugGroup);
    NVN_ENTRY(nvnCommandBufferPopDebugGroupId);
    NVN_ENTRY(nvnCommandBufferInsertDebugMarker);
    NVN_ENTRY(nvnCommandBufferInsertDebugMarkerStatic);
    NVN_ENTRY(nvnCommandBufferInsertDebugMarkerDynamic);
    NVN_ENTRY(nvnCommandBufferSetTiledCacheAction);
    NVN_ENTRY(nvnCommandBufferSaveZCullData);
    NVN_ENTRY(nvnCommandBufferRestoreZCullData);
    return true;
}();

} // namespace

} // namespace rt::nvn
