// Texture copies and clears recorded with their arguments; the queue
// translates them into Vulkan copies, blits and clears at submission.
#include "nvn/commands/texture_copies.h"

#include "nvn/objects/cmdbuf.h"
#include "nvn/guest_io.h"
#include "nvn/layer.h"
#include "nvn/objects/texture.h"

namespace rt::nvn {

namespace {

// Guest arguments are read at once into a plain record on the stack, whose bytes go to Record
// under the op that tells the translator what to do. Later changes to the guest's view, region or
// colour memory therefore do not reach a command already recorded. Both directions between buffer
// and texture share BufferCopy and one record type, and the three clears share RecordClear. The
// entry points become reachable through the registration at the end.
CopyBufferToTextureRecord BufferCopy(uint64_t buffer, uint64_t texture, uint64_t view, uint64_t region,
                                     uint32_t flags) {
    // The braces zero the members that no line here sets, such as `zero`, so the recorded bytes
    // are fully defined.
    CopyBufferToTextureRecord record{};
    record.buffer = buffer;
    record.texture = TextureStateOf(texture);
    record.view = ReadView(view);
    record.region = Load<CopyRegion>(region);
    record.flags = flags;
    return record;
}

void nvnCommandBufferCopyBufferToTexture(GuestContext* context, uint64_t cb, uint64_t buffer, uint64_t texture,
                                         uint64_t view, uint64_t region, uint32_t flags) {
    // Unlike a clear, a copy with an empty region is still recorded.
    const CopyBufferToTextureRecord record = BufferCopy(buffer, texture, view, region, flags);
    Record(context, cb, Op::CopyBufferToTexture, &record, sizeof record);
}

void nvnCommandBufferCopyTextureToBuffer(GuestContext* context, uint64_t cb, uint64_t texture, uint64_t view,
                                         uint64_t region, uint64_t buffer, uint32_t flags) {
    // The buffer is the destination this time, but it sits in the same field; only the op tells
    // the two directions apart.
    const CopyBufferToTextureRecord record = BufferCopy(buffer, texture, view, region, flags);
    Record(context, cb, Op::CopyTextureToBuffer, &record, sizeof record);
}

void nvnCommandBufferCopyTextureToTexture(GuestContext* context, uint64_t cb, uint64_t source, uint64_t source_view,
                                          uint64_t source_region, uint64_t destination, uint64_t destination_view,
                                          uint64_t destination_region, uint32_t flags) {
    // Each side has its own texture state, view and region, so source and destination may differ
    // in all three.
    CopyTextureToTextureRecord record{};
    record.source = TextureStateOf(source);
    record.source_view = ReadView(source_view);
    record.source_region = Load<CopyRegion>(source_region);
    record.destination = TextureStateOf(destination);
    record.destination_view = ReadView(destination_view);
    record.destination_region = Load<CopyRegion>(destination_region);
    record.flags = flags;
    Record(context, cb, Op::CopyTextureToTexture, &record, sizeof record);
}

// The three clears share this: an empty region records nothing, without
// looking at the texture.
void RecordClear(GuestContext* context, uint64_t cb, uint64_t texture, uint64_t view, uint64_t region,
                 uint64_t colour, uint32_t mask) {
    ClearTextureRecord record{};
    record.region = Load<CopyRegion>(region);
    // One zero dimension is enough: a region of 64 x 64 x 0 returns here, before the texture, view
    // or colour address is used.
    if (record.region.width == 0 || record.region.height == 0 || record.region.depth == 0) return;
    record.texture = TextureStateOf(texture);
    record.view = ReadView(view);
    // Copies the four colour words bit for bit, with no conversion between float and integer.
    g_mem.Read(colour, record.colour, sizeof record.colour);
    record.mask = mask;
    Record(context, cb, Op::ClearTexture, &record, sizeof record);
}

// This and the two integer variants write identical records, so the translator cannot tell from
// the record which of them was called.
void nvnCommandBufferClearTexture(GuestContext* context, uint64_t cb, uint64_t texture, uint64_t view,
                                  uint64_t region, uint64_t colour, uint32_t mask) {
    RecordClear(context, cb, texture, view, region, colour, mask);
}
void nvnCommandBufferClearTexturei(GuestContext* context, uint64_t cb, uint64_t texture, uint64_t view,
                                   uint64_t region, uint64_t colour, uint32_t mask) {
    RecordClear(context, cb, texture, view, region, colour, mask);
}
void nvnCommandBufferClearTextureui(GuestContext* context, uint64_t cb, uint64_t texture, uint64_t view,
                                    uint64_t region, uint64_t colour, uint32_t mask) {
    RecordClear(context, cb, texture, view, region, colour, mask);
}

// The lambda runs when this constant is initialised during static initialisation; the bool only
// gives it a place to run. A new entry point needs its own line here.
const bool kRegistered = [] {
    NVN_ENTRY(nvnCommandBufferCopyBufferToTexture);
    NVN_ENTRY(nvnCommandBufferCopyTextureToBuffer);
    NVN_ENTRY(nvnCommandBufferCopyTextureToTexture);
    NVN_ENTRY(nvnCommandBufferClearTexture);
    NVN_ENTRY(nvnCommandBufferClearTexturei);
    NVN_ENTRY(nvnCommandBufferClearTextureui);
    return true;
}();

} // namespace

} // namespace rt::nvn
