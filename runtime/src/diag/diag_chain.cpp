/*
 * Walks a guest thread's saved frame records in guest memory and gathers their return addresses,
 * testing each record before reading it.
 */
#include <cstring>

#include "diag/diag.h"
#include "memory/memory.h"

namespace rt::diag {
namespace {

bool Mapped(uint64_t address) { return g_mem.Find(address).has_value(); }

uint64_t ReadWord(uint64_t address) {
    uint64_t value = 0;
    std::memcpy(&value, g_mem.WindowBase() + address, sizeof value);
    return value;
}

} // namespace

std::vector<uint64_t> GuestCallChain(uint64_t frame_pointer, int count) {
    std::vector<uint64_t> chain;
    uint64_t frame = frame_pointer;
    while (count > 0 && frame != 0 && frame < kWindowSize - 16 && Mapped(frame) && Mapped(frame + 15)) {
        const uint64_t next = ReadWord(frame);
        chain.push_back(ReadWord(frame + 8));
        // The return address is stored before the link is judged, so the last record still counts.
        // Strictly rising links rule out endless loops.
        if (next <= frame || static_cast<int>(chain.size()) == count) break;
        frame = next;
    }
    return chain;
}

} // namespace rt::diag
