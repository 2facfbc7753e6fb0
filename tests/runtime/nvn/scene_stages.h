// The hand-encoded stages of the nvn_scene title: a compute stage writing
// a 64 x 64 RGBA8 pattern into storage buffer 0, a vertex stage passing
// position (attribute 3) and texture coordinates (attribute 4), and a
// fragment stage sampling the texture bound at slot 0, tinted by uniform
// buffer slot 0; and, for the draw benchmark, a geometry stage and a
// fragment stage sampling four textures.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "stage_words.h"

namespace scene_stages {

namespace Enc = Shader::Maxwell::Test;
using pipeline_programs::kAlways;
using Shader::Maxwell::Opcode;

inline constexpr uint32_t kRz = 255;
// The pattern's texel at (x, y): red 4x, green 4y, blue 0x80, alpha 0xff.
inline constexpr uint32_t kPatternSize = 64;
inline constexpr uint32_t kPatternHigh = 0xFF800000;

inline uint64_t S2r(uint32_t rd, uint32_t special) {
    return Enc::Encode(Opcode::S2R, kAlways | Enc::Field(rd, 0, 8) | Enc::Field(special, 20, 8));
}
inline uint64_t ShlImm(uint32_t rd, uint32_t ra, uint32_t shift) {
    return Enc::Encode(Opcode::SHL_imm, kAlways | Enc::Field(rd, 0, 8) | Enc::Field(ra, 8, 8) | Enc::Field(shift, 20, 19));
}
inline uint64_t IaddReg(uint32_t rd, uint32_t ra, uint32_t rb) {
    return Enc::Encode(Opcode::IADD_reg, kAlways | Enc::Field(rd, 0, 8) | Enc::Field(ra, 8, 8) | Enc::Field(rb, 20, 8));
}
inline uint64_t Or32i(uint32_t rd, uint32_t ra, uint32_t value) {
    return Enc::Encode(Opcode::LOP32I, kAlways | Enc::Field(rd, 0, 8) | Enc::Field(ra, 8, 8) |
                                           Enc::Field(value, 20, 32) | Enc::Field(1, 53, 2));
}
// LDC.64: rd, rd + 1 = c`buffer`[offset].
inline uint64_t Ldc64(uint32_t rd, uint32_t buffer, uint32_t offset) {
    return Enc::Encode(Opcode::LDC, kAlways | Enc::Field(rd, 0, 8) | Enc::Field(kRz, 8, 8) | Enc::Field(offset, 20, 16) |
                                        Enc::Field(buffer, 36, 5) | Enc::Field(5, 48, 3));
}
// STG.E.32 [ra:ra + 1], rd.
inline uint64_t Stg(uint32_t rd, uint32_t ra) {
    return Enc::Encode(Opcode::STG, kAlways | Enc::Field(rd, 0, 8) | Enc::Field(ra, 8, 8) | Enc::Field(1, 45, 1) |
                                        Enc::Field(4, 48, 3));
}
// IPA.PASS rd, a[attribute byte address].
inline uint64_t Ipa(uint32_t rd, uint32_t address) {
    return Enc::Encode(Opcode::IPA, kAlways | Enc::Field(rd, 0, 8) | Enc::Field(kRz, 8, 8) | Enc::Field(kRz, 20, 8) |
                                        Enc::Field(address / 4, 30, 8) | Enc::Field(kRz, 39, 8));
}
// TEX.2D rd..rd + 3, [ra, ra + 1], the texture bound at c2[offset].
inline uint64_t Tex2d(uint32_t rd, uint32_t ra, uint32_t bound_offset) {
    return Enc::Encode(Opcode::TEX, kAlways | Enc::Field(rd, 0, 8) | Enc::Field(ra, 8, 8) | Enc::Field(kRz, 20, 8) |
                                        Enc::Field(2, 28, 3) | Enc::Field(0xF, 31, 4) |
                                        Enc::Field(bound_offset / 4, 36, 13));
}
inline uint64_t FmulReg(uint32_t rd, uint32_t ra, uint32_t rb) {
    return Enc::Encode(Opcode::FMUL_reg, kAlways | Enc::Field(rd, 0, 8) | Enc::Field(ra, 8, 8) | Enc::Field(rb, 20, 8));
}

// Workgroups of 64 threads, one per row: thread x of group y writes the
// texel (x, y) at byte 256y + 4x of the storage buffer of slot 0 (its
// address at c0 0x310).
inline std::vector<uint64_t> PatternCode() {
    namespace pp = pipeline_programs;
    constexpr uint32_t kTidX = 33, kCtaidY = 38;
    return pp::Instructions({S2r(0, kTidX), S2r(1, kCtaidY), ShlImm(2, 0, 2), ShlImm(3, 1, 10), IaddReg(4, 2, 3),
                             Or32i(4, 4, kPatternHigh), ShlImm(5, 1, 8), IaddReg(5, 5, 2), Ldc64(8, 0, 0x310),
                             IaddReg(8, 8, 5), Stg(4, 8), pp::Exit()});
}

// Vertex: position from attribute 3, texture coordinates from attribute 4
// into generic output 0.
inline std::vector<uint64_t> TexturedVertexCode() {
    namespace pp = pipeline_programs;
    return pp::Instructions(
        {pp::Ald(0, 0xB0, 4), pp::Ast(0, 0x70, 4), pp::Ald(4, 0xC0, 2), pp::Ast(4, 0x80, 2), pp::Exit()});
}

// Fragment: generic input 0 read perspective-corrected (x and y).
inline std::array<uint32_t, 20> TexturedFragmentHeader() {
    std::array<uint32_t, 20> header = pipeline_programs::FragmentHeader();
    header[6] = 0x0A; // byte 0x18: generic 0, x and y perspective
    return header;
}
// The texel at the coordinates times the tint at c3[0..16).
inline std::vector<uint64_t> TexturedFragmentCode() {
    namespace pp = pipeline_programs;
    return pp::Instructions({Ipa(4, 0x80), Ipa(5, 0x84), Tex2d(0, 4, 32), pp::Ldc(8, kRz, 3, 0), pp::Ldc(9, kRz, 3, 4),
                             pp::Ldc(10, kRz, 3, 8), pp::Ldc(11, kRz, 3, 12), FmulReg(0, 0, 8), FmulReg(1, 1, 9),
                             FmulReg(2, 2, 10), FmulReg(3, 3, 11), pp::Exit()});
}

// Geometry: triangle strips of up to 3 vertices; writes position.x and
// emits nothing (a third stage for the translation benchmark).
inline std::array<uint32_t, 20> GeometryHeader() {
    std::array<uint32_t, 20> header{};
    header[0] = 1u | 3u << 5 | 4u << 10;
    header[3] = 7u << 24;
    header[4] = 3;
    return header;
}
inline std::vector<uint64_t> GeometryCode() {
    namespace pp = pipeline_programs;
    return pp::Instructions({pp::Mov32i(0, 0), pp::Ast(0, 0x70, 1), pp::Exit()});
}

// Fragment: the product of the textures bound at slots 0 to 3, sampled at
// (0.5, 0.5).
inline std::vector<uint64_t> FourTexturesCode() {
    namespace pp = pipeline_programs;
    constexpr uint32_t kHalf = 0x3f000000;
    return pp::Instructions({pp::Mov32i(20, kHalf), pp::Mov32i(21, kHalf), Tex2d(0, 20, 32), Tex2d(4, 20, 40),
                             Tex2d(8, 20, 48), Tex2d(12, 20, 56), FmulReg(0, 0, 4), FmulReg(1, 1, 9),
                             FmulReg(2, 2, 14), FmulReg(0, 0, 8), FmulReg(1, 1, 13), FmulReg(3, 3, 12), pp::Exit()});
}

} // namespace scene_stages
