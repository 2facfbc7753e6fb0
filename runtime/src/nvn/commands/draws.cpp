// The draw and dispatch entry points: each appends one record to the
// command buffer and checks nothing but the dispatch's group counts.
#include "nvn/commands/draws.h"

#include "nvn/objects/cmdbuf.h"
#include "nvn/layer.h"
#include "rt.h"

namespace rt::nvn {

namespace {

// Turns the guest's draw and dispatch calls into fixed-layout records. Seven draw calls share two
// layouts: the direct ones fill a DrawRecord and the indirect ones a DrawIndirectRecord, with
// neutral values in the fields a call lacks. A direct dispatch packs its group counts into one u64
// and goes through ControlRecord, while an indirect one stores just an address. The initialiser at
// the end registers the entry points during static initialisation.
void PutDraw(GuestContext* context, uint64_t cmdbuf, const DrawRecord& record) {
    Record(context, cmdbuf, Op::Draw, &record, sizeof record);
}

void PutDrawIndirect(GuestContext* context, uint64_t cmdbuf, const DrawIndirectRecord& record) {
    Record(context, cmdbuf, Op::DrawIndirect, &record, sizeof record);
}

void nvnCommandBufferDrawArrays(GuestContext* c, uint64_t cb, uint32_t mode, int32_t first, int32_t count) {
    PutDraw(c, cb, {mode, 0, first, count, 0, 0, 1});
}

void nvnCommandBufferDrawArraysInstanced(GuestContext* c, uint64_t cb, uint32_t mode, int32_t first, int32_t count,
                                         int32_t base_instance, int32_t instance_count) {
    PutDraw(c, cb, {mode, 0, first, count, 0, base_instance, instance_count});
}

void nvnCommandBufferDrawElements(GuestContext* c, uint64_t cb, uint32_t mode, uint32_t type, int32_t count,
                                  uint64_t indices) {
    // The plus one keeps 0 free for array draws, so an index type of 0 is recorded as 1 and 2 as
    // 3.
    PutDraw(c, cb, {mode, type + 1, 0, count, indices, 0, 1});
}

void nvnCommandBufferDrawElementsBaseVertex(GuestContext* c, uint64_t cb, uint32_t mode, uint32_t type,
                                            int32_t count, uint64_t indices, int32_t base_vertex) {
    PutDraw(c, cb, {mode, type + 1, base_vertex, count, indices, 0, 1});
}

void nvnCommandBufferDrawElementsInstanced(GuestContext* c, uint64_t cb, uint32_t mode, uint32_t type, int32_t count,
                                           uint64_t indices, int32_t base_vertex, int32_t base_instance,
                                           int32_t instance_count) {
    // The base vertex goes into first. It and the two instance values share one type, so swapped
    // arguments would compile without complaint.
    PutDraw(c, cb, {mode, type + 1, base_vertex, count, indices, base_instance, instance_count});
}

void nvnCommandBufferDrawArraysIndirect(GuestContext* c, uint64_t cb, uint32_t mode, uint64_t indirect) {
    PutDrawIndirect(c, cb, {mode, 0, 0, indirect});
}

void nvnCommandBufferDrawElementsIndirect(GuestContext* c, uint64_t cb, uint32_t mode, uint32_t type,
                                          uint64_t indices, uint64_t indirect) {
    PutDrawIndirect(c, cb, {mode, type + 1, indices, indirect});
}

void nvnCommandBufferDispatchCompute(GuestContext* c, uint64_t cb, int32_t x, int32_t y, int32_t z) {
    // The casts let one comparison catch both ends: -1 becomes 4294967295, far above 65535.
    // DispatchPayload keeps 16 bits of y and z, so 65536 let through would become 0 groups.
    if (x < 0 || static_cast<uint32_t>(y) > kMaxGroupCountYZ || static_cast<uint32_t>(z) > kMaxGroupCountYZ) {
        Fatal("nvn: DispatchCompute(%d, %d, %d)", x, y, z);
    }
    // Counts 8, 4, 2 give 0x0002000400000008.
    const uint64_t payload =
        DispatchPayload(static_cast<uint32_t>(x), static_cast<uint32_t>(y), static_cast<uint32_t>(z));
    ControlRecord(c, cb, Op::Dispatch, &payload, sizeof payload, kDispatchControlSize);
}

void nvnCommandBufferDispatchComputeIndirect(GuestContext* c, uint64_t cb, uint64_t indirect) {
    // The counts behind the address are not read here, so no limit is applied to them.
    Record(c, cb, Op::DispatchIndirect, &indirect, sizeof indirect);
}

const bool kDrawEntriesRegistered = [] {
    NVN_ENTRY(nvnCommandBufferDrawArrays);
    NVN_ENTRY(nvnCommandBufferDrawArraysInstanced);
    NVN_ENTRY(nvnCommandBufferDrawElements);
    NVN_ENTRY(nvnCommandBufferDrawElementsBaseVertex);
    NVN_ENTRY(nvnCommandBufferDrawElementsInstanced);
    NVN_ENTRY(nvnCommandBufferDrawArraysIndirect);
    NVN_ENTRY(nvnCommandBufferDrawElementsIndirect);
    NVN_ENTRY(nvnCommandBufferDispatchCompute);
    NVN_ENTRY(nvnCommandBufferDispatchComputeIndirect);
    return true;
}();

} // namespace

} // namespace rt::nvn
