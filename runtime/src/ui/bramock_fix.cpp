// Above 30 fps the boss Mega Bramock teleports after its rush attack has
// ended. The first time its script calls set-world-location, the script's
// earlier conditional jump is made to test the instance variable the later
// one tests and to end the flow when it is false, which skips the teleport.
// Everything here reads what the game hands over, so every guest read and
// write is checked against the mapped regions first.
#include <array>
#include <cstring>
#include <mutex>
#include <optional>

#include "guest_abi.h"
#include "hle/hle.h"
#include "rt.h"
#include "ui/code_check.h"
#include "ui/ui.h"

namespace rt::bramock_fix {
namespace {

using code_check::Peek;

constexpr uint64_t kSetWorldLocation = 0xAEE565C;
constexpr uint64_t kFunctionOffset = 16; // in the script frame
constexpr uint64_t kCodeOffset = 32;
constexpr uint64_t kArrayScanStart = 40; // in the function object
constexpr int kArrayCandidates = 26;
constexpr int32_t kScriptSize = 8760;
constexpr uint64_t kFirstJump = 6089;
constexpr uint64_t kSecondJump = 8379;
constexpr uint32_t kSecondTarget = 8394;
constexpr uint64_t kEndOfFlow = 6292;
constexpr uint8_t kJumpIfNot = 0x07;
constexpr uint8_t kLocalVariable = 0x00;
constexpr uint8_t kInstanceVariable = 0x01;
constexpr uint8_t kEndOfFlowOpcode = 0x4D;
constexpr size_t kJumpBytes = 14; // opcode, target, condition kind, property reference

std::mutex g_lock;
uint64_t g_reported = 0;

struct Jump {
    uint8_t opcode = 0;
    uint32_t target = 0;
    uint8_t condition = 0;
    std::array<uint8_t, 8> property{};

    bool Is(uint32_t to, uint8_t kind) const { return opcode == kJumpIfNot && target == to && condition == kind; }
};

std::optional<Jump> ReadJump(uint64_t address) {
    uint8_t bytes[kJumpBytes];
    if (!code_check::ReadMapped(address, bytes, sizeof bytes)) return std::nullopt;
    Jump jump;
    jump.opcode = bytes[0];
    std::memcpy(&jump.target, bytes + 1, 4);
    jump.condition = bytes[5];
    std::memcpy(jump.property.data(), bytes + 6, 8);
    return jump;
}

// The bytecode array of the running script: the first { data, count,
// capacity } candidate in the function object that holds the code pointer.
// Nothing when none does or a candidate cannot be read.
std::optional<std::pair<uint64_t, int32_t>> Bytecode(uint64_t function, uint64_t code) {
    for (int k = 0; k < kArrayCandidates; ++k) {
        const uint64_t at = function + kArrayScanStart + 8 * static_cast<uint64_t>(k);
        const std::optional<uint64_t> data = Peek<uint64_t>(at);
        const std::optional<int32_t> count = Peek<int32_t>(at + 8);
        const std::optional<int32_t> capacity = Peek<int32_t>(at + 12);
        if (!data || !count || !capacity) return std::nullopt;
        if (*capacity >= *count && *data != 0 && *count > 0 && *data <= code && code - *data < uint64_t(*count)) {
            return std::make_pair(*data, *count);
        }
    }
    return std::nullopt;
}

void Report(uint64_t script, const Jump& first, const Jump& second, uint8_t end) {
    if (script == g_reported) return;
    g_reported = script;
    Log("bramock fix: a script of the boss's size whose bytes differ, not patched (0x%x: %02x %08x %02x; 0x%x: %02x "
        "%08x %02x; 0x%x: %02x)",
        unsigned(kFirstJump), first.opcode, first.target, first.condition, unsigned(kSecondJump), second.opcode,
        second.target, second.condition, unsigned(kEndOfFlow), end);
}

// Under g_lock.
void PatchScript(uint64_t script) {
    const std::optional<Jump> first = ReadJump(script + kFirstJump);
    const std::optional<Jump> second = ReadJump(script + kSecondJump);
    const std::optional<uint8_t> end = Peek<uint8_t>(script + kEndOfFlow);
    if (!first || !second || !end) return;
    if (first->Is(kEndOfFlow, kInstanceVariable)) return; // patched already
    if (!first->Is(kEndOfFlow + 1, kLocalVariable) || !second->Is(kSecondTarget, kInstanceVariable) ||
        *end != kEndOfFlowOpcode) {
        Report(script, *first, *second, *end);
        return;
    }
    uint8_t patch[kJumpBytes] = {kJumpIfNot, 0, 0, 0, 0, kInstanceVariable};
    const uint32_t target = kEndOfFlow;
    std::memcpy(patch + 1, &target, 4);
    std::memcpy(patch + 6, second->property.data(), 8);
    if (!code_check::WriteMapped(script + kFirstJump, patch, sizeof patch)) return;
    Log("bramock fix: Mega Bramock's UnHideBone patched (script at 0x%llx): no teleport after the attack has ended",
        static_cast<unsigned long long>(script));
}

void SetWorldLocation(GuestContext* context, void*) {
    const uint64_t frame = context->x[1];
    const std::optional<uint64_t> function = Peek<uint64_t>(frame + kFunctionOffset);
    const std::optional<uint64_t> code = Peek<uint64_t>(frame + kCodeOffset);
    if (function && code && *function != 0) {
        std::lock_guard guard(g_lock);
        const auto bytecode = Bytecode(*function, *code);
        if (bytecode && bytecode->second == kScriptSize) PatchScript(bytecode->first);
    }
    hle::CallOriginal(context, kSetWorldLocation);
}

} // namespace

void Install() {
    if (!code_check::Matches("bramock fix", {kSetWorldLocation})) return;
    hle::OverrideGuestFunction(code_check::Hex(kSetWorldLocation), SetWorldLocation, nullptr);
    Log("bramock fix: on (Mega Bramock stays home after its rush attack; RT_BRAMOCK_FIX=0: off)");
}

} // namespace rt::bramock_fix
