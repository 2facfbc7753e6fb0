// The module loader stops only when code would be mapped at run time; the
// add-on-content service knows no add-on and its event never fires.
#include <gtest/gtest.h>
#include <set>

#include "../common/service_calls.h"
#include "kernel/kernel.h"
#include "ipc/npdm.h"
#include "service_bench.h"

namespace {

using namespace services_test;

// Calls the ldr:ro and aoc:u services directly with raw payloads and checks reply bytes, guest
// memory and handles. Calls that must stop the process are run as exit tests, in a child process
// that has to end with code 70.
class ModuleLoader : public BenchTest {};

TEST_F(ModuleLoader, BookkeepingSucceedsMappingStops) {
    auto ro = rt::MakeService("ldr:ro");
    // These commands answer with success and no data, in whatever order they come.
    for (const uint32_t command : {4u, 2u, 3u, 1u}) {
        EXPECT_TRUE(CallOk(*ro, command, Bytes(uint64_t{0x1234}), {}).out.empty()) << command;
    }
    EXPECT_EXIT(Call(*ro, 0, std::vector<uint8_t>(40, 0)), ::testing::ExitedWithCode(70),
                "FATAL: the game loads an NRO at run time: it must be lifted ahead of time");
    EXPECT_EXIT(Call(*ro, 5), ::testing::ExitedWithCode(70), "unimplemented command 5 on ldr:ro");
}

class AddOnContent : public BenchTest {};

TEST_F(AddOnContent, NoneInstalled) {
    auto aoc = rt::MakeService("aoc:u");
    // Filled with 0xEE so that a write to the list would show, even one of zeros.
    const uint64_t list = bench->Put(std::vector<uint8_t>(64, 0xEE));
    // The answer must stay 0 whatever the payload: none, 8 bytes, or 24 bytes of 0xFF.
    for (const std::vector<uint8_t>& payload :
         {std::vector<uint8_t>{}, Bytes(uint64_t{7}), std::vector<uint8_t>(24, 0xFF)}) {
        EXPECT_EQ(CallOk(*aoc, 2, payload).out, Bytes(uint32_t{0}));
        EXPECT_EQ(CallOk(*aoc, 3, payload, {{list, 64}}).out, Bytes(uint32_t{0}));
    }
    EXPECT_EQ(bench->Read(list, 64), std::vector<uint8_t>(64, 0xEE)); // no entry written
    // No RT_NPDM in this test: the documented application id.
    EXPECT_EQ(OutAt<uint64_t>(CallOk(*aoc, 5, Bytes(uint64_t{1})), 0), rt::kDefaultApplicationId + 0x1000);
    EXPECT_TRUE(CallOk(*aoc, 50).out.empty());
}

TEST_F(AddOnContent, ListChangedEventIsOneEventThatNeverFires) {
    std::vector<uint32_t> handles;
    for (const uint32_t command : {8u, 10u, 8u}) {
        // A new service object is made for each call, so the event has to outlive and be shared
        // between them.
        const rt::IpcContext reply = CallOk(*rt::MakeService("aoc:u"), command, Bytes(uint64_t{0x51}));
        ASSERT_EQ(reply.out_copy_handles.size(), 1u) << command;
        handles.push_back(reply.out_copy_handles[0]);
    }
    // The three handles all differ, yet the loop at the end finds the same event behind each of
    // them.
    EXPECT_EQ(std::set<uint32_t>(handles.begin(), handles.end()).size(), handles.size());
    const auto event = std::dynamic_pointer_cast<rt::KEvent>(rt::g_handles.Get(handles[0]));
    ASSERT_TRUE(event);
    EXPECT_EQ(event->name, "aoc list changed");
    EXPECT_FALSE(event->signalled.load());
    for (const uint32_t handle : handles) EXPECT_EQ(rt::g_handles.Get(handle), event);
}

} // namespace
