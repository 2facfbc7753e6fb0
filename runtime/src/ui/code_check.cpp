/*
 * Decides whether the game's code is what a hook expects, by comparing 16 guest bytes per address
 * with a table of rows. Matches asks FirstDifference, which stops at the first address that fails
 * and leaves the caller to skip its hook. Guest bytes are reached through Mapped, which turns a
 * guest address into a host pointer only if one region holds the whole range.
 */
#include "ui/code_check.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "memory/memory.h"
#include "rt.h"

namespace rt::code_check {

std::vector<Row> BuiltInTable(); // code_table.cpp

namespace {

// The table is built on first use, so it doesn't depend on the initialization order of static
// objects in other source files.
std::vector<Row>& Rows() {
    static std::vector<Row> rows = BuiltInTable();
    return rows;
}

bool Known(const Row& row) {
    return std::any_of(row.code.begin(), row.code.end(), [](uint8_t byte) { return byte != 0; });
}

bool CodeMatches(uint64_t address) {
    const std::vector<Row>& rows = Table();
    const auto row = std::find_if(rows.begin(), rows.end(), [&](const Row& r) { return r.address == address; });
    // An all-zero row is refused before guest memory is read, so zero-filled memory can't pass as
    // a match.
    if (row == rows.end() || !Known(*row)) return false;
    std::array<uint8_t, kCodeBytes> code{};
    return ReadMapped(address, code.data(), code.size()) && code == row->code;
}

} // namespace

// The table is replaced only before the hooks are installed, on one thread.
const std::vector<Row>& Table() { return Rows(); }

void UseTable(std::vector<Row> rows) { Rows() = std::move(rows); }

std::optional<uint64_t> FirstDifference(std::initializer_list<uint64_t> addresses) {
    for (const uint64_t address : addresses) {
        if (!CodeMatches(address)) return address;
    }
    return std::nullopt;
}

bool Matches(const char* component, std::initializer_list<uint64_t> addresses, const char* tail) {
    const std::optional<uint64_t> differs = FirstDifference(addresses);
    if (!differs.has_value()) return true;
    Log("%s: off (the game's code at 0x%llx is not 1.0.1's)%s", component, static_cast<unsigned long long>(*differs),
        tail);
    return false;
}

std::string Hex(uint64_t address) {
    char text[24];
    std::snprintf(text, sizeof text, "0x%llx", static_cast<unsigned long long>(address));
    return text;
}

namespace {

// The host view of [address, address + size) when one region holds it.
uint8_t* Mapped(uint64_t address, size_t size) {
    const std::optional<Region> region = g_mem.Find(address);
    // Subtracting from the region's end avoids computing address + size, which could wrap. For a
    // region ending at 0x2000, 16 bytes at 0x1ff8 are refused because only 8 remain.
    if (!region.has_value() || region->end() - address < size) return nullptr;
    return g_mem.WindowBase() + address;
}

} // namespace

bool ReadMapped(uint64_t address, void* destination, size_t size) {
    const uint8_t* host = Mapped(address, size);
    if (host == nullptr) return false;
    std::memcpy(destination, host, size);
    return true;
}

// Either the whole range is written or nothing is, so a refused patch leaves no half-changed bytes
// behind.
bool WriteMapped(uint64_t address, const void* source, size_t size) {
    uint8_t* host = Mapped(address, size);
    if (host == nullptr) return false;
    std::memcpy(host, source, size);
    return true;
}

} // namespace rt::code_check
