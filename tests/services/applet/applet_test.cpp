// The applet services as the game walks them: appletOE, the proxy and its
// sub-interfaces, the launch parameter storage, the message queue, the
// docked switch, the language, layer ids, exit, and apm.
#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>

#include "../../runtime/sanitizer.h"
#include "../common/child_stderr.h"
#include "../common/service_calls.h"
#include "kernel/kernel.h"
#include "service_bench.h"

namespace {

using rt::IpcContext;
using namespace services_test;

// Opens the application proxy from "appletOE", the root from which these tests reach the other
// applet interfaces by command number. Tests then check names, result codes, output bytes and log
// lines. Part of the state outlives a proxy: layer ids count on across sessions, and the docked
// mode is settled once per process, so some tests depend on what ran earlier in the process.
// Checks that end the process or need a fresh docked mode run in a death test's child.
std::shared_ptr<rt::Service> Proxy() { return Open(*rt::MakeService("appletOE"), 0); }

TEST(Applet, InterfacesCarryTheirNames) {
    auto proxy = Proxy();
    EXPECT_EQ(proxy->name, "am:IApplicationProxy");
    const std::pair<uint32_t, const char*> children[] = {
        {0, "am:ICommonStateGetter"}, {1, "am:ISelfController"},      {2, "am:IWindowController"},
        {3, "am:IAudioController"},   {4, "am:IDisplayController"},    {11, "am:ILibraryAppletCreator"},
        {20, "am:IApplicationFunctions"}, {1000, "am:IDebugFunctions"}};
    for (const auto& [command, name] : children) EXPECT_EQ(Open(*proxy, command)->name, name);
    EXPECT_EQ(Open(*rt::MakeService("apm"), 0)->name, "apm:ISession");
}

// The first touch of the applet state queues message 15 with its event set.
TEST(Applet, MessageQueueStartsWithFocusChange) {
    auto getter = Open(*Proxy(), 0);
    const IpcContext first = Call(*getter, 0);
    const IpcContext second = Call(*getter, 0);
    ASSERT_EQ(first.out_copy_handles.size(), 1u);
    ASSERT_EQ(second.out_copy_handles.size(), 1u);
    EXPECT_NE(first.out_copy_handles[0], second.out_copy_handles[0]);
    const auto event = std::dynamic_pointer_cast<rt::KEvent>(rt::g_handles.Get(first.out_copy_handles[0]));
    ASSERT_NE(event, nullptr);
    EXPECT_EQ(event, rt::g_handles.Get(second.out_copy_handles[0]));
    EXPECT_EQ(event->name, "applet message");
    EXPECT_TRUE(event->signalled.load());

    // Taking the only message also clears the event. The next call finds the queue empty and
    // returns 0x680 with no output, which is why this test uses Call and compares the result
    // itself.
    const IpcContext message = Call(*getter, 1);
    EXPECT_EQ(message.result, 0u);
    EXPECT_EQ(OutAt<uint32_t>(message, 0), 15u);
    EXPECT_FALSE(event->signalled.load());
    const IpcContext empty = Call(*getter, 1);
    EXPECT_EQ(empty.result, 0x680u);
    EXPECT_TRUE(empty.out.empty());
    EXPECT_FALSE(event->signalled.load());
}

TEST(Applet, FixedValues) {
    auto proxy = Proxy();
    auto getter = Open(*proxy, 0);
    EXPECT_EQ(OutAt<uint8_t>(Call(*getter, 9), 0), 1u);
    EXPECT_EQ(OutAt<uint64_t>(Call(*Open(*proxy, 2), 1), 0), 81u);
    auto functions = Open(*proxy, 20);
    const IpcContext sizes = Call(*functions, 26);
    EXPECT_EQ(sizes.out.size(), 16u);
    EXPECT_EQ(OutAt<uint64_t>(sizes, 0), 0x10000000u);
    EXPECT_EQ(OutAt<uint64_t>(sizes, 8), 0x10000000u);
    EXPECT_EQ(OutAt<uint32_t>(Call(*Open(*rt::MakeService("apm"), 0), 1), 0), 0x00010000u);
    // Kind 1 and a missing payload both give 0x680 and no object; kind 2 is the one that yields a
    // storage, as the launch parameter test shows.
    EXPECT_EQ(Call(*functions, 1, Bytes<uint32_t>(1)).result, 0x680u);
    EXPECT_EQ(Call(*functions, 1).result, 0x680u);
    EXPECT_TRUE(Call(*functions, 1).out_objects.empty());

    // Type 1, a user id at offset 8, data size and journal size after it.
    std::vector<uint8_t> extend(40, 0);
    // The two sizes go in at offsets 24 and 32, behind the id at 8 to 23, which stays zero here.
    // The log prints them in decimal: 0x100000 is 1048576 and 0x20000 is 131072.
    extend[0] = 1;
    const uint64_t sizes_in[2] = {0x100000, 0x20000};
    std::memcpy(extend.data() + 24, sizes_in, 16);
    testing::internal::CaptureStderr();
    const IpcContext extended = Call(*functions, 25, extend);
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("am: ExtendSaveData(type 1, 1048576 + 131072 bytes): granted"), std::string::npos) << log;
    EXPECT_EQ(extended.out, std::vector<uint8_t>(8, 0));
}

