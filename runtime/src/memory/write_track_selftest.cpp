// The write-tracking self test: real stores, kernel reads and threads
// against watched pages of a scratch area, each check logged "ok" or "FAIL".
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "env.h"
#include "memory/memory.h"
#include "platform/posix.h"
#include "rt.h"
#include "memory/write_track.h"

namespace rt::writetrack {
namespace {

// The scratch area is shared by checks that run in a fixed order, some of them relying on the
// protection and generations left by earlier ones. Pages 0 to 31 serve the basic checks, with 4
// and 5 used for kernel reads and 8 to 31 for the threads. Page 40 is written every cycle, page 42
// is excluded, and pages 48 to 55 are watched when the area is unmapped.
constexpr uint64_t kArea = 0x7f00000000;
constexpr uint64_t kAreaSize = 0x40000; // 64 pages

uint64_t PageAddress(uint64_t page) { return kArea + page * kPageSize; }
// Volatile keeps the compiler from dropping or merging the loads and stores, which must really
// touch the page. The pointer goes straight into the window, so a store here meets the page
// protection without being announced first.
volatile uint8_t* Host(uint64_t page) { return g_mem.WindowBase() + PageAddress(page); }

class Checks {
public:
    // A failed check clears all_ for good but does not stop the run, so the log shows the result
    // of the later checks too.
    void Expect(bool passed, const char* text) {
        Log("writetrack selftest: %s: %s", passed ? "ok  " : "FAIL", text);
        all_ = all_ && passed;
    }
    bool Passed() const { return all_; }

private:
    bool all_ = true;
};

bool Changed(uint64_t first, uint64_t count, uint32_t generation) {
    return ChangedSince(PageAddress(first), count * kPageSize, generation);
}

// Asks page by page, because one question about the whole range could be answered yes by a single
// changed page.
bool EachChanged(uint64_t first, uint64_t count, uint32_t generation) {
    for (uint64_t page = first; page < first + count; ++page) {
        if (!Changed(page, 1, generation)) {
            return false;
        }
    }
    return true;
}

void MapArea() {
    g_mem.Map(kArea, kAreaSize, kRead | kWrite, kind::kNormal, "writetrack selftest");
    // The fill differs from the values the checks look for later, so a match proves that new bytes
    // arrived, and a zero after mapping again proves that the old contents are gone.
    std::memset(g_mem.WindowBase() + kArea, 0x11, kAreaSize);
}

// A private scratch file of 4096 bytes 0x44, already unlinked; -1 when it
// cannot be made.
int ScratchFile() {
    std::string path = env::Text("TMPDIR");
    if (path.empty()) {
        path = "/tmp";
    }
    path += "/ovit_writetrack_selftest_XXXXXX";
    // mkstemp overwrites the X characters in place, so it needs a writable buffer with its own
    // terminating zero.
    std::vector<char> name(path.begin(), path.end());
    name.push_back('\0');
    const int fd = mkstemp(name.data());
    if (fd < 0) {
        return -1;
    }
    // The open descriptor keeps the file alive without a name, so closing it is all the cleanup
    // any path needs.
    unlink(name.data());
    std::vector<uint8_t> bytes(kPageSize, 0x44);
    if (pwrite(fd, bytes.data(), bytes.size(), 0) != static_cast<ssize_t>(bytes.size())) {
        close(fd);
        return -1;
    }
    return fd;
}

void KernelReads(Checks& checks, uint32_t g) {
    const int fd = ScratchFile();
    if (fd < 0) {
        // Without the file, the three checks count as failed instead of being skipped, so the self
        // test cannot pass without having run them.
        checks.Expect(false, "(control) a kernel read into a protected page without HostWrite fails");
        checks.Expect(false, "a file read through Memory::Access(kWrite) into a watched page works");
        checks.Expect(false, "and is seen");
        return;
    }
    // A system call that meets a protected page returns an error instead of raising a fault, so
    // the fault hook gets no chance to release page 5.
    const ssize_t direct = pread(fd, const_cast<uint8_t*>(Host(5)), kPageSize, 0);
    checks.Expect(direct < 0 || Host(5)[0] != 0x44,
                  "(control) a kernel read into a protected page without HostWrite fails");
    // Access with kWrite has to come before the read: it announces the write, so that the kernel
    // finds page 4 writable.
    uint8_t* through = g_mem.Access(PageAddress(4), kPageSize, kWrite);
    const ssize_t read = pread(fd, through, kPageSize, 0);
    checks.Expect(read == static_cast<ssize_t>(kPageSize) && Host(4)[100] == 0x44,
                  "a file read through Memory::Access(kWrite) into a watched page works");
    close(fd);
    checks.Expect(Changed(4, 1, g), "and is seen");
}

void EightWriters(Checks& checks) {
    Watch(PageAddress(8), 24 * kPageSize);
    const uint32_t g2 = Now();
    std::vector<std::thread> writers;
    for (uint64_t i = 0; i < 8; ++i) {
        writers.emplace_back([i] {
            // Thread i writes pages 8+i, 16+i and 24+i, which together cover 8 to 31. All threads
            // also write page 31, at separate bytes from 0x40 on, so they race for its fault but
            // not for its data. The first round meets the protection and the later rounds write to
            // released pages.
            for (uint8_t round = 0; round < 3; ++round) {
                Host(8 + i)[i] = round;
                Host(16 + i)[i] = round;
                Host(24 + i)[i] = round;
                Host(31)[0x40 + i] = round;
            }
        });
    }
    for (std::thread& writer : writers) {
        writer.join();
    }
    checks.Expect(EachChanged(8, 24, g2),
                  "eight threads writing 24 watched pages (one shared by all) are all seen, none crashed");
}

void HotPages(Checks& checks) {
    for (int cycle = 0; cycle < 3; ++cycle) {
        Watch(PageAddress(40), kPageSize);
        Host(40)[0] = static_cast<uint8_t>(cycle);
    }
    // Nothing is written between this call and the check. The page still has to count as changed,
    // because a hot page is left unprotected and a write to it would go unnoticed.
    Watch(PageAddress(40), kPageSize);
    const uint32_t g4 = Now();
    checks.Expect(Changed(40, 1, g4), "a page written every cycle becomes hot (counts as changed, no fault)");
    Host(40)[1] = 0x66;
    // These repeated calls outlast the hot period, so the page ends up protected again. The 0x66
    // store took no fault, so protecting the page must itself stamp it: changed since g4,
    // unchanged since g5.
    for (int i = 0; i < 60; ++i) {
        Watch(PageAddress(40), kPageSize);
    }
    const uint32_t g5 = Now();
    checks.Expect(!Changed(40, 1, g5) && Changed(40, 1, g4),
                  "a page written while unprotected and protected again counts as changed since before (the Phase 2 "
                  "miss)");
}

void ExcludedAndUnmapped(Checks& checks) {
    Exclude(PageAddress(42), kPageSize, true);
    Watch(PageAddress(42), kPageSize);
    const uint32_t g6 = Now();
    checks.Expect(Changed(42, 1, g6), "an excluded page is never watched");
    Exclude(PageAddress(42), kPageSize, false);

    Watch(PageAddress(48), 8 * kPageSize);
    const uint32_t g7 = Now();
    g_mem.UnmapRange(kArea, kAreaSize);
    checks.Expect(EachChanged(48, 8, g7), "unmapping watched pages counts as a write");

    g_mem.Map(kArea, kAreaSize, kRead | kWrite, kind::kNormal, "writetrack selftest");
    const uint8_t first = Host(49)[0];
    // The count is taken just before the store to show that the protection of page 48 did not
    // survive the unmapping.
    const uint64_t faults = FaultsHandled();
    Host(48)[0] = 0x55;
    checks.Expect(first == 0 && FaultsHandled() == faults && Host(48)[0] == 0x55,
                  "mapped again, the pages read as zero and are writable");
}

} // namespace

bool SelfTest() {
    Checks checks;
    MapArea();

    Watch(PageAddress(0), 32 * kPageSize);
    // The generation is taken after Watch, once the pages are protected, so a later first write
    // gets a newer stamp. KernelReads uses the same value and needs pages 4 and 5 still watched.
    const uint32_t g = Now();
    checks.Expect(!Changed(0, 32, g), "a watched range with no write is unchanged");
    Host(1)[7] = 0x22;
    checks.Expect(Changed(1, 1, g), "a store into a watched page faults and is seen");
    checks.Expect(Host(1)[7] == 0x22, "the store reached memory after the fault");
    checks.Expect(!Changed(2, 1, g), "the page next to it is still unchanged");
    const uint8_t read = Host(2)[9];
    (void)read;
    checks.Expect(!Changed(2, 1, g), "a read does not count as a write");
    std::memset(g_mem.Access(PageAddress(3), 16, kWrite), 0x33, 16);
    checks.Expect(Changed(3, 1, g), "a write through Memory::Access(kWrite) is seen");
    KernelReads(checks, g);

    EightWriters(checks);
    Watch(PageAddress(0), 32 * kPageSize);
    const uint32_t g3 = Now();
    checks.Expect(!Changed(0, 32, g3), "after watching again, nothing counts as changed");
    HotPages(checks);
    ExcludedAndUnmapped(checks);

    g_mem.UnmapRange(kArea, kAreaSize);
    Log("writetrack selftest: %s (%llu write faults handled)", checks.Passed() ? "PASS" : "FAIL",
        static_cast<unsigned long long>(FaultsHandled()));
    return checks.Passed();
}

} // namespace rt::writetrack
