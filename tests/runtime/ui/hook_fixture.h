// The fixture game of the hook tests and benchmark, installed once per
// program: the module with the fake engine (fake_engine.h) at the game's
// addresses, its code pages mapped with a byte pattern, the manager word, a
// heap, the host/guest bridge, and a code table made from the mapped
// pattern, so the code check passes until a test changes the table.
#pragma once

#include <cstdint>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "fake_engine_layout.h"
#include "hle/hle.h"
#include "hle/image.h"
#include "hle/load.h"
#include "memory/memory.h"
#include "ui/code_check.h"

namespace ui_test {

struct Span {
    uint64_t base;
    uint64_t size;
};

// The pages of the fake engine's functions.
inline constexpr Span kCodePages[] = {
    {0x8A00000, 0x1000}, {0x8A76000, 0x3000}, {0x8D92000, 0x1000}, {0x9A99000, 0x1000}, {0x9E4F000, 0x1000},
    {0x9F7A000, 0x1000}, {0xA5AF000, 0x1000}, {0xAEE5000, 0x1000}, {0xAF53000, 0x1000}, {0xB173000, 0x2000},
};

// Every address a hook checks.
inline constexpr uint64_t kCheckedAddresses[] = {
    0x9E4F7E0, 0x9F7A3B4, 0x9F7A728, 0xB173DF0, 0xB173FA0, 0xA5AF880, 0xAEE565C,
    0x8A76FAC, 0x9A99774, 0xAF53BE8, 0x8D921F8, 0x8D92250, 0x8D92260, 0x8D922E8,
};

inline uint8_t PatternByte(uint64_t address) { return static_cast<uint8_t>((address * 131 + 7) >> 3); }

template <typename T>
T& Guest(uint64_t address) {
    return *reinterpret_cast<T*>(rt::g_mem.WindowBase() + address);
}

// The table the mapped code passes.
inline std::vector<rt::code_check::Row> PassingTable() {
    std::vector<rt::code_check::Row> rows;
    for (const uint64_t address : kCheckedAddresses) {
        rt::code_check::Row row{address, {}};
        std::memcpy(row.code.data(), rt::g_mem.WindowBase() + address, row.code.size());
        rows.push_back(row);
    }
    return rows;
}

// The symbols file (nnMain) is written to the given path.
inline void InstallFixtureGame(const std::string& symbols) {
    rt::g_mem.Init();
    std::ofstream(symbols) << "a00000 nnMain\n";
    rt::LoadSymbols(symbols);
    rt::LoadGame(FIXTURE_MODULE, "fixture-1");
    for (const Span& page : kCodePages) {
        rt::g_mem.Map(page.base, page.size, rt::kRead | rt::kExecute, rt::kind::kCode, "fake engine code");
        for (uint64_t a = page.base; a < page.base + page.size; ++a) Guest<uint8_t>(a) = PatternByte(a);
    }
    rt::g_mem.Map(FE_MANAGER_WORD & ~0xfffull, 0x1000, rt::kRead | rt::kWrite, rt::kind::kCodeData, "fake engine data");
    rt::g_mem.Map(FE_HEAP, FE_HEAP_SIZE, rt::kRead | rt::kWrite, rt::kind::kNormal, "fake engine heap");
    rt::g_mem.Map(rt::kMainStackBase, rt::kMainStackSize, rt::kRead | rt::kWrite, rt::kind::kStack, "main stack");
    rt::SetMemoryCallbacks(&rt::g_host_mem);
    rt::hle::Init("");
    rt::code_check::UseTable(PassingTable());
}

} // namespace ui_test
