// The runtime's copy of the shared records against the lifter's generated
// headers, compiled as C: every field's offset and size, the records' sizes
// and the counter slots.
#include <gtest/gtest.h>
#include <vector>

#include "guest_abi.h"

extern "C" const size_t zr_abi_generated[];
extern "C" const size_t zr_abi_generated_count;

namespace {

#define FIELD(T, f) offsetof(T, f), sizeof(T::f),
const size_t kRuntime[] = {
#include "abi_fields.def"
    sizeof(GuestContext), sizeof(DudoriHostMem), sizeof(RtFunc), sizeof(RtSegment),
    DUDORI_MEM_FAST_PATH_HITS, DUDORI_MEM_GPU_TRACKED, DUDORI_MEM_DEBUG, DUDORI_MEM_OTHER, DUDORI_MEM_SLOT_COUNT,
};
#undef FIELD

#define FIELD(T, f) #T "." #f " offset", #T "." #f " size",
const char* const kNames[] = {
#include "abi_fields.def"
    "sizeof GuestContext", "sizeof DudoriHostMem", "sizeof RtFunc", "sizeof RtSegment",
    "DUDORI_MEM_FAST_PATH_HITS", "DUDORI_MEM_GPU_TRACKED", "DUDORI_MEM_DEBUG", "DUDORI_MEM_OTHER",
    "DUDORI_MEM_SLOT_COUNT",
};
#undef FIELD

TEST(Abi, RuntimeRecordsMatchTheGeneratedHeaders) {
    constexpr size_t kCount = sizeof(kRuntime) / sizeof(kRuntime[0]);
    static_assert(sizeof(kNames) / sizeof(kNames[0]) == kCount);
    ASSERT_EQ(zr_abi_generated_count, kCount);
    for (size_t i = 0; i < kCount; ++i) {
        EXPECT_EQ(kRuntime[i], zr_abi_generated[i]) << kNames[i];
    }
}

} // namespace
