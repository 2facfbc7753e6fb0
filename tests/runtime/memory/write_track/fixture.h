// The guest window with the crash handler and write tracking installed,
// once per process, and the kernel's view of its pages.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <unistd.h>

#include "../../sanitizer.h"
#include "memory/memory.h"
#include "platform/posix.h"
#include "memory/write_track.h"

namespace wt_test {

constexpr uint64_t P = rt::kPageSize;

inline void Describe() {}

class Window : public ::testing::Test {
protected:
    void SetUp() override {
        SKIP_WITHOUT_WINDOW();
        // Check mode and the statistics line are on for every test; the
        // switches are read once, by Init.
        setenv("RT_WRITE_TRACK_CHECK", "1", 0);
        setenv("RT_WRITE_TRACK_STATS", "1", 0);
        static bool ready = (rt::g_mem.Init(), rt::platform::InstallCrashReport(Describe), rt::writetrack::Init(),
                             true);
        (void)ready;
        rt::g_mem.UnmapRange(0, rt::kWindowSize);
    }

    static volatile uint8_t* Host(uint64_t guest) { return rt::g_mem.WindowBase() + guest; }
};

// The permissions of the host page at a guest address as /proc/self/maps
// shows them ("r--p"), with the mapping's name; empty when unmapped.
struct MapsLine {
    std::string permissions;
    std::string name;
};

inline MapsLine HostMapping(uint64_t guest) {
    const uint64_t host = rt::kHostWindowBase + guest;
    std::ifstream maps("/proc/self/maps");
    for (std::string line; std::getline(maps, line);) {
        std::istringstream fields(line);
        std::string range, permissions, offset, device, inode, name;
        fields >> range >> permissions >> offset >> device >> inode;
        std::getline(fields >> std::ws, name);
        const uint64_t lo = std::stoull(range.substr(0, range.find('-')), nullptr, 16);
        const uint64_t hi = std::stoull(range.substr(range.find('-') + 1), nullptr, 16);
        if (host >= lo && host < hi) {
            return {permissions, name};
        }
    }
    return {};
}

// Writes one byte at a guest address through /proc/self/mem, which the
// kernel does regardless of the page's protection and without a fault.
inline bool WriteBehindProtection(uint64_t guest, uint8_t value) {
    const int fd = open("/proc/self/mem", O_RDWR);
    if (fd < 0) {
        return false;
    }
    const ssize_t wrote = pwrite(fd, &value, 1, static_cast<off_t>(rt::kHostWindowBase + guest));
    close(fd);
    return wrote == 1;
}

} // namespace wt_test
