// Host functions shared by the bridge's unit tests and its ovit probe.
#pragma once

#include <cstdint>

#include "hle/hle.h"

namespace hle_test {

inline constexpr uint64_t kSumWords = 0x8001000; // the fixture's SumWords

// A host function that changes every register the guest's convention lets
// a callee change (x19-x28 it keeps), and sp; v0 becomes 4.0.
inline void Clobber(GuestContext* context, void*) {
    for (int i = 0; i < 31; ++i) {
        if (i < 19 || i > 28) context->x[i] = 0xdead0000 + static_cast<uint64_t>(i);
    }
    context->x[31] -= 0x100;
    context->n = context->z = context->c = context->v = 1;
    for (auto& reg : context->vreg) reg[0] = reg[1] = 0xfeedfeedfeedfeedull;
    context->vreg[0][0] = 0x4010000000000000ull; // 4.0
}

// SumWords plus 1000, through the lifted original.
inline void SumPlusThousand(GuestContext* context, void*) {
    rt::hle::CallOriginal(context, kSumWords);
    context->x[0] += 1000;
}

} // namespace hle_test
