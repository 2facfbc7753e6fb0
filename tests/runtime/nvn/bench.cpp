/*
 * Sets up the nvn layer once per process against a fake SDK module and gives tests the means to
 * drive it and see what it did. InstallLayer comes first: it creates the guest thread behind
 * Context and Call and maps the arena that Alloc hands out. A test then places data with Write or
 * PutBytes, runs a host function through Call, and reads the result from guest memory or from the
 * SDK's log with SdkCalls. LogOf captures stderr within the process, while InChild runs a body in
 * a forked process so that it may exit or crash.
 */
#include "bench.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

#include "hle/hle.h"
#include "hle/image.h"
#include "hle/load.h"
#include "memory/memory.h"
#include "nvn/nvn.h"
#include "nvn/layer.h"
#include "kernel/threads.h"

namespace nvn_test {

namespace {

constexpr uint64_t kArenaBase = 0x40000000;
constexpr uint64_t kArenaSize = 0x1000000;
// Only moves upwards; nothing is given back, so all tests of a process share the one arena.
uint64_t g_arena_next = kArenaBase;
// Null until InstallLayer has run.
rt::KThread* g_main = nullptr;
// In a child of InChild the log is not captured again: it goes to the pipe.
bool g_in_child = false;

// The fake SDK's log record (tests/runtime/nvn/fake_sdk.h).
struct FixtureNvnCall {
    // Read straight from the module's memory through a cast pointer, so field order and sizes must
    // match the record on the other side exactly.
    char function[40];
    uint64_t x0, x1, x2, x3;
    char name[48];
    unsigned char bytes[32];
};

struct SdkLog {
    FixtureNvnCall* calls;
    unsigned* count;
};

SdkLog FindSdkLog() {
    // RTLD_NOLOAD gives a handle only if the module is already loaded. It never loads it, so
    // before InstallLayer the result is two null pointers.
    void* module = dlopen(NVN_FIXTURE_MODULE, RTLD_NOW | RTLD_NOLOAD);
    if (module == nullptr) return {nullptr, nullptr};
    return {static_cast<FixtureNvnCall*>(dlsym(module, "fixture_nvn_calls")),
            static_cast<unsigned*>(dlsym(module, "fixture_nvn_call_count"))};
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

} // namespace

const std::vector<std::string>& InstallLayer() {
    // The static runs the installation on the first call; later calls return the same stored
    // lines.
    static const std::vector<std::string> lines = [] {
        // The variable is set before anything is initialised, so whatever reads it during the
        // steps below finds it.
        setenv("RT_GPU", "nvn", 1);
        rt::g_mem.Init();
        rt::LoadSymbols(NVN_FIXTURE_SYMBOLS);
        rt::LoadGame(NVN_FIXTURE_MODULE, "fixture-1");
        rt::InstallImage(NVN_FIXTURE_IMAGE);
        rt::SetMemoryCallbacks(&rt::g_host_mem);
        rt::hle::Init("");
        static rt::GilLock lock(rt::g_gil);
        g_main = rt::StartMainThread(lock).get();
        g_main->context.host_mem = &rt::g_host_mem;
        g_main->context.pending_svc = ~0ull;
        g_main->context.x[31] = rt::kMainStackBase + rt::kMainStackSize - 0x100;
        lock.unlock();
        rt::g_mem.Map(kArenaBase, kArenaSize, rt::kRead | rt::kWrite, rt::kind::kNormal, "nvn test arena");
        // Only the output of this last step is kept and returned; what the earlier steps print
        // goes to stderr as usual.
        return LogOf([] { rt::nvn::Init(); });
    }();
    return lines;
}

void InstallShadowsOnce() {
    static const bool installed = [] {
        rt::nvn::InstallShadows();
        return true;
    }();
    (void)installed;
}

GuestContext* Context() { return &g_main->context; }

uint64_t Alloc(uint64_t size, uint64_t alignment) {
    // Rounds up to a multiple of the alignment, which must not be zero: from 0x40000005 with
    // alignment 0x10 the result is 0x40000010. The division also works for alignments that are not
    // powers of two.
    const uint64_t address = (g_arena_next + alignment - 1) / alignment * alignment;
    if (address + size > kArenaBase + kArenaSize) ADD_FAILURE() << "the test arena is full";
    g_arena_next = address + size;
    std::memset(rt::g_mem.WindowBase() + address, 0, size);
    return address;
}

uint64_t Call(const char* name, std::initializer_list<uint64_t> ints, std::initializer_list<float> floats) {
    const uint64_t address = rt::nvn::Lookup(name);
    if (address == 0) ADD_FAILURE() << name << " has no host function";
    std::vector<uint64_t> fps;
    for (const float value : floats) {
        uint32_t bits = 0;
        // A float travels as its bit pattern in the low half of a 64-bit value, so 1.0f becomes
        // 0x3f800000 and is not converted to an integer.
        std::memcpy(&bits, &value, sizeof bits);
        fps.push_back(bits);
    }
    // The float registers are passed as a braced list, whose length is fixed when compiling, so
    // each count needs its own call.
    switch (fps.size()) {
    case 0:
        return rt::hle::CallGuestFp(Context(), address, ints, {}, nullptr);
    case 1:
        return rt::hle::CallGuestFp(Context(), address, ints, {fps[0]}, nullptr);
    case 2:
        return rt::hle::CallGuestFp(Context(), address, ints, {fps[0], fps[1]}, nullptr);
    case 3:
        return rt::hle::CallGuestFp(Context(), address, ints, {fps[0], fps[1], fps[2]}, nullptr);
    default:
        ADD_FAILURE() << "at most three float arguments";
        return 0;
    }
}

template <typename T>
T Read(uint64_t address) {
    T value{};
    rt::g_mem.Read(address, &value, sizeof value);
    return value;
}

template <typename T>
void Write(uint64_t address, const T& value) {
    rt::g_mem.Write(address, &value, sizeof value);
}

std::vector<uint8_t> Bytes(uint64_t address, size_t size) {
    std::vector<uint8_t> bytes(size);
    rt::g_mem.Read(address, bytes.data(), size);
    return bytes;
}

void PutBytes(uint64_t address, const std::vector<uint8_t>& bytes) {
    rt::g_mem.Write(address, bytes.data(), bytes.size());
}

// The templates are defined in this source file, so other files can link only against the types
// listed here. A new type needs its own line, for reading and for writing separately.
template uint8_t Read<uint8_t>(uint64_t);
template uint16_t Read<uint16_t>(uint64_t);
template void Write<uint8_t>(uint64_t, const uint8_t&);
template uint32_t Read<uint32_t>(uint64_t);
template uint64_t Read<uint64_t>(uint64_t);
template void Write<uint32_t>(uint64_t, const uint32_t&);
template void Write<uint64_t>(uint64_t, const uint64_t&);
template int32_t Read<int32_t>(uint64_t);
template float Read<float>(uint64_t);
template void Write<float>(uint64_t, const float&);

std::vector<SdkCall> SdkCalls() {
    const SdkLog log = FindSdkLog();
    std::vector<SdkCall> calls;
    if (log.calls == nullptr) {
        ADD_FAILURE() << "the fake SDK's log is not in the module";
        return calls;
    }
    // Stops at 512 records even if the counter has run higher.
    for (unsigned i = 0; i < *log.count && i < 512; ++i) {
        const FixtureNvnCall& call = log.calls[i];
        calls.push_back({call.function, call.x0, call.x1, call.x2, call.x3, call.name,
                         std::vector<uint8_t>(call.bytes, call.bytes + sizeof call.bytes)});
    }
    return calls;
}

// Resets the counter alone. The old records stay in memory, but SdkCalls no longer reaches them.
void ClearSdkCalls() {
    const SdkLog log = FindSdkLog();
    if (log.count != nullptr) *log.count = 0;
}

// The whole line has to match, not just a part of it.
bool ChildRun::Has(const std::string& line) const {
    for (const std::string& each : lines) {
        if (each == line) return true;
    }
    return false;
}

size_t ChildRun::CountStartingWith(const std::string& prefix) const {
    size_t count = 0;
    for (const std::string& each : lines) count += each.rfind(prefix, 0) == 0 ? 1 : 0;
    return count;
}

std::string ChildRun::Text() const {
    std::string text;
    for (const std::string& each : lines) text += each + "\n";
    return text;
}

ChildRun InChild(const std::function<void()>& body) {
    // Text still buffered at the fork would exist in both processes and could be written twice.
    std::fflush(stderr);
    int pipe_ends[2];
    if (pipe(pipe_ends) != 0) return {-1, {"pipe failed"}};
    const pid_t child = fork();
    if (child == 0) {
        close(pipe_ends[0]);
        dup2(pipe_ends[1], STDERR_FILENO);
        g_in_child = true;
        body();
        std::fflush(stderr);
        // Ends the child without running the parent's exit handlers or returning into the test
        // framework.
        _exit(0);
    }
    // The read loop ends only when every write end is closed, so the parent must drop its own copy
    // first.
    close(pipe_ends[1]);
    std::string text;
    char chunk[4096];
    // Reads to the end before waiting: a child that fills the pipe blocks until someone reads, and
    // would never exit if the parent waited first.
    for (ssize_t got; (got = read(pipe_ends[0], chunk, sizeof chunk)) > 0;) text.append(chunk, static_cast<size_t>(got));
    close(pipe_ends[0]);
    int status = 0;
    waitpid(child, &status, 0);
    // A child killed by a signal is reported as 128 plus its number, so an abort (signal 6) gives
    // 134.
    const int code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return {code, Lines(text)};
}

std::vector<std::string> LogOf(const std::function<void()>& body) {
    // In a child stderr already leads to the parent's pipe. Capturing here would keep the lines
    // from ChildRun, so the body just runs and the result is empty.
    if (g_in_child) {
        body();
        return {};
    }
    std::fflush(stderr);
    testing::internal::CaptureStderr();
    body();
    std::fflush(stderr);
    std::vector<std::string> lines;
    for (std::string& line : Lines(testing::internal::GetCapturedStderr())) {
        // The trace mode's notice comes in front of a process's first line.
        if (line.rfind("[rt] nvn: first call #", 0) != 0 && line.rfind("[rt] SVC and IPC trace: ", 0) != 0) {
            lines.push_back(std::move(line));
        }
    }
    return lines;
}

} // namespace nvn_test
