// Runs one page-table operation for checks from outside the process:
// "reserve" builds and drops a table (40, 10, 16) of u32 entries for
// strace; "touch" writes 1000 sparse entries and prints the growth of
// VmRSS in pages; "allocate <bytes>" reserves pages with
// AllocateMemoryPages (under an address-space limit it must stop the
// program after its log line).
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include <unistd.h>

#include "common/multi_level_page_table.h"
#include "common/virtual_buffer.h"

namespace {

long ResidentKiB() {
    std::ifstream status{"/proc/self/status"};
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmRSS:", 0) == 0) {
            return std::strtol(line.c_str() + 6, nullptr, 10);
        }
    }
    return -1;
}

} // namespace

int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "reserve") {
        std::fprintf(stderr, "probe: building table\n");
        { Common::MultiLevelPageTable<u32> table{40, 10, 16}; }
        std::fprintf(stderr, "probe: table dropped\n");
        return 0;
    }
    if (mode == "touch") {
        Common::MultiLevelPageTable<u32> table{40, 10, 16};
        constexpr std::size_t kEntries = std::size_t{1} << 24;
        constexpr std::size_t kTouches = 1000;
        const long before = ResidentKiB();
        for (std::size_t i = 0; i < kTouches; ++i) {
            table[i * (kEntries / kTouches)] = static_cast<u32>(i + 1);
        }
        const long after = ResidentKiB();
        const long page_kib = sysconf(_SC_PAGESIZE) / 1024;
        std::printf("%ld\n", (after - before) / page_kib);
        return 0;
    }
    if (mode == "allocate" && argc > 2) {
        const std::size_t size = std::strtoull(argv[2], nullptr, 10);
        void* const pages = Common::AllocateMemoryPages(size);
        std::printf("allocated\n");
        Common::FreeMemoryPages(pages, size);
        return 0;
    }
    std::fprintf(stderr, "usage: %s reserve|touch|allocate <bytes>\n", argv[0]);
    return 2;
}
