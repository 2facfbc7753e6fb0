// Instruction words and shader program headers of the hand-encoded NVN
// stages: shared by the pipeline tests (pipeline_programs.h) and the host
// tool that writes stages for the test titles (stage_writer.cpp).
#pragma once

#include <array>
#include <cstdint>
#include <initializer_list>
#include <vector>

#include "maxwell_encoder.h"

namespace pipeline_programs {

namespace Enc = Shader::Maxwell::Test;
using Shader::Maxwell::Opcode;

inline constexpr uint64_t kAlways = Enc::AlwaysGuard();

inline uint64_t Exit() { return Enc::Encode(Opcode::EXIT, kAlways | Enc::FlowTestField(15)); }
inline uint64_t Ald(uint32_t rd, uint32_t address, uint32_t count) {
    return Enc::Encode(Opcode::ALD, kAlways | Enc::Field(rd, 0, 8) | Enc::Field(255, 8, 8) |
                                        Enc::Field(address, 20, 10) | Enc::Field(255, 39, 8) |
                                        Enc::Field(count - 1, 47, 2));
}
inline uint64_t Ast(uint32_t rs, uint32_t address, uint32_t count) {
    return Enc::Encode(Opcode::AST, kAlways | Enc::Field(rs, 0, 8) | Enc::Field(255, 8, 8) |
                                        Enc::Field(address, 20, 10) | Enc::Field(255, 39, 8) |
                                        Enc::Field(count - 1, 47, 2));
}
inline uint64_t Mov32i(uint32_t rd, uint32_t value) {
    return Enc::Encode(Opcode::MOV32I, kAlways | Enc::Field(rd, 0, 8) | Enc::Field(value, 20, 32) | Enc::Field(15, 12, 4));
}
// A 32-bit load of c`buffer`[ra + offset] into rd (ra 255: zero).
inline uint64_t Ldc(uint32_t rd, uint32_t ra, uint32_t buffer, uint32_t offset) {
    return Enc::Encode(Opcode::LDC, kAlways | Enc::Field(rd, 0, 8) | Enc::Field(ra, 8, 8) |
                                        Enc::Field(offset, 20, 16) | Enc::Field(buffer, 36, 5) | Enc::Field(4, 48, 3));
}

inline std::vector<uint64_t> Instructions(std::initializer_list<uint64_t> instructions) {
    Enc::CodeBuilder builder;
    for (const uint64_t word : instructions) builder.Add(word);
    return builder.Words();
}

// Vertex: position = generic attribute 3 (RGBA32F in the tests' layouts).
inline std::array<uint32_t, 20> VertexHeader() {
    std::array<uint32_t, 20> header{};
    header[0] = 1u | 3u << 5 | 1u << 10;
    return header;
}
inline std::vector<uint64_t> VertexCode() { return Instructions({Ald(0, 0xB0, 4), Ast(0, 0x70, 4), Exit()}); }

// Fragment: writes target 0 (all four components) from R0..R3.
inline std::array<uint32_t, 20> FragmentHeader() {
    std::array<uint32_t, 20> header{};
    header[0] = 2u | 3u << 5 | 5u << 10;
    header[18] = 0xF;
    return header;
}
// Fragment code writing the colour at c3[0..16) (uniform buffer slot 0).
inline std::vector<uint64_t> UniformColourCode() {
    return Instructions({Ldc(0, 255, 3, 0), Ldc(1, 255, 3, 4), Ldc(2, 255, 3, 8), Ldc(3, 255, 3, 12), Exit()});
}

} // namespace pipeline_programs
