// 32-bit atomics on shared, global and storage memory. One invocation runs,
// so an atomic is a plain read-modify-write: the old word is the result and
// the combined word is stored.
#include <algorithm>
#include <optional>
#include <string_view>

#include <fmt/format.h>

#include "ir_interpreter.h"

namespace Shader::Test {
namespace {

// The stored word of an operation ("IAdd32", "SMin32", ...) on the old word
// and the operand; nothing for an operation not handled here.
std::optional<u32> Combine32(std::string_view operation, u32 old, u32 value) {
    const s32 old_signed{static_cast<s32>(old)};
    const s32 value_signed{static_cast<s32>(value)};
    if (operation == "IAdd32") {
        return old + value;
    }
    if (operation == "SMin32") {
        return static_cast<u32>(std::min(old_signed, value_signed));
    }
    if (operation == "UMin32") {
        return std::min(old, value);
    }
    if (operation == "SMax32") {
        return static_cast<u32>(std::max(old_signed, value_signed));
    }
    if (operation == "UMax32") {
        return std::max(old, value);
    }
    if (operation == "Inc32") {
        // Wraps to 0 once the old word reaches the operand.
        return old >= value ? 0 : old + 1;
    }
    if (operation == "Dec32") {
        // Wraps to the operand from 0 and from above it.
        return old == 0 || old > value ? value : old - 1;
    }
    if (operation == "And32") {
        return old & value;
    }
    if (operation == "Or32") {
        return old | value;
    }
    if (operation == "Xor32") {
        return old ^ value;
    }
    if (operation == "Exchange32") {
        return value;
    }
    return std::nullopt;
}

} // namespace

InterpValue Interpreter::EvaluateAtomic(const IR::Inst& inst) {
    // "StorageAtomicIAdd32": the memory before "Atomic", the operation after.
    const std::string_view name{IR::NameOf(inst.GetOpcode())};
    const size_t split{name.find("Atomic")};
    const std::string_view memory{name.substr(0, split)};
    const std::string_view operation{name.substr(split + std::string_view{"Atomic"}.size())};
    const bool is_shared{memory == "Shared"};
    const bool is_storage{memory == "Storage"};
    const u32 value{ArgU32(inst, is_storage ? 2 : 1)};
    const u64 address{is_shared ? ArgU32(inst, 0) : is_storage ? StorageAddress(inst) : ArgU64(inst, 0)};
    const u32 old{static_cast<u32>(is_shared ? LoadShared(static_cast<u32>(address), 4) : LoadGlobal(address, 4))};
    const std::optional<u32> stored{Combine32(operation, old, value)};
    if (!stored) {
        throw InterpreterError(fmt::format("Opcode {} is not supported by the interpreter", name));
    }
    if (is_shared) {
        StoreShared(static_cast<u32>(address), *stored, 4);
    } else {
        StoreGlobal(address, *stored, 4);
        Event(fmt::format("{} {:x} {:x}", name, address, *stored));
    }
    InterpValue result;
    result.elements[0] = old;
    return result;
}

} // namespace Shader::Test
