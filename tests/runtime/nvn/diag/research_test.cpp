// The capture shadows: the command lists of a submission as they land in
// "nvn_submits.bin" (compared byte for byte with the records built here),
// lists cut at unknown kinds, at ranges past their mapping and at jump
// cycles, the frame range, and the shader stages' files and index.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

#include "../../sanitizer.h"
#include "../bench.h"
#include "../child_checks.h"
#include "guest_abi.h"
#include "memory/memory.h"
#include "nvn/diag/research.h"
#include "nvn/services.h"

namespace research_test {

using nvn_test::Alloc;
using nvn_test::InChild;
using nvn_test::Write;

constexpr uint64_t kArenaEnd = 0x41000000; // the test arena's last byte + 1

class Capture : public ::testing::Test {
protected:
    void SetUp() override {
        SKIP_WITHOUT_WINDOW();
        nvn_test::InstallLayer();
        // The process id keeps two checkouts testing at once out of each other's folders.
        folder_ = ::testing::TempDir() + "nvn_capture_" + std::to_string(getpid()) + "_" +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name();
        std::filesystem::remove_all(folder_);
        std::filesystem::create_directories(folder_);
    }

    void TearDown() override {
        if (!folder_.empty()) std::filesystem::remove_all(folder_);
    }

    // The body run in a child process working in the test's own folder.
    nvn_test::ChildRun Run(const char* capture, const std::function<void()>& body) {
        return InChild([&] {
            if (chdir(folder_.c_str()) != 0) std::_Exit(3);
            capture != nullptr ? setenv("RT_NVN_CAPTURE", capture, 1) : unsetenv("RT_NVN_CAPTURE");
            rt::nvn::InstallCaptureShadows();
            body();
        });
    }

    std::vector<uint8_t> File(const std::string& name) const {
        std::ifstream file(folder_ + "/" + name, std::ios::binary);
        return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    }

    std::string folder_;
};

// Little-endian bytes as the capture writes them.
struct Bytes {
    std::vector<uint8_t> data;

    Bytes& Tag(const char* tag) {
        data.insert(data.end(), tag, tag + 4);
        return *this;
    }
    template <typename T>
    Bytes& Put(T value) {
        const auto* bytes = reinterpret_cast<const uint8_t*>(&value);
        data.insert(data.end(), bytes, bytes + sizeof value);
        return *this;
    }
    Bytes& Raw(uint64_t address, uint64_t size) {
        const std::vector<uint8_t> bytes = nvn_test::Bytes(address, size);
        data.insert(data.end(), bytes.begin(), bytes.end());
        return *this;
    }
};

// A segment entry at `entry` for `count` words at `words` (filled 0xA0 + i).
void SegmentEntry(uint64_t entry, uint64_t first, uint64_t words, uint32_t count, bool fill = true) {
    Write<uint64_t>(entry, first);
    Write<uint64_t>(entry + 8, words);
    Write<uint32_t>(entry + 16, count);
    for (uint32_t i = 0; fill && i < count; ++i) Write<uint32_t>(words + 4 * i, 0xA0 + i);
}

void SegmentItem(Bytes& out, uint64_t first, uint64_t words, uint32_t count) {
    out.Put<uint32_t>(3).Put(first).Put(words).Put(count).Raw(words, 4ull * count);
}

void CutItem(Bytes& out, uint64_t handle) {
    const uint64_t from = (handle & ~1ull) - 16;
    out.Put<uint32_t>(0xFFFF).Put<uint32_t>(512).Raw(from, 512);
}

// The process's mapped address space in KiB (VmSize, what RLIMIT_AS
// bounds).
uint64_t AddressSpaceKib() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("VmSize:", 0) == 0) return std::strtoull(line.c_str() + 7, nullptr, 10);
    }
    return 0;
}