using AppletBench = services_test::BenchTest;

TEST_F(AppletBench, LaunchParameterPreselectsTheUser) {
    auto functions = Open(*Proxy(), 20);
    auto storage = Open(*functions, 1, Bytes<uint32_t>(2));
    EXPECT_EQ(storage->name, "am:IStorage");
    auto accessor = Open(*storage, 0);
    EXPECT_EQ(OutAt<uint64_t>(Call(*accessor, 0), 0), 136u);

    // The 136 bytes are an 8-byte head, the 16-byte user id at offset 8, and zeros from 24 on. The
    // id has to equal the one the account service reports, or the game would be handed a user that
    // service does not know.
    std::vector<uint8_t> expected(136, 0);
    const uint8_t head[] = {0xCA, 0x97, 0x94, 0xC7, 1, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0,
                            0x01, 0x00, 0x53, 0x55, 0x54, 0x49, 0x56, 0x4F};
    std::copy(std::begin(head), std::end(head), expected.begin());
    const uint64_t whole = bench->Reserve(0x88);
    EXPECT_EQ(Call(*accessor, 11, Bytes<uint64_t>(0), {{whole, 0x88}}).result, 0u);
    EXPECT_EQ(bench->Read(whole, 0x88), expected);

    // The payload of command 11 is the read offset and the buffer size sets the length, so offset
    // 8 with 16 bytes picks out just the user id.
    const uint64_t id = bench->Reserve(16);
    Call(*accessor, 11, Bytes<uint64_t>(8), {{id, 16}});
    EXPECT_EQ(bench->Read(id, 16), std::vector<uint8_t>(expected.begin() + 8, expected.begin() + 24));

    // Only the remaining bytes are copied; the rest of the buffer stays.
    const uint64_t tail = bench->Put(std::vector<uint8_t>(32, 0xEE));
    // From offset 120 only 136 - 120 = 16 bytes are left, so the second half of the 32-byte buffer
    // keeps 0xEE.
    Call(*accessor, 11, Bytes<uint64_t>(120), {{tail, 32}});
    std::vector<uint8_t> tail_expected(expected.begin() + 120, expected.end());
    tail_expected.resize(32, 0xEE);
    EXPECT_EQ(bench->Read(tail, 32), tail_expected);

    // An offset equal to the size is a valid read of zero bytes; one further, 137, is refused with
    // 0x1F680.
    const uint64_t end = bench->Put(std::vector<uint8_t>(8, 0xEE));
    EXPECT_EQ(Call(*accessor, 11, Bytes<uint64_t>(136), {{end, 8}}).result, 0u);
    EXPECT_EQ(bench->Read(end, 8), std::vector<uint8_t>(8, 0xEE));
    EXPECT_EQ(Call(*accessor, 11, Bytes<uint64_t>(137), {{end, 8}}).result, 0x1F680u);
}

// Commands 40 and 44 draw from one counter, whichever session asks. The exact values 1, 2 and 3
// hold only if no layer id was given out earlier in this process.
TEST(Applet, LayerIdsCountAcrossSessionsAndCommands) {
    auto one = Open(*Proxy(), 1);
    auto two = Open(*Proxy(), 1);
    EXPECT_EQ(OutAt<uint64_t>(Call(*one, 40), 0), 1u);
    const IpcContext separable = Call(*two, 44);
    EXPECT_EQ(separable.out.size(), 16u);
    EXPECT_EQ(OutAt<uint64_t>(separable, 0), 2u);
    EXPECT_EQ(OutAt<uint64_t>(separable, 8), 0u);
    EXPECT_EQ(OutAt<uint64_t>(Call(*one, 40), 0), 3u);
}

