// Guest calls from host code: a guest function runs on a thread's register
// record until it returns to the return-to-host marker.
#include <array>

#include "hle/hle.h"
#include "hle/hooks.h"
#include "hle/load.h"
#include "rt.h"

namespace rt::hle {
namespace {

// What a guest call keeps for its caller; x19-x28 are the callee's to keep.
struct SavedRegisters {
    std::array<uint64_t, 19> low{}; // x0-x18
    uint64_t frame = 0;
    uint64_t link = 0;
    uint64_t sp = 0;
    uint64_t pc = 0;
    uint8_t n = 0, z = 0, c = 0, v = 0;
    uint64_t vreg[32][2]{};
};

SavedRegisters Save(const GuestContext* context) {
    SavedRegisters saved;
    for (size_t i = 0; i < saved.low.size(); ++i) saved.low[i] = context->x[i];
    saved.frame = context->x[29];
    saved.link = context->x[30];
    saved.sp = context->x[31];
    saved.pc = context->pc;
    saved.n = context->n;
    saved.z = context->z;
    saved.c = context->c;
    saved.v = context->v;
    static_assert(sizeof saved.vreg == sizeof context->vreg);
    std::copy(&context->vreg[0][0], &context->vreg[0][0] + 64, &saved.vreg[0][0]);
    return saved;
}

void Restore(GuestContext* context, const SavedRegisters& saved) {
    for (size_t i = 0; i < saved.low.size(); ++i) context->x[i] = saved.low[i];
    context->x[29] = saved.frame;
    context->x[30] = saved.link;
    context->x[31] = saved.sp;
    context->pc = saved.pc;
    context->n = saved.n;
    context->z = saved.z;
    context->c = saved.c;
    context->v = saved.v;
    std::copy(&saved.vreg[0][0], &saved.vreg[0][0] + 64, &context->vreg[0][0]);
}

// The function at the address returns to the marker; with direct set the
// lifted function runs even when it is overridden.
void Run(GuestContext* context, uint64_t address, bool direct) {
    context->pc = address;
    context->x[30] = kReturnToHost;
    if (direct) {
        const RtFunc* function = FindFunc(address);
        if (function == nullptr) Fatal("hle: %s is not a lifted function start", Describe(address).c_str());
        function->fn(context);
    }
    while (context->pc != kReturnToHost) rt_host_jump(context, context->pc);
}

} // namespace

uint64_t CallGuestFp(GuestContext* context, uint64_t address, std::initializer_list<uint64_t> ints,
                     std::initializer_list<uint64_t> fps, uint64_t* fp_result, bool direct) {
    if (ints.size() > kMaxCallArguments || fps.size() > kMaxCallArguments) {
        Fatal("hle: CallGuest with %zu + %zu arguments (at most 8 each)", ints.size(), fps.size());
    }
    const SavedRegisters saved = Save(context);
    size_t index = 0;
    for (const uint64_t value : ints) context->x[index++] = value;
    index = 0;
    for (const uint64_t value : fps) {
        context->vreg[index][0] = value;
        context->vreg[index][1] = 0;
        ++index;
    }
    Run(context, address, direct);
    const uint64_t result = context->x[0];
    if (fp_result != nullptr) *fp_result = context->vreg[0][0];
    Restore(context, saved);
    return result;
}

uint64_t CallGuest(GuestContext* context, uint64_t address, std::initializer_list<uint64_t> ints, bool direct) {
    return CallGuestFp(context, address, ints, {}, nullptr, direct);
}

void CallOriginal(GuestContext* context, uint64_t address) {
    const uint64_t link = context->x[30];
    Run(context, address, true);
    context->x[30] = link;
}

} // namespace rt::hle
