// The service manager's GetServiceHandle (names, the NPDM check, the two
// failures in both message forms) and the firmware version of "set:sys".
#include <cstring>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <unistd.h>

#include "../../runtime/sanitizer.h"
#include "../common/child_stderr.h"
#include "../common/service_calls.h"
#include "kernel/kernel.h"
#include "service_bench.h"

namespace {

using rt::IpcContext;
using rt::bench::MakeContext;

// Copies at most eight bytes into a zeroed integer, so a shorter name is padded with zero bytes
// and the ninth character onward is dropped. On a little-endian host "hid" becomes 0x646968.
uint64_t Packed(const std::string& name) {
    uint64_t value = 0;
    std::memcpy(&value, name.data(), std::min<size_t>(name.size(), 8));
    return value;
}

// The result is eight bytes long even for a short name, so a test that needs a truncated payload
// has to spell out its vector by hand.
std::vector<uint8_t> NamePayload(const std::string& name) {
    const uint64_t value = Packed(name);
    std::vector<uint8_t> bytes(8);
    std::memcpy(bytes.data(), &value, 8);
    return bytes;
}

// A service of an eight-character port name, for the name decoding.
const bool registered = [] {
    // Runs while the file's static objects are set up, so the factory is known before the first
    // test asks for the name.
    rt::RegisterServiceFactory("eight:ch", [] { return std::make_shared<rt::Service>("eight:ch"); });
    return true;
}();

// What one request left behind: the context with the reply fields filled in, and the text written
// to stderr while it was handled.
struct Asked {
    IpcContext context;
    std::string log;
};

// Sends command 1 to a newly made "sm:" object, so no request depends on the object used by an
// earlier one. Only Handle runs inside the capture; output from making the service does not end up
// in the log.
Asked Ask(std::vector<uint8_t> payload, bool direct = false) {
    auto sm = rt::MakeService("sm:");
    Asked asked{MakeContext(1, std::move(payload)), {}};
    // Has to be set before Handle runs, because the form of the request decides how a failure is
    // reported.
    asked.context.direct = direct;
    asked.log = services_test::StderrOf([&] { sm->Handle(asked.context); });
    return asked;
}

TEST(ServiceManager, GivesANewServiceObjectPerRequestAndLogsTheCaller) {
    struct Case {
        std::vector<uint8_t> payload;
        std::string name;
    };
    const Case cases[] = {
        {NamePayload("set:sys"), "set:sys"},
        {NamePayload("eight:ch"), "eight:ch"},                    // eight characters, no terminator
        {{'a', 'p', 'm', 0, 'x', 'y', 0, 0}, "apm"},              // ends at the first zero byte
        {NamePayload("time:s"), "time:s"},
        {NamePayload("hid"), "hid"},
    };
    for (const Case& c : cases) {
        // Both results stay alive until the pointers are compared. If the first were released
        // before the second request, the allocator could hand out the same address again and two
        // separate objects would look equal.
        Asked first = Ask(c.payload);
        Asked second = Ask(c.payload);
        EXPECT_EQ(first.context.result, 0u) << c.name;
        // An ASSERT, since the next line indexes the first element.
        ASSERT_EQ(first.context.out_objects.size(), 1u) << c.name;
        EXPECT_EQ(first.context.out_objects[0]->name, c.name);
        EXPECT_NE(first.context.out_objects[0], second.context.out_objects[0]) << "two independent sessions";
        // When Handle is called directly the service comes back as an object. The handle appears
        // only when a whole message is sent, as in RepliesMoveTheSessionHandle.
        EXPECT_TRUE(first.context.out_move_handles.empty());
        // The match stops after "from ", so the text that identifies the caller is not pinned.
        EXPECT_NE(first.log.find("[rt] ipc  sm: GetServiceHandle(\"" + c.name + "\") from "), std::string::npos)
            << first.log;
    }
}

TEST(ServiceManager, UnknownOrMissingNameFailsWith0xE15) {
    // The first payload is well formed but names nothing registered. The second spells "hid",
    // which does exist, in three bytes instead of eight: its failure shows that a short payload is
    // not padded into a valid name.
    for (const auto& payload : {NamePayload("nosuch"), std::vector<uint8_t>{'h', 'i', 'd'}}) {
        const Asked asked = Ask(payload);
        EXPECT_EQ(asked.context.result, 0xE15u);
        EXPECT_TRUE(asked.context.out_objects.empty());
        EXPECT_TRUE(asked.context.out_move_handles.empty()) << "a CMIF failure carries no handle";
        EXPECT_NE(asked.log.find("no HLE implementation"), std::string::npos) << asked.log;
    }
    // The short payload reads as the empty name.
    EXPECT_NE(Ask({1, 2}).log.find("GetServiceHandle(\"\"): no HLE implementation"), std::string::npos);
    // The direct form keeps its handle slot with the value 0.
    EXPECT_EQ(Ask(NamePayload("nosuch"), true).context.out_move_handles, std::vector<uint32_t>{0});
}

using ServiceManagerBench = services_test::BenchTest;

// Through a whole message: the reply moves a handle to a session on the
// named service; a failed direct request moves the handle 0.
TEST_F(ServiceManagerBench, RepliesMoveTheSessionHandle) {
    // The bench talks to the service through a session handle, so this test also covers the
    // message encoding that Ask bypasses.
    const uint32_t sm = bench->Connect(rt::MakeService("sm:"));
    // The captured text is thrown away; the capture only keeps the service's log lines out of the
    // test output.
    testing::internal::CaptureStderr();
    const auto reply =
        rt::bench::Reply::Parse(bench->Send(sm, rt::bench::Request(4, 1).Arg<uint64_t>(Packed("set:sys")).Build()));
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(reply.result, 0u);
    ASSERT_EQ(reply.move_handles.size(), 1u);
    // The handle is looked up in the global table and cast, so a handle to another kind of kernel
    // object gives null and fails at the next line.
    const auto session = std::dynamic_pointer_cast<rt::KSession>(rt::g_handles.Get(reply.move_handles[0]));
    ASSERT_NE(session, nullptr);
    EXPECT_EQ(session->service->name, "set:sys");

    testing::internal::CaptureStderr();
    // The direct form carries the command in the message type: 16 + 1 stands for command 1, the
    // same command the first request passes as a separate argument.
    const auto failed = rt::bench::Reply::Parse(
        bench->Send(sm, rt::bench::Request(16 + 1).Arg<uint64_t>(Packed("nosuch")).Build()), false, true);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(failed.result, 0xE15u);
    EXPECT_EQ(failed.move_handles, std::vector<uint32_t>{0});
}

// Writes four bytes in host order without a bounds check, so the caller must have sized the file
// to at least offset + 4.
void PutU32(std::vector<uint8_t>& file, size_t offset, uint32_t value) { std::memcpy(&file[offset], &value, 4); }

// An NPDM file whose ACI0 section lists the given client service names.
std::string WriteNpdm(const std::vector<std::string>& names) {
    constexpr size_t kAci0 = 0x80;
    std::vector<uint8_t> list;
    for (const std::string& name : names) {
        // An entry is a byte holding the length minus one, then the characters without a
        // terminator. "set:*" gives 4 and five characters, "apm" gives 2 and three characters, ten
        // bytes in all. A name must not be empty, as its length byte would wrap to 0xFF.
        list.push_back(static_cast<uint8_t>(name.size() - 1));
        list.insert(list.end(), name.begin(), name.end());
    }
    // The list starts 0x40 bytes into the section, so the ten-byte list above makes a file of 0x80
    // + 0x40 + 10 = 0xCA bytes. Fields not written below stay zero.
    std::vector<uint8_t> file(kAci0 + 0x40 + list.size(), 0);
    std::memcpy(file.data(), "META", 4);
    PutU32(file, 0x70, kAci0);
    std::memcpy(&file[kAci0], "ACI0", 4);
    // The list's offset counts from the start of the ACI0 section, not of the file; its size in
    // bytes follows at 0x2C.
    PutU32(file, kAci0 + 0x28, 0x40);
    PutU32(file, kAci0 + 0x2C, static_cast<uint32_t>(list.size()));
    std::copy(list.begin(), list.end(), file.begin() + kAci0 + 0x40);
    // The process id keeps test processes that run at the same time from overwriting each other's
    // file.
    const std::string path = std::filesystem::temp_directory_path() / ("sm-test-" + std::to_string(getpid()) + ".npdm");
    // The stream is a temporary, so it is flushed and closed at the end of this statement, before
    // the path is returned.
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(file.data()), file.size());
    return path;
}

