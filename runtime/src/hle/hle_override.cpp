// Overrides: host functions in the place of lifted guest functions, with
// the offset-table slots the lifter bound to them redirected as well.
#include <array>
#include <fstream>
#include <map>
#include <optional>

#include "hle/hle.h"
#include "hle/hle_internal.h"
#include "hle/load.h"
#include "memory/memory.h"
#include "rt.h"

namespace rt::hle {

std::atomic<uint32_t> g_override_count{0};

namespace {

struct Override {
    std::string name;
    uint64_t guest = 0;
    uint64_t host = 0;
    std::vector<uint64_t> slots;
};

// Filled on the main thread before guest threads start; read without locks.
std::array<Override, kMaxOverrides> g_overrides;

struct SlotMap {
    std::multimap<uint64_t, uint64_t> slots_by_target;
    bool read = false;
};

SlotMap& Slots() {
    static SlotMap map;
    return map;
}

// The override of a guest address, or null.
const Override* Find(uint64_t address) {
    const uint32_t count = g_override_count.load(std::memory_order_acquire);
    for (uint32_t i = 0; i < count; ++i) {
        if (g_overrides[i].guest == address) return &g_overrides[i];
    }
    return nullptr;
}

// Points every slot that still holds the function's guest address at the
// host function. A slot the game has rewritten to something else is left
// alone; one rewritten back is caught on the next call.
void RedirectSlots(const Override& entry) {
    for (const uint64_t slot : entry.slots) {
        // A slot is an aligned, mapped 8-byte word; slots.txt names no other.
        const std::optional<Region> region = g_mem.Find(slot);
        if (slot % 8 != 0 || !region.has_value() || region->end() - slot < 8) continue;
        std::atomic_ref<uint64_t> word(*reinterpret_cast<uint64_t*>(g_mem.WindowBase() + slot));
        uint64_t expected = entry.guest;
        if (word.compare_exchange_strong(expected, entry.host)) {
            Log("hle: %s: GOT slot %s now points at the host function", entry.name.c_str(), Describe(slot).c_str());
        }
    }
}

uint64_t ResolveName(const std::string& name) {
    if (name.size() > 1 && name.compare(0, 2, "0x") == 0) {
        uint64_t address = 0;
        if (!ParseHex(name.substr(2), &address)) {
            Fatal("hle: cannot override %s: not a hexadecimal address", name.c_str());
        }
        return address;
    }
    if (!HaveSymbols()) {
        Fatal("hle: cannot override %s: no symbols are loaded (play with a symbols file: ovit IMAGE SYMBOLS)",
              name.c_str());
    }
    const std::vector<uint64_t> found = FindSymbol(name);
    if (found.size() != 1) {
        Fatal("hle: cannot override %s: %zu symbols.txt entries have that name", name.c_str(), found.size());
    }
    return found[0];
}

} // namespace

bool ParseHex(const std::string& text, uint64_t* value) {
    if (text.empty() || text.size() > 16) return false;
    uint64_t result = 0;
    for (const char digit : text) {
        const int nibble = digit >= '0' && digit <= '9'   ? digit - '0'
                           : digit >= 'a' && digit <= 'f' ? digit - 'a' + 10
                           : digit >= 'A' && digit <= 'F' ? digit - 'A' + 10
                                                          : -1;
        if (nibble < 0) return false;
        result = result << 4 | static_cast<uint64_t>(nibble);
    }
    *value = result;
    return true;
}

void ReadSlots(const std::string& path) {
    std::ifstream file(path);
    if (!file) return;
    SlotMap& map = Slots();
    map.read = true;
    std::string slot_text;
    std::string target_text;
    uint64_t slot = 0;
    uint64_t target = 0;
    // Reading stops at the first token that is not a hexadecimal number.
    while (file >> slot_text && ParseHex(slot_text, &slot) && file >> target_text && ParseHex(target_text, &target)) {
        map.slots_by_target.emplace(kImageBase + target, kImageBase + slot);
    }
}

std::vector<uint64_t> SlotsBoundTo(uint64_t function) {
    std::vector<uint64_t> slots;
    const auto [first, last] = Slots().slots_by_target.equal_range(function);
    for (auto it = first; it != last; ++it) slots.push_back(it->second);
    return slots;
}

bool SlotsRead() { return Slots().read; }

uint64_t OverrideGuestFunction(const std::string& name, HostFunction function, void* user) {
    const uint64_t address = ResolveName(name);
    const RtFunc* lifted = FindFunc(address);
    if (lifted == nullptr) {
        Fatal("hle: cannot override %s: %s is not a lifted function start", name.c_str(), Describe(address).c_str());
    }
    if (Find(address) != nullptr) Fatal("hle: %s is overridden twice", name.c_str());
    const uint32_t index = g_override_count.load(std::memory_order_relaxed);
    if (index >= kMaxOverrides) Fatal("hle: more than %zu overrides", kMaxOverrides);
    if (!SlotsRead()) {
        Log("hle: no slots.txt: PLT calls to %s whose slot is bound may bypass the override", name.c_str());
    }
    Override& entry = g_overrides[index];
    entry.name = name;
    entry.guest = address;
    entry.host = RegisterHostFunction(name, function, user);
    entry.slots = SlotsBoundTo(address);
    g_override_count.store(index + 1, std::memory_order_release);
    MarkOverridden(lifted);
    RedirectSlots(entry);
    return address;
}

bool CallOverride(GuestContext* context, uint64_t address) {
    const Override* entry = Find(address);
    if (entry == nullptr) return false;
    RedirectSlots(*entry);
    CallHost(context, entry->host);
    return true;
}

bool IsOverridden(uint64_t address) { return Find(address) != nullptr; }

} // namespace rt::hle
