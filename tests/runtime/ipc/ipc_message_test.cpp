// The IPC message layer byte for byte: golden 256-byte requests and
// replies, session control requests, domains, descriptors and the
// malformed messages that stop the run.
#include <gtest/gtest.h>

#include <initializer_list>

#include "../sanitizer.h"
#include "kernel/kernel.h"
#include "memory/memory.h"
#include "service_bench.h"
#include "kernel/svc.h"
#include "test_service.h"

namespace rt {
namespace {

using bench::Message;
constexpr uint32_t SFCI = kCmifRequestMagic;
constexpr uint32_t SFCO = kCmifReplyMagic;

// 256 bytes: the words given, then zeros.
Message Words(std::initializer_list<uint32_t> words) {
    Message message{};
    size_t at = 0;
    for (const uint32_t word : words) {
        std::memcpy(message.data() + at, &word, 4);
        at += 4;
    }
    return message;
}

// A request to domain object 1 (command 7) with one input object id after a
// payload of `payload_size` bytes (CMIF header included), the 16-bit size
// the game sets in the domain header.
Message DomainRequestWithPayload(uint32_t payload_size) {
    return Words({4, 62, 0, 0, 1 | 1 << 8 | payload_size << 16, 1, 0, 0, SFCI, 0, 7, 0});
}

class Ipc : public ::testing::Test {
protected:
    void SetUp() override {
        SKIP_WITHOUT_WINDOW();
        bench_ = std::make_unique<bench::Bench>();
        service_ = std::make_shared<test::TestService>();
        session_ = bench_->Connect(service_);
    }

    Message Send(const Message& request) {
        uint32_t status = 1;
        const Message reply = bench_->Send(session_, request, &status);
        EXPECT_EQ(status, 0u);
        return reply;
    }

