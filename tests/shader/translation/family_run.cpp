/*
 * Lays out a family program's constant buffer and starting storage as words, then has the
 * interpreter run the IR on byte copies of both and packs the bytes at kBufferAddress back into
 * words.
 */
#include "family_run.h"

#include <algorithm>
#include <cstring>

#include <gtest/gtest.h>

#include "ir_interpreter.h"

namespace FamilyPrograms {

std::vector<u32> FamilyConstantBuffer(const Family& family) {
    std::vector<u32> words(0x10000 / 4, 0);
    std::ranges::copy(family.inputs, words.begin());
    // The 64-bit address goes in low word first: 0x2'0000'1000 puts 0x1000 in word 196 and 2 in
    // word 197, with the size of 256 bytes after them.
    words[kSlotOffset / 4] = static_cast<u32>(kBufferAddress);
    words[kSlotOffset / 4 + 1] = static_cast<u32>(kBufferAddress >> 32);
    words[kSlotOffset / 4 + 2] = kBufferWords * 4;
    return words;
}

std::vector<u32> FamilyInitialBuffer() {
    std::vector<u32> words(kBufferWords);
    for (u32 index = 0; index < kBufferWords; ++index) {
        // The low three bytes each hold the index, so every word differs; word 3 is 0xA7030303.
        words[index] = 0xA5000000U | index * 0x01010101U;
    }
    return words;
}

std::vector<u32> InterpretFamily(const Shader::IR::Program& program, const std::vector<u32>& cbuf,
                                 const std::vector<u32>& buffer) {
    Shader::Test::Interpreter interpreter{program};
    interpreter.storage_buffer_addresses[0] = kBufferAddress;
    interpreter.cbufs[0].resize(cbuf.size() * 4);
    std::memcpy(interpreter.cbufs[0].data(), cbuf.data(), cbuf.size() * 4);
    for (u32 byte = 0; byte < buffer.size() * 4; ++byte) {
        // Least significant byte first, matching the reassembly after the run.
        interpreter.global_memory[kBufferAddress + byte] = static_cast<u8>(buffer[byte / 4] >> (byte % 4 * 8));
    }
    // A failed expectation doesn't return here, so the buffer is still read back.
    EXPECT_EQ(interpreter.Run(), Shader::Test::Outcome::Returned);
    std::vector<u32> words(buffer.size(), 0);
    for (u32 byte = 0; byte < buffer.size() * 4; ++byte) {
        words[byte / 4] |= static_cast<u32>(interpreter.global_memory[kBufferAddress + byte]) << (byte % 4 * 8);
    }
    return words;
}

} // namespace FamilyPrograms
