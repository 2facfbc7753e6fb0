// The call tap: wrapping through the bridge, the per-frame counters, the
// argument samples with their cap, the two files' texts and their
// replacement through a rename.
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <thread>

#include "../../sanitizer.h"
#include "../bench.h"
#include "hle/hle.h"
#include "hle/load.h"
#include "nvn/diag/tap.h"

namespace tap_test {

namespace tap = rt::nvn::tap;
using nvn_test::Context;
using nvn_test::InChild;
using nvn_test::InstallLayer;

constexpr uint64_t kTextureHandle = 0x8000630; // fake SDK: (x2 & 0xfff) << 20 | x1
constexpr uint64_t kSamplerHandle = 0x8000640; // fake SDK: (x1 & 0xfff) << 20
constexpr uint64_t kGetProcAddress = 0x8000610;
// Passed to CountCall as the calling thread; the census is expected to show it by number, as
// "thread 9999".
constexpr uint64_t kEndedThread = 9999;

// For the tests that wrap guest addresses and so need the layer in place. The file-writing test at
// the end uses no fixture, as it neither wraps nor calls a function.
class Tap : public ::testing::Test {
protected:
    void SetUp() override {
        SKIP_WITHOUT_WINDOW();
        InstallLayer();
    }
};

// The census row of a function, or "" when it has none.
std::string RowOf(const std::string& census, const std::string& name) {
    // The tabs on both sides make the name match a whole column, so a name that is the beginning
    // of a longer one finds no row of the other. When one name has records at two addresses, the
    // first row is returned.
    std::istringstream lines(census);
    for (std::string line; std::getline(lines, line);) {
        if (line.find("\t" + name + "\t") != std::string::npos) return line;
    }
    return "";
}

// Tests run several to a process and the tap's records live until it ends:
// a check that needs a tap without records runs in a fresh process, which
// exits 0 when `check` holds and prints what it saw otherwise.
void InFreshProcess(const std::function<std::string()>& check) {
    // The threadsafe style starts the test program anew and runs this test again up to
    // EXPECT_EXIT, so the child passes through SetUp but holds no records of earlier tests. Code
    // ahead of this call in a test runs in both processes.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // std::_Exit ends the child without destructors or exit handlers, so the text is flushed by
    // hand first. An empty text from the check means success.
    EXPECT_EXIT(
        {
            const std::string problem = check();
            std::fprintf(stderr, "%s\n", problem.c_str());
            std::fflush(stderr);
            std::_Exit(problem.empty() ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

// x0 stays 0, as the argument samples these tests look at begin at x1.
GuestContext Registers(uint64_t x1, uint64_t x2, uint64_t x3) {
    GuestContext context{};
    context.x[1] = x1;
    context.x[2] = x2;
    context.x[3] = x3;
    return context;
}

// Wrapping alone must not give a function a census row; its first call does.
TEST_F(Tap, BeforeAnyCallBothFilesHoldOnlyTheirHeaders) {
    InFreshProcess([] {
        tap::Wrap("nvnDeviceGetTextureHandle", kTextureHandle); // wrapped, never called
        const tap::Texts texts = tap::MakeTexts();
        const std::string columns =
            "order\tname\tcalls\tframes\tper_frame_mean\tper_frame_max\tfirst_frame\tlast_frame\tfirst_s\tlast_s\t"
            "threads\n";
        // The first line ends in a time that varies, so just its beginning is compared (rfind at
        // position 0 is a starts-with test). Everything after that line must match exactly.
        if (texts.census.rfind("# NVN tap: 0 functions called, 0 frames presented, t=", 0) != 0 ||
            texts.census.substr(texts.census.find('\n') + 1) != columns ||
            texts.args != "name\targuments\tvalues\tcalls\n") {
            return texts.census + "|" + texts.args;
        }
        return std::string();
    });
}

// The second row, traced: five calls in frame 3 and one in frame 7 give 6 calls in 2 frames, a
// mean of 3.00, a maximum of 5, first frame 3 and last frame 7. Its times 1.0 and 2.56 print as
// 1.0 and 2.6. The two calls from thread 9999 name it once, and calls with a null thread name
// none.
TEST_F(Tap, CallsAreCountedPerFrameInTheOrderOfFirstCalls) {
    struct Call {
        const char* name;
        uint64_t address;
        uint64_t frame;
        double seconds;
        const uint64_t* thread;
    };
    const uint64_t ended = kEndedThread;
    const Call calls[] = {
        {"nvnDeviceGetSeparateSamplerHandle", kSamplerHandle, 1, 0.25, nullptr},
        {"nvnDeviceGetTextureHandle", kTextureHandle, 3, 1.0, &ended},
        {"nvnDeviceGetTextureHandle", kTextureHandle, 3, 1.0, &ended},
        {"nvnDeviceGetTextureHandle", kTextureHandle, 3, 1.0, nullptr},
        {"nvnDeviceGetTextureHandle", kTextureHandle, 3, 1.0, nullptr},
        {"nvnDeviceGetTextureHandle", kTextureHandle, 3, 1.0, nullptr},
        {"nvnDeviceGetTextureHandle", kTextureHandle, 7, 2.56, nullptr},
        // The same name at a second address is a record of its own.
        {"nvnDeviceGetTextureHandle", kSamplerHandle, 8, 3.0, nullptr},
    };
    InFreshProcess([&] {
        for (const Call& call : calls) {
            // Wrapping comes first because FindFn's answer is dereferenced unchecked. Repeating it
            // for the same pair keeps the one record, which is why the calls add up.
            tap::Wrap(call.name, call.address);
            tap::CountCall(*tap::FindFn(call.name, call.address), call.frame, call.seconds, call.thread,
                           GuestContext{});
        }
        const std::string census = tap::MakeTexts().census;
        // Cuts off the header and column lines. Without a first row, find gives npos, npos + 1 is
        // 0, and the whole census is compared, which fails as it should.
        const std::string rows = census.substr(census.find("\n1\t") + 1);
        const bool header = census.rfind("# NVN tap: 3 functions called, ", 0) == 0;
        const std::string expected = "1\tnvnDeviceGetSeparateSamplerHandle\t1\t1\t1.00\t1\t1\t1\t0.2\t0.2\t\n"
                                     "2\tnvnDeviceGetTextureHandle\t6\t2\t3.00\t5\t3\t7\t1.0\t2.6\tthread 9999\n"
                                     "3\tnvnDeviceGetTextureHandle\t1\t1\t1.00\t1\t8\t8\t3.0\t3.0\t\n";
        return header && rows == expected ? std::string() : census;
    });
}

// The cap is 256 tuples per function. With 257 distinct ones the last goes to "(other)", with 300
// the last 44 do. The names must stay unused by other tests of the process, whose records would
// add to the rows counted here.
TEST_F(Tap, ArgumentTuplesAreCappedAndCountedMostFirst) {
    struct Case {
        const char* name;
        uint64_t distinct; // tuples (1, i, 0x10 + i) for i < distinct
        const char* first_row;
        const char* other_row; // "" when none
    };
    // The argument columns differ by function: the size setters sample x1, x2 and, for 3D, x3,
    // while the colour clear samples x1 and x3 and leaves out x2. The tuples therefore vary x2 and
    // x3 together, so that they are distinct in each case.
    const Case cases[] = {
        {"nvnTextureBuilderSetSize2D", 256, "nvnTextureBuilderSetSize2D\tw h\t0x1 0x0\t2", ""},
        {"nvnTextureBuilderSetSize3D", 257, "nvnTextureBuilderSetSize3D\tw h d\t0x1 0x0 0x10\t2",
         "nvnTextureBuilderSetSize3D\tw h d\t(other)\t1"},
        {"nvnCommandBufferClearColor", 300, "nvnCommandBufferClearColor\tindex mask\t0x1 0x10\t2",
         "nvnCommandBufferClearColor\tindex mask\t(other)\t44"},
    };
    uint64_t address = kTextureHandle;
    for (const Case& c : cases) {
        tap::Wrap(c.name, address);
        tap::Fn& fn = *tap::FindFn(c.name, address);
        // Counted here and again for i = 0 in the loop, this tuple reaches 2 while the others stay
        // at 1, so it must be the first row.
        tap::CountCall(fn, 1, 0, nullptr, Registers(1, 0, 0x10)); // the first tuple twice
        for (uint64_t i = 0; i < c.distinct; ++i) tap::CountCall(fn, 1, 0, nullptr, Registers(1, i, 0x10 + i));
        // Wrap accepts only lifted function starts outside the host region, so the cases borrow
        // three real addresses of the fake SDK; none of them is called.
        address = address == kTextureHandle ? kSamplerHandle : kGetProcAddress;
    }
    const std::string args = tap::MakeTexts().args;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const size_t first = args.find(std::string(c.name) + "\t");
        ASSERT_NE(first, std::string::npos);
        EXPECT_EQ(args.substr(first, args.find('\n', first) - first), c.first_row);
        size_t rows = 0;
        for (size_t at = args.find(std::string(c.name) + "\t"); at != std::string::npos;
             at = args.find(std::string(c.name) + "\t", at + 1)) {
            ++rows;
        }
        // 256 rows of tuples, plus the "(other)" row where the case expects one.
        EXPECT_EQ(rows, 256u + (*c.other_row != 0 ? 1 : 0));
        if (*c.other_row != 0) {
            // The newline ends the count, so an expected 1 cannot match a row that says 12.
            EXPECT_NE(args.find(std::string(c.other_row) + "\n"), std::string::npos);
        }
    }
}

TEST_F(Tap, WrappersCallTheGameFunctionAndWrapWhatGetProcAddressAnswers) {
    GuestContext* context = Context();
    const uint64_t wrapper = tap::Wrap("nvnDeviceGetTextureHandle", kTextureHandle);
    EXPECT_EQ(tap::Wrap("nvnDeviceGetTextureHandle", kTextureHandle), wrapper) << "one host function per pair";
    EXPECT_EQ(rt::hle::HostFunctionName(wrapper), "nvn tap: nvnDeviceGetTextureHandle");
    // The record may already hold calls of earlier tests in this process, so the count is compared
    // as a difference: two calls through the wrapper add 2.
    const uint64_t calls_before = tap::FindFn("nvnDeviceGetTextureHandle", kTextureHandle)->calls;
    EXPECT_EQ(rt::hle::CallGuest(context, wrapper, {0, 5, 7}), (7u << 20) | 5u);

    // Static, so that the lambda reaches it without a capture and it still exists if the shadow
    // runs after this test.
    static std::atomic<int> shadow_calls{0};
    // A shadow sees the registers on both sides of the call: the argument in before.x[1] and the
    // result in after.x[0]. For x1 = 6 and x2 = 8 that result is 8 << 20 | 6.
    tap::AddShadow("nvnDeviceGetTextureHandle", [](const char*, const GuestContext& before, const GuestContext& after) {
        if (before.x[1] == 6 && after.x[0] == ((8u << 20) | 6u)) ++shadow_calls;
    });
    EXPECT_EQ(rt::hle::CallGuest(context, wrapper, {0, 6, 8}), (8u << 20) | 6u);
    EXPECT_EQ(shadow_calls.load(), 1) << "a shadow added after the wrap runs from the next call";
    EXPECT_EQ(tap::FindFn("nvnDeviceGetTextureHandle", kTextureHandle)->calls, calls_before + 2);

    // The guest asks for a function by name, and the tap must answer with that function's wrapper
    // in place of its address. Otherwise functions looked up at run time would go uncounted.
    const uint64_t get_proc = tap::Wrap("nvnDeviceGetProcAddress", kGetProcAddress);
    const uint64_t name = nvn_test::Alloc(64);
    // The name has to lie in guest memory with its closing zero, because the function receives its
    // address in x1.
    nvn_test::PutBytes(name, {'n', 'v', 'n', 'D', 'e', 'v', 'i', 'c', 'e', 'G', 'e', 't', 'S', 'e', 'p', 'a', 'r', 'a',
                              't', 'e', 'S', 'a', 'm', 'p', 'l', 'e', 'r', 'H', 'a', 'n', 'd', 'l', 'e', 0});
    const uint64_t answer = rt::hle::CallGuest(context, get_proc, {0, name});
    EXPECT_EQ(answer, tap::Wrap("nvnDeviceGetSeparateSamplerHandle", kSamplerHandle));
    EXPECT_EQ(rt::hle::CallGuest(context, answer, {0, 3}), 3u << 20);
    const std::string census = tap::MakeTexts().census;
    EXPECT_NE(RowOf(census, "nvnDeviceGetSeparateSamplerHandle"), "");
    EXPECT_NE(RowOf(census, "nvnDeviceGetProcAddress"), "");
}

// The fake SDK's texture-handle function stands in for nvnDeviceInitialize:
// its x0 is x1 for x2 = 0, so x1 decides success.
TEST_F(Tap, ASuccessfulDeviceInitializeLogsSevenLinesOfDeviceIntegers) {
    // x0 is x1 when x2 is 0, so the call with x1 = 0 counts as failed and the one with x1 = 1 as
    // successful.
    const uint64_t wrapper = tap::Wrap("nvnDeviceInitialize", kTextureHandle);
    const uint64_t device = nvn_test::Alloc(64);
    const auto failed = nvn_test::LogOf([&] { rt::hle::CallGuest(Context(), wrapper, {device, 0, 0}); });
    // The message is evaluated only when the check fails, so front() is not reached on an empty
    // log.
    EXPECT_TRUE(failed.empty()) << failed.front();
    const auto lines = nvn_test::LogOf([&] { rt::hle::CallGuest(Context(), wrapper, {device, 1, 0}); });
    std::vector<std::string> expected;
    std::string line = "[rt] nvn tap: device info";
    for (uint32_t i = 0; i < 106; ++i) {
        char item[32];
        std::snprintf(item, sizeof item, " %u=0x%x", i, 0x1000 + i);
        line += item;
        // A line closes after 16 integers: 106 of them fill six lines, and numbers 96 to 105 make
        // the seventh.
        if (i % 16 == 15 || i == 105) {
            expected.push_back(line);
            line = "[rt] nvn tap: device info";
        }
    }
    EXPECT_EQ(lines, expected);
}

// The host region is 1 MiB long. Its last 16-byte slot is returned unchanged, while the first
// address past it and an address inside a function both end the process with code 70, hence the
// child.
TEST_F(Tap, HostRegionAnswersPassAndOtherAddressesMustBeLiftedStarts) {
    const uint64_t last_host = rt::kHostFunctionBase + (1u << 20) - 16;
    EXPECT_EQ(tap::Wrap("nvnFoo", last_host), last_host);
    EXPECT_EQ(tap::FindFn("nvnFoo", last_host), nullptr) << "never wrapped nor counted";
    struct Case {
        uint64_t address;
        const char* line;
    };
    const Case cases[] = {
        {rt::kHostFunctionBase + (1u << 20), "nvn tap: nvnFoo is at 0xf1100000, which is not a lifted function start"},
        {kTextureHandle + 4, "nvn tap: nvnFoo is at "},
    };
    for (const Case& c : cases) {
        const auto run = InChild([&] { tap::Wrap("nvnFoo", c.address); });
        EXPECT_EQ(run.code, 70);
        EXPECT_NE(run.Text().find(c.line), std::string::npos) << run.Text();
        EXPECT_NE(run.Text().find("which is not a lifted function start"), std::string::npos) << run.Text();
    }
}

TEST(TapFiles, APollingReaderSeesOnlyWholeFiles) {
    const std::string path = ::testing::TempDir() + "tap_census_poll.tsv";
    // The two texts differ in letter and in length, so both a mixture and a text cut short are
    // noticed.
    const std::string a(200000, 'a');
    const std::string b(300000, 'b');
    // Written before the thread starts, so that the reader's first open already finds a file.
    tap::WriteFile(path, a);
    std::atomic<bool> stop{false};
    std::thread writer([&] {
        for (int i = 0; i < 200; ++i) tap::WriteFile(path, i % 2 ? a : b);
        stop = true;
    });
    int reads = 0;
    while (!stop) {
        std::ifstream file(path);
        const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        ASSERT_TRUE(text == a || text == b) << "a partial file of " << text.size() << " bytes";
        ++reads;
    }
    writer.join();
    // Guards against a writer that finishes before the loop has compared anything.
    EXPECT_GT(reads, 0);
    tap::WriteFile("/nonexistent-folder/nvn_census.tsv", a); // skipped without a message
    EXPECT_FALSE(std::filesystem::exists("/nonexistent-folder/nvn_census.tsv"));
}

} // namespace tap_test
