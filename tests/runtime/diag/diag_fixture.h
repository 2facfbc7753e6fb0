// Guest memory and a loaded fixture game for the diagnostics tests: a page
// of OS thread structures and TLS slots, and the fixture image with the
// symbols of symbols.txt beside this file.
#pragma once

#include <cstring>
#include <gtest/gtest.h>
#include <string>

#include "../sanitizer.h"
#include "hle/load.h"
#include "memory/memory.h"
#include "kernel/threads.h"

namespace diag_test {

inline constexpr uint64_t kData = 0x30000000; // two pages: TLS slots, then OS thread structures
inline constexpr uint64_t kStructures = kData + rt::kPageSize;

inline void Prepare() {
    static const bool ready = [] {
        rt::g_mem.Init();
        rt::g_mem.Map(kData, 2 * rt::kPageSize, rt::kRead | rt::kWrite, rt::kind::kNormal, "diag test");
        rt::LoadSymbols(DIAG_FIXTURE_SYMBOLS);
        rt::LoadGame(DIAG_FIXTURE_MODULE, nullptr);
        return true;
    }();
    (void)ready;
}

inline void Write(uint64_t address, const void* bytes, size_t size) {
    std::memcpy(rt::g_mem.WindowBase() + address, bytes, size);
}

// A thread whose TLS slot (index 0..7) points at structure bytes.
inline void NameThread(rt::KThread& thread, int index, const std::string& structure) {
    thread.tls = kData + static_cast<uint64_t>(index) * rt::kTlsSlotSize;
    const uint64_t at = kStructures + static_cast<uint64_t>(index) * rt::kTlsSlotSize;
    std::memset(rt::g_mem.WindowBase() + at, 0, rt::kTlsSlotSize);
    Write(at, structure.data(), structure.size());
    Write(thread.tls + 0x1F8, &at, sizeof at);
}

} // namespace diag_test