    std::unique_ptr<bench::Bench> bench_;
    std::shared_ptr<test::TestService> service_;
    uint32_t session_ = 0;
};

TEST_F(Ipc, GoldenRequestsAndReplies) {
    struct Case {
        const char* what;
        Message request;
        Message reply;
    } cases[] = {
        {"type 4, no special header: CMIF header at byte 16, payload at 32",
         Words({4, 10, 0, 0, SFCI, 0, 0, 0, 5, 0, 0x100, 0}), Words({0, 10, 0, 0, SFCO, 0, 0, 0, 6, 0, 0x105, 0})},
        {"stub of 8 bytes", Words({4, 6, 0, 0, SFCI, 0, 1, 0}), Words({0, 8, 0, 0, SFCO, 0, 0, 0, 0, 0})},
        {"failure: raw data ends after the CMIF header", Words({4, 6, 0, 0, SFCI, 0, 2, 0}),
         Words({0, 6, 0, 0, SFCO, 0, 0x2a8c02, 0})},
        {"direct type 17: command 1, result at byte 8", Words({17, 0}), Words({0, 3, 0, 0, 0})},
        {"direct type 16: the whole raw data is the payload", Words({16, 4, 5, 0, 0x100, 0}),
         Words({0, 5, 0, 6, 0, 0x105, 0})},
        {"direct type 18: a failing command answers its result alone, not its payload", Words({18, 0}),
         Words({0, 1, 0x2a8c02})},
        {"QueryPointerBufferSize", Words({5, 6, 0, 0, SFCI, 0, 3, 0}),
         Words({0, 7, 0, 0, SFCO, 0, 0, 0, kPointerBufferSize})},
        {"two new sessions, then the explicit move handle", Words({4, 6, 0, 0, SFCI, 0, 4, 0}),
         Words({0, 0x80000006, 0x60, 0x50001, 0x60001, 0x40001, 0, 0, SFCO, 0, 0, 0})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        bench_.reset();
        bench_ = std::make_unique<bench::Bench>(); // handles count from 0x30001 again
        session_ = bench_->Connect(service_);
        EXPECT_EQ(Send(c.request), c.reply);
    }
    EXPECT_EQ(g_handles.Describe(0x50001), "session:test:s.child");
    EXPECT_EQ(g_handles.Describe(0x40001), "event:moved");
}

TEST_F(Ipc, TheBenchBuildsTheSameBytes) {
    EXPECT_EQ(bench::Request(4, 0).Arg<uint32_t>(5).Arg<uint64_t>(0x100).Build(),
              Words({4, 10, 0, 0, SFCI, 0, 0, 0, 5, 0, 0x100, 0}));
    EXPECT_EQ(bench::Request(16).Arg<uint32_t>(5).Arg<uint64_t>(0x100).Build(), Words({16, 4, 5, 0, 0x100, 0}));
    const bench::Reply reply = bench::Reply::Parse(Words({0, 0x80000006, 0x60, 0x50001, 0x60001, 0x40001, 0, 0, SFCO, 0, 0, 0}));
    EXPECT_EQ(reply.move_handles, (std::vector<uint32_t>{0x50001, 0x60001, 0x40001}));
    EXPECT_EQ(reply.magic, SFCO);
    EXPECT_TRUE(reply.payload.empty());
}

TEST_F(Ipc, SpecialHeaderProcessIdAndHandlesMoveTheDescriptors) {
    constexpr uint64_t kHigh = 0x7a50000000; // address bits 32-38 set
    g_mem.Map(kHigh, 0x10000, kRead | kWrite, kind::kNormal, "high");
    // w2: process id, one copy handle; the X descriptor at words 6 and 7;
    // raw data from word 8, so the CMIF header sits at byte 32.
    const Message request = Words({4 | 1 << 16, 0x80000004, 1 | 1 << 1, 0x51, 0, 0x1234, 0x0010a1c0, 0x50000100,
                                   SFCI, 0, 7, 0});
    EXPECT_EQ(Send(request), Words({0, 6, 0, 0, SFCO, 0, 0, 0}));
    const IpcContext& got = service_->last;
    EXPECT_EQ(got.command, 7u);
    EXPECT_TRUE(got.has_pid);
    EXPECT_EQ(got.pid, 0x51u);
    EXPECT_EQ(got.copy_handles, std::vector<uint32_t>{0x1234});
    EXPECT_EQ(got.x, (std::vector<IpcBuffer>{{kHigh + 0x100, 0x10}}));
    EXPECT_TRUE(got.in.empty());
    g_mem.UnmapRange(kHigh, 0x10000);
}

TEST_F(Ipc, DescriptorsOfEveryKindDecode) {
    constexpr uint64_t kHigh = 0x7a50000000;
    g_mem.Map(kHigh, 0x10000, kRead | kWrite, kind::kNormal, "high");
    // One X, A, B and W descriptor, then raw data, then one C descriptor
    // (mode 2), all at addresses with bits 32-38 set.
    const Message request = Words({4 | 1 << 16 | 1 << 20 | 1 << 24 | 1 << 28, 7 | 2 << 10,
                                   0x0010a1c0, 0x50000100,             // X: 0x10 bytes
                                   8, 0x50000200, 0xa000001c,          // A: 8 bytes
                                   0x10, 0x50000300, 0xa000001c,       // B
                                   4, 0x50000400, 0xa000001c,          // W
                                   0, 0, 0, SFCI, 0, 7, 0,             // raw from word 13: padding to byte 64
                                   0x50000500, 0x0020007a});           // C: 0x20 bytes
    EXPECT_EQ(bench::Request(4, 7).X(kHigh + 0x100, 0x10).A(kHigh + 0x200, 8).B(kHigh + 0x300, 0x10)
                  .W(kHigh + 0x400, 4).C(kHigh + 0x500, 0x20).Build(), request);
    Send(request);
    const IpcContext& got = service_->last;
    EXPECT_EQ(got.x, (std::vector<IpcBuffer>{{kHigh + 0x100, 0x10}}));
    EXPECT_EQ(got.a, (std::vector<IpcBuffer>{{kHigh + 0x200, 8}}));
    EXPECT_EQ(got.b, (std::vector<IpcBuffer>{{kHigh + 0x300, 0x10}}));
    EXPECT_EQ(got.w, (std::vector<IpcBuffer>{{kHigh + 0x400, 4}}));
    EXPECT_EQ(got.c, (std::vector<IpcBuffer>{{kHigh + 0x500, 0x20}}));
    // In: the A buffer wins when it has a size; Out: the B buffer.
    EXPECT_EQ(got.In(0), (IpcBuffer{kHigh + 0x200, 8}));
    EXPECT_EQ(got.Out(0), (IpcBuffer{kHigh + 0x300, 0x10}));
    EXPECT_EQ(got.In(1), IpcBuffer{});
    g_mem.UnmapRange(kHigh, 0x10000);
}

// Receive descriptors follow the raw data, two words each; one that would
// pass the message's last word is not read.
TEST_F(Ipc, ReceiveDescriptorsFollowTheRawData) {
    constexpr uint64_t kHigh = 0x7a50000000;
    g_mem.Map(kHigh, 0x10000, kRead | kWrite, kind::kNormal, "high");
    struct Case {
        const char* what;
        uint32_t raw_words;
        std::vector<IpcBuffer> c;
    } cases[] = {
        {"in the message's last two words", 60, {{kHigh + 0x500, 0x20}}},
        {"in words 61 and 62", 59, {{kHigh + 0x500, 0x20}}},
        {"its second word past the message", 61, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Message request = Words({4, c.raw_words | 2 << 10, 0, 0, SFCI, 0, 7, 0});
        const uint32_t descriptor[2] = {0x50000500, 0x0020007a};
        const uint32_t at = 2 + c.raw_words;
        std::memcpy(request.data() + 4 * at, descriptor, std::min<uint32_t>(8, 256 - 4 * at));
        Send(request);
        EXPECT_EQ(service_->last.command, 7u);
        EXPECT_EQ(service_->last.c, c.c);
    }
    g_mem.UnmapRange(kHigh, 0x10000);
}

TEST_F(Ipc, BuffersChooseSendThenPointer) {
    IpcContext c;
    c.a = {{0x100, 0}, {0x200, 4}};
    c.x = {{0x300, 8}};
    c.b = {{0x400, 0}};
    c.c = {{0x500, 16}, {0x600, 32}};
    EXPECT_EQ(c.In(0), (IpcBuffer{0x300, 8})); // empty send buffer: the pointer buffer
    EXPECT_EQ(c.In(1), (IpcBuffer{0x200, 4}));
    EXPECT_EQ(c.Out(0), (IpcBuffer{0x500, 16}));
    EXPECT_EQ(c.Out(1), (IpcBuffer{0x600, 32}));
    EXPECT_EQ(c.Out(2), IpcBuffer{});
    c.x.clear();
    EXPECT_EQ(c.In(0), (IpcBuffer{0x100, 0}));
}

TEST_F(Ipc, BufferCopyThroughGuestMemory) {
    const uint64_t source = bench_->Put(std::string("abcdef\0gh", 9));
    const uint64_t target = bench_->Reserve(16);
    Send(bench::Request(4, 3).A(source, 9).B(target, 16).Build());
    const std::vector<uint8_t> copied = bench_->Read(target, 10);
    EXPECT_EQ(std::string(copied.begin(), copied.end()), std::string("hg\0fedcba\0", 10));
    IpcContext c;
    c.x = {{source, 9}};
    EXPECT_EQ(c.ReadInString(0), "abcdef");
}

TEST_F(Ipc, PopAndPushKeepAlignmentAndStopAtTheEnd) {
    IpcContext c = bench::MakeContext(0, {1, 0, 0, 0, 2, 0, 0, 0, 3, 0, 0, 0, 0, 0, 0, 0, 9});
    EXPECT_EQ(c.Pop<uint8_t>(), 1);
    EXPECT_EQ(c.Pop<uint32_t>(), 2u); // aligned up to 4
    EXPECT_EQ(c.Pop<uint64_t>(), 3u); // aligned up to 8
    EXPECT_EQ(c.Pop<uint32_t>(), 0u); // one byte left: too few, zero
    EXPECT_EQ(c.in_pos, 20u);         // the cursor moves on all the same
    struct UserId {
        uint64_t low, high;
    };
    c.in.assign(24, 0);
    c.in[8] = 0x11;
    c.in_pos = 4;
    EXPECT_EQ(c.Pop<UserId>().low, 0x11u); // 8-byte aligned, like the protocol's 16-byte ids
    c.Push<uint8_t>(1);
    c.Push<uint16_t>(0x8000);
    c.Push<uint64_t>(2);
    EXPECT_EQ(c.out, (std::vector<uint8_t>{1, 0, 0, 0x80, 0, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0}));
}

TEST_F(Ipc, TypeTwoLeavesTheMessageUntouched) {
    const Message request = Words({2, 0, 0xdeadbeef, 0x12345678});
    EXPECT_EQ(Send(request), request);
    EXPECT_EQ(Send(Words({15})), Words({15}));
    EXPECT_NE(g_handles.Get(session_), nullptr); // the session stays open
}

TEST_F(Ipc, DomainsMultiplexObjectsOverOneSession) {
    const Message convert = Words({5, 6, 0, 0, SFCI, 0, 0, 0});
    const Message id_one = Words({0, 7, 0, 0, SFCO, 0, 0, 0, 1});
    EXPECT_EQ(Send(convert), id_one);
    EXPECT_EQ(g_handles.Describe(session_), "session:test:s(domain)");
    EXPECT_EQ(Send(convert), id_one); // a second conversion answers 1 again
    // Object 1, command 0 (Add), a 16-byte payload after the two headers.
    EXPECT_EQ(Send(Words({4, 14, 0, 0, 1 | 32 << 16, 1, 0, 0, SFCI, 0, 0, 0, 5, 0, 0x100, 0})),
              Words({0, 14, 0, 0, 0, 0, 0, 0, SFCO, 0, 0, 0, 6, 0, 0x105, 0}));
    // New objects of a domain reply are object ids, the moved event a handle.
    const Message opened = Send(bench::Request(4, 4).Domain(1).Build());
    EXPECT_EQ(opened, Words({0, 0x8000000a, 0x20, 0x40001, 2, 0, 0, 0, SFCO, 0, 0, 0, 2, 3}));
    EXPECT_EQ(bench::Reply::Parse(opened, true).object_ids, (std::vector<uint32_t>{2, 3}));
    // Object 2's own service handles what is sent to it.
    Send(bench::Request(4, 7).Domain(2).Build());
    const auto session = std::dynamic_pointer_cast<KSession>(g_handles.Get(session_));
    ASSERT_NE(session, nullptr);
    const auto child = std::dynamic_pointer_cast<test::TestService>(session->domain->objects.at(2));
    EXPECT_EQ(child->last.command, 7u);
    EXPECT_EQ(service_->last.command, 0u);
    // Control requests to a domain session carry no domain header.
    EXPECT_EQ(Send(Words({5, 6, 0, 0, SFCI, 0, 3, 0})), Words({0, 7, 0, 0, SFCO, 0, 0, 0, kPointerBufferSize}));
    // Closing object 2 answers with an empty domain reply; it is gone.
    EXPECT_EQ(Send(bench::Request(4, 0).Domain(2, 2).Build()), Words({0, 10, 0, 0, 0, 0, 0, 0, SFCO, 0, 0, 0}));
    EXPECT_FALSE(session->domain->objects.contains(2));
    EXPECT_TRUE(session->domain->objects.contains(3));
}

TEST_F(Ipc, DomainObjectsReceiveTheirInputObjectIds) {
    Send(Words({5, 6, 0, 0, SFCI, 0, 0, 0}));
    Send(bench::Request(4, 7).Domain(1, 1, {3, 1}).Arg<uint32_t>(0xabc).Build());
    EXPECT_EQ(service_->last.in_objects, (std::vector<uint32_t>{3, 1}));
    EXPECT_EQ(service_->last.in, (std::vector<uint8_t>{0xbc, 0x0a, 0, 0}));
    // The largest payload that leaves room for one id: it fills the last word.
    Message fits = DomainRequestWithPayload(220);
    fits[252] = 9;
    Send(fits);
    EXPECT_EQ(service_->last.in_objects, std::vector<uint32_t>{9});
    EXPECT_EQ(service_->last.in.size(), 220u - 16u);
}

TEST_F(Ipc, ASlowDomainCloseIsLogged) {
    // An object whose destructor takes 60 ms, returned as domain object 2.
    struct Slow : Service {
        Slow() : Service("slow:s") {}
        ~Slow() override { std::this_thread::sleep_for(std::chrono::milliseconds(60)); }
    };
    service_->Register(8, "OpenSlow", [](IpcContext& c) { c.out_objects.push_back(std::make_shared<Slow>()); });
    Send(Words({5, 6, 0, 0, SFCI, 0, 0, 0}));
    EXPECT_EQ(bench::Reply::Parse(Send(bench::Request(4, 8).Domain(1).Build()), true).object_ids,
              std::vector<uint32_t>{2});
    testing::internal::CaptureStderr();
    Send(bench::Request(4, 0).Domain(2, 2).Build());
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("[rt] ipc: slow close of slow:s: "), std::string::npos) << log;
}

TEST_F(Ipc, ClonesShareServiceAndDomain) {
    Send(Words({5, 6, 0, 0, SFCI, 0, 0, 0}));
    for (const uint32_t command : {2u, 4u}) {
        const bench::Reply reply = bench::Reply::Parse(Send(bench::Request(5, command).Build()));
        ASSERT_EQ(reply.move_handles.size(), 1u);
        const auto clone = std::dynamic_pointer_cast<KSession>(g_handles.Get(reply.move_handles[0]));
        const auto original = std::dynamic_pointer_cast<KSession>(g_handles.Get(session_));
        ASSERT_NE(clone, nullptr);
        EXPECT_EQ(clone->service, original->service);
        EXPECT_EQ(clone->domain, original->domain);
    }
}

TEST_F(Ipc, AHandleThatIsNoSessionAnswersInvalidHandle) {
    const uint32_t event = g_handles.Add(std::make_shared<KEvent>("user"));
    // A frame chain in the arena: fp -> {next fp, return address}.
    const uint64_t frames = bench_->Reserve(32);
    const uint64_t chain[4] = {frames + 16, 0x8001234, 0, 0x8005678};
    g_mem.Write(frames, chain, sizeof chain);
    bench_->Guest().x[29] = frames;
    bench_->Guest().x[30] = 0x8000100;
    testing::internal::CaptureStderr();
    uint32_t status = 0;
    bench_->Send(event, Words({4}), &status);
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(status, 0xE401u);
    EXPECT_NE(log.find("[rt] ipc  SendSyncRequest on event:user from 0x8000100"), std::string::npos) << log;
    EXPECT_NE(log.find("[rt] ipc    #0 0x8001234"), std::string::npos) << log;
    EXPECT_NE(log.find("[rt] ipc    #1 0x8005678"), std::string::npos) << log;
    EXPECT_EQ(log.find("#2"), std::string::npos) << log; // the next frame pointer is not above
}

using IpcDeathTest = Ipc;

// The message with the CMIF header (Record, command 7) in its last 16
// bytes, after 14 X and 10 A descriptors.
Message CmifHeaderInTheLastBytes() {
    Message message = Words({4 | 0xE << 16 | 0xA << 20, 0});
    std::memcpy(message.data() + 240, &SFCI, 4);
    message[248] = 7;
    return message;
}

// A null line: the request at the limit is handled (by Record, command 7).
TEST_F(IpcDeathTest, MalformedRequestsStopWithTheirLine) {
    struct Case {
        const char* what;
        std::function<Message()> request;
        const char* line;
    } cases[] = {
        {"wrong magic", [] { return bench::Request(4, 1).Magic(0x12345678).Build(); },
         "CMIF request to test:s has magic 0x12345678"},
        {"type 9", [] { return Words({9, 6, 0, 0, SFCI, 0, 1, 0}); }, "unsupported IPC message type 9 on test:s"},
        {"unknown command", [] { return bench::Request(4, 99).Arg<uint32_t>(1).X(0, 0).Build(); },
         "unimplemented command 99 on test:s \\(4 payload bytes, 1/0/0/0/0 x/a/b/w/c buffers\\)"},
        {"unknown control command", [] { return bench::Request(5, 1).Build(); },
         "unimplemented CMIF control command 1 on test:s"},
        {"reply too long", [] { return bench::Request(4, 5).Build(); },
         "IPC response does not fit the 0x100-byte message buffer"},
        {"descriptors past the message", [] { return Words({4 | 0xF << 20 | 0xF << 24, 0}); },
         "IPC request to test:s is malformed: its descriptors pass byte 256 of the message"},
        // Direct type 23 (command 7): one copy handle, 15 X and 10 A
        // descriptors end at the message's last word; a second handle
        // moves the last descriptor past it.
        {"handles and descriptors that fill the message",
         [] { return Words({23 | 0xF << 16 | 0xA << 20, 0x80000000, 1 << 1}); }, nullptr},
        {"one handle more", [] { return Words({23 | 0xF << 16 | 0xA << 20, 0x80000000, 2 << 1}); },
         "IPC request to test:s is malformed: its descriptors pass byte 256 of the message"},
        {"CMIF header past the message", [] { return Words({4 | 0xF << 16 | 0xA << 20, 0}); },
         "IPC request to test:s is malformed: its CMIF header words pass byte 256 of the message"},
        {"CMIF header in the last 16 bytes", CmifHeaderInTheLastBytes, nullptr},
        {"a send buffer of 36 bits", [] { return bench::Request(4, 3).A(bench::Bench::kArenaAddress, 0x800000010).Build(); },
         "IPC a buffer 0 of test:s.CopyBuffer\\(3\\) at 0x30000000 holds 0x800000010 bytes, more than 0x40000000"},
        {"an unmapped buffer", [] { return bench::Request(4, 3).B(0x5000000, 16).Build(); },
         "IPC b buffer 0 of test:s.CopyBuffer\\(3\\) at 0x5000000 \\(0x10 bytes\\) is not in mapped guest memory"},
        {"an out buffer too small", [] {
             return bench::Request(4, 3).A(bench::Bench::kArenaAddress, 8).B(bench::Bench::kArenaAddress, 4).Build();
         }, "IPC out buffer 0 holds 0x4 bytes, 0x8 needed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.line == nullptr) {
            service_->last = IpcContext{};
            Send(c.request());
            EXPECT_EQ(service_->last.command, 7u);
            continue;
        }
        EXPECT_EXIT(bench_->Send(session_, c.request()), ::testing::ExitedWithCode(70),
                    std::string("\\[rt\\] FATAL: ") + c.line);
    }
}

TEST_F(IpcDeathTest, MalformedDomainRequestsStopWithTheirLine) {
    Send(Words({5, 6, 0, 0, SFCI, 0, 0, 0}));
    EXPECT_EXIT(bench_->Send(session_, bench::Request(4, 1).Domain(5).Build()), ::testing::ExitedWithCode(70),
                "FATAL: domain request to unknown object 5 on test:s");
    // 60 input object ids run past byte 256.
    Message past = bench::Request(4, 1).Domain(1).Build();
    past[17] = 60; // the id count of the domain header at byte 16
    EXPECT_EXIT(bench_->Send(session_, past), ::testing::ExitedWithCode(70),
                "FATAL: IPC request to test:s is malformed: its domain object ids pass byte 256 of the message");
    // One id after a payload one byte longer than the largest that fits, or
    // after the largest 16-bit payload.
    for (const uint32_t payload_size : {221u, 0xFFFFu}) {
        SCOPED_TRACE(payload_size);
        EXPECT_EXIT(bench_->Send(session_, DomainRequestWithPayload(payload_size)), ::testing::ExitedWithCode(70),
                    "its domain object ids pass byte 256 of the message");
    }
    // A domain header at byte 224 (12 X and 10 A descriptors end at word
    // 56), with the CMIF header in the last 16 bytes, is read; one at byte
    // 256 (15 X and 10 A end at word 62) is refused.
    Message last = Words({4 | 0xC << 16 | 0xA << 20, 0});
    const uint32_t domain_header[2] = {1 | 16 << 16, 1};
    std::memcpy(last.data() + 224, domain_header, sizeof domain_header);
    std::memcpy(last.data() + 240, &SFCI, 4);
    last[248] = 7;
    service_->last = IpcContext{};
    Send(last);
    EXPECT_EQ(service_->last.command, 7u);
    EXPECT_EXIT(bench_->Send(session_, Words({4 | 0xF << 16 | 0xA << 20, 0})), ::testing::ExitedWithCode(70),
                "FATAL: IPC request to test:s is malformed: its domain header words pass byte 256 of the message");
}

TEST_F(IpcDeathTest, ConnectingToAPortWithoutServiceStops) {
    const uint64_t name = bench_->Put(std::string("nope\0", 5));
    bench_->Guest().x[1] = name;
    EXPECT_EXIT(ConnectToNamedPort(&bench_->Guest()), ::testing::ExitedWithCode(70),
                "\\[rt\\] FATAL: ConnectToNamedPort\\(\"nope\"\\): no HLE implementation");
}

} // namespace
} // namespace rt
