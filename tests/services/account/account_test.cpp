// The account service: the one user, its profile and the online answers.
#include <cstring>
#include <gtest/gtest.h>

#include "../../runtime/sanitizer.h"
#include "kernel.h"
#include "service_bench.h"

namespace {

using rt::IpcContext;
using rt::bench::MakeContext;

const std::vector<uint8_t> kUser = {0x01, 0, 0, 0, 0, 0, 0, 0, 0x01, 0x00, 0x53, 0x55, 0x54, 0x49, 0x56, 0x4F};

template <typename T>
T OutAt(const IpcContext& context, size_t at) {
    T value{};
    if (at + sizeof(T) <= context.out.size()) std::memcpy(&value, context.out.data() + at, sizeof(T));
    return value;
}

class Account : public ::testing::Test {
protected:
    void SetUp() override {
        SKIP_WITHOUT_WINDOW();
        bench = std::make_unique<rt::bench::Bench>();
        acc = rt::MakeService("acc:u0");
    }

    IpcContext Call(rt::Service& service, uint32_t command, std::vector<uint8_t> payload = {},
                    std::vector<rt::IpcBuffer> out = {}) {
        IpcContext context = MakeContext(command, std::move(payload));
        context.b = std::move(out);
        service.Handle(context);
        EXPECT_EQ(context.result, 0u) << service.name << " command " << command;
        return context;
    }

    std::shared_ptr<rt::Service> Open(rt::Service& service, uint32_t command) {
        IpcContext context = Call(service, command);
        EXPECT_EQ(context.out_objects.size(), 1u);
        return context.out_objects.empty() ? std::make_shared<rt::Service>("none") : context.out_objects[0];
    }

    // Output buffer 0 of the command, filled with 0xEE before the call.
    std::vector<uint8_t> Listed(rt::Service& service, uint32_t command, uint64_t size) {
        const uint64_t at = bench->Put(std::vector<uint8_t>(size, 0xEE));
        Call(service, command, {}, {{at, size}});
        return bench->Read(at, size);
    }

    std::unique_ptr<rt::bench::Bench> bench;
    std::shared_ptr<rt::Service> acc;
};

TEST_F(Account, OneUserAlwaysThere) {
    EXPECT_EQ(OutAt<uint32_t>(Call(*acc, 0), 0), 1u);
    struct Case {
        std::vector<uint8_t> payload;
        uint8_t exists;
    };
    std::vector<uint8_t> other = kUser;
    other[15] ^= 1;
    for (const Case& c : {Case{kUser, 1}, Case{other, 0}, Case{std::vector<uint8_t>(kUser.begin(), kUser.end() - 1), 0},
                          Case{{}, 0}}) {
        EXPECT_EQ(Call(*acc, 1, c.payload).out, std::vector<uint8_t>{c.exists});
    }
    for (const uint32_t command : {4u, 51u}) EXPECT_EQ(Call(*acc, command).out, kUser);
    for (const uint32_t command : {50u, 150u}) EXPECT_EQ(Call(*acc, command).out, std::vector<uint8_t>{0});
}

TEST_F(Account, UserListsFillTheWholeBuffer) {
    std::vector<uint8_t> eight(128, 0);
    std::copy(kUser.begin(), kUser.end(), eight.begin());
    EXPECT_EQ(Listed(*acc, 2, 128), eight);
    EXPECT_EQ(Listed(*acc, 3, 128), eight);
    EXPECT_EQ(Listed(*acc, 2, 12), std::vector<uint8_t>(12, 0));
    EXPECT_TRUE(Call(*acc, 2).out.empty()); // no buffer: nothing written
}

TEST_F(Account, ProfileOfPlayer) {
    auto profile = Open(*acc, 5);
    EXPECT_EQ(profile->name, "acc:IProfile");
    std::vector<uint8_t> base(56, 0);
    std::copy(kUser.begin(), kUser.end(), base.begin());
    std::memcpy(base.data() + 24, "Player", 6);
    EXPECT_EQ(Call(*profile, 1).out, base);
    const uint64_t user_data = bench->Put(std::vector<uint8_t>(128, 0xEE));
    EXPECT_EQ(Call(*profile, 0, {}, {{user_data, 128}}).out, base);
    EXPECT_EQ(bench->Read(user_data, 128), std::vector<uint8_t>(128, 0));
    EXPECT_EQ(OutAt<uint32_t>(Call(*profile, 10), 0), 0u);
    EXPECT_EXIT(Call(*profile, 11), ::testing::ExitedWithCode(70), "unimplemented command 11 on acc:IProfile");
}

TEST_F(Account, OnlineAnswersAtOnce) {
    auto manager = Open(*acc, 101);
    EXPECT_EQ(manager->name, "acc:IManagerForApplication");
    EXPECT_EQ(OutAt<uint64_t>(Call(*manager, 1), 0), 0x4F56495455530000u);
    for (const auto& [size, written] : {std::pair<uint64_t, uint32_t>{3072, 256}, {100, 100}}) {
        const uint64_t at = bench->Put(std::vector<uint8_t>(size, 0xEE));
        const IpcContext token = Call(*manager, 4, {}, {{at, size}});
        EXPECT_EQ(OutAt<uint32_t>(token, 0), written);
        std::vector<uint8_t> expected(size, 0xEE);
        std::fill(expected.begin(), expected.begin() + written, 0);
        EXPECT_EQ(bench->Read(at, size), expected);
    }
    EXPECT_EQ(OutAt<uint32_t>(Call(*manager, 3), 0), 0u);

    auto async = Open(*manager, 2);
    const IpcContext first = Call(*async, 0);
    const IpcContext second = Call(*async, 0);
    ASSERT_EQ(first.out_copy_handles.size(), 1u);
    ASSERT_EQ(second.out_copy_handles.size(), 1u);
    EXPECT_NE(first.out_copy_handles[0], second.out_copy_handles[0]);
    const auto event = std::dynamic_pointer_cast<rt::KEvent>(rt::g_handles.Get(first.out_copy_handles[0]));
    ASSERT_NE(event, nullptr);
    EXPECT_EQ(event, rt::g_handles.Get(second.out_copy_handles[0]));
    EXPECT_TRUE(event->signalled.load());
    EXPECT_EQ(event->name, "account async");
    EXPECT_EQ(Call(*async, 2).out, std::vector<uint8_t>{1});
    EXPECT_TRUE(Call(*async, 3).out.empty());

    const uint64_t cache = bench->Put(std::vector<uint8_t>(64, 0xEE));
    const IpcContext resource = Call(*manager, 130, {}, {{cache, 64}});
    EXPECT_EQ(bench->Read(cache, 64), std::vector<uint8_t>(64, 0));
    EXPECT_EQ(OutAt<uint64_t>(resource, 0), 0x4F56495455530000u);
}

} // namespace
