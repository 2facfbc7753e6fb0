// The platform layer against the kernel: /proc/self/maps for the window,
// /proc/meminfo, /proc/self/task/<tid>/comm, child processes' output and
// status, and positional file semantics.
#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fstream>
#include <gtest/gtest.h>
#include <sched.h>
#include <sstream>
#include <string>
#include <sys/mman.h>
#include <thread>
#include <unistd.h>

#include "../sanitizer.h"
#include "platform/posix.h"

namespace {

using rt::platform::File;

// 512 GiB, so the window ends at 0x408000000000.
constexpr size_t kWindow = 0x8000000000;
constexpr uintptr_t kBase = 0x400000000000;

// Reads until end of file without asking for the size, which /proc files report as 0. A file that
// cannot be opened gives "".
std::string ReadText(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The /proc/self/maps line that starts at an address ("" when none).
std::string MapsLineAt(uintptr_t address) {
    std::istringstream maps(ReadText("/proc/self/maps"));
    char prefix[32];
    // The dash closes the number, so an address cannot match a longer one that merely starts with
    // the same digits.
    std::snprintf(prefix, sizeof(prefix), "%lx-", static_cast<unsigned long>(address));
    for (std::string line; std::getline(maps, line);) {
        if (line.rfind(prefix, 0) == 0) {
            return line;
        }
    }
    return "";
}

// The window, reserved once per process.
uint8_t* TheWindow() {
    // The first caller reserves the window and later calls get the same answer, so each test works
    // alone or in any order. A failed reservation stays null for the whole process.
    static void* window = rt::platform::ReserveWindow(kWindow, kBase);
    return static_cast<uint8_t*>(window);
}

// The process id keeps test programs that run at the same time from sharing a file.
std::string TempPath(const char* name) {
    return ::testing::TempDir() + "/" + name + "." + std::to_string(getpid());
}

TEST(Window, ReservedOnceInaccessibleAtItsAddress) {
    SKIP_WITHOUT_WINDOW();
    ASSERT_EQ(TheWindow(), reinterpret_cast<uint8_t*>(kBase));
    // Thirty characters cover the two 12-digit addresses, the dash, the space and the four
    // permission letters. The same check after the refused second reservation shows that the first
    // mapping was left alone.
    EXPECT_EQ(MapsLineAt(kBase).substr(0, 30), "400000000000-408000000000 ---p");
    EXPECT_EQ(rt::platform::ReserveWindow(kWindow, kBase), nullptr);
    EXPECT_EQ(MapsLineAt(kBase).substr(0, 30), "400000000000-408000000000 ---p");
}

TEST(Window, ReleasedPageReadsZeroWhenCommittedAgain) {
    SKIP_WITHOUT_WINDOW();
    uint8_t* window = TheWindow();
    ASSERT_NE(window, nullptr);
    uint8_t* page = window + 0x5000;
    rt::platform::CommitWindow(page, 0x1000);
    // Different permissions split the page off into a mapping of its own, which is why a line now
    // starts at its address.
    EXPECT_EQ(MapsLineAt(kBase + 0x5000).substr(0, 30), "400000005000-400000006000 rw-p");
    std::memset(page, 0xab, 0x1000);
    rt::platform::ZeroWindow(page, 0x1000);
    // Once inaccessible again, the page merges with its neighbours, so no mapping starts there any
    // more.
    EXPECT_EQ(MapsLineAt(kBase + 0x5000), "");
    // The old 0xab bytes must be gone: committing brings back the address, not the contents.
    rt::platform::CommitWindow(page, 0x1000);
    for (size_t i = 0; i < 0x1000; ++i) {
        ASSERT_EQ(page[i], 0) << i;
    }
}

TEST(Window, RangeOutsideTheWindowIsFatal) {
    SKIP_WITHOUT_WINDOW();
    ASSERT_NE(TheWindow(), nullptr);
    auto* end = reinterpret_cast<uint8_t*>(kBase + kWindow);
    // The range starts on the window's last page and runs one page past its end, so checking the
    // start alone would not catch it. EXPECT_EXIT runs the call in a child process, which leaves
    // this process and its window as they were.
    EXPECT_EXIT(rt::platform::CommitWindow(end - 0x1000, 0x2000), ::testing::ExitedWithCode(70),
                "guest window: commit of 0x407ffffff000\\+0x2000 is outside the window");
    EXPECT_EXIT(rt::platform::ZeroWindow(reinterpret_cast<void*>(0x1000), 0x1000), ::testing::ExitedWithCode(70),
                "outside the window");
}

// Every other page committed splits the window into ever more mappings
// until the kernel's limit refuses the next one.
TEST(Window, MappingLimitIsAFatalStopNamingIt) {
    SKIP_WITHOUT_WINDOW();
    uint8_t* window = TheWindow();
    ASSERT_NE(window, nullptr);
    const long limit = std::stol(ReadText("/proc/sys/vm/max_map_count"));
    // The loop strides 0x2000 bytes, so even 4,000,000 steps cover about 31 GiB and stay inside
    // the window. The failure therefore comes from the kernel's limit and not from the range
    // check.
    if (limit > 4000000) {
        GTEST_SKIP() << "vm.max_map_count " << limit << " is too high to reach in a test";
    }
    EXPECT_EXIT(
        {
            for (long i = 0; i <= limit; ++i) {
                // Each step adds about two mappings, the committed page and the inaccessible gap
                // behind it, so the limit is reached at roughly half the loop's count.
                rt::platform::CommitWindow(window + static_cast<size_t>(i) * 0x2000, 0x1000);
            }
        },
        ::testing::ExitedWithCode(70),
        "\\[rt\\] FATAL: guest window: mprotect\\(0x4[0-9a-f]+, 0x1000\\) failed: Cannot allocate memory "
        "\\(too many mappings\\? see /proc/sys/vm/max_map_count\\)");
}

TEST(DeviceBacking, ViewsShareBytesAndUnmappedViewsAreFresh) {
    auto* backing = static_cast<uint8_t*>(rt::platform::CreateDeviceBacking(0x4000));
    ASSERT_NE(backing, nullptr);
    // Claims an address range first; the view is then mapped over it.
    void* view = mmap(nullptr, 0x2000, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_TRUE(rt::platform::MapDeviceView(view, 0x2000, 0x1000));
    // The view was mapped at offset 0x1000 of the backing, so this byte is the view's first.
    backing[0x1000] = 7;
    EXPECT_EQ(static_cast<uint8_t*>(view)[0], 7);
    rt::platform::UnmapDeviceView(view, 0x2000);
    // After the unmapping the range is still readable but holds zeros, while the backing keeps its
    // 7.
    EXPECT_EQ(static_cast<uint8_t*>(view)[0], 0);
    EXPECT_EQ(backing[0x1000], 7);
    munmap(view, 0x2000);
}

// The positional file table: reads short at the end, empty writes, the
// modes and moves.
TEST(File, PositionalReadsAndWrites) {
    const std::string path = TempPath("file");
    {
        std::ofstream out(path);
        out << std::string(5000, 'a');
    }
    File file;
    ASSERT_TRUE(file.Open(path, File::kRead));
    std::string buffer(4096, '\0');
    // Only 1000 of the 5000 bytes lie beyond offset 4000, so the read comes back short. Starting
    // past the end gives 0, not an error.
    EXPECT_EQ(file.ReadAt(buffer.data(), 4096, 4000), 1000);
    EXPECT_EQ(file.ReadAt(buffer.data(), 0, 4000), 0);
    EXPECT_EQ(file.ReadAt(buffer.data(), 16, 6000), 0);
    EXPECT_EQ(file.Size(), 5000);
    EXPECT_EQ(file.WriteAt("x", 1, 0), -1); // read-only

    // Write mode keeps what is there; bytes beyond the write survive.
    ASSERT_TRUE(file.Open(path, File::kWrite));
    EXPECT_EQ(file.WriteAt("bc", 0, 0), 0);
    EXPECT_EQ(file.WriteAt("bc", 2, 10), 2);
    EXPECT_TRUE(file.Flush());
    file.Close();
    EXPECT_FALSE(file.IsOpen());
    const std::string text = ReadText(path);
    EXPECT_EQ(text.size(), 5000u);
    // Bytes 8 to 13: the two written at offset 10 sit between untouched ones, so opening for
    // writing did not truncate the file.
    EXPECT_EQ(text.substr(8, 6), "aabcaa");

    File moved;
    ASSERT_TRUE(file.Open(path, File::kReadWrite));
    moved = std::move(file);
    // The move hands over the open file: the source is closed, and the target can still resize it.
    EXPECT_FALSE(file.IsOpen());
    EXPECT_TRUE(moved.SetSize(3));
    EXPECT_EQ(moved.Size(), 3);
    // Reading does not create a missing file, whereas writing does and leaves it empty.
    EXPECT_FALSE(File().Open(path + ".missing", File::kRead));
    ASSERT_TRUE(File().Open(path + ".created", File::kWrite));
    EXPECT_EQ(ReadText(path + ".created"), "");
    unlink(path.c_str());
    unlink((path + ".created").c_str());
}

TEST(File, OffsetsFromOutsideAreCheckedBeforeTheSystemCall) {
    const std::string path = TempPath("offset");
    File file;
    ASSERT_TRUE(file.Open(path, File::kWrite));
    char byte = 0;
    EXPECT_EXIT(file.ReadAt(&byte, 1, -1), ::testing::ExitedWithCode(70),
                "file: read of 0x1 bytes at offset -1: bad offset");
    // The offset alone is valid, but adding the 2 bytes overflows a signed 64-bit end position.
    EXPECT_EXIT(file.WriteAt(&byte, 2, INT64_MAX), ::testing::ExitedWithCode(70), "file: write of 0x2 bytes");
    unlink(path.c_str());
}

// Waits (up to 10 s) for the child's end.
int WaitFor(rt::platform::Child* child) {
    // 1000 is neither an exit status (0 to 255) nor a negated signal number, so a child that is
    // still running after the last poll is not taken for one that ended well.
    int code = 1000;
    for (int i = 0; i < 1000 && !rt::platform::ChildDone(child, &code); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return code;
}

TEST(Child, EnvironmentReplacesAndRemovesNamesAndGoesLast) {
    setenv("FOO", "inherited", 1);
    const std::string log = TempPath("child.log");
    std::string error;
    rt::platform::Child* child =
        rt::platform::StartChild({"/usr/bin/env"}, log, &error, {"PATH=/x", "FOO"});
    ASSERT_NE(child, nullptr) << error;
    EXPECT_EQ(WaitFor(child), 0);
    rt::platform::FreeChild(child);
    std::istringstream lines(ReadText(log));
    std::vector<std::string> all;
    for (std::string line; std::getline(lines, line);) {
        all.push_back(line);
    }
    ASSERT_GE(all.size(), 2u);
    EXPECT_EQ(all[all.size() - 2], "PATH=/x");
    EXPECT_EQ(all.back(), "FOO");
    // Counting shows that the inherited PATH was taken out, not just followed by a second one.
    int paths = 0;
    for (const std::string& line : all) {
        paths += line.rfind("PATH=", 0) == 0;
        EXPECT_NE(line, "FOO=inherited");
    }
    EXPECT_EQ(paths, 1);
    unlink(log.c_str());
}

TEST(Child, OutputGoesToTheLogAndStatusComesBack) {
    const std::string log = TempPath("child2.log");
    std::string error;
    rt::platform::Child* child =
        rt::platform::StartChild({"/bin/sh", "-c", "read x; echo out; echo err >&2; exit 5"}, log, &error, {});
    ASSERT_NE(child, nullptr);
    EXPECT_EQ(WaitFor(child), 5); // stdin is /dev/null: read ends at once
    rt::platform::FreeChild(child);
    EXPECT_EQ(ReadText(log), "out\nerr\n");
    // A program that cannot be started is reported by StartChild itself, with a null child and the
    // system's error text, not by an exit status later.
    EXPECT_EQ(rt::platform::StartChild({"/nonexistent/program"}, log, &error, {}), nullptr);
    EXPECT_EQ(error, "No such file or directory");
    unlink(log.c_str());
}

TEST(Child, KilledBySignalAnswersMinusTheSignal) {
    std::string error;
    rt::platform::Child* child = rt::platform::StartChild({"/bin/sleep", "100"}, "/dev/null", &error, {});
    ASSERT_NE(child, nullptr);
    int code = 0;
    // The child sleeps for 100 seconds, so this poll must find it running and return without
    // waiting.
    EXPECT_FALSE(rt::platform::ChildDone(child, &code));
    kill(child->pid, SIGKILL);
    EXPECT_EQ(WaitFor(child), -9);
    rt::platform::FreeChild(child);

    child = rt::platform::StartChild({"/bin/sleep", "100"}, "/dev/null", &error, {});
    ASSERT_NE(child, nullptr);
    rt::platform::KillChild(child); // reaped: no process of that id is left
    // Signal 0 only asks whether the process exists. A killed but unreaped child would still
    // answer 0, so -1 proves that it was waited for. The pid can be read here because the Child
    // lives until FreeChild.
    EXPECT_EQ(kill(child->pid, 0), -1);
    rt::platform::FreeChild(child);
    rt::platform::FreeChild(nullptr);
}

// MemAvailable of /proc/meminfo, in bytes (0 when it is missing).
double MemAvailable() {
    std::istringstream meminfo(ReadText("/proc/meminfo"));
    double available = 0;
    for (std::string line; std::getline(meminfo, line);) {
        if (line.rfind("MemAvailable:", 0) == 0) {
            // Skips the 13 characters of the label. stod passes over the blanks and stops before
            // "kB", and the factor turns the figure into bytes.
            available = std::stod(line.substr(13)) * 1024;
        }
    }
    return available;
}

TEST(Process, FreeMemoryIsMemAvailable) {
    // Other processes allocate and free meanwhile: the answer lies between
    // the readings just before and just after it.
    const double before = MemAvailable();
    const double free = static_cast<double>(rt::platform::FreeMemory());
    const double after = MemAvailable();
    ASSERT_GT(before, 0);
    // Free memory can move either way between the readings, hence min and max, with 5 percent of
    // slack: readings of 1000 and 900 accept 855 to 1050.
    EXPECT_GE(free, std::min(before, after) * 0.95) << before << " then " << after;
    EXPECT_LE(free, std::max(before, after) * 1.05) << before << " then " << after;
}

// The CPUs of the calling thread's "Cpus_allowed_list" in /proc: "0-3,8".
int AllowedByTheKernel() {
    // Affinity belongs to a thread, so this reads thread-self; /proc/self would describe the main
    // thread even when called from another.
    std::istringstream status(ReadText("/proc/thread-self/status"));
    int count = 0;
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("Cpus_allowed_list:", 0) != 0) continue;
        std::istringstream list(line.substr(line.find(':') + 1));
        for (std::string range; std::getline(list, range, ',');) {
            const size_t dash = range.find('-');
            // For "0-3,8" the range counts 3 - 0 + 1 = 4 and the single CPU 1, so 5 in all. stoi
            // stops at the dash when it reads the lower end.
            count += dash == std::string::npos ? 1 : std::stoi(range.substr(dash + 1)) - std::stoi(range) + 1;
        }
    }
    return count;
}

TEST(Process, UsableCoresFollowTheAffinity) {
    EXPECT_EQ(rt::platform::UsableCores(), AllowedByTheKernel());
    // Narrowed to one CPU, as taskset or a container would: a thread of its
    // own, so the rest of the test program keeps its CPUs.
    std::thread([] {
        cpu_set_t allowed;
        ASSERT_EQ(sched_getaffinity(0, sizeof(allowed), &allowed), 0);
        // Looks for the lowest CPU this thread may use, since CPU 0 need not be among them.
        int first = 0;
        while (!CPU_ISSET(first, &allowed)) ++first;
        cpu_set_t one;
        CPU_ZERO(&one);
        CPU_SET(first, &one);
        ASSERT_EQ(sched_setaffinity(0, sizeof(one), &one), 0);
        EXPECT_EQ(rt::platform::UsableCores(), 1);
        EXPECT_EQ(AllowedByTheKernel(), 1);
    }).join();
}

TEST(Process, ThreadIdAndNameAsTheKernelSeesThem) {
    // The main thread's id equals the process id, so only a second thread can show that the two
    // are told apart. It also keeps the new name off the main thread.
    std::thread([] {
        const int64_t tid = rt::platform::CurrentThreadId();
        EXPECT_NE(tid, static_cast<int64_t>(getpid()));
        rt::platform::SetCurrentThreadName("a-rather-long-thread-name");
        // The kernel keeps 15 characters of a thread name plus the terminator, and comm adds the
        // newline.
        EXPECT_EQ(ReadText("/proc/self/task/" + std::to_string(tid) + "/comm"), "a-rather-long-t\n");
    }).join();
}

TEST(Process, ExecutablePathIsThisProgram) {
    char path[4096];
    ASSERT_NE(realpath("/proc/self/exe", path), nullptr);
    EXPECT_EQ(rt::platform::ExecutablePath(), std::string(path));
}

TEST(Process, SleepUntilWaitsForTheDeadlineOnly) {
    const auto start = std::chrono::steady_clock::now();
    rt::platform::SleepUntil(start + std::chrono::milliseconds(50));
    // Only the lower bound is checked, because a busy machine may wake the thread late.
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(50));
    rt::platform::SleepUntil(start - std::chrono::seconds(5)); // in the past: at once
}

} // namespace
