// What every game hook stands on: the check that the game's code at the
// hook's addresses is the supported version's, and guarded access to guest
// memory that the game hands the hooks.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

#include "guest_abi.h"

// The hooks read the guest's registers where lifted code keeps them: x[n]
// at byte 8 n, vector register n's halves from byte 312 + 16 n.
static_assert(offsetof(GuestContext, x) == 0 && sizeof(GuestContext::x) == 32 * 8);
static_assert(offsetof(GuestContext, vreg) == 312 && sizeof(GuestContext::vreg) == 32 * 16);

namespace rt::code_check {

inline constexpr size_t kCodeBytes = 16;

// The supported version's machine code at one guest address. A row whose
// bytes are all zero is not known yet and never matches.
struct Row {
    uint64_t address = 0;
    std::array<uint8_t, kCodeBytes> code{};
};

// The expected code of every checked address (code_table.cpp).
const std::vector<Row>& Table();
// Puts another table in its place, before the hooks are installed (the test
// runtime's table made from the test title's own code; the unit tests).
void UseTable(std::vector<Row> rows);

// The first of the addresses whose code differs: an address without a
// known row, or whose 16 bytes are not wholly inside one mapped region,
// differs too. Nothing when every one matches.
std::optional<uint64_t> FirstDifference(std::initializer_list<uint64_t> addresses);

// FirstDifference, logging "<component>: off (the game's code at 0x... is
// not 1.0.1's)<tail>" on a difference; true when the code matches.
bool Matches(const char* component, std::initializer_list<uint64_t> addresses, const char* tail = "");

// "0x" and the lower-case hexadecimal address, as overrides are named.
std::string Hex(uint64_t address);

// Whether a repeating event's count is logged: 1, 2, 3 and every 10000th.
inline bool Noteworthy(uint64_t count) { return count <= 3 || count % 10000 == 0; }

// Copies guest bytes when one mapped region holds them all; false (nothing
// copied) otherwise. For addresses the game hands over, which may be junk.
bool ReadMapped(uint64_t address, void* destination, size_t size);
bool WriteMapped(uint64_t address, const void* source, size_t size);

template <typename T>
std::optional<T> Peek(uint64_t address) {
    T value{};
    if (!ReadMapped(address, &value, sizeof value)) return std::nullopt;
    return value;
}

} // namespace rt::code_check