// The title's NPDM is loaded once per process, so its cases run in a child.
TEST(ServiceManagerDeathTest, TheNpdmDecidesWhatMayBeOpened) {
    // GoogleTest runs suites whose name ends in DeathTest ahead of the others. That matters here:
    // a child forked after this process had loaded an NPDM would inherit that state and ignore the
    // variable set below.
    const std::string path = WriteNpdm({"set:*", "apm"});
    // "set:x" passes the "set:*" pattern and then fails with 0xE15 because nothing is registered
    // under it, while "time:u" is refused with 0x1015 although the service exists. GoogleTest
    // failures recorded in the child do not reach the parent, so the verdict travels as an exit
    // code and a line on stderr.
    EXPECT_EXIT(
        {
            setenv("RT_NPDM", path.c_str(), 1);
            const Asked denied = Ask(NamePayload("time:u"));
            const Asked missing = Ask(NamePayload("set:x"));
            const bool ok = denied.context.result == 0x1015 && denied.context.out_objects.empty() &&
                            denied.log.find("GetServiceHandle(\"time:u\"): not allowed by the NPDM") !=
                                std::string::npos &&
                            Ask(NamePayload("set:sys")).context.result == 0 &&
                            Ask(NamePayload("apm")).context.result == 0 && missing.context.result == 0xE15 &&
                            Ask(NamePayload("time:u"), true).context.out_move_handles == std::vector<uint32_t>{0};
            std::fprintf(stderr, ok ? "npdm cases hold\n" : "npdm cases fail\n");
            std::_Exit(ok ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "npdm cases hold");
    // The parent deletes the file, because the child leaves through _Exit.
    std::filesystem::remove(path);
}

class SetSys : public ServiceManagerBench {
protected:
    // Runs one command with a 0x100-byte out buffer in bench memory and returns what the service
    // wrote there. Each call reserves its own buffer, so two records can be compared without
    // sharing storage.
    std::vector<uint8_t> Firmware(uint32_t command) {
        const uint64_t out = bench->Reserve(0x100);
        IpcContext context = MakeContext(command);
        context.b.push_back({out, 0x100});
        rt::MakeService("set:sys")->Handle(context);
        // EXPECT rather than ASSERT, since a fatal assertion cannot be used in a function that
        // returns a value.
        EXPECT_EQ(context.result, 0u);
        return bench->Read(out, 0x100);
    }
};

TEST_F(SetSys, BothCommandsGiveTheFirmwareRecord) {
    const auto record = Firmware(3);
    EXPECT_EQ(Firmware(4), record);
    // The first three bytes are the version in binary: 0x12, 1 and 0 are the 18.1.0 that the text
    // fields repeat.
    EXPECT_EQ(record[0], 0x12);
    EXPECT_EQ(record[1], 0x01);
    EXPECT_EQ(record[2], 0x00);
    // The string is built up to the first zero byte, so this also relies on the record terminating
    // its text.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&record[0x68])), "18.1.0");
    const std::string title(reinterpret_cast<const char*>(&record[0x80]));
    EXPECT_EQ(title.size(), 34u);
    EXPECT_NE(title.find(" Firmware for "), std::string::npos);
    EXPECT_EQ(title.substr(title.size() - 6), "18.1.0");
    // Covers the 64 bytes from 0x28 up to the display version at 0x68.
    EXPECT_TRUE(std::all_of(record.begin() + 0x28, record.begin() + 0x68, [](uint8_t b) { return b == 0; }));
}

// A buffer of half the record's size ends the process with code 70 instead of returning an error
// result, so Handle has to run in a death test.
TEST_F(SetSys, ASmallOutBufferStops) {
    const uint64_t out = bench->Reserve(0x80);
    IpcContext context = MakeContext(3);
    context.b.push_back({out, 0x80});
    auto service = rt::MakeService("set:sys");
    EXPECT_EXIT(service->Handle(context), ::testing::ExitedWithCode(70),
                "IPC out buffer 0 holds 0x80 bytes, 0x100 needed");
}

} // namespace