// Like `ulimit -v`, but on top of what the child already maps: the guest
// window alone reserves 512 GiB (and the sanitizers' shadow more), so no
// absolute limit of 1000000 KiB could hold this process at all. Any growth
// beyond `kib` fails; a 2 GiB mapping shows the limit is in force.
void LimitAddressSpaceGrowth(uint64_t kib) {
    const uint64_t now = AddressSpaceKib();
    NVN_CHILD_CHECK(now > 0);
    const rlimit limit{(now + kib) * 1024, (now + kib) * 1024};
    NVN_CHILD_CHECK(setrlimit(RLIMIT_AS, &limit) == 0);
    void* big = mmap(nullptr, 2ull << 30, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    NVN_CHILD_CHECK(big == MAP_FAILED);
    if (big != MAP_FAILED) munmap(big, 2ull << 30);
}

GuestContext SubmitCall(const std::vector<uint64_t>& handles) {
    const uint64_t array = Alloc(8 * handles.size() + 8);
    for (size_t i = 0; i < handles.size(); ++i) Write<uint64_t>(array + 8 * i, handles[i]);
    GuestContext context{};
    context.x[1] = handles.size();
    context.x[2] = array;
    return context;
}

TEST_F(Capture, ListsAreWrittenItemByItemAndCutWhereTheyCannotBeFollowed) {
    Alloc(64); // room before the first list for its cut bytes
    // A control list: one segment, a sized chunk, a jump, an empty segment
    // list and the end.
    const uint64_t words = Alloc(64);
    const uint64_t control = Alloc(256);
    const uint64_t jumped = Alloc(64);
    Write<uint8_t>(control, 3);
    Write<uint32_t>(control + 4, 1);
    SegmentEntry(control + 8, 0x1111, words, 3);
    Write<uint8_t>(control + 32, 12); // kind 12: 24 bytes
    Write<uint64_t>(control + 40, 0x0123456789abcdefull);
    Write<uint8_t>(control + 56, 4);
    Write<uint64_t>(control + 64, jumped);
    Write<uint8_t>(jumped, 3); // no entries: goes on after 8 bytes
    Write<uint8_t>(jumped + 8, 2);
    // A direct list of two segments.
    const uint64_t entries = Alloc(64);
    const uint64_t words2 = Alloc(16);
    SegmentEntry(entries, 0x2222, words2, 2);
    SegmentEntry(entries + 24, 0x3333, words2, 0);
    const uint64_t direct = entries | 1 | (2ull << 48);
    // A kind-16 chunk after a kind-22 one.
    const uint64_t unknown = Alloc(64);
    Write<uint8_t>(unknown, 22);
    Write<uint8_t>(unknown + 8, 16);
    // Command words ending exactly at the arena's end, and one word past it.
    const uint64_t inside = Alloc(64);
    const uint64_t outside = Alloc(64);
    const uint64_t last_words = kArenaEnd - 8;
    Write<uint8_t>(inside, 3);
    Write<uint32_t>(inside + 4, 1);
    SegmentEntry(inside + 8, 0x4444, last_words, 2);
    Write<uint8_t>(inside + 32, 2);
    Write<uint8_t>(outside, 3);
    Write<uint32_t>(outside + 4, 1);
    SegmentEntry(outside + 8, 0x5555, last_words, 3, false);
    // A word count of 0xFFFFFFFF and a jump to itself.
    const uint64_t huge = Alloc(64);
    Write<uint8_t>(huge, 3);
    Write<uint32_t>(huge + 4, 1);
    SegmentEntry(huge + 8, 0x6666, words, 0xFFFFFFFF, false);
    const uint64_t cycle = Alloc(64);
    Write<uint8_t>(cycle, 4);
    Write<uint64_t>(cycle + 8, cycle);
    Alloc(512); // what the last cut saves after its list
    const GuestContext call = SubmitCall({control, direct, unknown, inside, outside, huge, cycle});
    const GuestContext none = SubmitCall({});

    // Under an address-space limit, and with an alarm, so that taking the
    // word count whole or following the cycle for ever fails the child
    // rather than passing on a roomy machine or hanging the suite.
    const auto run = Run("0:1", [&] {
        LimitAddressSpaceGrowth(1000000);
        alarm(120);
        rt::nvn::CaptureSubmit("nvnQueueSubmitCommands", call, call);
        rt::nvn::CaptureSubmit("nvnQueueSubmitCommands", none, none);
    });
    ASSERT_EQ(run.code, 0) << run.Text();
    EXPECT_EQ(run.CountStartingWith("CHECK FAILED"), 0u) << run.Text();
    EXPECT_TRUE(run.Has("[rt] nvn capture: saving the command lists of frames 0..0 to nvn_submits.bin")) << run.Text();
    const auto line = [&](const std::string& text) {
        EXPECT_EQ(run.CountStartingWith("[rt] nvn capture: list " + text), 1u) << text << "\n" << run.Text();
    };
    char text[160];
    std::snprintf(text, sizeof text, "0x%llx: unknown control kind 16 at 0x%llx; list cut there (raw bytes saved)",
                  static_cast<unsigned long long>(unknown), static_cast<unsigned long long>(unknown + 8));
    line(text);
    std::snprintf(text, sizeof text, "0x%llx: command words at 0x%llx (count 3) lie past their mapping",
                  static_cast<unsigned long long>(outside), static_cast<unsigned long long>(last_words));
    line(text);
    std::snprintf(text, sizeof text, "0x%llx: command words at 0x%llx (count 4294967295) lie past their mapping",
                  static_cast<unsigned long long>(huge), static_cast<unsigned long long>(words));
    line(text);
    std::snprintf(text, sizeof text, "0x%llx: more than 100000 jumps at 0x%llx", static_cast<unsigned long long>(cycle),
                  static_cast<unsigned long long>(cycle));
    line(text);

    Bytes expected;
    expected.Tag("NVSB").Put<uint32_t>(1).Tag("SUBM").Put<uint32_t>(0).Put<uint32_t>(7);
    expected.Tag("LIST").Put<uint32_t>(2);
    SegmentItem(expected, 0x1111, words, 3);
    expected.Put<uint32_t>(12).Put<uint32_t>(24).Raw(control + 32, 24);
    expected.Tag("LIST").Put<uint32_t>(2);
    SegmentItem(expected, 0x2222, words2, 2);
    SegmentItem(expected, 0x3333, words2, 0);
    expected.Tag("LIST").Put<uint32_t>(2).Put<uint32_t>(22).Put<uint32_t>(8).Raw(unknown, 8);
    CutItem(expected, unknown);
    expected.Tag("LIST").Put<uint32_t>(1);
    SegmentItem(expected, 0x4444, last_words, 2);
    for (const uint64_t cut : {outside, huge, cycle}) {
        expected.Tag("LIST").Put<uint32_t>(1);
        CutItem(expected, cut);
    }
    expected.Tag("SUBM").Put<uint32_t>(0).Put<uint32_t>(0);
    EXPECT_EQ(File("nvn_submits.bin"), expected.data);
}

TEST_F(Capture, TheFrameRangeDecidesAndAMalformedRangeStops) {
    const GuestContext call = SubmitCall({});
    const auto empty = Run("100:0", [&] {
        rt::nvn::CaptureSubmit("nvnQueueSubmitCommands", call, call);
    });
    EXPECT_EQ(empty.code, 0) << empty.Text();
    EXPECT_FALSE(std::filesystem::exists(folder_ + "/nvn_submits.bin"));
    const auto trailing = Run(" 0:5x", [&] {
        rt::nvn::CaptureSubmit("nvnQueueSubmitCommands", call, call);
    });
    EXPECT_TRUE(trailing.Has("[rt] nvn capture: saving the command lists of frames 0..4 to nvn_submits.bin"))
        << trailing.Text();
    const auto bad = Run("10", [] {});
    EXPECT_EQ(bad.code, 70);
    EXPECT_NE(bad.Text().find("RT_NVN_CAPTURE=10: expected <first frame>:<frames>"), std::string::npos) << bad.Text();
}

// The 64-bit FNV-1a of a file, computed by Python.
std::string PythonFnv(const std::string& path) {
    const std::string command =
        "python3 -c \"import sys\nh=0xcbf29ce484222325\nfor b in open(sys.argv[1],'rb').read(): "
        "h=((h^b)*0x100000001b3)&0xffffffffffffffff\nprint('%016x'%h)\" '" +
        path + "'";
    std::FILE* pipe = popen(command.c_str(), "r");
    char buffer[64] = {};
    if (pipe == nullptr || std::fgets(buffer, sizeof buffer, pipe) == nullptr) return "";
    pclose(pipe);
    return std::string(buffer, std::strlen(buffer) - 1);
}

TEST_F(Capture, ShaderStagesAreSavedOnceAndIndexedUpToSix) {
    // The driver's pool: guest storage at `storage` for GPU 0x7700000000.
    const uint64_t storage = Alloc(0x300000, 0x1000);
    const uint64_t stages = Alloc(16 * 8);
    const uint64_t controls = Alloc(2048 * 8);
    for (uint64_t i = 0; i < 8; ++i) {
        const uint64_t control = controls + 2048 * i;
        Write<uint32_t>(control, static_cast<uint32_t>(0x100 + i % 7)); // stages 0 and 7 share a section
        Write<uint32_t>(control + 1796, i == 1 ? 0x200000u : 0x40u);     // stage 1: 2 MiB of code
        Write<uint64_t>(stages + 16 * i, i == 2 ? 0x1234 : 0x7700000000 + 0x100 * i);
        Write<uint64_t>(stages + 16 * i + 8, control);
    }
    const auto run = Run(nullptr, [&] {
        nvn_test::InstallShadowsOnce();
        const uint64_t builder = Alloc(64), pool = Alloc(256);
        Write<uint64_t>(builder + 8, 0x9);
        Write<uint64_t>(builder + 16, storage);
        Write<uint64_t>(builder + 24, 0x300000);
        Write<uint64_t>(pool + 0x20, 0x7700000000);
        GuestContext before{}, after{};
        before.x[0] = pool;
        before.x[1] = builder;
        after.x[0] = 1;
        rt::nvn::tap::RunShadows("nvnMemoryPoolInitialize", before, after);
        GuestContext call{};
        call.x[0] = 0xabc0;
        call.x[1] = 8;
        call.x[2] = stages;
        rt::nvn::CaptureShaders("nvnProgramSetShaders", call, call);
        call.x[1] = 1; // stage 0 again: only its index line
        rt::nvn::CaptureShaders("nvnProgramSetShaders", call, call);
    });
    ASSERT_EQ(run.code, 0) << run.Text();
    std::ifstream index(folder_ + "/nvn_shaders/index.tsv");
    std::vector<std::vector<std::string>> lines;
    for (std::string line; std::getline(index, line);) {
        std::vector<std::string> fields;
        std::istringstream split(line);
        for (std::string field; std::getline(split, field, '\t');) fields.push_back(field);
        lines.push_back(fields);
    }
    ASSERT_EQ(lines.size(), 7u);
    for (size_t i = 0; i < 6; ++i) {
        SCOPED_TRACE(i);
        ASSERT_EQ(lines[i].size(), 8u);
        EXPECT_EQ(lines[i][1], std::to_string(i));
        EXPECT_EQ(lines[i][2], "8");
        EXPECT_EQ(lines[i][3], "0xabc0");
        EXPECT_EQ(lines[i][6], "2048");
        const std::string ctrl = folder_ + "/nvn_shaders/" + lines[i][0] + ".ctrl";
        EXPECT_EQ(PythonFnv(ctrl), lines[i][0]);
        EXPECT_EQ(std::filesystem::file_size(ctrl), 2048u);
        char code_address[32];
        std::snprintf(code_address, sizeof code_address, "0x%llx",
                      static_cast<unsigned long long>(i == 2 ? 0 : storage + 0x100 * i));
        EXPECT_EQ(lines[i][5], code_address);
        const uint64_t code_size = i == 1 ? 0x100000 : i == 2 ? 0 : 0x40;
        EXPECT_EQ(std::filesystem::file_size(folder_ + "/nvn_shaders/" + lines[i][0] + ".code"), code_size);
    }
    EXPECT_EQ(lines[6][0], lines[0][0]);
    EXPECT_EQ(lines[6][2], "1");
    size_t files = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(folder_ + "/nvn_shaders")) ++files;
    EXPECT_EQ(files, 1u + 2 * 6);
}

} // namespace research_test