TEST(Applet, DesiredLanguage) {
    setenv("RT_HEADLESS", "1", 1);
    auto functions = Open(*Proxy(), 20);
    // The code is the text's bytes packed from the lowest up: 'z' is 0x7A, 'h' is 0x68, and the
    // eighth byte stays zero. The same session answers differently once the variable is unset, so
    // the language is not fixed when the session opens, unlike the docked mode.
    setenv("RT_LANGUAGE", "zh-Hans", 1);
    EXPECT_EQ(OutAt<uint64_t>(Call(*functions, 21), 0), 0x00736E61482D687Au);
    unsetenv("RT_LANGUAGE");
    EXPECT_EQ(OutAt<uint64_t>(Call(*functions, 21), 0), 0x00000053552D6E65u);
}

// Runs in a death test's child: reads the mode values with RT_DOCKED set to
// value (null: unset), changes the variable afterwards, and exits 0 when
// every value and the docked log line (once, only when docked) hold.
[[noreturn]] void CheckDocked(const char* value, bool docked) {
    if (value) {
        setenv("RT_DOCKED", value, 1);
    } else {
        unsetenv("RT_DOCKED");
    }
    // Declared outside the lambda because the values are compared only after the capture has ended
    // and the log is complete.
    uint8_t operation = 0;
    uint32_t performance = 0, apm = 0;
    IpcContext resolution, again;
    const std::string log = services_test::StderrOf([&] {
        auto getter = Open(*Proxy(), 0);
        operation = OutAt<uint8_t>(Call(*getter, 5), 0);
        performance = OutAt<uint32_t>(Call(*getter, 6), 0);
        resolution = Call(*getter, 60);
        setenv("RT_DOCKED", docked ? "0" : "1", 1); // too late to change anything
        // This "apm" service is made after the variable was flipped, yet must still report the
        // mode read first, so both services have to share one decision.
        apm = OutAt<uint32_t>(Call(*rt::MakeService("apm"), 1), 0);
        again = Call(*getter, 60);
    });
    const std::string line = "am: reporting docked mode (RT_DOCKED)";
    const size_t first = log.find(line);
    // Counts 0, 1 or 2, where 2 stands for two or more; that is enough to tell a repeated line
    // from a single one.
    const size_t lines = first == std::string::npos ? 0 : 1 + (log.find(line, first + 1) != std::string::npos);
    const bool ok = operation == docked && performance == docked && apm == docked && resolution.out.size() == 8 &&
                    OutAt<uint32_t>(resolution, 0) == (docked ? 1920u : 1280u) &&
                    OutAt<uint32_t>(resolution, 4) == (docked ? 1080u : 720u) && again.out == resolution.out &&
                    lines == (docked ? 1u : 0u);
    // The death test matches the first text. It has no conversion, so the extra log argument is
    // ignored; on failure the captured log is printed to show what went wrong.
    std::fprintf(stderr, ok ? "docked cases hold\n" : "docked cases fail: %s\n", log.c_str());
    // Ends the child at once, without running exit handlers or static destructors inherited from
    // the test process.
    std::_Exit(ok ? 0 : 1);
}

// The docked switch is read once per process: each value runs in a child.
TEST(AppletDeathTest, DockedModeFromTheEnvironment) {
    struct Case {
        const char* value; // null: unset
        bool docked;
    };
    // Unset, empty and "0x" mean handheld, so "0" is not the only text that turns docking off; "1"
    // and "yes" turn it on.
    for (const Case c : {Case{nullptr, false}, Case{"", false}, Case{"0x", false}, Case{"1", true},
                         Case{"yes", true}}) {
        // A forked child inherits the parent's state, so the parent must not have settled the
        // docked mode before this point. GoogleTest runs suites named with DeathTest ahead of the
        // others, which helps to keep it so.
        EXPECT_EXIT(CheckDocked(c.value, c.docked), ::testing::ExitedWithCode(0), "docked cases hold")
            << (c.value ? c.value : "(unset)");
    }
}

TEST(AppletDeathTest, ExitEndsTheProcessWithZero) {
    // Opened in the parent; only the exit command itself runs in the child, so the test process
    // lives on.
    auto self = Open(*Proxy(), 1);
    EXPECT_EXIT(Call(*self, 0), ::testing::ExitedWithCode(0), "am: application requested exit");
}

TEST(AppletDeathTest, InterfacesWithoutCommandsStopNamingThemselves) {
    auto proxy = Proxy();
    for (const auto& [command, name] : {std::pair{3u, "am:IAudioController"}, {4u, "am:IDisplayController"},
                                        {11u, "am:ILibraryAppletCreator"}, {1000u, "am:IDebugFunctions"}}) {
        // Opening these interfaces works; it is the first command on one that ends the process
        // with code 70. Each such call dies in its own child, so the loop can go on with the same
        // proxy.
        auto plain = Open(*proxy, command);
        EXPECT_EXIT(Call(*plain, 0), ::testing::ExitedWithCode(70), std::string("unimplemented command 0 on ") + name);
    }
}

} // namespace
