// How every diagnostic report names guest threads and guest code positions.
#include <cstring>

#include "diag/diag.h"
#include "hle/load.h"
#include "memory/memory.h"
#include "kernel/threads.h"

namespace rt::diag {
namespace {

// The guest OS keeps a pointer to its thread structure here in the TLS.
constexpr uint64_t kOsThreadPointer = 0x1F8;
// The name lies within this many bytes of the structure's start.
constexpr uint64_t kOsThreadScan = 512;
constexpr size_t kShortMax = 60;

bool Mapped(uint64_t address) { return address < kWindowSize && g_mem.Find(address).has_value(); }

bool Printable(uint8_t byte) { return byte >= 0x20 && byte <= 0x7E; }

} // namespace

std::string OsThreadName(const KThread& thread) {
    const uint64_t slot = thread.tls + kOsThreadPointer;
    if (!Mapped(slot) || !Mapped(slot + 7)) return {};
    uint64_t structure = 0;
    std::memcpy(&structure, g_mem.WindowBase() + slot, sizeof structure);
    if (structure == 0 || structure > kWindowSize - kOsThreadScan || !Mapped(structure) ||
        !Mapped(structure + kOsThreadScan - 1)) {
        return {};
    }
    uint8_t bytes[kOsThreadScan];
    std::memcpy(bytes, g_mem.WindowBase() + structure, sizeof bytes);
    size_t at = 0;
    while (at < kOsThreadScan) {
        const size_t start = at;
        while (at < kOsThreadScan && Printable(bytes[at])) ++at;
        const bool ended_well = at == kOsThreadScan || bytes[at] == 0;
        if (at - start >= 4 && ended_well) return std::string(reinterpret_cast<const char*>(bytes + start), at - start);
        ++at; // past the byte that ended the run
    }
    return {};
}

std::string NearText(const std::string& described) {
    const size_t plus = described.rfind("+0x");
    if (plus == std::string::npos) return described;
    const unsigned long long offset = std::strtoull(described.c_str() + plus + 3, nullptr, 16);
    if (offset <= 0xFFFF) return described;
    return described.substr(0, described.find(" ("));
}

std::string NearName(uint64_t address) { return NearText(Describe(address)); }

std::string ShortText(const std::string& text) {
    if (text.size() <= kShortMax) return text;
    return text.substr(0, kShortMax - 3) + "...";
}

std::string ShortName(uint64_t address) { return ShortText(NearName(address)); }

} // namespace rt::diag
