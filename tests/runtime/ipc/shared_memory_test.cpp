// Shared memory written by a service: the backing and every guest mapping.
#include <gtest/gtest.h>

#include "../sanitizer.h"
#include "kernel/kernel.h"
#include "memory/memory.h"
#include "service_bench.h"

namespace rt {
namespace {

TEST(SharedMemory, WritesReachTheBackingAndEveryMapping) {
    SKIP_WITHOUT_WINDOW();
    bench::Bench bench;
    KSharedMemory shared("input");
    shared.backing.assign(64, 0);
    const uint64_t first = bench.Reserve(64);
    const uint64_t second = bench.Reserve(64);
    shared.mappings = {first, second};
    const uint32_t value = 0xa1b2c3d4;
    // 60 + 4 = 64, so this write ends exactly at the backing's last byte and is still accepted.
    shared.Write(60, &value, 4);
    EXPECT_EQ(std::vector<uint8_t>(shared.backing.begin() + 60, shared.backing.end()),
              (std::vector<uint8_t>{0xd4, 0xc3, 0xb2, 0xa1}));
    // The mappings are compared with each other, then the second with the expected little-endian
    // bytes, which covers both.
    EXPECT_EQ(bench.Read(first + 60, 4), bench.Read(second + 60, 4));
    EXPECT_EQ(bench.Read(second + 60, 4), (std::vector<uint8_t>{0xd4, 0xc3, 0xb2, 0xa1}));
}

TEST(SharedMemoryDeathTest, AWritePastTheBackingStops) {
    KSharedMemory shared("input");
    shared.backing.assign(64, 0);
    const uint32_t value = 1;
    // The write starts inside the backing but ends at 62 + 4 = 66, two bytes past its 64. There
    // are no mappings here, so the test needs no guest window.
    EXPECT_EXIT(shared.Write(62, &value, 4), ::testing::ExitedWithCode(70),
                "FATAL: shared memory input: a write of 0x4 bytes at 0x3e passes its 0x40 bytes");
}

} // namespace
} // namespace rt
