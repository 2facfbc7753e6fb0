/*
 * Builds a mask and an expected value for each opcode at compile time from the encoding strings in
 * maxwell.inc, then classifies a word by trying those pairs in turn. The index of the first
 * fitting pair is cast straight to the opcode, so the table and the enumeration must list the
 * forms in the same order.
 */
#include <array>
#include <string_view>

#include "common/assert.h"
#include "common/logging/log.h"
#include "shader_compiler/frontend/maxwell/decode.h"

namespace Shader::Maxwell {
namespace {
struct Pattern {
    u64 mask;
    u64 expect;
};

// Turns "1110 1011 1111 0--0" into a mask and expected value over bits 63..48.
consteval Pattern MakePattern(std::string_view encoding) {
    // A dash leaves its bit out of both values, so "10-1" gives mask 1101 and expected value 1001
    // in the top four bits.
    u64 mask{};
    u64 expect{};
    u64 bit{u64{1} << 63};
    for (const char c : encoding) {
        switch (c) {
        case '0':
            mask |= bit;
            break;
        case '1':
            mask |= bit;
            expect |= bit;
            break;
        case '-':
            break;
        default:
            // Spaces only group the digits: continue skips the shift below, so they use up no bit.
            continue;
        }
        bit >>= 1;
    }
    return {mask, expect};
}

constexpr std::array<Pattern, NUM_OPCODES> PATTERNS{
#define INST(name, cute, encode) MakePattern(encode),
#include "shader_compiler/frontend/maxwell/maxwell.inc"
#undef INST
};
static_assert(PATTERNS.size() == NUM_OPCODES);

[[gnu::cold]] void ReportInvalid(u64 insn) {
    // The line names the decoder like an assertion in its source would.
    Common::Log::FmtLogMessage(Common::Log::Class::Debug, Common::Log::Level::Critical,
                               "src/shader_compiler/frontend/maxwell/decode", 49, "operator()",
                               "src/shader_compiler/frontend/maxwell/decode: assert Invalid insn "
                               "0x{:016x}",
                               insn);
    AssertFailSoftImpl();
}
} // namespace

Opcode Decode(u64 insn) {
    for (u32 index = 0; index < PATTERNS.size(); ++index) {
        if ((insn & PATTERNS[index].mask) == PATTERNS[index].expect) {
            return static_cast<Opcode>(index);
        }
    }
    ReportInvalid(insn);
    return Opcode::NOP;
}

} // namespace Shader::Maxwell
