// The account service: the one user, its profile and the online answers.
#include <cstring>
#include <gtest/gtest.h>

#include "../common/service_calls.h"
#include "kernel/kernel.h"
#include "service_bench.h"

namespace {

using rt::IpcContext;
using namespace services_test;

// Checks the answers of "acc:u0", and of the profile, manager and async interfaces opened from it,
// against one fixed 16-byte user id. The fixture makes a new service for each test, and commands
// go through CallOk with a payload and, where needed, an output buffer in bench memory. Most
// buffers are filled with 0xEE first, so bytes the service zeroed can be told from bytes it left
// alone.
const std::vector<uint8_t> kUser = {0x01, 0, 0, 0, 0, 0, 0, 0, 0x01, 0x00, 0x53, 0x55, 0x54, 0x49, 0x56, 0x4F};

class Account : public BenchTest {
protected:
    // GoogleTest calls just this override, so the base setup has to be called by hand before the
    // service is made.
    void SetUp() override {
        BenchTest::SetUp();
        acc = rt::MakeService("acc:u0");
    }

    // Output buffer 0 of the command, filled with 0xEE before the call.
    std::vector<uint8_t> Listed(rt::Service& service, uint32_t command, uint64_t size) {
        const uint64_t at = bench->Put(std::vector<uint8_t>(size, 0xEE));
        CallOk(service, command, {}, {{at, size}});
        return bench->Read(at, size);
    }

    std::shared_ptr<rt::Service> acc;
};

TEST_F(Account, OneUserAlwaysThere) {
    EXPECT_EQ(OutAt<uint32_t>(CallOk(*acc, 0), 0), 1u);
    struct Case {
        std::vector<uint8_t> payload;
        uint8_t exists;
    };
    std::vector<uint8_t> other = kUser;
    // Turns the last byte from 0x4F into 0x4E, so a service that compared only the start of the id
    // would be caught.
    other[15] ^= 1;
    for (const Case& c : {Case{kUser, 1}, Case{other, 0}, Case{std::vector<uint8_t>(kUser.begin(), kUser.end() - 1), 0},
                          Case{{}, 0}}) {
        EXPECT_EQ(CallOk(*acc, 1, c.payload).out, std::vector<uint8_t>{c.exists});
    }
    for (const uint32_t command : {4u, 51u}) EXPECT_EQ(CallOk(*acc, command).out, kUser);
    for (const uint32_t command : {50u, 150u}) EXPECT_EQ(CallOk(*acc, command).out, std::vector<uint8_t>{0});
}

TEST_F(Account, UserListsFillTheWholeBuffer) {
    // 128 bytes hold eight 16-byte ids: the user comes first and seven zero ids follow. A 12-byte
    // buffer has no room for a whole id, so it is zeroed and the id is not cut short.
    std::vector<uint8_t> eight(128, 0);
    std::copy(kUser.begin(), kUser.end(), eight.begin());
    EXPECT_EQ(Listed(*acc, 2, 128), eight);
    EXPECT_EQ(Listed(*acc, 3, 128), eight);
    EXPECT_EQ(Listed(*acc, 2, 12), std::vector<uint8_t>(12, 0));
    EXPECT_TRUE(CallOk(*acc, 2).out.empty()); // no buffer: nothing written
}

TEST_F(Account, ProfileOfPlayer) {
    auto profile = Open(*acc, 5);
    EXPECT_EQ(profile->name, "acc:IProfile");
    // The 56-byte profile has the user id at 0 to 15 and the name from 24 on; the rest is zero.
    std::vector<uint8_t> base(56, 0);
    std::copy(kUser.begin(), kUser.end(), base.begin());
    std::memcpy(base.data() + 24, "Player", 6);
    EXPECT_EQ(CallOk(*profile, 1).out, base);
    const uint64_t user_data = bench->Put(std::vector<uint8_t>(128, 0xEE));
    EXPECT_EQ(CallOk(*profile, 0, {}, {{user_data, 128}}).out, base);
    EXPECT_EQ(bench->Read(user_data, 128), std::vector<uint8_t>(128, 0));
    EXPECT_EQ(OutAt<uint32_t>(CallOk(*profile, 10), 0), 0u);
    EXPECT_EXIT(CallOk(*profile, 11), ::testing::ExitedWithCode(70), "unimplemented command 11 on acc:IProfile");
}

TEST_F(Account, OnlineAnswersAtOnce) {
    auto manager = Open(*acc, 101);
    EXPECT_EQ(manager->name, "acc:IManagerForApplication");
    EXPECT_EQ(OutAt<uint64_t>(CallOk(*manager, 1), 0), 0x4F56495455530000u);
    // The token is at most 256 zero bytes: of 3072 bytes the last 2816 keep 0xEE, while a 100-byte
    // buffer is filled and the count says 100.
    for (const auto& [size, written] : {std::pair<uint64_t, uint32_t>{3072, 256}, {100, 100}}) {
        const uint64_t at = bench->Put(std::vector<uint8_t>(size, 0xEE));
        const IpcContext token = CallOk(*manager, 4, {}, {{at, size}});
        EXPECT_EQ(OutAt<uint32_t>(token, 0), written);
        std::vector<uint8_t> expected(size, 0xEE);
        std::fill(expected.begin(), expected.begin() + written, 0);
        EXPECT_EQ(bench->Read(at, size), expected);
    }
    EXPECT_EQ(OutAt<uint32_t>(CallOk(*manager, 3), 0), 0u);

    auto async = Open(*manager, 2);
    const IpcContext first = CallOk(*async, 0);
    const IpcContext second = CallOk(*async, 0);
    ASSERT_EQ(first.out_copy_handles.size(), 1u);
    ASSERT_EQ(second.out_copy_handles.size(), 1u);
    // Each call gives a new handle, but both lead to the same event, which is signalled already,
    // so a wait on it need not block.
    EXPECT_NE(first.out_copy_handles[0], second.out_copy_handles[0]);
    const auto event = std::dynamic_pointer_cast<rt::KEvent>(rt::g_handles.Get(first.out_copy_handles[0]));
    ASSERT_NE(event, nullptr);
    EXPECT_EQ(event, rt::g_handles.Get(second.out_copy_handles[0]));
    EXPECT_TRUE(event->signalled.load());
    EXPECT_EQ(event->name, "account async");
    EXPECT_EQ(CallOk(*async, 2).out, std::vector<uint8_t>{1});
    EXPECT_TRUE(CallOk(*async, 3).out.empty());

    const uint64_t cache = bench->Put(std::vector<uint8_t>(64, 0xEE));
    const IpcContext resource = CallOk(*manager, 130, {}, {{cache, 64}});
    EXPECT_EQ(bench->Read(cache, 64), std::vector<uint8_t>(64, 0));
    EXPECT_EQ(OutAt<uint64_t>(resource, 0), 0x4F56495455530000u);
}

} // namespace
