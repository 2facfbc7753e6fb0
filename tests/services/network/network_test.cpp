// The network services of an offline console: socket calls fail with
// ENETDOWN as ordinary answers, the connection request is never accepted
// and its events never fire, SSL contexts take no command.
#include <gtest/gtest.h>
#include <set>

#include "../common/service_calls.h"
#include "kernel/kernel.h"
#include "service_bench.h"

namespace {

using namespace services_test;

// Returned as the result of the request itself, with Call used to let it through. The socket calls
// differ: their failure travels inside the reply data.
constexpr uint32_t kOffline = 0x1A906E;

// Places the words end to end, so Words({0, 0}) is eight bytes, to match replies that hold several
// 32-bit fields.
std::vector<uint8_t> Words(std::initializer_list<uint32_t> words) {
    std::vector<uint8_t> bytes;
    for (const uint32_t word : words) {
        const std::vector<uint8_t> one = Bytes(word);
        bytes.insert(bytes.end(), one.begin(), one.end());
    }
    return bytes;
}

class Network : public BenchTest {};

TEST_F(Network, SocketsCannotBeMadeOrConnected) {
    struct Case {
        uint32_t command;
        std::vector<uint8_t> payload;
        std::vector<uint8_t> out;
    };
    // The return value -1, then the error number. 50 is ENETDOWN in BSD numbering; Linux has 100
    // for it, so the host's own constant would not match here.
    const std::vector<uint8_t> failed = Words({0xFFFFFFFF, 50});
    // Close reports return value 0 and error 0 both for a descriptor that no call handed out and
    // for a request without a payload. StartMonitoring replies with no data.
    const Case cases[] = {
        {0, Words({0, 0, 0, 0}), Words({0})},   // RegisterClient
        {1, Bytes(uint64_t{1}), {}},            // StartMonitoring
        {2, Words({2, 1, 6}), failed},          // Socket(AF_INET, SOCK_STREAM, TCP)
        {3, Words({2, 2, 17}), failed},         // SocketExempt
        {14, Words({3, 16}), failed},           // Connect
        {26, Words({3}), Words({0, 0})},        // Close of a descriptor never made
        {26, {}, Words({0, 0})},
    };
    for (const char* port : {"bsd:u", "bsd:s"}) {
        auto bsd = rt::MakeService(port);
        ASSERT_TRUE(bsd) << port;
        EXPECT_EQ(bsd->name, port);
        for (const Case& c : cases) {
            EXPECT_EQ(CallOk(*bsd, c.command, c.payload).out, c.out) << port << " " << c.command;
        }
    }
}

TEST_F(Network, RequestIsNeverAccepted) {
    auto nifm = rt::MakeService("nifm:u");
    for (const uint32_t create : {4u, 5u}) EXPECT_EQ(Open(*nifm, create)->name, "nifm:IGeneralService");
    auto general = Open(*nifm, 5, Bytes(uint64_t{0}));
    // Twice the size of the id and filled with 0xEE, so the read below shows that four bytes are
    // written and the other four stay as they were.
    const uint64_t id = bench->Put(std::vector<uint8_t>(8, 0xEE));
    CallOk(*general, 1, {}, {{id, 8}});
    EXPECT_EQ(bench->Read(id, 8), (std::vector<uint8_t>{1, 0, 0, 0, 0xEE, 0xEE, 0xEE, 0xEE}));
    for (const uint32_t command : {12u, 18u}) EXPECT_EQ(Call(*general, command).result, kOffline) << command;
    EXPECT_EQ(CallOk(*general, 21).out, std::vector<uint8_t>{0});

    auto request = Open(*general, 4, Words({2}));
    EXPECT_EQ(request->name, "nifm:IRequest");
    // The same answers before and after the setters, Submit and Cancel.
    for (const uint32_t step : {6u, 11u, 21u, 22u, 23u, 4u, 3u}) {
        // Each pass checks the state and the result first and runs its step last, so a pass also
        // tests what the step before it did: the pass for 4 would see a change made by 23.
        EXPECT_EQ(OutAt<uint32_t>(CallOk(*request, 0), 0), 1u);
        const rt::IpcContext result = Call(*request, 1);
        EXPECT_EQ(result.result, kOffline);
        EXPECT_TRUE(result.out.empty());
        EXPECT_TRUE(CallOk(*request, step, Words({1})).out.empty()) << step;
    }
}

TEST_F(Network, RequestEventsAreDistinctAndNeverSignalled) {
    auto request = Open(*Open(*rt::MakeService("nifm:u"), 5), 4);
    std::vector<uint32_t> handles;
    // Asked twice to show that a second call hands out new events instead of the first pair again.
    for (int call = 0; call < 2; ++call) {
        const rt::IpcContext events = CallOk(*request, 2);
        ASSERT_EQ(events.out_copy_handles.size(), 2u);
        EXPECT_TRUE(events.out.empty());
        handles.insert(handles.end(), events.out_copy_handles.begin(), events.out_copy_handles.end());
    }
    std::set<rt::KObject*> objects;
    for (size_t i = 0; i < handles.size(); ++i) {
        // The cast gives null when the handle is unknown or names another kind of object, and the
        // ASSERT then stops before the event is used.
        const auto event = std::dynamic_pointer_cast<rt::KEvent>(rt::g_handles.Get(handles[i]));
        ASSERT_TRUE(event) << i;
        EXPECT_FALSE(event->signalled.load());
        // Handles were appended pair by pair, so even indexes are the first event of a call and
        // odd ones the second.
        EXPECT_EQ(event->name, i % 2 == 0 ? "nifm request event" : "nifm request event 2");
        objects.insert(event.get());
    }
    EXPECT_EQ(std::set<uint32_t>(handles.begin(), handles.end()).size(), 4u);
    // Four different handles could still refer to one event, so the objects are counted as well.
    EXPECT_EQ(objects.size(), 4u);
}

TEST_F(Network, CommandsOutsideTheTablesStop) {
    auto ssl = rt::MakeService("ssl");
    EXPECT_TRUE(CallOk(*ssl, 5, Words({0x100})).out.empty());
    auto context = Open(*ssl, 0, Words({0}));
    EXPECT_EQ(context->name, "ssl:ISslContext");
    EXPECT_EXIT(Call(*context, 0), ::testing::ExitedWithCode(70), "unimplemented command 0 on ssl:ISslContext");
    EXPECT_EXIT(Call(*rt::MakeService("bsd:s"), 4), ::testing::ExitedWithCode(70), "unimplemented command 4 on bsd:s");
    auto general = Open(*rt::MakeService("nifm:u"), 5);
    // Command 1 writes a four-byte id. A two-byte buffer stops the run instead of receiving a
    // shortened id.
    const uint64_t small = bench->Reserve(2);
    EXPECT_EXIT(Call(*general, 1, {}, {{small, 2}}), ::testing::ExitedWithCode(70),
                "IPC out buffer 0 holds 0x2 bytes, 0x4 needed");
}

} // namespace
