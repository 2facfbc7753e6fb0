/*
 * Assembles instruction words from the decoder's own pattern table and serves them back to the
 * code under test. Encode turns a pattern into a word and confirms it with Decode, while
 * CodeBuilder places words in bundles of four whose first slot is a scheduling word. NextOffset
 * has to predict the offset Add returns, since a branch may need its target before that target
 * exists.
 */
#include <array>
#include <stdexcept>

#include "maxwell_encoder.h"
#include "shader_compiler/frontend/maxwell/decode.h"

namespace Shader::Maxwell::Test {
namespace {
constexpr std::array<std::string_view, NUM_OPCODES> PATTERN_TEXT{
#define INST(name, cute, encode) encode,
#include "shader_compiler/frontend/maxwell/maxwell.inc"
#undef INST
};
} // namespace

std::string_view PatternOf(Opcode opcode) {
    return PATTERN_TEXT.at(static_cast<u32>(opcode));
}

// Pattern characters map to bits from 63 downwards, with spaces skipped. Both 0 and 1 are fixed
// and override the caller's fields; '-' leaves the bit to the caller.
u64 Encode(Opcode opcode, u64 fields) {
    u64 fixed_mask{};
    u64 fixed_bits{};
    u32 bit{63};
    for (const char c : PatternOf(opcode)) {
        if (c == ' ') {
            continue;
        }
        const u64 mask{u64{1} << bit};
        fixed_mask |= c != '-' ? mask : 0;
        fixed_bits |= c == '1' ? mask : 0;
        --bit;
    }
    const u64 base{(fields & ~fixed_mask) | fixed_bits};
    if (Decode(base) == opcode) {
        return base;
    }
    // A more specific form shadows this one with the caller's free bits:
    // walk the free top bits until the word decodes as asked.
    const u64 free_top{~fixed_mask & 0xffff'0000'0000'0000ULL};
    // Subtracting one and masking steps down through combinations of the free bits: with free bits
    // 101 it visits 100, 001 and 000.
    for (u64 subset = (free_top - 1) & free_top;; subset = (subset - 1) & free_top) {
        const u64 word{(base & ~free_top) | subset};
        if (Decode(word) == opcode) {
            return word;
        }
        if (subset == 0) {
            break;
        }
    }
    throw std::logic_error("opcode cannot be encoded");
}

// An empty builder gives 8, and four stored words give 40, because a scheduling word comes first
// in both cases.
u32 CodeBuilder::NextOffset() const {
    size_t index{words.size()};
    if (index % 4 == 0) {
        ++index; // the scheduling word that opens the next bundle
    }
    return static_cast<u32>(index * 8);
}

u32 CodeBuilder::Add(u64 word) {
    if (words.size() % 4 == 0) {
        words.push_back(0x001f8000fc0007e0ULL); // a typical scheduling word
    }
    words.push_back(word);
    return static_cast<u32>((words.size() - 1) * 8);
}

void CodeBuilder::Patch(u32 offset, u64 word) {
    if (offset % 32 == 0 || offset / 8 >= words.size()) {
        throw std::out_of_range("not an instruction offset");
    }
    words[offset / 8] = word;
}

u64 RelativeBranch(Opcode opcode, u32 from, u32 to, u64 extra) {
    // The distance counts from the end of the branch, so a branch to itself encodes -8, which is
    // 0xfffff8 in 24 bits.
    const s64 delta{static_cast<s64>(to) - static_cast<s64>(from) - 8};
    return Encode(opcode, extra | Field(static_cast<u64>(delta), 20, 24));
}

u64 MockEnvironment::ReadInstruction(u32 address) {
    // Reads past the code are recorded too, so a test can see how far a reader went.
    ++reads;
    read_offsets.push_back(address);
    const size_t index{address / 8};
    return index < code.size() ? code[index] : fill;
}

u32 MockEnvironment::ReadCbufValue(u32 index, u32 offset) {
    const auto it{cbufs.find({index, offset})};
    return it == cbufs.end() ? 0 : it->second;
}

} // namespace Shader::Maxwell::Test
