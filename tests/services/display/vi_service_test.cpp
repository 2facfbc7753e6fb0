// The display service "vi:u" as the game reaches it: its sessions, the
// native-window parcel, the proxy names, the resolutions docked and
// handheld, the relay's transactions and their trace, and the
// vertical-sync event with its one thread and drift-free rate.
#include <gtest/gtest.h>

#include <cmath>
#include <thread>

#include "../common/child_stderr.h"
#include "../common/service_calls.h"
#include "display_kit.h"
#include "kernel/kernel.h"
#include "memory/memory.h"
#include "rt.h"
#include "services/vi/vsync.h"

namespace {

using namespace display_test;
using services_test::Bytes;
using services_test::Call;
using services_test::CallOk;
using services_test::Open;
using services_test::OutAt;

// Opens the display session with command 0 of "vi:u", going through the service root again on each
// call.
std::shared_ptr<rt::Service> DisplayService() { return Open(*rt::MakeService("vi:u"), 0); }

// 11 bytes of raw parameters: a word, then the proxy name's bytes.
std::vector<uint8_t> ProxyPayload(std::string name) {
    // Four zero bytes stand for the leading word, and the name follows with no terminator added.
    // The length therefore depends on the name: "dispdrv" gives 11 bytes, and a string built with
    // an explicit length of 8 keeps its NUL and gives 12.
    std::vector<uint8_t> payload(4, 0);
    payload.insert(payload.end(), name.begin(), name.end());
    return payload;
}

class ViServiceTest : public services_test::BenchTest {
protected:
    // One relay transaction: parameters {binder, code, flags}, the request
    // parcel in input buffer 0 and a 256-byte output buffer 0.
    rt::IpcContext Relay(uint32_t command, int32_t binder, uint32_t code, const std::vector<uint8_t>& parcel) {
        // The relay is opened anew for each transaction, through command 100 of a display session.
        auto relay = Open(*DisplayService(), 100);
        // The payload is three words, 12 bytes: for binder 1 and kQuery it holds 1, 9, 0.
        std::vector<uint8_t> payload = Bytes(binder);
        for (const uint32_t word : {code, 0u}) {
            const auto bytes = Bytes(word);
            payload.insert(payload.end(), bytes.begin(), bytes.end());
        }
        rt::IpcContext context = rt::bench::MakeContext(command, payload);
        // The parcel has to lie in the bench's guest memory, because the context passes buffers as
        // address and size pairs.
        context.a = {{bench->Put(parcel), parcel.size()}};
        context.b = {{bench->Reserve(256), 256}};
        relay->Handle(context);
        return context;
    }
    std::vector<uint8_t> ReplyOf(const rt::IpcContext& context, uint64_t size) {
        // Reads back through the address kept in the context; the size must stay within the 256
        // bytes reserved by Relay.
        return bench->Read(context.b[0].address, size);
    }
};

// The binder trace follows the IPC trace's rule: the first 100 lines.
TEST_F(ViServiceTest, BinderTransactionTraceStopsAfterOneHundredLines) {
    // The limit shows only with the service trace on and the unlimited trace off; other settings
    // would give a different count.
    if (!rt::g_trace_svc || rt::g_trace_all) GTEST_SKIP() << "RT_TRACE_SVC asks for another trace";
    const std::string log = services_test::StderrOf([&] {
        for (int i = 0; i < 150; ++i) Relay(0, 1, kQuery, Request({}));
    });
    // The 28 bytes are the seven words Request({}) writes, and 9 is the code of kQuery.
    const std::string line = "vi   binder transaction 9: request 28 bytes, reply 24 bytes (out buffer 256)\n";
    size_t count = 0;
    for (size_t at = log.find(line); at != std::string::npos; at = log.find(line, at + 1)) ++count;
    EXPECT_EQ(count, 100u) << log.substr(0, 400);
}

TEST_F(ViServiceTest, RelayCarriesTransactionsToTheQueue) {
    const rt::IpcContext plain = Relay(0, 1, kConnect, Request({}));
    const rt::IpcContext automatic = Relay(3, 1, kConnect, Request({}));
    // Little-endian words: 0x14 = 20 payload bytes starting at 0x10, with the empty object part at
    // 0x24 = 36, the parcel's end. The payload opens with 0x500 by 0x2d0, that is 1280 by 720.
    const std::vector<uint8_t> expected =
        Hex("14000000 10000000 00000000 24000000 | 00050000 d0020000 00000000 00000000 00000000");
    EXPECT_EQ(ReplyOf(plain, expected.size()), expected);
    // Commands 0 and 3 must agree over the whole output buffer, including what follows the 36-byte
    // parcel.
    EXPECT_EQ(ReplyOf(automatic, 256), ReplyOf(plain, 256));
    EXPECT_EQ(plain.out, automatic.out);

    auto relay = Open(*DisplayService(), 100);
    EXPECT_EQ(relay->name, "vi:IHOSBinderDriverRelay");
    const rt::IpcContext native = CallOk(*relay, 2);
    ASSERT_EQ(native.out_copy_handles.size(), 1u);
    // Compares pointers: the handle must lead to the queue's own event object, not to another
    // event of the same name.
    EXPECT_EQ(rt::g_handles.Get(native.out_copy_handles[0]), rt::vi::Queue().buffer_available);
    EXPECT_EQ(rt::vi::Queue().buffer_available->name, "buffer available");
}

TEST_F(ViServiceTest, OpenLayerWritesTheNativeWindowParcel) {
    auto display = DisplayService();
    EXPECT_EQ(display->name, "vi:IApplicationDisplayService");
    EXPECT_EQ(OutAt<uint64_t>(CallOk(*display, 1010, ProxyPayload("anything")), 0), 1u);
    // The header gives 0x28 = 40 payload bytes at 16 and 4 object bytes at 0x38 = 56, so the
    // parcel ends at 60.
    const std::vector<uint8_t> expected = Hex(
        "28000000 10000000 04000000 38000000 | 02000000 01000000 01000000 00000000 00000000 00000000 | "
        "64697370 64727600 | 00000000 00000000 | 00000000");
    for (const uint64_t layer : {1u, 77u}) {
        const uint64_t out = bench->Reserve(64);
        const rt::IpcContext context = CallOk(*display, 2020, Bytes(layer), {{out, 64}});
        // The buffer is four bytes longer than the parcel, and those last four must read as zero.
        // The parcel is the same for both layer ids.
        EXPECT_EQ(bench->Read(out, 64), [&] {
            auto bytes = expected;
            bytes.resize(64, 0);
            return bytes;
        }());
        EXPECT_EQ(OutAt<uint64_t>(context, 0), 60u);
    }
    for (const uint32_t stub : {1020u, 2021u, 2101u}) EXPECT_TRUE(CallOk(*display, stub).out.empty()) << stub;
}

TEST_F(ViServiceTest, OpenLayerWithASmallBufferStops) {
    auto display = DisplayService();
    // One byte short of the 60-byte parcel: 0x3b offered against 0x3c in the message.
    const uint64_t out = bench->Reserve(59);
    EXPECT_EXIT(Call(*display, 2020, {}, {{out, 59}}), ::testing::ExitedWithCode(70),
                "IPC out buffer 0 holds 0x3b bytes, 0x3c needed");
}

TEST_F(ViServiceTest, ProxyNames) {
    auto vi = rt::MakeService("vi:u");
    EXPECT_EQ(vi->name, "vi:u");
    // Accepted are a payload without even the leading word, the word alone, and the full name with
    // or without its NUL.
    const std::vector<std::vector<uint8_t>> accepted = {
        {}, {1, 2, 3, 4}, ProxyPayload(std::string("dispdrv\0", 8)), ProxyPayload("dispdrv"), ProxyPayload("")};
    for (const auto& payload : accepted) {
        EXPECT_EQ(Open(*vi, 1, payload)->name, "vi:IApplicationDisplayService") << payload.size();
    }
    // One extra character is enough for refusal, so a matching prefix does not count as the name.
    EXPECT_EXIT(Call(*vi, 1, ProxyPayload("dispdrvX")), ::testing::ExitedWithCode(70),
                "vi:u: display proxy \"dispdrvX\" not supported \\(payload 0 0 0 0 100 105 115 112 100 114 118 88 "
                "\\)");
    // The quoted name ends at the first NUL, while the payload dump goes on through all nine bytes
    // and prints 0xff as 255, not as a negative number.
    EXPECT_EXIT(Call(*vi, 1, ProxyPayload(std::string("mgr\0\xff", 5))), ::testing::ExitedWithCode(70),
                "display proxy \"mgr\" not supported \\(payload 0 0 0 0 109 103 114 0 255 \\)");
}

TEST_F(ViServiceTest, UnknownBinderStops) {
    EXPECT_EXIT(Relay(0, 2, kConnect, Request({})), ::testing::ExitedWithCode(70),
                "binder transaction 10 to unknown binder 2\n");
    EXPECT_EXIT(Relay(3, -1, kQuery, Request({})), ::testing::ExitedWithCode(70),
                "binder transaction 9 to unknown binder -1\n");
}

// Docked mode is decided once per process: each mode runs in a child.
void CheckResolutions(bool docked) {
    // Has to come before the first service call, since the mode is settled once and kept for the
    // process.
    setenv("RT_DOCKED", docked ? "1" : "0", 1);
    auto display = DisplayService();
    const rt::IpcContext first = Call(*display, 1102);
    const rt::IpcContext second = Call(*display, 1102);
    const uint64_t width = docked ? 1920 : 1280, height = docked ? 1080 : 720;
    auto& queue = NewQueue();
    const auto connect = Words(rt::vi::Transact(queue, kConnect, Request({})));
    // Slot 0 of this fresh queue has no buffer, so the reply can be checked without anything being
    // composed. Words 0 to 3 are the parcel header; width and height are words 4 and 5.
    const auto queued = Words(rt::vi::Transact(queue, kQueue, QueueBuffer(0)));
    const bool ok = first.out.size() == 16 && OutAt<uint64_t>(first, 0) == width &&
                    OutAt<uint64_t>(first, 8) == height && second.out == first.out && connect[4] == 1280 &&
                    connect[5] == 720 && queued[4] == 1280 && queued[5] == 720;
    // The parent sees only the child's stderr and exit code, so all checks are folded into one
    // flag and reported through both.
    std::fprintf(stderr, ok ? "resolutions hold\n" : "resolutions fail\n");
    std::_Exit(ok ? 0 : 1);
}

TEST(ViServiceDeathTest, ResolutionFollowsTheDockedModeButTheQueueDoesNot) {
    for (const bool docked : {false, true}) {
        EXPECT_EXIT(CheckResolutions(docked), ::testing::ExitedWithCode(0), "resolutions hold") << docked;
    }
}

// Two requests: two handles to one event, signalled from the start, and
// one thread signalling it.
void ExpectSharedVsyncEvent(rt::Service& display) {
    const rt::IpcContext first = CallOk(display, 5202);
    const rt::IpcContext second = CallOk(display, 5202);
    EXPECT_EQ(first.out_copy_handles.size(), 1u);
    EXPECT_EQ(second.out_copy_handles.size(), 1u);
    const auto a = first.out_copy_handles.at(0), b = second.out_copy_handles.at(0);
    EXPECT_NE(a, b);
    const auto event = std::dynamic_pointer_cast<rt::KEvent>(rt::g_handles.Get(a));
    EXPECT_NE(event, nullptr);
    EXPECT_EQ(event, rt::g_handles.Get(b));
    EXPECT_EQ(event->name, "vsync");
    // Counted after both requests, so a second thread started by the second one would show.
    EXPECT_EQ(ThreadsNamed("vi vsync"), 1);
}

// Signals, counting the one at creation, against the count that absolute
// deadlines give for the time since the origin: never ahead of it, and the
// signals due at a moment all come (a loaded machine runs the signalling
// thread late, which then catches up).
void ExpectRate(std::chrono::milliseconds span, uint64_t nominal) {
    using Clock = std::chrono::steady_clock;
    // Called for its effect alone: the event must exist before its origin and signal count are
    // used.
    rt::vi::VsyncEvent();
    const double period = std::chrono::duration<double>(rt::vi::kVsyncPeriod).count();
    auto since_origin = [] { return std::chrono::duration<double>(Clock::now() - rt::vi::VsyncOrigin()).count(); };
    // The 1 is the signal at creation. With a period of 1/60 s, 0.06 s after the origin is 3.6
    // periods, so 1 + 3 = 4 signals are due.
    auto due = [&](double seconds) { return 1 + static_cast<uint64_t>(std::floor(seconds / period)); };
    // Measured from the origin, not from now; if the event is already older than the span, this
    // returns at once.
    std::this_thread::sleep_until(rt::vi::VsyncOrigin() + span);
    const double woke = since_origin();
    // VsyncSignals leaves out the signal at creation, hence the + 1. The count is read before the
    // clock in the next check, so a delay between them can only raise the bound.
    const uint64_t seen = rt::vi::VsyncSignals() + 1;
    EXPECT_LE(seen, due(since_origin()) + 1) << "after " << woke << " s";
    const auto deadline = Clock::now() + std::chrono::seconds(10);
    // The target is fixed at the moment of waking, so a late thread can reach it; the deadline
    // keeps a stalled one from hanging the test.
    while (rt::vi::VsyncSignals() + 1 < due(woke) && Clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    const uint64_t fires = rt::vi::VsyncSignals() + 1;
    // Read after the count, again so that the upper bound cannot fall behind it.
    const double caught = since_origin();
    ::testing::Test::RecordProperty("fires", std::to_string(fires));
    ::testing::Test::RecordProperty("elapsed_s", std::to_string(caught));
    EXPECT_GE(fires, due(woke)) << "after " << woke << " s";
    EXPECT_LE(fires, due(caught) + 1) << "after " << caught << " s";
    // The sleep above ends late on a loaded machine; on time, the count is the nominal one.
    if (caught < span.count() / 1000.0 + 0.016) {
        // For 5000 ms and a nominal 300, counts from 298 to 302 pass.
        EXPECT_NEAR(static_cast<double>(fires), static_cast<double>(nominal), 2);
    }
}

TEST_F(ViServiceTest, VsyncEventIsSharedAndFiresEveryPeriod) {
    auto display = DisplayService();
    ExpectSharedVsyncEvent(*display);
    EXPECT_TRUE(rt::vi::VsyncEvent()->signalled.load());
    ExpectRate(std::chrono::milliseconds(5000), 300);
}

// A minute long: run with --gtest_also_run_disabled_tests (docs/services.md).
TEST(ViServiceLongTest, DISABLED_VsyncKeepsItsRateForAMinute) { ExpectRate(std::chrono::milliseconds(60000), 3600); }

} // namespace
